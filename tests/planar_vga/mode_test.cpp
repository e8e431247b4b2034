// Mode setting: validation, the register sequence, the state it leaves, clearing and text mode.
#include <cstring>

#include "planar_fixture.h"
#include "case_names.h"

namespace planar_test {
namespace {

using Mode = Planar;

// One row is a request together with its expected outcome. Refused rows carry 0 in the last two
// fields, which are not read because the test returns before reaching them.
struct Request {
    uint16_t mode, width, height;
    uint8_t pages;
    bool accepted;
    uint16_t bytes_per_row;  // when accepted
    uint32_t page_size;
};
// GoogleTest finds this overload through the argument's namespace. pages is a uint8_t and would
// stream as a character, hence the int().
inline void PrintTo(const Request& v, std::ostream* os) {
    *os << "mode " << v.mode << " " << v.width << " x " << v.height << " pages " << int(v.pages);
}


class ModeRequest : public Planar, public ::testing::WithParamInterface<Request> {};

// A known mode and one plotted pixel come first, so that a refused request has ports, state and
// picture to disturb. The refusal must show in all three.
TEST_P(ModeRequest, IsValidatedBeforeAnythingIsTouched) {
    const Request q = GetParam();
    ASSERT_TRUE(vga_set_mode(0));
    vga_plot(3, 3, 77);
    VgaState before;
    // The state is kept as raw bytes, so the memcmp below covers the whole struct without naming
    // its fields.
    std::memcpy(&before, &vga_state, sizeof before);

    bool ok = false;
    const auto log = record([&] { ok = vga_set_mode_ex(q.mode, q.width, q.height, q.pages); });
    // This has to be an ASSERT: the branch below follows the expected answer, and its checks make
    // sense only if the call gave that answer.
    ASSERT_EQ(ok, q.accepted);
    if (!q.accepted) {
        // The message is evaluated only when the expectation fails, so log.front() is not reached
        // on an empty log.
        EXPECT_TRUE(log.empty()) << log.size() << " accesses, first " << describe(log.front());
        EXPECT_EQ(std::memcmp(&before, &vga_state, sizeof before), 0);
        EXPECT_EQ(pixel(3, 3), 77);
        return;
    }
    EXPECT_EQ(vga_state.bytes_per_row, q.bytes_per_row);
    EXPECT_EQ(vga_state.rows, q.height);
    EXPECT_EQ(vga_state.page_size, q.page_size);
    EXPECT_EQ(vga_state.page_count, q.pages);
    // The CRTC offset register counts in units of two bytes, so 90 bytes a row give 45. That is
    // why widths round down to a multiple of 8 pixels, which keeps the bytes per row even.
    EXPECT_EQ(vga().crtc(0x13), q.bytes_per_row / 2);
    // Indexing with q.mode is in range only here, after the refused rows (8 and 0xFFFF among them)
    // have returned.
    const vga_mode_desc& d = vga_mode_table[q.mode];
    // A byte column holds four pixels, one per plane. Mode 6 asked for 1092 gets 272 bytes, or
    // 1088 pixels, and 1088 - 360 leaves 728 as the furthest left edge.
    EXPECT_EQ(vga_state.window_max_x, q.bytes_per_row * 4 - d.visible_width);
    EXPECT_EQ(vga_state.window_max_y, q.height - d.visible_height);
}

// Memory is not the only limit. 1304 x 200 in mode 0 needs 326 * 200 = 65200 bytes and 320 x 819
// in mode 4 needs 65520, both under 65536, yet they are refused for their width and height. Four
// pages of 328 x 200 fail on memory: 82 * 200 * 4 = 65600.
INSTANTIATE_TEST_SUITE_P(
    Requests, ModeRequest,
    ::testing::Values(
        Request{8, 320, 200, 1, false, 0, 0}, Request{0xFFFF, 320, 200, 1, false, 0, 0},
        Request{6, 367, 240, 3, true, 90, 21600},    // rounds down to 360
        Request{6, 359, 240, 1, false, 0, 0},        // rounds to 352, below the visible width
        Request{6, 1100, 240, 1, false, 0, 0},       // rounds to 1096, above 1092
        Request{6, 1092, 240, 1, true, 272, 65280},  // rounds to 1088
        Request{6, 360, 240, 4, false, 0, 0}, Request{6, 360, 240, 0, false, 0, 0},
        Request{6, 360, 239, 1, false, 0, 0}, Request{6, 360, 729, 1, false, 0, 0},
        Request{6, 360, 728, 1, true, 90, 65520},
        Request{1, 512, 512, 1, true, 128, 65536},   // exactly 64 KB per plane
        Request{1, 520, 512, 1, false, 0, 0},        // just over 64 KB
        Request{3, 360, 816, 1, false, 0, 0},        // listed height, but over 64 KB
        Request{0, 1302, 200, 1, true, 324, 64800},  // 1302 rounds to 1296
        Request{0, 1304, 200, 1, false, 0, 0},
        Request{0, 320, 200, 4, true, 80, 16000}, Request{0, 328, 200, 4, false, 0, 0},
        Request{4, 320, 818, 1, true, 80, 65440}, Request{4, 320, 819, 1, false, 0, 0},
        Request{5, 540, 480, 1, true, 134, 64320},   // 540 rounds to 536
        Request{5, 544, 480, 1, false, 0, 0}, Request{7, 360, 480, 2, false, 0, 0},
        Request{2, 360, 200, 3, true, 90, 18000}, Request{2, 360, 200, 4, false, 0, 0}),
    case_names::readable);

TEST_F(Mode, SetModeOutOfRangeChangesNothing) {
    ASSERT_TRUE(vga_set_mode(6));
    vga_plot(10, 10, 5);
    // Starts as true, so that the false expected below can only come from the call.
    bool ok = true;
    const auto log = record([&] { ok = vga_set_mode(8); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pixel(10, 10), 5);
}

// pages is the number of whole pages in 64 KB per plane: mode 6 needs 90 * 240 = 21600 bytes a
// page, so 65536 holds 3. The two rates are the bounds of an accepted band, both included.
struct ModeRow {
    uint16_t mode;
    int width, height, pages;
    uint8_t misc;
    double hz_low, hz_high;
};
inline void PrintTo(const ModeRow& v, std::ostream* os) { *os << "mode " << v.mode; }


class EveryMode : public Planar, public ::testing::WithParamInterface<ModeRow> {};

// vga_set_mode gives the visible size, every page that fits, and a picture of that size on the
// monitor at the mode's frame rate.
TEST_P(EveryMode, ShowsItsVisibleSizeWithAllPages) {
    const ModeRow r = GetParam();
    ASSERT_TRUE(vga_set_mode(r.mode));
    EXPECT_EQ(vga_state.bytes_per_row, r.width / 4);
    EXPECT_EQ(vga_state.rows, r.height);
    EXPECT_EQ(vga_state.page_count, r.pages);
    // Computed in int, from left to right: page 2 of mode 6 is 2 * 360 / 4 * 240 = 43200.
    for (int k = 0; k < r.pages; ++k) EXPECT_EQ(vga_state.page_start[k], k * r.width / 4 * r.height);
    EXPECT_EQ(vga().misc(), r.misc);
    // Memory mode 6 is planar, with chain-4 and odd/even off.
    EXPECT_EQ(vga().seq(4), 0x06);
    EXPECT_GE(vga().refresh_hz(), r.hz_low);
    EXPECT_LE(vga().refresh_hz(), r.hz_high);
    // The picture size comes from the emulated device, not from vga_state, so wrong timings show
    // here even when the state is right.
    const pc::Frame f = vga().scan_out();
    EXPECT_FALSE(f.text_mode);
    EXPECT_EQ(f.width, r.width);
    EXPECT_EQ(f.height, r.height);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Values(ModeRow{0, 320, 200, 4, 0x63, 69, 72}, ModeRow{1, 320, 400, 2, 0x63, 69, 72},
                                           ModeRow{2, 360, 200, 3, 0x67, 69, 72}, ModeRow{3, 360, 400, 1, 0x67, 69, 72},
                                           ModeRow{4, 320, 240, 3, 0xE3, 58, 62}, ModeRow{5, 320, 480, 1, 0xE3, 58, 62},
                                           ModeRow{6, 360, 240, 3, 0xE7, 58, 62}, ModeRow{7, 360, 480, 1, 0xE7, 58, 62}),
    case_names::readable);

// The register writes of mode 6 in their order, after the BIOS's mode 13h.
TEST_F(Mode, Mode6WritesItsRegistersInOrder) {
    const auto log = record([] { ASSERT_TRUE(vga_set_mode(6)); }, /*ports_only=*/true);
    size_t i = 0;
    // Skips the port accesses of the BIOS mode set, up to the switch to planar memory, where the
    // expected list begins.
    while (i < log.size() && !(log[i].kind == pc::Access::PortOut16 && log[i].address == 0x3C4 && log[i].value == 0x0604))
        ++i;
    // Guarantees that log[i + 5] below exists.
    ASSERT_LT(i + 6, log.size()) << "no Memory Mode write";
    // The read-modify-write of CRTC 0x11 clears only the protection bit.
    ASSERT_EQ(log[i + 5].kind, pc::Access::PortIn8);
    ASSERT_EQ(log[i + 5].address, 0x3D5u);
    // The old register value is taken from the log, since same_accesses ignores the values of
    // reads. The write expected after it is that value with bit 7 cleared.
    const uint8_t vretrace_end = static_cast<uint8_t>(log[i + 5].value);
    std::vector<Io> want = {out16(0x3C4, 0x0604), out16(0x3C4, 0x0100), out8(0x3C2, 0xE7),
                            out16(0x3C4, 0x0300), out8(0x3D4, 0x11),   {pc::Access::PortIn8, 0x3D5, 0},
                            out8(0x3D5, static_cast<uint8_t>(vretrace_end & 0x7F))};
    // The low byte is the register index and the high byte its value: 0x6B00 puts 0x6B in register
    // 0. Registers 0-7 must come before 0x8C11, because 0x8C has bit 7 set and locks them again.
    const uint16_t crtc[] = {0x6B00, 0x5901, 0x5A02, 0x8E03, 0x5E04, 0x8A05,                  // h360
                             0x0D06, 0x3E07, 0xEA10, 0x8C11, 0xDF12, 0xE715, 0x0616,          // v480
                             0x4109, 0x0014, 0xE317,                                          // double
                             0x2D13};                                                          // offset 45
    for (uint16_t v : crtc) want.push_back(out16(0x3D4, v));
    want.push_back(out16(0x3C4, 0x0F02));
    // Cut to the length of the expected list, so later port accesses are not compared. The min
    // keeps the range inside a short log, which same_accesses then reports as a missing access.
    std::vector<pc::Access> got(log.begin() + static_cast<long>(i),
                                log.begin() + static_cast<long>(std::min(log.size(), i + want.size())));
    EXPECT_TRUE(same_accesses(got, want));
    // The device took every value, the write-protected registers 0-7 included.
    for (uint16_t v : crtc) EXPECT_EQ(vga().crtc(v & 0xFF), v >> 8) << "CRTC " << (v & 0xFF);
}

TEST_F(Mode, LeavesAllOfVideoMemoryBlankAndTheStateReset) {
    // Another page size, a moved window, a changed font and filled planes come first, so that
    // leftovers of the earlier mode would show up below.
    ASSERT_TRUE(vga_set_mode_ex(6, 720, 360, 1));
    vga_set_active_page(0);
    vga_show_window(0, 8, 8);
    vga_set_font(nullptr, 1);
    vga().fill_planes(0x0F, 0x5A);

    ASSERT_TRUE(vga_set_mode(6));
    // Covers the whole 64 KB and not just the pages: three pages of 21600 end at 64800, and the
    // 736 bytes behind them must be blank too.
    for (int p = 0; p < 4; ++p)
        for (int off = 0; off < 65536; ++off) ASSERT_EQ(vga().plane(p)[off], 0) << "plane " << p << " offset " << off;
    EXPECT_EQ(vga_state.bytes_per_row, 90);
    EXPECT_EQ(vga_state.rows, 240);
    EXPECT_EQ(vga_state.page_size, 21600u);
    EXPECT_EQ(vga_state.page_start[0], 0);
    EXPECT_EQ(vga_state.page_start[1], 21600);
    EXPECT_EQ(vga_state.page_start[2], 43200);
    EXPECT_EQ(vga_state.active_page, 0);
    EXPECT_EQ(vga_state.shown_page, 0);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(vga_state.active_base, (FarAddr{0xA000, 0}));
    EXPECT_EQ(vga_state.window_offset, 0);
    EXPECT_EQ(vga_window_x(), 0);
    EXPECT_EQ(vga_window_y(), 0);
    EXPECT_EQ(vga_state.window_max_x, 0);
    EXPECT_EQ(vga_state.window_max_y, 0);
    EXPECT_EQ(vga_state.font_low.rom, bios_font_address(3));
    EXPECT_EQ(vga_state.font_high.rom, bios_font_address(4));
    EXPECT_EQ(vga_state.font_low.table, nullptr);
    EXPECT_EQ(vga_state.font_high.table, nullptr);
    for (int y = 0; y < 240; ++y) ASSERT_EQ(vga_state.row_offset[y], y * 90);
    EXPECT_EQ(vga().gc(3), 0x00);  // replace
}

struct ClearCase {
    uint16_t mode, width, height;
    uint8_t pages;
    uint16_t active;
};
inline void PrintTo(const ClearCase& v, std::ostream* os) { *os << "mode " << v.mode << " page " << v.active; }


class Clear : public Planar, public ::testing::WithParamInterface<ClearCase> {};

// Every plane is first filled with 0x33, so a clear that runs over either end of the page, or
// misses a plane, is caught at the exact offset.
TEST_P(Clear, FillsExactlyTheActivePage) {
    const ClearCase c = GetParam();
    ASSERT_TRUE(vga_set_mode_ex(c.mode, c.width, c.height, c.pages));
    vga().fill_planes(0x0F, 0x33);
    vga_set_active_page(c.active);
    vga_clear(0xC4);
    // 32 bits are needed: the 512 x 512 page ends at 65536, which would wrap to 0 in 16 bits and
    // leave no offset inside the page.
    const uint32_t from = vga_state.page_start[c.active], to = from + vga_state.page_size;
    for (int p = 0; p < 4; ++p)
        for (uint32_t off = 0; off < 65536; ++off)
            ASSERT_EQ(vga().plane(p)[off], off >= from && off < to ? 0xC4 : 0x33) << "plane " << p << " offset " << off;
    EXPECT_EQ(vga().seq(2), 0x0F);
}

// First, middle and last page, one page that fills all 64 KB, and a last page (48000 to 64000)
// with unused memory behind it.
INSTANTIATE_TEST_SUITE_P(Pages, Clear,
                         ::testing::Values(ClearCase{6, 360, 240, 3, 0}, ClearCase{6, 360, 240, 3, 1},
                                           ClearCase{6, 360, 240, 3, 2}, ClearCase{1, 512, 512, 1, 0},
                                           ClearCase{0, 320, 200, 4, 3}),
    case_names::readable);

// After the switch vga_state still describes mode 6, although the screen shows text.
TEST_F(Mode, TextModeShowsTextAndKeepsTheState) {
    ASSERT_TRUE(vga_set_mode(6));
    VgaState before;
    std::memcpy(&before, &vga_state, sizeof before);
    vga_text_mode();
    EXPECT_TRUE(vga().scan_out().text_mode);
    EXPECT_EQ(std::memcmp(&before, &vga_state, sizeof before), 0);
}

TEST(Tables, NibbleToPlanesReversesFourBits) {
    for (int n = 0; n < 16; ++n) {
        // Plane 0 holds the leftmost pixel of four but is bit 0 of the Map Mask, while bitmaps
        // usually keep the leftmost pixel in the highest bit. For n = 3 the terms are 8 and 4,
        // giving 12.
        const int reversed = (n & 1) << 3 | (n & 2) << 1 | (n & 4) >> 1 | (n & 8) >> 3;
        EXPECT_EQ(nibble_to_planes[n], reversed) << n;
    }
}

}  // namespace
}  // namespace planar_test
