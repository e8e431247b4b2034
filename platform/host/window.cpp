#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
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

bool gpu_devices_in(const std::filesystem::path& dev) {
    std::error_code ec;
    if (std::filesystem::exists(dev / "nvidia0", ec)) return true;
    return std::filesystem::directory_iterator(dev / "dri", ec) != std::filesystem::directory_iterator();
}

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

std::vector<Rect> changed_rects(const uint8_t* before, const uint8_t* after, int w, int h, size_t max_rects,
                                const bool* recoloured) {
    // Rows this close share a rectangle: a glyph's blank rows do not split it in parts.
    constexpr int join_rows = 8;
    std::vector<Rect> out;
    if (w <= 0 || h <= 0) return out;
    const size_t row = size_t(w);
    // A few recoloured indices are looked for in each row as a whole (memchr), and only a row
    // that has one is gone through pixel by pixel.
    uint8_t few[8];
    size_t n_few = 0;
    for (int i = 0; recoloured != nullptr && i < 256; ++i)
        if (recoloured[i] && n_few++ < std::size(few)) few[n_few - 1] = uint8_t(i);
    int x0 = 0, x1 = 0, y0 = -1, last = -1;  // the rectangle being built: columns, rows
    auto close = [&] {
        if (y0 >= 0) out.push_back(Rect{x0, y0, x1 - x0, last + 1 - y0});
        y0 = -1;
    };
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = before + size_t(y) * row;
        const uint8_t* b = after + size_t(y) * row;
        size_t first = 0, end = row;
        if (recoloured != nullptr && n_few <= std::size(few) && std::memcmp(a, b, row) == 0 &&
            std::none_of(few, few + n_few, [&](uint8_t c) { return std::memchr(b, c, row); }))
            continue;
        if (recoloured != nullptr) {
            auto changed = [&](size_t x) { return a[x] != b[x] || recoloured[b[x]]; };
            while (first < row && !changed(first)) ++first;
            if (first == row) continue;
            while (!changed(end - 1)) --end;
        } else {
            if (std::memcmp(a, b, row) == 0) continue;
            // The first and the last changed byte, eight at a time up to the word that differs.
            uint64_t u = 0, v = 0;
            while (first + 8 <= row && (std::memcpy(&u, a + first, 8), std::memcpy(&v, b + first, 8), u == v))
                first += 8;
            while (a[first] == b[first]) ++first;
            while (end >= first + 8 && (std::memcpy(&u, a + end - 8, 8), std::memcpy(&v, b + end - 8, 8), u == v))
                end -= 8;
            while (a[end - 1] == b[end - 1]) --end;
        }
        if (y0 >= 0 && y - last > join_rows) close();
        if (y0 < 0) {
            y0 = y;
            x0 = int(first);
            x1 = int(end);
        } else {
            x0 = std::min(x0, int(first));
            x1 = std::max(x1, int(end));
        }
        last = y;
    }
    close();
    if (out.size() > max_rects) {
        Rect all = out.front();
        int right = all.x + all.w;
        for (const Rect& r : out) {
            all.x = std::min(all.x, r.x);
            right = std::max(right, r.x + r.w);
        }
        all.w = right - all.x;
        all.h = out.back().y + out.back().h - all.y;
        out.assign(1, all);
    }
    return out;
}

void NearestScaler::resize(int src_w, int src_h, int dst_w, int dst_h) {
    if (src_w == src_w_ && src_h == src_h_ && dst_w == dst_w_ && dst_h == dst_h_) return;
    src_w_ = std::max(src_w, 0);
    src_h_ = std::max(src_h, 0);
    dst_w_ = std::max(dst_w, 0);
    dst_h_ = std::max(dst_h, 0);
    // Output x shows source column i when i * dst_w <= x * src_w < (i + 1) * dst_w: the outputs
    // of column i start at ceil(i * dst_w / src_w).
    auto starts = [](std::vector<int>& v, int src, int dst) {
        v.assign(size_t(src) + 1, 0);
        if (src > 0)
            for (int i = 0; i <= src; ++i) v[size_t(i)] = int((int64_t(i) * dst + src - 1) / src);
    };
    starts(col_start_, src_w_, dst_w_);
    starts(row_start_, src_h_, dst_h_);
}

Rect NearestScaler::output_of(const Rect& part) const {
    const int x0 = std::clamp(part.x, 0, src_w_), x1 = std::clamp(part.x + part.w, x0, src_w_);
    const int y0 = std::clamp(part.y, 0, src_h_), y1 = std::clamp(part.y + part.h, y0, src_h_);
    if (col_start_.empty() || row_start_.empty()) return {};
    const int ox = col_start_[size_t(x0)], oy = row_start_[size_t(y0)];
    return Rect{ox, oy, col_start_[size_t(x1)] - ox, row_start_[size_t(y1)] - oy};
}

namespace {
// Four pixels of one colour, in one (unaligned) vector store.
inline void store4(uint32_t* at, uint32_t c) {
    const uint32_t v[4] = {c, c, c, c};
    std::memcpy(at, v, sizeof v);
}
}  // namespace

void NearestScaler::draw(const uint8_t* pixels, const uint32_t* colour, const Rect& part, uint32_t* out,
                         size_t pitch) const {
    const Rect o = output_of(part);
    if (o.w <= 0 || o.h <= 0) return;
    const int x0 = std::clamp(part.x, 0, src_w_), x1 = std::clamp(part.x + part.w, x0, src_w_);
    const int y0 = std::clamp(part.y, 0, src_h_), y1 = std::clamp(part.y + part.h, y0, src_h_);
    const int* start = col_start_.data();
    const int end = o.x + o.w;
    for (int sy = y0; sy < y1; ++sy) {
        const int oy = row_start_[size_t(sy)], oy_end = row_start_[size_t(sy) + 1];
        if (oy == oy_end) continue;
        uint32_t* line = out + size_t(oy) * pitch;
        const uint8_t* src = pixels + size_t(sy) * size_t(src_w_);
        // Each source pixel as whole stores of four from the first output pixel of its run: a
        // store that reaches past the run is overwritten by the runs after it. Near the end
        // of the part, where a store would reach past it, one pixel at a time.
        int i = x0;
        for (; i < x1; ++i) {
            const int p = start[i], n = start[i + 1] - p;
            if (p + std::max(n + 3, 4) / 4 * 4 > end) break;
            const uint32_t c = colour[src[i]];
            store4(line + p, c);
            for (int k = 4; k < n; k += 4) store4(line + p + k, c);
        }
        for (; i < x1; ++i) {
            const uint32_t c = colour[src[i]];
            for (int x = start[i]; x < start[i + 1]; ++x) line[x] = c;
        }
        for (int y = oy + 1; y < oy_end; ++y)
            std::memcpy(out + size_t(y) * pitch + size_t(o.x), line + o.x, size_t(o.w) * 4);
    }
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
        auto set = [](const char* v) {
            const char* s = SDL_getenv(v);
            return s && *s;
        };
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
    // On a desktop of a machine with no GPU at all, a renderer could only draw in software:
    // not worth loading OpenGL (a tenth of a second of the processor) to find that out.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* render_driver = SDL_getenv("SDL_RENDER_DRIVER");
    const bool try_renderer =
        (driver != "x11" && driver != "wayland") || (render_driver && *render_driver) || gpu_devices_in("/dev");
    if (try_renderer) {
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, initial_w, initial_h,
                                   window_flags);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    }
    if (!try_renderer || (window_ && (!renderer_ || renders_in_software(renderer_)))) {
        // No GPU: our own scaler into the window surface, without SDL's framebuffer emulation
        // through a renderer. A fresh window, as the renderer may have made it an OpenGL one.
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        if (window_) SDL_DestroyWindow(window_);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, initial_w, initial_h,
                                   window_flags);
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
    const bool has_pixels =
        !f.text_mode && f.width > 0 && f.height > 0 && f.pixels.size() >= size_t(f.width) * size_t(f.height);
    // Without a GPU, a picture of the size of the last one drawn: only what changed, in pixels
    // and in the colours of the palette (a colour cycle, a blinking cursor).
    if (surface_mode_ && has_pixels && have_last_ && !last_text_ && !dirty_ && f.width == tex_w_ &&
        f.height == tex_h_ && (f.aspect > 0 ? f.aspect : 4.0 / 3.0) == aspect_ && surface_as_drawn()) {
        bool recoloured[256];
        bool any_recoloured = false;
        for (size_t i = 0; i < 256; ++i) {
            recoloured[i] = f.palette[i] != last_palette_[i];
            any_recoloured |= recoloured[i];
        }
        if (any_recoloured) {
            const SDL_PixelFormat* format = SDL_GetWindowSurface(window_)->format;
            for (size_t i = 0; i < 256; ++i)
                if (recoloured[i])
                    colour_[i] = SDL_MapRGB(format, dac_to_8bit(f.palette[i][0]), dac_to_8bit(f.palette[i][1]),
                                            dac_to_8bit(f.palette[i][2]));
            last_palette_ = f.palette;
        }
        const std::vector<Rect> parts = changed_rects(last_pixels_.data(), f.pixels.data(), f.width, f.height, 8,
                                                      any_recoloured ? recoloured : nullptr);
        if (!parts.empty()) present_changes(f, parts);
        return;
    }
    const bool same = have_last_ && last_text_ == !has_pixels &&
                      (!has_pixels || (f.width == tex_w_ && f.height == tex_h_ && last_pixels_ == f.pixels &&
                                       last_palette_ == f.palette));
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
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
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

// The whole window surface: black around the picture, the picture through the scaler.
void Window::present_surface() {
    dirty_ = false;
    ++presents_;
    drawn_ = {};
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s || s->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    const bool picture =
        !last_text_ && tex_w_ > 0 && tex_h_ > 0 && last_pixels_.size() >= size_t(tex_w_) * size_t(tex_h_);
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
        for (int i = 0; i < 256; ++i)
            colour_[i] = SDL_MapRGB(s->format, dac_to_8bit(last_palette_[i][0]), dac_to_8bit(last_palette_[i][1]),
                                    dac_to_8bit(last_palette_[i][2]));
        scaler_.resize(tex_w_, tex_h_, r.w, r.h);
        scaler_.draw(last_pixels_.data(), colour_, Rect{0, 0, tex_w_, tex_h_}, row_at(r.y) + r.x, size_t(s->pitch) / 4);
        drawn_ = {s, s->pixels, s->w, s->h, s->pitch, r};
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_UpdateWindowSurface(window_);
}

// Whether the window surface is still the one the last whole present drew on, picture and all.
bool Window::surface_as_drawn() {
    if (!drawn_.surface) return false;
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    return s == drawn_.surface && s->pixels == drawn_.pixels && s->w == drawn_.w && s->h == drawn_.h &&
           s->pitch == drawn_.pitch;
}

// Only the changed parts of the picture (same size, same palette) onto the surface as drawn,
// and only their pixels sent on to the screen.
void Window::present_changes(const pc::Frame& f, const std::vector<Rect>& parts) {
    ++presents_;
    for (const Rect& p : parts)
        for (int y = p.y; y < p.y + p.h; ++y) {
            const size_t at = size_t(y) * size_t(tex_w_) + size_t(p.x);
            std::memcpy(last_pixels_.data() + at, f.pixels.data() + at, size_t(p.w));
        }
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
        drawn_ = {};  // drawn whole next time
        dirty_ = true;
        return;
    }
    const Rect& r = drawn_.picture;
    const size_t pitch = size_t(s->pitch) / 4;
    uint32_t* origin = static_cast<uint32_t*>(s->pixels) + size_t(r.y) * pitch + size_t(r.x);
    SDL_Rect update[16];
    int n = 0;
    for (const Rect& p : parts) {
        scaler_.draw(last_pixels_.data(), colour_, p, origin, pitch);
        const Rect o = scaler_.output_of(p);
        if (o.w > 0 && o.h > 0 && n < int(std::size(update))) update[n++] = SDL_Rect{r.x + o.x, r.y + o.y, o.w, o.h};
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (n) SDL_UpdateWindowSurfaceRects(window_, update, n);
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
        case SDL_QUIT: open = false; break;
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
        default: break;
        }
    }
    if (dirty_ && open) present();
    return open;
}

}  // namespace host
