#include "window.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "keymap.h"
#include "png_writer.h"

namespace host {

namespace {
constexpr int initial_w = 960, initial_h = 720;
constexpr uint32_t window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;

// A renderer that draws on the processor: SDL's own software renderer, or OpenGL on one of
// Mesa's software rasterisers (what a machine without a GPU gets, and far slower than our own
// scaler into the window surface).
bool renders_in_software(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)) return true;
    if (!std::string_view(info.name).starts_with("opengl")) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    const std::string_view n(reinterpret_cast<const char*>(name));
    return n.find("llvmpipe") != n.npos || n.find("softpipe") != n.npos || n.find("Software") != n.npos;
}
}  // namespace

Rect fit_picture(int window_w, int window_h, double aspect) {
    if (window_w <= 0 || window_h <= 0 || !(aspect > 0)) return {};
    Rect r;
    r.w = window_w;
    r.h = int(std::lround(window_w / aspect));
    if (r.h > window_h) {
        r.h = window_h;
        r.w = int(std::lround(window_h * aspect));
    }
    r.x = (window_w - r.w) / 2;
    r.y = (window_h - r.h) / 2;
    return r;
}

Window::~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::open(const std::string& title, std::string& error) {
    // Only the displays that DISPLAY and WAYLAND_DISPLAY name, unless SDL_VIDEODRIVER says
    // otherwise: when none answers, SDL would fall back to drivers that show nothing.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (!asked || !*asked) {
        auto set = [](const char* v) { const char* s = SDL_getenv(v); return s && *s; };
        std::string drivers;  // in SDL's own order of preference
        if (set("DISPLAY")) drivers = "x11";
        if (set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour: crisp pixels
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               initial_w, initial_h, window_flags);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (window_ && (!renderer_ || renders_in_software(renderer_))) {
        // No GPU: our own scaler into the window surface, without SDL's framebuffer emulation
        // through a renderer. A fresh window, as the renderer may have made it an OpenGL one.
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        SDL_DestroyWindow(window_);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   initial_w, initial_h, window_flags);
        SDL_Surface* s = window_ ? SDL_GetWindowSurface(window_) : nullptr;
        if (s && s->format->BytesPerPixel == 4) {
            surface_mode_ = true;
            present();
            return true;
        }
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!window_ || !renderer_) {
        error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void Window::show(const pc::Frame& f) {
    const bool has_pixels = !f.text_mode && f.width > 0 && f.height > 0 &&
                            f.pixels.size() >= size_t(f.width) * size_t(f.height);
    const bool same = have_last_ && last_text_ == !has_pixels &&
                      (!has_pixels || (f.width == tex_w_ && f.height == tex_h_ &&
                                       last_pixels_ == f.pixels && last_palette_ == f.palette));
    if (same && !dirty_) return;
    have_last_ = true;
    last_text_ = !has_pixels;
    if (has_pixels && surface_mode_) {
        tex_w_ = f.width;
        tex_h_ = f.height;
        last_pixels_ = f.pixels;
        last_palette_ = f.palette;
    } else if (has_pixels) {
        if (!texture_ || f.width != tex_w_ || f.height != tex_h_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
            tex_w_ = f.width;
            tex_h_ = f.height;
        }
        if (texture_) {
            uint32_t rgb[256];
            for (int i = 0; i < 256; ++i)
                rgb[i] = 0xFF000000u | uint32_t(dac_to_8bit(f.palette[i][0])) << 16 |
                         uint32_t(dac_to_8bit(f.palette[i][1])) << 8 | dac_to_8bit(f.palette[i][2]);
            void* dst = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, nullptr, &dst, &pitch) == 0) {
                for (int y = 0; y < f.height; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + size_t(y) * size_t(pitch));
                    const uint8_t* src = f.pixels.data() + size_t(y) * size_t(f.width);
                    for (int x = 0; x < f.width; ++x) row[x] = rgb[src[x]];
                }
                SDL_UnlockTexture(texture_);
            }
        }
        last_pixels_ = f.pixels;
        last_palette_ = f.palette;
    }
    aspect_ = f.aspect > 0 ? f.aspect : 4.0 / 3.0;
    present();
}

void Window::present() {
    if (surface_mode_) {
        present_surface();
        return;
    }
    dirty_ = false;
    ++presents_;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture_ && !last_text_) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        const Rect r = fit_picture(w, h, aspect_);
        const SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
}

void Window::set_title(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

// Nearest-neighbour steps into the window surface: each output row is made once per source row
// and copied for the rows that repeat it; black around the picture.
void Window::present_surface() {
    dirty_ = false;
    ++presents_;
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s || s->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    const bool picture = !last_text_ && tex_w_ > 0 && tex_h_ > 0 &&
                         last_pixels_.size() >= size_t(tex_w_) * size_t(tex_h_);
    const Rect r = picture ? fit_picture(s->w, s->h, aspect_) : Rect{};
    auto* base = static_cast<uint8_t*>(s->pixels);
    auto row_at = [&](int y) { return reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(s->pitch)); };
    for (int y = 0; y < s->h; ++y) {
        if (y < r.y || y >= r.y + r.h) {
            std::memset(row_at(y), 0, size_t(s->w) * 4);
        } else {
            std::memset(row_at(y), 0, size_t(r.x) * 4);
            std::memset(row_at(y) + r.x + r.w, 0, size_t(s->w - r.x - r.w) * 4);
        }
    }
    if (picture && r.w > 0 && r.h > 0) {
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i)
            colour[i] = SDL_MapRGB(s->format, dac_to_8bit(last_palette_[i][0]), dac_to_8bit(last_palette_[i][1]),
                                   dac_to_8bit(last_palette_[i][2]));
        if (scale_x_.size() != size_t(r.w) || scale_w_ != tex_w_) {
            scale_x_.resize(size_t(r.w));
            for (int x = 0; x < r.w; ++x) scale_x_[size_t(x)] = int(int64_t(x) * tex_w_ / r.w);
            scale_w_ = tex_w_;
        }
        int made = -1;
        for (int y = 0; y < r.h; ++y) {
            const int sy = int(int64_t(y) * tex_h_ / r.h);
            uint32_t* out = row_at(r.y + y) + r.x;
            if (sy == made) {
                std::memcpy(out, row_at(r.y + y - 1) + r.x, size_t(r.w) * 4);
                continue;
            }
            const uint8_t* src = last_pixels_.data() + size_t(sy) * size_t(tex_w_);
            for (int x = 0; x < r.w; ++x) out[x] = colour[src[scale_x_[size_t(x)]]];
            made = sy;
        }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(window_);
}

void Window::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    dirty_ = true;
}

bool Window::pump(const std::function<void(pc::Key)>& key, bool& interrupted) {
    SDL_Event e;
    bool open = true;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            open = false;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
            dirty_ = true;
            break;
        case SDL_KEYDOWN: {
            // The modifiers as they were when the key went down, not as they are now: a quick
            // Ctrl+C may have released Ctrl before the event is handled.
            const SDL_Keymod m = SDL_Keymod(e.key.keysym.mod);
            const int code = e.key.keysym.scancode;
            if ((m & KMOD_ALT) && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER)) {
                if (!e.key.repeat) toggle_fullscreen();
                break;
            }
            if (const auto c = window_command_for(code, (m | e.key.keysym.mod) & KMOD_CTRL)) {
                if (!e.key.repeat && on_command) on_command(*c);
                break;
            }
            if ((m & KMOD_CTRL) && code == SDL_SCANCODE_C) {
                interrupted = true;
                open = false;
                break;
            }
            Modifiers mods;
            mods.shift = m & KMOD_SHIFT;
            mods.ctrl = m & KMOD_CTRL;
            mods.alt = m & KMOD_ALT;
            mods.caps = m & KMOD_CAPS;
            if (auto k = pc_key_for(code, mods)) key(*k);
            break;
        }
        default:
            break;
        }
    }
    if (dirty_ && open) present();
    return open;
}

}  // namespace host
