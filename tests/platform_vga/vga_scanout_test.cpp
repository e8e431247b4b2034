// The picture computed from registers and memory: frame sizes of mode 13h and the planar modes,
// display start, offset and addressing, pel panning, line compare, double scan, pel mask, and
// text mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "vga_fixture.h"

namespace {

using vgatest::Bus;

class VgaScanOut : public ::testing::Test {
protected:
    std::unique_ptr<pc::Vga> vga = std::make_unique<pc::Vga>();
    Bus bus{*vga};

    // Planar pixel (x, y) of a virtual screen `bytes_per_row` wide, from `base`.
    void plot(uint16_t base, int bytes_per_row, int x, int y, uint8_t c) {
        vga->plane(x & 3)[uint16_t(base + y * bytes_per_row + x / 4)] = c;
    }
    // Every pixel of a planar page gets a colour from its position.
    void pattern(uint16_t base, int bytes_per_row, int rows, int seed) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < bytes_per_row * 4; ++x) plot(base, bytes_per_row, x, y, uint8_t(x * 7 + y * 3 + seed));
    }
    static uint8_t px(const pc::Frame& f, int x, int y) { return f.pixels[size_t(y) * size_t(f.width) + size_t(x)]; }
};

TEST_F(VgaScanOut, Mode13hShowsTheChainedBytesInOrder) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    for (uint16_t a = 0; a < 64000; ++a) vga->mem_write8(a, uint8_t(a * 13 + a / 320));
    vga->set_dac(77, 1, 2, 3);
    const pc::Frame f = vga->scan_out();
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 200);
    EXPECT_FALSE(f.text_mode);
    EXPECT_DOUBLE_EQ(f.aspect, 4.0 / 3.0);
    for (int y : {0, 1, 99, 199})
        for (int x : {0, 1, 2, 3, 4, 161, 318, 319}) {
            const int a = y * 320 + x;
            EXPECT_EQ(px(f, x, y), uint8_t(a * 13 + a / 320)) << x << "," << y;
        }
    EXPECT_EQ(f.palette[77], (std::array<uint8_t, 3>{1, 2, 3}));
}

// Doubleword addressing: a row is the run of chained bytes from 4 x its start address, around
// the end of the 64 KB, and the panning moves it by whole pixels.
TEST_F(VgaScanOut, Mode13hRowsWrapAt64KAndPanByWholePixels) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    auto byte = [](uint32_t a) { return uint8_t(a * 13 + a / 257); };
    for (uint32_t a = 0; a < 65536; ++a) vga->mem_write8(uint16_t(a), byte(a));
    struct { uint16_t start; uint8_t pan; } cases[] = {{0, 0}, {0, 2}, {1000, 6}, {16300, 0}, {16383, 4}};
    for (auto c : cases) {
        bus.crtc(0x0D, uint8_t(c.start));
        bus.crtc(0x0C, uint8_t(c.start >> 8));
        bus.attr(0x13, c.pan);
        const pc::Frame f = vga->scan_out();
        for (int y : {0, 1, 2, 199})
            for (int x : {0, 1, 15, 16, 17, 200, 319}) {
                const uint32_t a = (4u * c.start + uint32_t(y) * 320 + uint32_t(x) + c.pan / 2) & 0xFFFF;
                EXPECT_EQ(px(f, x, y), byte(a)) << "start " << c.start << " pan " << int(c.pan) << " at " << x << "," << y;
            }
    }
}

TEST_F(VgaScanOut, PlanarModesShowTheirOwnResolution) {
    for (int m = 0; m < 8; ++m) {
        const vgatest::PlanarMode& mode = vgatest::kPlanarModes[m];
        vgatest::set_planar_mode(bus, mode);
        const int bpr = mode.width / 4;
        pattern(0, bpr, mode.height, m);
        const pc::Frame f = vga->scan_out();
        ASSERT_EQ(f.width, mode.width) << "mode " << m;
        ASSERT_EQ(f.height, mode.height) << "mode " << m;
        for (int y : {0, mode.height / 2, mode.height - 1})
            for (int x : {0, 1, 2, 3, 5, mode.width - 1})
                EXPECT_EQ(px(f, x, y), uint8_t(x * 7 + y * 3 + m)) << "mode " << m << " at " << x << "," << y;
    }
}

TEST_F(VgaScanOut, DisplayStartAndOffsetSelectTheWindow) {
    vgatest::set_planar_mode(bus, vgatest::kPlanarModes[6], 720);   // virtual width 720: 180 bytes a row
    pattern(0, 180, 250, 1);
    struct { uint16_t start; int dx, dy; } cases[] = {{0, 0, 0}, {180, 0, 1}, {1, 4, 0}, {180 * 7 + 90, 360, 7}};
    for (auto c : cases) {
        bus.crtc(0x0D, uint8_t(c.start));
        bus.crtc(0x0C, uint8_t(c.start >> 8));
        const pc::Frame f = vga->scan_out();
        ASSERT_EQ(f.width, 360);
        for (auto [x, y] : {std::pair{0, 0}, {359, 0}, {17, 100}, {359, 239}})
            EXPECT_EQ(px(f, x, y), uint8_t((x + c.dx) * 7 + (y + c.dy) * 3 + 1)) << "start " << c.start << " at " << x << "," << y;
    }
}

TEST_F(VgaScanOut, PelPanningShiftsByHalfTheValueIn256Colours) {
    vgatest::set_planar_mode(bus, vgatest::kPlanarModes[6], 720);
    pattern(0, 180, 240, 2);
    bus.crtc(0x0D, 5);                         // start at byte 5: pixel 20
    for (uint8_t pan : {0, 2, 4, 6}) {
        bus.attr(0x13, pan);
        const pc::Frame f = vga->scan_out();
        for (int x : {0, 1, 3, 200, 359})
            EXPECT_EQ(px(f, x, 10), uint8_t((x + 20 + pan / 2) * 7 + 10 * 3 + 2)) << "pan " << int(pan) << " x " << x;
    }
}

TEST_F(VgaScanOut, LineCompareRestartsTheAddressAtZero) {
    vgatest::set_planar_mode(bus, vgatest::kPlanarModes[6]);
    pattern(0, 90, 240, 3);                    // page 0
    pattern(21600, 90, 240, 4);                // page 1, shown above the split
    bus.crtc(0x0D, uint8_t(21600 & 0xFF));
    bus.crtc(0x0C, uint8_t(21600 >> 8));
    bus.attr(0x13, 2);                         // panning applies to both parts (attr 10h bit 5 clear)
    // Scan line 200 is row 100's first of two: the row shows the upper part, and the lower part's
    // first scan line (201) is row 100's second, so the picture shows it from row 101.
    const uint16_t split_line = 200;
    bus.crtc(0x18, uint8_t(split_line));
    bus.crtc(0x07, uint8_t(bus.crtc_read(0x07) & ~0x10));
    bus.crtc(0x09, uint8_t(bus.crtc_read(0x09) & ~0x40));
    ASSERT_EQ(vga->line_compare(), split_line);
    pc::Frame f = vga->scan_out();
    EXPECT_EQ(px(f, 10, 0), uint8_t(11 * 7 + 0 * 3 + 4));
    EXPECT_EQ(px(f, 10, 100), uint8_t(11 * 7 + 100 * 3 + 4));
    EXPECT_EQ(px(f, 10, 101), uint8_t(11 * 7 + 0 * 3 + 3));
    EXPECT_EQ(px(f, 10, 239), uint8_t(11 * 7 + 138 * 3 + 3));

    // With the pixel panning mode bit the lower part is not panned.
    bus.attr(0x10, uint8_t(vga->attr(0x10) | 0x20));
    f = vga->scan_out();
    EXPECT_EQ(px(f, 10, 50), uint8_t(11 * 7 + 50 * 3 + 4));
    EXPECT_EQ(px(f, 10, 150), uint8_t(10 * 7 + 49 * 3 + 3));

    // All ten bits set: no split.
    bus.crtc(0x18, 0xFF);
    bus.crtc(0x07, uint8_t(bus.crtc_read(0x07) | 0x10));
    bus.crtc(0x09, uint8_t(bus.crtc_read(0x09) | 0x40));
    f = vga->scan_out();
    EXPECT_EQ(px(f, 10, 239), uint8_t(11 * 7 + 239 * 3 + 4));
}

// The compare scan line itself still shows the upper part; the address counter restarts at 0 on
// the scan line after it. Each picture row is its first scan line.
TEST_F(VgaScanOut, LowerPartBeginsOnTheScanLineAfterTheCompare) {
    struct {
        int mode;           // kPlanarModes: 1 shows each of 400 rows once, 0 each of 200 twice
        uint16_t compare;
        int first_lower;    // first picture row from offset 0
    } cases[] = {{1, 0, 1}, {1, 100, 101}, {1, 398, 399}, {1, 399, 400},
                 {0, 0, 1}, {0, 1, 1}, {0, 200, 101}, {0, 201, 101}, {0, 398, 200}};
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " compare " << c.compare);
        const vgatest::PlanarMode& mode = vgatest::kPlanarModes[c.mode];
        vgatest::set_planar_mode(bus, mode);
        pattern(0, 80, mode.height, 5);            // offset 0
        pattern(32000, 80, mode.height, 6);        // the upper part
        bus.crtc(0x0D, uint8_t(32000 & 0xFF));
        bus.crtc(0x0C, uint8_t(32000 >> 8));
        bus.crtc(0x18, uint8_t(c.compare));
        bus.crtc(0x07, uint8_t((bus.crtc_read(0x07) & ~0x10) | ((c.compare & 0x100) ? 0x10 : 0)));
        bus.crtc(0x09, uint8_t(bus.crtc_read(0x09) & ~0x40));
        ASSERT_EQ(vga->line_compare(), c.compare);
        const pc::Frame f = vga->scan_out();
        ASSERT_EQ(f.height, mode.height);
        for (int y = 0; y < f.height; ++y) {
            const int lines = 400 / mode.height;
            const uint8_t want = y < c.first_lower ? uint8_t(3 * 7 + y * 3 + 6)
                                                   : uint8_t(3 * 7 + (y * lines - c.compare - 1) / lines * 3 + 5);
            ASSERT_EQ(px(f, 3, y), want) << "row " << y;
        }
    }
}

TEST_F(VgaScanOut, ScanLinesPerRowFromMaximumScanLineAndDoubleScan) {
    struct { uint8_t reg9; int height; } cases[] = {{0x40, 400}, {0x41, 200}, {0xC0, 200}, {0x43, 100}, {0xC1, 100}};
    for (auto c : cases) {
        vgatest::set_planar_mode(bus, vgatest::kPlanarModes[1]);   // 400 scan lines
        bus.crtc(0x09, c.reg9);
        pattern(0, 80, 400, 5);
        const pc::Frame f = vga->scan_out();
        ASSERT_EQ(f.height, c.height) << int(c.reg9);
        EXPECT_EQ(px(f, 3, c.height - 1), uint8_t(3 * 7 + (c.height - 1) * 3 + 5)) << int(c.reg9);
    }
}

TEST_F(VgaScanOut, AddressingModesScaleTheAddressCounter) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    for (int p = 0; p < 4; ++p)
        for (int a = 0; a < 65536; ++a) vga->plane(p)[a] = uint8_t(a * 4 + p);
    // Byte mode: consecutive character clocks read consecutive plane bytes.
    struct { uint8_t r14, r17; int step; } cases[] = {{0x40, 0xA3, 4}, {0x00, 0xE3, 1}, {0x00, 0xA3, 2}};
    for (auto c : cases) {
        bus.crtc(0x14, c.r14);
        bus.crtc(0x17, c.r17);
        const pc::Frame f = vga->scan_out();
        for (int x : {0, 3, 4, 9, 317})
            EXPECT_EQ(px(f, x, 0), uint8_t((x / 4) * c.step * 4 + (x & 3))) << "step " << c.step << " x " << x;
    }
}

TEST_F(VgaScanOut, SixteenColourPlanarGraphicsGoThroughTheAttributePalette) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    bus.seq(4, 0x06);
    bus.crtc(0x14, 0x00);
    bus.crtc(0x17, 0xE3);
    bus.crtc(0x09, 0x40);
    bus.attr(0x10, 0x01);                      // graphics, 16 colours
    bus.attr(0x05, 0x3A);                      // colour 5 shows DAC entry 0x3A
    // The first byte: pixels (from the left) with colours 5, 0, 15, 1, 0, 0, 0, 8.
    const uint8_t planes[4] = {0xB0, 0x20, 0xA0, 0x21};
    for (int p = 0; p < 4; ++p) vga->plane(p)[0] = planes[p];
    const pc::Frame f = vga->scan_out();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 400);
    const uint8_t expected[8] = {0x3A, 0, 15, 1, 0, 0, 0, 8};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(f, x, 0), expected[x]) << x;
}

// The CRTC takes the display start at the start of each vertical retrace: a start written before
// it shows in the picture of that retrace, one written while it runs only in the next frame's.
// Pel panning needs no latch and shows as soon as it is written.
TEST_F(VgaScanOut, DisplayStartIsLatchedAtTheStartOfTheRetrace) {
    vgatest::set_planar_mode(bus, vgatest::kPlanarModes[6], 720);
    pattern(0, 180, 250, 6);
    bus.now = 1'000'000'000;
    const pc::VgaTiming t = vga->timing();
    const uint64_t retrace = vga->next_retrace_start(bus.now);
    const uint64_t end = retrace + t.v_retrace_lines * t.line_ps;   // where a picture is taken
    auto start_at = [&](uint64_t when, uint16_t start) {
        bus.now = when;
        bus.crtc(0x0D, uint8_t(start));
        bus.crtc(0x0C, uint8_t(start >> 8));
    };
    // Pixel (0, 0) of the picture shows which byte column the start names.
    auto shown = [&](uint64_t when) { return px(vga->scan_out(when), 0, 0); };
    const auto column = [](int bytes) { return uint8_t(bytes * 4 * 7 + 6); };

    struct Case {
        const char* name;
        uint64_t written;     // time of the write
        uint16_t start;
        uint64_t picture;     // time of the picture
        uint8_t expected;
    } cases[] = {
        {"before the retrace: shown at its end", retrace - t.line_ps, 1, end, column(1)},
        {"inside the retrace: the old start stays", retrace + t.line_ps / 2, 2, end, column(1)},
        {"...and shows a frame later", end, 2, end + t.frame_ps, column(2)},
        {"in the display of a later frame", end + t.frame_ps + t.line_ps * 10, 3, end + 2 * t.frame_ps, column(3)},
        {"several frames without a write", end + 2 * t.frame_ps, 3, end + 5 * t.frame_ps, column(3)},
    };
    // (The cases run forward in time, as the machine does.)
    for (const Case& c : cases) {
        start_at(c.written, c.start);
        EXPECT_EQ(shown(c.picture), c.expected) << c.name;
    }
    EXPECT_EQ(vga->display_start(), 3);

    // The picture of the registers as they stand shows a start at once.
    start_at(end + 6 * t.frame_ps - t.line_ps * 20, 5);
    EXPECT_EQ(px(vga->scan_out(), 0, 0), column(5));
    bus.now = end + 6 * t.frame_ps - t.line_ps;     // inside that retrace
    bus.attr(0x13, 2);
    EXPECT_EQ(shown(end + 6 * t.frame_ps), uint8_t((5 * 4 + 1) * 7 + 6));
}

TEST_F(VgaScanOut, PelMaskAppliesToEveryPixel) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    vga->mem_write8(0, 0x37);
    bus.out(0x3C6, 0x0F);
    EXPECT_EQ(vga->scan_out().pixels[0], 0x07);
}

TEST_F(VgaScanOut, TextModeGivesABlackPictureMarkedAsText) {
    vga->load_registers(*pc::vga_standard_registers(0x03));
    vga->plane(0)[0] = 'A';
    const pc::Frame f = vga->scan_out();
    EXPECT_TRUE(f.text_mode);
    EXPECT_EQ(f.width, 720);
    EXPECT_EQ(f.height, 400);
    EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 0), 720 * 400);
}

}  // namespace
