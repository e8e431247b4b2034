// What advert puts on the adapter: the palette ramps, the blurred picture written to the screen
// during the pass, and the glyphs read back from the adapter's character set.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "advert.h"
#include "advert_fixture.h"

namespace {

using advert_test::reference_blur;
using advert_test::screen;
using advert_test::screen_at;

class ScreenTest : public testing::Test {
protected:
    ScreenTest() : m(advert_test::config()), guard(m)
    {
        bios_set_mode(0x13);
        buffer.assign(frame_bytes, 0);
        frame_buffer = buffer.data();
    }
    ~ScreenTest() override { frame_buffer = nullptr; }

    uint8_t& px(int x, int y) { return buffer[y * 320 + x]; }
    // Non-zero pixels of the buffer's picture as (x, y, value).
    std::vector<std::array<int, 3>> lit() const
    {
        std::vector<std::array<int, 3>> out;
        for (int i = 0; i < frame_bytes; i++)
            if (buffer[i] != 0)
                out.push_back({i % 320, i / 320, buffer[i]});
        return out;
    }

    pc::Machine m;
    pc::CurrentMachine guard;
    std::vector<uint8_t> buffer;
};

TEST_F(ScreenTest, PaletteRamps)
{
    pc::Machine fresh(advert_test::config());
    {
        pc::CurrentMachine g(fresh);
        bios_set_mode(0x13);
    }
    palette_init();
    struct Case {
        int index;
        uint8_t r, g, b;
    } telling[] = {{0, 0, 0, 0},      {1, 2, 0, 0},     {10, 25, 0, 0},   {24, 60, 0, 0},
                   {25, 63, 0, 0},    {26, 63, 2, 0},   {49, 63, 60, 0},  {50, 0, 0, 0},
                   {54, 0, 0, 5},     {99, 0, 0, 62},   {100, 0, 0, 0},   {104, 0, 5, 0},
                   {149, 0, 62, 0},
                   // 1.28 x 25: 32 with the constant in double precision; a single-precision
                   // 1.28 gives 31.9999993, truncated to 31
                   {75, 0, 0, 32},    {125, 0, 32, 0}};
    for (const Case& c : telling) {
        SCOPED_TRACE(c.index);
        auto e = m.vga().dac(static_cast<uint8_t>(c.index));
        EXPECT_EQ(e[0], c.r);
        EXPECT_EQ(e[1], c.g);
        EXPECT_EQ(e[2], c.b);
    }
    for (int i = 150; i < 256; i++)
        EXPECT_EQ(m.vga().dac(static_cast<uint8_t>(i)), fresh.vga().dac(static_cast<uint8_t>(i))) << i;
}

TEST_F(ScreenTest, PaletteGoesOutEntryByEntryInOrder)
{
    m.recorder().start();
    palette_init();
    auto w = m.recorder().port_writes();
    ASSERT_EQ(w.size(), 150u * 4);
    for (int i = 0; i < 150; i++) {
        EXPECT_EQ(w[4 * i].address, 0x3C8u);
        EXPECT_EQ(w[4 * i].value, i);
        for (int c = 1; c < 4; c++)
            EXPECT_EQ(w[4 * i + c].address, 0x3C9u);
    }
}

TEST_F(ScreenTest, SinglePixelRisesAndSpreads)
{
    px(100, 50) = 25;
    blur_show();
    auto got = lit();
    std::vector<std::array<int, 3>> want = {
        {100, 48, 6}, {99, 49, 1}, {100, 49, 12}, {101, 49, 1}, {100, 50, 3}};
    EXPECT_EQ(got, want);
}

// New pixels worked out by hand from the five old ones around them, through the pass in place
// (blur_show, and the screen) and both rows. Each line: sum of the sides, then above, below and
// the pixel itself, each sum kept in 8 bits and halved.
TEST_F(ScreenTest, HandWorkedPixels)
{
    struct Case {
        uint8_t above, left, centre, right, below;
        uint8_t want;
    } cases[] = {
        {40, 40, 40, 40, 40, 40},        // flat stays flat
        {7, 1, 9, 0, 0, 5},              // 1 >> 1 = 0; 7 >> 1 = 3; 3 >> 1 = 1; 10 >> 1 = 5
        {0, 0, 1, 0, 0, 0},              // a lone 1 truncates away
        {255, 100, 200, 60, 255, 109},   // 160 -> 80; 335 = 79 -> 39; 294 = 38 -> 19; 219 -> 109
        {0, 200, 0, 100, 0, 2},          // 300 = 44 -> 22 -> 11 -> 5 -> 2
        {0, 255, 0, 255, 0, 15},         // 510 = 254 -> 127 -> 63 -> 31 -> 15
        {0, 0, 0, 0, 255, 63},           // 0; 0; 255 -> 127; 127 -> 63: the one below counts most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.above) << " " << int(c.left) << " "
                                        << int(c.centre) << " " << int(c.right) << " "
                                        << int(c.below));
        std::fill(buffer.begin(), buffer.end(), 0);
        px(100, 49) = c.above;
        px(99, 50) = c.left;
        px(100, 50) = c.centre;
        px(101, 50) = c.right;
        px(100, 51) = c.below;
        uint8_t scalar[frame_width], wide[frame_width];
        blur_row(buffer.data(), 50, scalar);
        blur_row_wide(buffer.data(), 50, wide);
        EXPECT_EQ(scalar[100], c.want);
        EXPECT_EQ(wide[100], c.want);
        for (int build = 0; build < blur_build_count(); build++) {
            wide[100] = 0xEE;
            blur_row_build(build, buffer.data(), 50, wide);
            EXPECT_EQ(wide[100], c.want) << "build " << build;
        }
        blur_show();
        EXPECT_EQ(px(100, 49), c.want);
        EXPECT_EQ(screen_at(m, 49 * 320 + 100), c.want);
    }
}

TEST_F(ScreenTest, SideNeighboursWrapInMemoryOrder)
{
    // Column 319 of row 60 is the left neighbour of column 0 of row 61: it reaches the new
    // column 0 of row 60. Column 0 of row 80 is the right neighbour of column 319 of row 79: it
    // reaches the new column 319 of row 78.
    px(319, 60) = 32;
    blur_show();
    EXPECT_EQ(px(0, 60), 32 / 2 / 2 / 2 / 2);

    std::fill(buffer.begin(), buffer.end(), 0);
    px(0, 80) = 32;
    blur_show();
    EXPECT_EQ(px(319, 78), 32 / 2 / 2 / 2 / 2);
    EXPECT_EQ(px(0, 78), 32 / 2 / 2);                    // and straight up, two rows
}

TEST_F(ScreenTest, BottomRowFadesFromTheMarginRows)
{
    for (int x = 0; x < 320; x++)
        px(x, 199) = 40;
    blur_show();
    // New row 199 sees the line only above it, row 198 on its sides and in its middle, row 197
    // only below it; at the ends the wrapped side neighbours see it too.
    for (int x = 1; x < 319; x++) {
        ASSERT_EQ(px(x, 199), 5) << x;
        ASSERT_EQ(px(x, 198), 25) << x;
        ASSERT_EQ(px(x, 197), 10) << x;
    }
    EXPECT_EQ(px(0, 199), 7);
    EXPECT_EQ(px(319, 199), 5);
    EXPECT_EQ(px(0, 198), 22);
    EXPECT_EQ(px(319, 198), 22);
    EXPECT_EQ(px(0, 197), 10);
    EXPECT_EQ(px(319, 197), 12);
    for (int x = 0; x < 320; x++)
        ASSERT_EQ(px(x, 196), 0) << x;
    for (int i = 64000; i < frame_bytes; i++)
        ASSERT_EQ(buffer[i], 0);
}

TEST_F(ScreenTest, BlackStaysBlack)
{
    for (int i = 0; i < 64000; i++)
        vmem_write8(static_cast<uint16_t>(i), 77);
    blur_show();
    EXPECT_TRUE(lit().empty());
    EXPECT_EQ(screen(m), std::vector<uint8_t>(64000, 0));
}

TEST_F(ScreenTest, WholePassMatchesThePlainPassAndTheScreen)
{
    // Full byte range, so the 8-bit sums wrap.
    std::mt19937 rng(1234);
    for (int i = 0; i < 64000; i++)
        buffer[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> want = buffer;
    reference_blur(want);
    blur_show();
    EXPECT_EQ(buffer, want);
    EXPECT_EQ(screen(m), std::vector<uint8_t>(want.begin(), want.begin() + 64000));
}

// The vector row (each build the processor runs) against the scalar one, over random whole
// buffers (the two rows below the picture included) and a few frames with every sum at its
// wrap-around.
TEST(BlurRow, WideRowIsTheScalarRowByteForByte)
{
    std::mt19937 rng(99);
    std::vector<uint8_t> buffer(frame_bytes);
    for (int frame = 0; frame < 20; frame++) {
        for (uint8_t& b : buffer)
            b = frame < 17 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(0xFF - (frame - 17));
        for (uint16_t y = 1; y <= picture_rows; y++) {
            uint8_t scalar[frame_width], wide[frame_width];
            blur_row(buffer.data(), y, scalar);
            blur_row_wide(buffer.data(), y, wide);
            ASSERT_EQ(0, std::memcmp(scalar, wide, frame_width)) << "frame " << frame << " row " << y;
            for (int build = 0; build < blur_build_count(); build++) {
                std::memset(wide, 0, sizeof wide);
                blur_row_build(build, buffer.data(), y, wide);
                ASSERT_EQ(0, std::memcmp(scalar, wide, frame_width))
                    << "build " << build << " frame " << frame << " row " << y;
            }
        }
    }
}

TEST_F(ScreenTest, ScreenIsWrittenDuringThePassInOrder)
{
    px(5, 5) = 20;
    m.recorder().start();
    blur_show();
    m.recorder().stop();
    std::vector<uint32_t> offsets;
    for (const pc::Access& a : m.recorder().log())
        if (a.kind == pc::Access::MemWrite8)
            offsets.push_back(a.address);
    ASSERT_EQ(offsets.size(), 64000u);
    for (uint32_t i = 0; i < 64000; i++)
        ASSERT_EQ(offsets[i], i);
}

TEST(PlotClip, WritesOnlyInsideThePicture)
{
    std::vector<uint8_t> b(frame_bytes, 0);
    struct Case {
        uint16_t x, y;
        int written;        // offset written, or -1
    } cases[] = {
        {0, 0, 0}, {319, 199, 63999}, {320, 0, -1}, {0, 200, -1}, {0, 201, -1},
        {0xFFFF, 10, -1}, {10, 0xFFFF, -1}, {160, 100, 32160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        std::fill(b.begin(), b.end(), 0);
        pixel_plot(c.x, c.y, 9, b.data());
        for (int i = 0; i < frame_bytes; i++)
            ASSERT_EQ(b[i], i == c.written ? 9 : 0) << i;
    }
}

TEST(PlotClip, DotsAreClippedPixelByPixel)
{
    std::vector<uint8_t> b(frame_bytes, 0);
    struct Case {
        uint16_t x, y;
        std::vector<int> written;
    } cases[] = {
        {318, 198, {63678, 63679, 63998, 63999}},
        {319, 199, {63999}},
        {0xFFFF, 0xFFFF, {0}},
        {319, 10, {3519, 3839}},
        {0xFFFF, 5, {1600, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        std::fill(b.begin(), b.end(), 0);
        dot_plot(c.x, c.y, 3, b.data());
        std::vector<int> got;
        for (int i = 0; i < frame_bytes; i++)
            if (b[i] != 0)
                got.push_back(i);
        EXPECT_EQ(got, c.written);
    }
}

class GlyphTest : public testing::Test {
protected:
    GlyphTest() : m(advert_test::config()), guard(m) {}
    pc::Machine m;
    pc::CurrentMachine guard;
};

TEST_F(GlyphTest, CaptureReadsTheAdaptersCharacterSet)
{
    std::memset(glyph_table, 0xAA, sizeof glyph_table);
    bios_set_mode(0x03);                                 // the capture sets mode 13h itself
    font_capture();
    // The shapes as the video BIOS hands them out: 8 bytes a character, bit 7 the left column.
    FarAddr low = bios_font_address(3), high = bios_font_address(4);
    for (int g = 0; g < glyph_count; g++) {
        SCOPED_TRACE(g);
        FarAddr table = g < 128 ? low : high;
        for (int r = 0; r < 8; r++) {
            uint8_t bits = far_read8(FarAddr{table.seg,
                                             static_cast<uint16_t>(table.off + (g % 128) * 8 + r)});
            for (int k = 0; k < 8; k++) {
                bool set = g > 32 && (bits & (0x80 >> k)) != 0;
                ASSERT_EQ(glyph_table[g][8 * r + k] != 0, set) << "row " << r << " column " << k;
            }
        }
    }
    // A few shapes that must not be blank.
    for (int g : {int{'A'}, int{'z'}, int{'0'}, int{'!'}, 250}) {
        int n = 0;
        for (uint8_t v : glyph_table[g])
            n += v != 0;
        EXPECT_GT(n, 0) << g;
    }
}

TEST_F(GlyphTest, CaptureLeavesAClearedScreenWithTheDefaultPalette)
{
    pc::Machine fresh(advert_test::config());
    {
        pc::CurrentMachine g(fresh);
        bios_set_mode(0x13);
    }
    bios_set_mode(0x03);
    font_capture();
    EXPECT_EQ(advert_test::bda_video_mode(m), 0x13);
    EXPECT_EQ(screen(m), std::vector<uint8_t>(64000, 0));
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(m.vga().dac(static_cast<uint8_t>(i)), fresh.vga().dac(static_cast<uint8_t>(i))) << i;
}

TEST_F(GlyphTest, CapturePrintsUnderABlackPalette)
{
    m.recorder().start();
    m.recorder().ports_only = true;
    font_capture();
    auto w = m.recorder().port_writes();
    ASSERT_EQ(w.size(), 255u * 4);                       // entries 0 to 254, nothing else
    for (int i = 0; i < 255; i++) {
        EXPECT_EQ(w[4 * i].address, 0x3C8u);
        EXPECT_EQ(w[4 * i].value, i);
        for (int c = 1; c < 4; c++) {
            EXPECT_EQ(w[4 * i + c].address, 0x3C9u);
            EXPECT_EQ(w[4 * i + c].value, 0);
        }
    }
}

}  // namespace
