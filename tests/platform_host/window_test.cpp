// The window: where the picture goes in it; and on SDL's dummy video driver, what show() puts on
// the screen and when, and what pump() makes of the events (keys with the modifiers of their own
// moment, Alt+Enter, Ctrl+C, closing).
#include "window.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include "case_names.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(win.open("test", error)) << error;
    }
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

    // A picture of one colour index, with that index's DAC entry.
    static pc::Frame frame(uint8_t index, std::array<uint8_t, 3> rgb) {
        pc::Frame f;
        f.width = 320;
        f.height = 200;
        f.pixels.assign(320 * 200, index);
        f.palette[index] = rgb;
        return f;
    }
    // The colour at the middle of the window, as the renderer has it, or the window surface
    // without a GPU (as on the dummy driver).
    uint32_t middle() {
        SDL_Renderer* r = SDL_GetRenderer(win.sdl_window());
        if (!r) {
            SDL_Surface* s = SDL_GetWindowSurface(win.sdl_window());
            EXPECT_NE(s, nullptr);
            if (!s) return 0;
            uint32_t px = 0;
            std::memcpy(&px, static_cast<uint8_t*>(s->pixels) + size_t(s->h / 2) * size_t(s->pitch) + size_t(s->w / 2) * 4, 4);
            uint8_t red = 0, green = 0, blue = 0;
            SDL_GetRGB(px, s->format, &red, &green, &blue);
            return uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
        }
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(r, &w, &h);
        uint32_t px = 0;
        const SDL_Rect at{w / 2, h / 2, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_RGB888, &px, 4), 0) << SDL_GetError();
        return px & 0xFFFFFF;
    }
    static void push_key(SDL_Scancode code, uint16_t mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        e.key.keysym.mod = mod;
        e.key.state = SDL_PRESSED;
        SDL_PushEvent(&e);
    }
    static void push_window_event(uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        SDL_PushEvent(&e);
    }
    bool pump(std::vector<pc::Key>& keys, bool& interrupted) {
        return win.pump([&keys](pc::Key k) { keys.push_back(k); }, interrupted);
    }

    host::Window win;
};

TEST_F(WindowTest, ShowsEachNewPictureOnceAndRedrawsWhenTheWindowAsks) {
    const uint64_t at_open = win.presents();
    win.show(frame(1, {63, 0, 0}));
    EXPECT_EQ(win.presents(), at_open + 1);
    EXPECT_EQ(middle(), 0xFF0000u);
    // The same picture again: nothing to do.
    win.show(frame(1, {63, 0, 0}));
    EXPECT_EQ(win.presents(), at_open + 1);
    // New pixels, and then only a new palette: each is shown.
    win.show(frame(2, {0, 63, 0}));
    EXPECT_EQ(win.presents(), at_open + 2);
    EXPECT_EQ(middle(), 0x00FF00u);
    win.show(frame(2, {0, 0, 63}));
    EXPECT_EQ(win.presents(), at_open + 3);
    EXPECT_EQ(middle(), 0x0000FFu);
    // The window was uncovered or resized: drawn again at the next pump.
    push_window_event(SDL_WINDOWEVENT_EXPOSED);
    std::vector<pc::Key> keys;
    bool interrupted = false;
    EXPECT_TRUE(pump(keys, interrupted));
    EXPECT_EQ(win.presents(), at_open + 4);
    EXPECT_EQ(middle(), 0x0000FFu);
}

TEST_F(WindowTest, KeysTakeTheModifiersOfTheirOwnMoment) {
    // SDL's present modifier state says nothing is held; the events say what was.
    SDL_SetModState(KMOD_NONE);
    push_key(SDL_SCANCODE_A, KMOD_LSHIFT);
    push_key(SDL_SCANCODE_A, KMOD_NONE);
    push_key(SDL_SCANCODE_RETURN, KMOD_LALT);   // Alt+Enter: the window's, not the PC's
    std::vector<pc::Key> keys;
    bool interrupted = false;
    EXPECT_TRUE(pump(keys, interrupted));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (pc::Key{'A', 0x1E}));
    EXPECT_EQ(keys[1], (pc::Key{'a', 0x1E}));
    EXPECT_TRUE(win.fullscreen());
    push_key(SDL_SCANCODE_KP_ENTER, KMOD_RALT);
    EXPECT_TRUE(pump(keys, interrupted));
    EXPECT_FALSE(win.fullscreen());
    EXPECT_FALSE(interrupted);
}

TEST_F(WindowTest, CtrlCAndClosingEndTheRun) {
    struct Case {
        const char* name;
        void (*push)();
        bool interrupted;
    };
    const Case cases[] = {
        // Released before the event is handled, as a quick Ctrl+C is.
        {"ctrl+c", [] { SDL_SetModState(KMOD_NONE); push_key(SDL_SCANCODE_C, KMOD_LCTRL); }, true},
        {"right ctrl+c", [] { push_key(SDL_SCANCODE_C, KMOD_RCTRL); }, true},
        {"close", [] { push_window_event(SDL_WINDOWEVENT_CLOSE); }, false},
        {"quit", [] { SDL_Event e{}; e.type = SDL_QUIT; SDL_PushEvent(&e); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.push();
        std::vector<pc::Key> keys;
        bool interrupted = false;
        EXPECT_FALSE(pump(keys, interrupted));
        EXPECT_EQ(interrupted, c.interrupted);
        EXPECT_TRUE(keys.empty());
    }
    // A plain c is a key.
    push_key(SDL_SCANCODE_C, KMOD_NONE);
    std::vector<pc::Key> keys;
    bool interrupted = false;
    EXPECT_TRUE(pump(keys, interrupted));
    EXPECT_EQ(keys.size(), 1u);
}

struct FitCase {
    int w, h;
    double aspect;
    host::Rect rect;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.w << 'x' << c.h; }

class FitPicture : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPicture, LargestCentredRectOfTheAspect) {
    const FitCase& c = GetParam();
    EXPECT_EQ(host::fit_picture(c.w, c.h, c.aspect), c.rect);
}

INSTANTIATE_TEST_SUITE_P(Table, FitPicture,
                         ::testing::Values(FitCase{960, 720, 4.0 / 3.0, {0, 0, 960, 720}},
                                           FitCase{1920, 1080, 4.0 / 3.0, {240, 0, 1440, 1080}},
                                           FitCase{800, 1000, 4.0 / 3.0, {0, 200, 800, 600}},
                                           FitCase{0, 100, 4.0 / 3.0, {0, 0, 0, 0}}),
                         case_names::readable);

}  // namespace
