// The SDL2 window: shows each picture of the emulated monitor scaled up with nearest-neighbour
// steps to the largest rectangle of the picture's display aspect (4:3) that fits, black around
// it; Alt+Enter toggles fullscreen; host keys become PC keys.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "machine.h"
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
    bool surface_mode_ = false;        // no GPU: our own scaler into the window surface
    std::vector<int> scale_x_;         // source column of each output column
    int scale_w_ = 0;
};

}  // namespace host
