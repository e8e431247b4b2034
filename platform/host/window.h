// The SDL2 window: shows each picture of the emulated monitor scaled up with nearest-neighbour
// steps to the largest rectangle of the picture's display aspect (4:3) that fits, black around
// it; Alt+Enter toggles fullscreen; host keys become PC keys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_machine.h"
#include "video_capture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

// Where a picture of that aspect goes in a window of that size: x, y, width, height.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
Rect fit_picture(int window_w, int window_h, double aspect);

// Whether the device directory `dev` (/dev) has a GPU in it: a DRM card or render node, or
// NVIDIA's own device.
bool gpu_devices_in(const std::filesystem::path& dev);

// Where two pictures of w x h pixels differ: rectangles in picture pixels, top to bottom, that
// cover every changed pixel (rows a few apart share one); past `max_rects` of them, the one
// rectangle around them all. None when the pictures are the same. With `recoloured` (256
// entries: the palette indices whose colour changed), a pixel of such an index changed too.
std::vector<Rect> changed_rects(const uint8_t* before, const uint8_t* after, int w, int h, size_t max_rects = 8,
                                const bool* recoloured = nullptr);

// Nearest-neighbour steps from a picture of src_w x src_h pixels onto dst_w x dst_h: output
// column x shows source column x * src_w / dst_w, output row y source row y * src_h / dst_h.
class NearestScaler {
public:
    void resize(int src_w, int src_h, int dst_w, int dst_h);
    // The output pixels that show the source rectangle `part` (empty if none do: a picture
    // shrunk below its size drops some rows and columns).
    Rect output_of(const Rect& part) const;
    // Draws those pixels, and only those: `out` is the output's top left pixel, `pitch` pixels
    // apart from one row to the next; `pixels` the picture (src_w a row), `colour` the 32-bit
    // pixel of each palette index.
    void draw(const uint8_t* pixels, const uint32_t* colour, const Rect& part, uint32_t* out, size_t pitch) const;

private:
    int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
    std::vector<int> col_start_;  // first output column of each source column, and dst_w
    std::vector<int> row_start_;  // first output row of each source row, and dst_h
};

class Window {
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // SDL's video subsystem is started here; false with `error` when there is no display.
    bool open(const std::string& title, std::string& error);
    // Shows the picture (uploads it only when it changed or the window needs it).
    void show(const pc::Frame& frame);

    // Handles the window's events. Keys go to `key`; returns false when the window was closed
    // (or Ctrl+C was pressed in it: `interrupted` then).
    bool pump(const std::function<void(pc::Key)>& key, bool& interrupted);

    // What the window did, for the stats line and the tests: pictures presented, fullscreen.
    uint64_t presents() const { return presents_; }
    bool fullscreen() const { return fullscreen_; }
    SDL_Window* sdl_window() const { return window_; }

    // The host's own keys (F12, Ctrl+F12, Pause) go here instead of to the PC.
    std::function<void(WindowCommand)> on_command;
    void set_title(const std::string& title);

private:
    void toggle_fullscreen();
    void present();
    void present_surface();
    bool surface_as_drawn();
    void present_changes(const pc::Frame& f, const std::vector<Rect>& parts);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int tex_w_ = 0, tex_h_ = 0;
    double aspect_ = 4.0 / 3.0;
    bool dirty_ = true;
    bool fullscreen_ = false;
    bool have_last_ = false;
    std::vector<uint8_t> last_pixels_;
    std::array<std::array<uint8_t, 3>, 256> last_palette_{};
    bool last_text_ = false;
    uint64_t presents_ = 0;
    bool surface_mode_ = false;  // no GPU: our own scaler into the window surface
    NearestScaler scaler_;
    uint32_t colour_[256] = {};  // the surface's pixel of each palette index
    // The surface as last drawn whole: what a present of the changed parts only draws on.
    struct Drawn {
        void* surface = nullptr;
        void* pixels = nullptr;
        int w = 0, h = 0, pitch = 0;
        Rect picture;
    } drawn_;
};

}  // namespace host
