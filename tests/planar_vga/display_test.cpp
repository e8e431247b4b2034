// The DAC, the retrace, active and shown pages, the window with its panning and the split screen,
// as the registers take them and as the monitor shows them.
#include <optional>

#include "planar_fixture.h"
#include "case_names.h"

namespace planar_test {
namespace {

// Checks what the display calls write to the registers and then, where it matters, what the
// simulated monitor makes of it. Most tests record the accesses of one call, compare the sequence
// and look at the registers or the library's own state afterwards; the picture tests go on to let
// the machine run until a frame arrives and compare it with video memory. Drawing and showing are
// kept apart throughout: the active page decides where pixels go, while the start address, panning
// and line compare decide what is seen. Suites that need another page size set their own mode
// first.
class Display : public Planar {
protected:
    void SetUp() override { ASSERT_TRUE(vga_set_mode(6)); }

    // The first picture that the monitor delivers from now on (what a capture or the window gets).
    pc::Frame picture() {
        // The callback keeps the first frame and ignores later ones. Machine time moves on in
        // steps of 1 ms until a frame has come or 100 ms have passed, so a display that has
        // stopped gives a failure and not an endless loop.
        std::optional<pc::Frame> first;
        m.on_frame = [&](const pc::Frame& f) {
            if (!first) first = f;
        };
        const uint64_t t0 = m.now_ns();
        while (!first && m.now_ns() - t0 < 100000000u) m.run_for_ms(1);
        // The callback refers to a local variable, so it must be removed before the function
        // returns.
        m.on_frame = nullptr;
        if (!first) ADD_FAILURE() << "no picture within 100 ms";
        // After a failure the caller gets a default frame, which is why the picture tests assert
        // its size before they read pixels.
        return first.value_or(pc::Frame{});
    }
    static uint8_t at(const pc::Frame& f, int x, int y) { return f.pixels[static_cast<size_t>(y) * f.width + x]; }
    uint64_t frame_ns() { return static_cast<uint64_t>(1e9 / vga().refresh_hz()); }
};

struct DacCase {
    uint16_t index, red, green, blue;
    uint8_t want_red, want_green, want_blue;
};
inline void PrintTo(const DacCase& v, std::ostream* os) { *os << "entry " << v.index; }


class Dac : public Display, public ::testing::WithParamInterface<DacCase> {};

// The port receives the low eight bits and the DAC keeps six of them: 0x1A5 goes out as 0xA5 and
// is stored as 0x25, and 64 is stored as 0. The index is cut to eight bits as well, so 0x107
// addresses entry 7.
TEST_P(Dac, SetThenGetGivesTheLowSixBits) {
    const DacCase c = GetParam();
    const auto log = record([&] { vga_set_dac(c.index, c.red, c.green, c.blue); });
    const uint8_t i = static_cast<uint8_t>(c.index);
    EXPECT_TRUE(same_accesses(log, {out8(0x3C8, i), out8(0x3C9, static_cast<uint8_t>(c.red)),
                                    out8(0x3C9, static_cast<uint8_t>(c.green)), out8(0x3C9, static_cast<uint8_t>(c.blue))}));
    EXPECT_EQ(vga().dac(i), (std::array<uint8_t, 3>{c.want_red, c.want_green, c.want_blue}));
    // Filled with ones first, so the comparison also shows that the upper byte of each word is
    // written.
    uint16_t r = 0xFFFF, g = 0xFFFF, b = 0xFFFF;
    vga_get_dac(c.index, &r, &g, &b);
    EXPECT_EQ(r, c.want_red);
    EXPECT_EQ(g, c.want_green);
    EXPECT_EQ(b, c.want_blue);
}

INSTANTIATE_TEST_SUITE_P(Entries, Dac,
                         ::testing::Values(DacCase{0, 0, 0, 0, 0, 0, 0}, DacCase{20, 63, 32, 1, 63, 32, 1},
                                           DacCase{255, 64, 127, 255, 0, 63, 63},
                                           DacCase{0x107, 0x1A5, 0x02C, 0xF10, 0x25, 0x2C, 0x10}),  // low 8 bits
                         case_names::readable);

TEST_F(Display, GetDacWritesTheReadIndexThenReadsThreeTimes) {
    vga_set_dac(9, 1, 2, 3);
    uint16_t r, g, b;
    // Reading has its own index port, 0x3C7, where setting uses 0x3C8. The DAC then steps through
    // red, green and blue by itself, so the three reads of 0x3C9 must follow in that order with
    // nothing between them.
    const auto log = record([&] { vga_get_dac(9, &r, &g, &b); });
    EXPECT_TRUE(same_accesses(log, {out8(0x3C7, 9), {pc::Access::PortIn8, 0x3C9, 0}, {pc::Access::PortIn8, 0x3C9, 0},
                                    {pc::Access::PortIn8, 0x3C9, 0}}));
}

TEST_F(Display, ActivePageChoosesWhereDrawingGoes) {
    vga_set_active_page(2);
    EXPECT_EQ(vga_active_page(), 2);
    // Page 2 starts at 2 * 21600 = 43200 in the segment 0xA000.
    EXPECT_EQ(vga_state.active_base, (FarAddr{0xA000, 43200}));
    vga_plot(9, 1, 0x4D);
    vga_set_active_page(3);  // not below page_count: ignored
    vga_set_active_page(0xFFFF);
    EXPECT_EQ(vga_active_page(), 2);
    // Drawn after the two refused page numbers, this pixel proves that they left the drawing
    // address alone and not just the reported page.
    vga_plot(10, 1, 0x4E);
    EXPECT_EQ(pixel_of_page(2, 9, 1), 0x4D);
    EXPECT_EQ(pixel_of_page(2, 10, 1), 0x4E);
    EXPECT_EQ(pixel_of_page(0, 9, 1), 0);
    EXPECT_EQ(vga_shown_page(), 0);  // the display is not affected
}

// Every drawing operation works relative to the active page: the same call on page 2 of a
// virtual screen gives page 2 exactly what it gives page 0, and leaves the rest of video memory.
struct OnPage {
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*draw)();
};
inline void PrintTo(const OnPage& v, std::ostream* os) { *os << v.name; }

class ActivePage : public Planar, public ::testing::WithParamInterface<OnPage> {};

// Draws on page 0, keeps the picture, sets the mode again and draws on page 2. The second mode
// setting has to clear video memory and select page 0 as a fresh start, since the last loop
// expects zeros everywhere outside page 2, including where the first drawing was.
TEST_P(ActivePage, DrawsTheSameOnAnyPage) {
    ASSERT_TRUE(vga_set_mode_ex(0, 400, 200, 3));
    GetParam().draw();
    std::vector<uint8_t> page0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) page0.push_back(pixel_of_page(0, x, y));
    // Without this check an operation that drew nothing would pass, as two black pages are equal.
    ASSERT_NE(page0, std::vector<uint8_t>(page0.size(), 0)) << "drew nothing";

    ASSERT_TRUE(vga_set_mode_ex(0, 400, 200, 3));
    vga_set_active_page(2);
    GetParam().draw();
    std::vector<uint8_t> page2;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) page2.push_back(pixel_of_page(2, x, y));
    EXPECT_EQ(page2, page0);
    // Nothing outside page 2.
    for (int p = 0; p < 4; ++p)
        for (uint32_t off = 0; off < 65536; ++off)
            if (off < 40000 || off >= 60000) {
                ASSERT_EQ(vga().plane(p)[off], 0) << "plane " << p << " offset " << off;
            }
}

// Five by three pixels with one 0 in each row, so that the transparent blit has something to leave
// out.
const uint8_t page_sprite[5 * 3] = {1, 2, 0, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 0, 15};
// The string carries its length in front, 3 for the three characters that follow, and has no
// terminating zero.
const uint8_t page_text[] = {3, 'p', 0xC9, 'Q'};

// An entry that selects XOR or OR ends by selecting replace again, so its write operation does not
// carry over. Several shapes lie near the edges of the page, such as the pixel at 397,199 and the
// sprite ending at 399,199, where a wrong page base or row length would push them into the
// neighbouring memory.
INSTANTIATE_TEST_SUITE_P(
    Primitives, ActivePage,
    ::testing::Values(
        OnPage{"plot", [] { vga_plot(397, 199, 3); vga_plot_op(2, 0, 4); }},
        OnPage{"fill_rect", [] { vga_fill_rect(395, 190, 3, 7, 9); }},
        OnPage{"fill_rect_op", [] { vga_op_xor(); vga_fill_rect_op(1, 1, 6, 198, 9); vga_op_replace(); }},
        OnPage{"lines", [] { vga_line(0, 0, 399, 199, 5); vga_line(3, 50, 398, 50, 6); vga_line(7, 1, 7, 190, 7);
                             vga_line(300, 2, 10, 150, 8); }},
        OnPage{"circles", [] { vga_circle(200, 100, 90, 5); vga_fill_circle(50, 60, 40, 6);
                               vga_op_xor(); vga_circle_op(300, 100, 60, 7); vga_fill_circle_op(330, 120, 30, 8);
                               vga_op_replace(); }},
        OnPage{"blits", [] { vga_blit_opaque(page_sprite, 395, 197, 5, 3); vga_blit(page_sprite, 1, 1, 5, 3);
                             vga_op_or(); vga_blit_op(page_sprite, 6, 6, 5, 3); vga_op_replace(); }},
        OnPage{"text", [] { vga_draw_string_opaque(page_text, 373, 192, 1, 2); vga_draw_string(page_text, 5, 3, 3);
                            vga_op_xor(); vga_draw_string_op(page_text, 150, 100, 4); vga_op_replace(); }},
        OnPage{"clear", [] { vga_clear(0x7E); }}),
    case_names::readable);

TEST_F(Display, ReadPixelReadsTheActivePage) {
    ASSERT_TRUE(vga_set_mode_ex(0, 400, 200, 3));
    // All three pages are written before any is read. The values are 1 to 4, 11 to 14 and 21 to
    // 24, so a read from the wrong page or the wrong plane gives a number that can't be mistaken
    // for the right one. The four x values share one byte address and differ only in plane.
    for (int page = 0; page < 3; ++page) {
        vga_set_active_page(static_cast<uint16_t>(page));
        for (int x = 396; x < 400; ++x) vga_plot(static_cast<uint16_t>(x), 199, static_cast<uint8_t>(page * 10 + x % 4 + 1));
    }
    for (int page = 0; page < 3; ++page) {
        vga_set_active_page(static_cast<uint16_t>(page));
        for (int x = 396; x < 400; ++x) EXPECT_EQ(vga_read_pixel(static_cast<uint16_t>(x), 199), page * 10 + x % 4 + 1);
    }
}

// The retrace bit is read until the retrace in progress ends and the next one starts.
TEST_F(Display, WaitRetraceInsideARetraceWaitsForTheNextOne) {
    // The first wait serves to put the machine at the beginning of a retrace, which is the
    // situation under test.
    vga_wait_retrace();
    const uint64_t t0 = m.now_ns();
    // Asking from 200 microseconds back finds the retrace that has just started, not the coming
    // one. The factor of 1000 converts nanoseconds to the unit of next_retrace_start and back.
    const uint64_t start0 = vga().next_retrace_start((t0 - 200000) * 1000) / 1000;  // the retrace just begun
    EXPECT_LE(start0, t0);
    EXPECT_LT(t0 - start0, 20000u) << "returned well after the retrace began";
    ASSERT_TRUE(inp(0x3DA) & 8) << "not inside the retrace";

    const auto log = record([] { vga_wait_retrace(); }, true);
    const uint64_t t1 = m.now_ns();
    // A wait that accepted the current retrace would return almost at once; a full frame, within 2
    // percent, shows that it waited for the next.
    EXPECT_NEAR(static_cast<double>(t1 - t0), static_cast<double>(frame_ns()), frame_ns() * 0.02);
    for (const auto& a : log) ASSERT_EQ(describe(a).substr(0, 8), "in8 03DA");
    ASSERT_FALSE(log.empty());
    // The last read sees the retrace bit set and at least one read sees it clear, so the call
    // followed the bit through both changes.
    EXPECT_TRUE(log.back().value & 8);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& a) { return !(a.value & 8); }));
}

TEST_F(Display, ShowPageWritesTheStartThenReturnsInTheRetrace) {
    vga_set_active_page(1);
    pattern_page(1);
    const auto log = only(record([] { vga_show_page(1); }, true), {pc::Access::PortOut16, pc::Access::PortOut8});
    // The low byte of an index and data word selects the CRTC register, the high byte is its
    // value. 21600 is 0x5460, which gives 0x600D and then 0x540C.
    EXPECT_TRUE(same_accesses(log, {out16(0x3D4, (21600 & 0xFF) << 8 | 0x0D), out16(0x3D4, (21600 >> 8) << 8 | 0x0C)}));
    EXPECT_TRUE(inp(0x3DA) & 8);
    EXPECT_EQ(vga_shown_page(), 1);
    const pc::Frame f = picture();
    ASSERT_EQ(f.pixels.size(), 360u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) ASSERT_EQ(at(f, x, y), pixel_of_page(1, x, y)) << x << "," << y;
    // A page not below page_count: ignored without waiting.
    const auto ignored = record([] { vga_show_page(3); });
    EXPECT_TRUE(ignored.empty());
    EXPECT_EQ(vga_shown_page(), 1);
}

struct WindowCase {
    int x, y;
    bool shown;
};
inline void PrintTo(const WindowCase& v, std::ostream* os) { *os << "window " << v.x << "," << v.y; }


class Window : public Display, public ::testing::WithParamInterface<WindowCase> {
protected:
    // One page of 720 x 360 takes 180 bytes a row and 64800 per plane. The visible 360 x 240 can
    // therefore start at x 0 to 360 and y 0 to 120.
    void SetUp() override { ASSERT_TRUE(vga_set_mode_ex(6, 720, 360, 1)); }
};

// A window into a virtual screen of 720 x 360: start address, pel panning and the picture.
TEST_P(Window, ShowsThePageFromItsTopLeftPixel) {
    const WindowCase c = GetParam();
    pattern_page();
    // Starts from a window that none of the cases asks for. A refused call must leave its offset,
    // 721, in place, and an accepted one has to change it, even for the origin.
    vga_show_window(0, 4, 4);
    const auto log = record([&] { vga_show_window(0, c.x, c.y); }, true);
    if (!c.shown) {
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(vga_state.window_offset, 4 * 180 + 1);
        return;
    }
    // The start address moves in steps of four pixels and the panning supplies the rest, at two
    // units per pixel. For 7,10 the start is 10 * 180 + 1 = 1801 and the panning 3 * 2 = 6.
    const uint16_t start = static_cast<uint16_t>(c.y * 180 + c.x / 4);
    const uint8_t pel = static_cast<uint8_t>(c.x % 4 * 2);
    // 0x33 is attribute register 0x13 with bit 5 set; that bit keeps the picture on while the
    // register is addressed. Index and value go to the same port, one after the other.
    EXPECT_TRUE(same_accesses(only(log, {pc::Access::PortOut16, pc::Access::PortOut8}),
                              {out16(0x3D4, (start & 0xFF) << 8 | 0x0D), out16(0x3D4, (start & 0xFF00) | 0x0C),
                               out8(0x3C0, 0x33), out8(0x3C0, pel)}));
    // The panning is written inside the retrace, just after the status read that saw it begin.
    size_t first_attr = 0;
    while (log[first_attr].address != 0x3C0) ++first_attr;
    // Stops the test if no access comes before the attribute write, since the next lines look at
    // the entry in front of it.
    ASSERT_GT(first_attr, 0u);
    EXPECT_EQ(log[first_attr - 1].address, 0x3DAu);
    EXPECT_TRUE(log[first_attr - 1].value & 8);
    EXPECT_EQ(vga().attr(0x13), pel);
    EXPECT_EQ(vga_state.window_offset, start);
    EXPECT_EQ(vga_window_x(), 0);  // the window words are not written
    EXPECT_EQ(vga_window_y(), 0);

    const pc::Frame f = picture();
    ASSERT_EQ(f.width, 360);
    ASSERT_EQ(f.height, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) ASSERT_EQ(at(f, x, y), pixel(c.x + x, c.y + y)) << x << "," << y;
}

// The accepted positions cover the four remainders of x modulo 4 and end at 360,120, the last one
// that fits. The refused ones are one pixel too far right, one too far down, and far outside.
INSTANTIATE_TEST_SUITE_P(Positions, Window,
                         ::testing::Values(WindowCase{0, 0, true}, WindowCase{5, 0, true}, WindowCase{7, 10, true},
                                           WindowCase{358, 119, true}, WindowCase{360, 120, true},
                                           WindowCase{361, 0, false}, WindowCase{0, 121, false},
                                           WindowCase{0xFFFF, 0, false}),
    case_names::readable);

TEST_F(Display, ShowPageKeepsTheWindowOffset) {
    ASSERT_TRUE(vga_set_mode_ex(6, 720, 240, 1));
    // x = 5 gives start address 1 and panning 2. Showing the page afterwards must add this offset
    // to the page's start, so the low byte stays 1 and does not fall back to 0.
    vga_show_window(0, 5, 0);
    EXPECT_EQ(vga().crtc(0x0D), 1);
    EXPECT_EQ(vga().attr(0x13), 2);
    vga_show_page(0);
    EXPECT_EQ(vga().crtc(0x0C), 0);
    EXPECT_EQ(vga().crtc(0x0D), 1);
}

// In mode 6 the page is exactly as large as the picture, so even one pixel to the right would
// leave it. The origin is accepted and then works as a page change, with the start at 21600.
TEST_F(Display, WindowInAPageOfVisibleSizeOnlyAtTheOrigin) {
    vga_show_window(1, 0, 0);
    EXPECT_EQ(vga_shown_page(), 1);
    EXPECT_EQ((vga().crtc(0x0C) << 8 | vga().crtc(0x0D)), 21600);
    const auto log = record([] { vga_show_window(1, 1, 0); });
    EXPECT_TRUE(log.empty());
    const auto bad_page = record([] { vga_show_window(3, 0, 0); });
    EXPECT_TRUE(bad_page.empty());
    EXPECT_EQ(vga_shown_page(), 1);
}

struct SplitCase {
    uint16_t height, row;
    uint8_t compare_low;  // CRTC 0x18
    bool bit8, bit9;
    // Cases that don't name a mode run in mode 6.
    uint16_t mode = 6;
};
inline void PrintTo(const SplitCase& v, std::ostream* os) {
    *os << "mode " << v.mode << " row " << v.row << " of " << v.height;
}


class Split : public Display, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Split, WritesTheLineCompareBits) {
    const SplitCase c = GetParam();
    ASSERT_TRUE(vga_set_mode_ex(c.mode, 360, c.height, 1));
    // Registers 7 and 9 also hold other timing bits. They are read beforehand so that the test can
    // require those bits to survive and just bit 4 or bit 6 to follow the compare value.
    const uint8_t r7 = vga().crtc(0x07), r9 = vga().crtc(0x09);
    vga_split_screen(c.row);
    EXPECT_EQ(vga().crtc(0x18), c.compare_low);
    EXPECT_EQ(vga().crtc(0x07), (r7 & ~0x10) | (c.bit8 ? 0x10 : 0));
    EXPECT_EQ(vga().crtc(0x09), (r9 & ~0x40) | (c.bit9 ? 0x40 : 0));
    EXPECT_TRUE(inp(0x3DA) & 8);
}

// The compare value has ten bits: the low eight in register 0x18, bit 8 in register 7 and bit 9 in
// register 9. Row 150 gives 300 = 0x12C, so 0x2C with bit 8; row 399 gives 798 = 0x31E, so 0x1E
// with both. From row 400 on the row is used undoubled: 600 = 0x258 sets bit 9 alone.
INSTANTIATE_TEST_SUITE_P(Rows, Split,
                         ::testing::Values(SplitCase{240, 100, 200, false, false},  // scan line 200
                                           SplitCase{240, 0, 0, false, false},
                                           SplitCase{240, 150, 0x2C, true, false},  // scan line 300
                                           SplitCase{600, 399, 0x1E, true, true},   // 798
                                           SplitCase{600, 450, 0xC2, true, false},  // 450 as it is
                                           SplitCase{700, 600, 0x58, false, true},    // 600
                                           // Rows shown once: below 400 doubled all the same.
                                           SplitCase{400, 100, 200, false, false, 3},
                                           SplitCase{480, 399, 0x1E, true, true, 7},
                                           SplitCase{480, 400, 0x90, true, false, 7}),
    case_names::readable);

TEST_F(Display, SplitRowNotBelowRowsIsIgnored) {
    const uint8_t r18 = vga().crtc(0x18);
    // Rows count from 0, so 240 is the first one past the picture.
    const auto log = record([] { vga_split_screen(240); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(vga().crtc(0x18), r18);
}

// Page 1 shown above the split, video memory from offset 0 (page 0) below it. Row 100 is scan
// lines 200 and 201; the compare line 200 is still page 1, offset 0 starts on 201, so the picture
// (each row's first scan line) shows row 100 from page 1 and page 0 from row 101 on.
TEST_F(Display, SplitScreenShowsOffsetZeroBelowTheRow) {
    pattern_page(0);
    pattern_page(1);
    vga_show_page(1);
    vga_split_screen(100);
    const pc::Frame f = picture();
    ASSERT_EQ(f.pixels.size(), 360u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x)
            ASSERT_EQ(at(f, x, y), y <= 100 ? pixel_of_page(1, x, y) : pixel_of_page(0, x, y - 101)) << x << "," << y;
}

TEST_F(Display, ModeSettingRemovesTheSplit) {
    // Row 100 gives compare value 200, which clears both high bits. The checks below can therefore
    // pass only if the mode setting writes all three registers again, to 0x3FF, a line the picture
    // does not reach.
    vga_split_screen(100);
    ASSERT_TRUE(vga_set_mode(6));
    EXPECT_EQ(vga().crtc(0x18), 0xFF);
    EXPECT_TRUE(vga().crtc(0x07) & 0x10);
    EXPECT_TRUE(vga().crtc(0x09) & 0x40);
}

}  // namespace
}  // namespace planar_test
