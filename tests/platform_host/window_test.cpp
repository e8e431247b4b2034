// The window: where the picture goes in it; and on SDL's dummy video driver, what show() puts on
// the screen and when, and what pump() makes of the events (keys with the modifiers of their own
// moment, Alt+Enter, Ctrl+C, closing).
#include "window.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include "case_names.h"
#include "test_files.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace host {
// It sits in the namespace of Rect so that GoogleTest finds it by argument-dependent lookup; a
// failed comparison then prints, say, 240,0 1440x1080 instead of raw bytes.
void PrintTo(const Rect& r, std::ostream* os) { *os << r.x << ',' << r.y << ' ' << r.w << 'x' << r.h; }
}  // namespace host

namespace {

// GoogleTest builds a new fixture for each test, so every test opens its own window and starts
// with its own present count and fullscreen state.
class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        // SDL chooses its video driver when its video part starts, so the variable has to be set
        // before the window is opened.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the
        // window without checking that it opened.
        ASSERT_TRUE(win.open("test", error)) << error;
    }
    // This runs before the fixture's members are destroyed: the variable is already gone when win
    // is, and tests that follow in the same process don't inherit the dummy driver.
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

    // A picture of one colour index, with that index's DAC entry.
    static pc::Frame frame(uint8_t index, std::array<uint8_t, 3> rgb) {
        pc::Frame f;
        f.width = 320;
        f.height = 200;
        f.pixels.assign(320 * 200, index);
        // DAC levels run from 0 to 63, so a 63 here is expected as 0xFF on the screen: {63, 0, 0}
        // is compared with 0xFF0000.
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
            // The pitch counts bytes and may be more than width times four, so the row offset uses
            // it and only the column is multiplied by the pixel size. memcpy reads the pixel
            // without needing an aligned pointer.
            std::memcpy(&px, static_cast<uint8_t*>(s->pixels) + size_t(s->h / 2) * size_t(s->pitch) + size_t(s->w / 2) * 4, 4);
            uint8_t red = 0, green = 0, blue = 0;
            // The surface's own format says where each channel lies; packing the result as
            // 0xRRGGBB makes both branches return the same kind of value.
            SDL_GetRGB(px, s->format, &red, &green, &blue);
            return uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
        }
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(r, &w, &h);
        uint32_t px = 0;
        const SDL_Rect at{w / 2, h / 2, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_RGB888, &px, 4), 0) << SDL_GetError();
        // The top byte of this format carries no colour, so it is cut off before the comparison.
        return px & 0xFFFFFF;
    }
    static void push_key(SDL_Scancode code, uint16_t mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = SDL_GetKeyFromScancode(code);
        // The modifiers travel only in the event; SDL's global modifier state is not touched by
        // pushing it.
        e.key.keysym.mod = mod;
        e.key.state = SDL_PRESSED;
        // SDL copies the event into its queue, so the local one may go out of scope.
        SDL_PushEvent(&e);
    }
    static void push_window_event(uint8_t what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        SDL_PushEvent(&e);
    }
    // Keys are appended and neither argument is cleared here, so a caller that pumps twice with
    // the same vector still holds the earlier keys. A true result means that the run goes on.
    bool pump(std::vector<pc::Key>& keys, bool& interrupted) {
        return win.pump([&keys](pc::Key k) { keys.push_back(k); }, interrupted);
    }

    host::Window win;
};

TEST_F(WindowTest, ShowsEachNewPictureOnceAndRedrawsWhenTheWindowAsks) {
    // Opening may itself have presented something, so the counts are taken relative to this one.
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
    // No show() came in between, so the window has to draw this from the picture it kept.
    EXPECT_EQ(win.presents(), at_open + 4);
    EXPECT_EQ(middle(), 0x0000FFu);
}

// The window surface's pixels, row by row.
std::vector<uint32_t> surface_pixels(SDL_Window* w) {
    // The surface belongs to the window and must not be freed here.
    SDL_Surface* s = SDL_GetWindowSurface(w);
    std::vector<uint32_t> out;
    if (!s) return out;
    for (int y = 0; y < s->h; ++y) {
        // Rows are stepped in bytes because of the pitch, and only then read as 32-bit pixels; any
        // padding at the end of a row stays out of the result.
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
        out.insert(out.end(), row, row + s->w);
    }
    return out;
}

TEST_F(WindowTest, APictureThatChangedALittleIsDrawnAsAWholeOneWouldBe) {
    ASSERT_EQ(SDL_GetRenderer(win.sdl_window()), nullptr) << "the dummy driver draws on the window surface";
    pc::Frame f = frame(1, {63, 0, 0});
    // Indices 2 and 3 get their colours before any pixel uses them, so the first step below is a
    // change of pixels alone.
    f.palette[2] = {0, 0, 63};
    f.palette[3] = {0, 63, 0};
    win.show(f);
    // The steps run in order on the same picture and build on each other: the second recolours the
    // pixels that the first one wrote, and the third recolours index 1, which still covers nearly
    // the whole picture.
    const struct {
        const char* name;
        void (*change)(pc::Frame&);
    } steps[] = {
        {"a glyph near the right edge and a pixel in a corner",
         [](pc::Frame& f) {
             // Every other column from 310 to 316 over eight rows gives 32 pixels; the pixel in
             // the bottom left corner, at 0,199, lies far from them.
             for (int y = 100; y < 108; ++y)
                 for (int x = 310; x < 318; x += 2) f.pixels[size_t(y) * 320 + size_t(x)] = 2;
             f.pixels[199 * 320] = 2;
         }},
        {"the colour of those pixels",
         [](pc::Frame& f) {
             f.palette[2] = {63, 63, 0};
         }},
        {"pixels and a colour at once",
         [](pc::Frame& f) {
             f.pixels[50 * 320 + 20] = 3;
             f.palette[1] = {10, 20, 30};
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const uint64_t before = win.presents();
        step.change(f);
        win.show(f);
        EXPECT_EQ(win.presents(), before + 1);
        // What the update left on the surface is kept, then a full redraw is forced: a pixel that
        // the update missed or misplaced would differ between the two.
        const std::vector<uint32_t> partly = surface_pixels(win.sdl_window());
        push_window_event(SDL_WINDOWEVENT_EXPOSED);  // the whole picture drawn again
        std::vector<pc::Key> keys;
        bool interrupted = false;
        EXPECT_TRUE(pump(keys, interrupted));
        EXPECT_EQ(win.presents(), before + 2);
        EXPECT_TRUE(partly == surface_pixels(win.sdl_window()));
    }
    // A colour that no pixel shows: nothing to draw.
    const uint64_t before = win.presents();
    // The picture holds only indices 1, 2 and 3, so the palette differs but nothing visible does.
    f.palette[200] = {1, 2, 3};
    win.show(f);
    EXPECT_EQ(win.presents(), before);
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
    // Three events went in and two keys come out, since Alt+Enter is kept back. The assertion is
    // fatal because the next lines index into the vector.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (pc::Key{'A', 0x1E}));
    EXPECT_EQ(keys[1], (pc::Key{'a', 0x1E}));
    EXPECT_TRUE(win.fullscreen());
    // Keypad Enter with the right Alt counts as well, and the second press switches fullscreen off
    // again.
    push_key(SDL_SCANCODE_KP_ENTER, KMOD_RALT);
    EXPECT_TRUE(pump(keys, interrupted));
    EXPECT_FALSE(win.fullscreen());
    EXPECT_FALSE(interrupted);
}

TEST_F(WindowTest, CtrlCAndClosingEndTheRun) {
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures; they can call push_key and
        // push_window_event because those are static.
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
    // The window is not reopened between cases, so the end of one run must not carry over into the
    // next pump().
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.push();
        std::vector<pc::Key> keys;
        bool interrupted = false;
        EXPECT_FALSE(pump(keys, interrupted));
        // Both ways of ending return false; only this flag tells Ctrl+C from a closed window.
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

TEST(GpuDevices, ACardARenderNodeOrNvidiasDevice) {
    namespace fs = std::filesystem;
    test_files::TempDir dev;
    EXPECT_FALSE(host::gpu_devices_in(dev.dir()));
    fs::create_directory(dev.path("dri"));
    EXPECT_FALSE(host::gpu_devices_in(dev.dir())) << "an empty dri directory";
    // The temporary stream closes at the end of the statement, so the file exists before the
    // check. It is an ordinary file, so the name has to be enough.
    std::ofstream(dev.path("dri/renderD128")).put(' ');
    EXPECT_TRUE(host::gpu_devices_in(dev.dir()));
    // With dri gone, only the nvidia0 file can make the next check true.
    fs::remove_all(dev.path("dri"));
    std::ofstream(dev.path("nvidia0")).put(' ');
    EXPECT_TRUE(host::gpu_devices_in(dev.dir()));
}

TEST(ChangedRects, ARecolouredIndexChangesItsPixels) {
    // With a few recoloured indices and with many (a fade of the whole palette), that no pixel
    // shows besides the one that matters.
    for (const int unseen : {1, 100}) {
        SCOPED_TRACE(testing::Message() << unseen << " unseen recoloured indices");
        std::vector<uint8_t> before(40 * 30, 9);
        before[5 * 40 + 3] = 4;
        before[20 * 40 + 30] = 4;
        std::vector<uint8_t> after = before;
        bool recoloured[256] = {};
        // The flagged indices start at 100 and reach 199 at most, while the picture uses only 4
        // and 9.
        for (int i = 0; i < unseen; ++i) recoloured[100 + i] = true;
        // Both pictures are equal and no flagged index is in use, so there is nothing to report.
        EXPECT_TRUE(host::changed_rects(before.data(), after.data(), 40, 30, 8, recoloured).empty());
        recoloured[4] = true;
        EXPECT_EQ(host::changed_rects(before.data(), after.data(), 40, 30, 8, recoloured),
                  (std::vector<host::Rect>{{3, 5, 1, 1}, {30, 20, 1, 1}}));
        // A pixel that took a recoloured index, and one that left it: both changed.
        after[5 * 40 + 3] = 9;
        after[5 * 40 + 10] = 4;
        // Columns 3 and 10 of row 5 have both changed and share one rectangle, 10 - 3 + 1 = 8
        // wide; the unchanged columns between them don't split it.
        EXPECT_EQ(host::changed_rects(before.data(), after.data(), 40, 30, 8, recoloured),
                  (std::vector<host::Rect>{{3, 5, 8, 1}, {30, 20, 1, 1}}));
    }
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

// At 1920x1080 the height limits: 1080 * 4/3 = 1440 wide, with (1920 - 1440) / 2 = 240 left on
// each side. At 800x1000 the width limits: 600 high, with 200 above. A window without width gives
// an empty rectangle.
INSTANTIATE_TEST_SUITE_P(Table, FitPicture,
                         ::testing::Values(FitCase{960, 720, 4.0 / 3.0, {0, 0, 960, 720}},
                                           FitCase{1920, 1080, 4.0 / 3.0, {240, 0, 1440, 1080}},
                                           FitCase{800, 1000, 4.0 / 3.0, {0, 200, 800, 600}},
                                           FitCase{0, 100, 4.0 / 3.0, {0, 0, 0, 0}}),
                         case_names::readable);

// The scaler against the plain formula, over pictures and windows of many sizes, drawing the
// whole picture and parts of it: each drawn pixel is right and nothing else is touched.
struct ScaleCase {
    const char* name;
    int src_w, src_h, dst_w, dst_h;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class Scaler : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scaler, DrawsWhatThePlainStepsGiveAndNothingElse) {
    const ScaleCase& c = GetParam();
    // The fixed seed gives the same pictures and parts in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> pixels(size_t(c.src_w) * size_t(c.src_h));
    for (uint8_t& p : pixels) p = uint8_t(rng());
    uint32_t colour[256];
    // All 256 colours differ, so a pixel drawn from a wrong index shows up unless both indices
    // happen to be equal.
    for (uint32_t i = 0; i < 256; ++i) colour[i] = 0x01000000u * i + 0x10203u * (i ^ 0x5A);
    host::NearestScaler scaler;
    scaler.resize(c.src_w, c.src_h, c.dst_w, c.dst_h);
    const host::Rect whole{0, 0, c.src_w, c.src_h};
    EXPECT_EQ(scaler.output_of(whole), (host::Rect{0, 0, c.dst_w, c.dst_h}));
    constexpr uint32_t untouched = 0xDEADBEEF;  // no colour of the table
    // The pitch is in pixels here. The five extra ones at the end of each row belong to no picture
    // and must keep their filler, which catches writing past the right edge.
    const size_t pitch = size_t(c.dst_w) + 5;
    std::vector<host::Rect> parts{whole, {0, 0, 1, 1}, {c.src_w - 1, c.src_h - 1, 1, 1}};
    for (int k = 0; k < 20; ++k) {
        const int x = int(rng() % unsigned(c.src_w)), y = int(rng() % unsigned(c.src_h));
        // The size is at least 1 and at most what remains right of x and below y, so a part stays
        // inside the picture.
        parts.push_back({x, y, 1 + int(rng() % unsigned(c.src_w - x)), 1 + int(rng() % unsigned(c.src_h - y))});
    }
    for (const host::Rect& part : parts) {
        SCOPED_TRACE(testing::Message() << "part " << part.x << ',' << part.y << ' ' << part.w << 'x' << part.h);
        std::vector<uint32_t> out(pitch * size_t(c.dst_h), untouched);
        scaler.draw(pixels.data(), colour, part, out.data(), pitch);
        const host::Rect o = scaler.output_of(part);
        int wrong = 0;
        for (int y = 0; y < c.dst_h; ++y)
            for (int x = 0; x < int(pitch); ++x) {
                // The source pixel is the rounded-down quotient: from 320 to 960 columns, x = 0 to
                // 2 show column 0 and x = 959 shows 319. The product is taken in 64 bits so that
                // it can't overflow.
                const int sx = int(int64_t(x) * c.src_w / c.dst_w), sy = int(int64_t(y) * c.src_h / c.dst_h);
                const bool shows_part =
                    x < c.dst_w && sx >= part.x && sx < part.x + part.w && sy >= part.y && sy < part.y + part.h;
                const bool in_output = x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h;
                const uint32_t want =
                    shows_part ? colour[pixels[size_t(sy) * size_t(c.src_w) + size_t(sx)]] : untouched;
                // Two things are checked at once: output_of() covers exactly the pixels that show
                // the part, and draw() wrote those and no others. When shrinking, a part may show
                // nowhere: from 320 to 100 columns, x = 99 shows column 316, so the last pixel's
                // output has to be empty.
                if (shows_part != in_output || out[size_t(y) * pitch + size_t(x)] != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Scaler,
    ::testing::Values(ScaleCase{"mode13_in_960x720", 320, 200, 960, 720},
                      ScaleCase{"noter_in_960x720", 360, 240, 960, 720},
                      ScaleCase{"mode13_fullscreen_1080", 320, 200, 1440, 1080},
                      ScaleCase{"large_steps", 40, 25, 720, 450}, ScaleCase{"one_to_one", 320, 200, 320, 200},
                      ScaleCase{"uneven_steps", 360, 240, 1001, 751}, ScaleCase{"shrunk", 320, 200, 100, 75},
                      ScaleCase{"tiny_window", 320, 200, 3, 2}, ScaleCase{"odd_small_picture", 7, 5, 31, 17}),
    case_names::readable);

// The changed parts of a picture: every changed pixel inside one of them, each of them tight
// around changes (a changed pixel on each of its four edges), the given number of them.
struct ChangeCase {
    const char* name;
    int w, h;
    std::vector<std::pair<int, int>> changed;  // x, y
    size_t max_rects;
    // The expected number of rectangles, which can be well below max_rects.
    size_t rects;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedRects : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedRects, CoverEveryChangeTightly) {
    const ChangeCase& c = GetParam();
    std::vector<uint8_t> before(size_t(c.w) * size_t(c.h), 9), after = before;
    for (auto [x, y] : c.changed) after[size_t(y) * size_t(c.w) + size_t(x)] = 10;
    const std::vector<host::Rect> rects = host::changed_rects(before.data(), after.data(), c.w, c.h, c.max_rects);
    EXPECT_EQ(rects.size(), c.rects);
    auto inside = [](const host::Rect& r, int x, int y) {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    };
    // The pair is copied into plain variables because, before C++20, a lambda can't capture
    // structured bindings.
    for (const auto& point : c.changed) {
        const int x = point.first, y = point.second;
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const host::Rect& r) { return inside(r, x, y); }))
            << x << ',' << y;
    }
    for (const host::Rect& r : rects) {
        // Tells whether some changed pixel inside r also lies on the given edge. If all four edges
        // have one, no side could move inwards without losing a change.
        auto any = [&](auto on_edge) {
            return std::any_of(c.changed.begin(), c.changed.end(),
                               [&](auto p) { return inside(r, p.first, p.second) && on_edge(p.first, p.second); });
        };
        EXPECT_TRUE(any([&](int x, int) { return x == r.x; }) && any([&](int x, int) { return x == r.x + r.w - 1; }) &&
                    any([&](int, int y) { return y == r.y; }) && any([&](int, int y) { return y == r.y + r.h - 1; }))
            << r.x << ',' << r.y << ' ' << r.w << 'x' << r.h;
    }
}

// Blank rows decide where a picture is split: changes in rows 0 and 8 have seven between them and
// stay together, rows 0 and 9 have eight and part. Columns don't split, so 0 and 12 in one row
// make one rectangle. In too_many, four separate changes exceed the limit of three and fall back
// to a single rectangle, not to three.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ChangedRects,
    ::testing::Values(ChangeCase{"same", 320, 200, {}, 8, 0}, ChangeCase{"one_pixel", 320, 200, {{123, 45}}, 8, 1},
                      ChangeCase{"corners_of_a_row", 13, 3, {{0, 1}, {12, 1}}, 8, 1},
                      ChangeCase{"last_pixel", 13, 3, {{12, 2}}, 8, 1},
                      ChangeCase{"word_edges", 320, 200, {{7, 0}, {8, 0}, {311, 0}, {312, 0}}, 8, 1},
                      ChangeCase{"a_glyph_with_blank_rows", 360, 240, {{40, 10}, {47, 17}, {43, 13}}, 8, 1},
                      ChangeCase{"far_apart", 360, 240, {{40, 10}, {200, 100}, {5, 239}}, 8, 3},
                      ChangeCase{"too_many", 320, 200, {{1, 0}, {300, 20}, {50, 40}, {60, 199}}, 3, 1},
                      ChangeCase{"seven_blank_rows_between", 8, 30, {{0, 0}, {7, 8}}, 8, 1},
                      ChangeCase{"eight_blank_rows_between", 8, 30, {{0, 0}, {7, 9}}, 8, 2}),
    case_names::readable);

}  // namespace
