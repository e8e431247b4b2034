// The noter's font image, the glyph strip, line drawing with colour 0 transparent, and the bars.
#include <cstring>

#include "noter_test_support.h"

using namespace noter_test;

namespace {

// Counts a glyph's lit pixels, 0 to 64, since each bool adds 0 or 1. The code must be 32 or more,
// because glyph_bits would index before the font image below that.
int set_pixels(uint8_t c) {
    int n = 0;
    for (bool b : glyph_bits(c)) n += b;
    return n;
}

TEST(FontImage, HoldsOnlyZeroAndOneWithTheEmptyGlyphsWhereTheyBelong) {
    // 5120 bytes are two bands of 8 rows by 320 pixels, each band holding 40 cells.
    for (int i = 0; i < 5120; ++i) ASSERT_LE(font_image[i], 1) << "byte " << i;
    // Code 97 is cell 97 - 72 = 25 of the second band, which is why the last loop of this test can
    // start at cell 26, column 208.
    for (uint8_t c : {32, 64, 91, 92, 93, 94, 95, 96, 97}) EXPECT_EQ(set_pixels(c), 0) << int(c);
    for (int c = 33; c <= 90; ++c) {
        if (c == 64) continue;
        EXPECT_GE(set_pixels(static_cast<uint8_t>(c)), 4) << "character " << c;
        auto bits = glyph_bits(static_cast<uint8_t>(c));
        // Bits are stored row by row, so indexes 0 to 7 are the top row and r * 8 is the left
        // column. Their being clear leaves a gap between characters drawn 8 pixels apart.
        for (int k = 0; k < 8; ++k) EXPECT_FALSE(bits[k]) << "top row of " << c;
        for (int r = 0; r < 8; ++r) EXPECT_FALSE(bits[r * 8]) << "left column of " << c;
    }
    // The rest of the second band is empty.
    for (int r = 0; r < 8; ++r)
        for (int x = 26 * 8; x < 320; ++x) ASSERT_EQ(font_image[2560 + r * 320 + x], 0);
}

TEST(FontImage, LettersDifferFromEachOther) {
    for (int a = 33; a <= 90; ++a)
        for (int b = a + 1; b <= 90; ++b) {
            if (a == 64 || b == 64) continue;
            EXPECT_NE(glyph_bits(static_cast<uint8_t>(a)), glyph_bits(static_cast<uint8_t>(b)))
                << char(a) << " and " << char(b);
        }
}

class Strip : public NoterScreen {};

TEST_F(Strip, GlyphSetsOnlyItsPixelsInColourOrColourPlusRow) {
    struct Case {
        uint8_t c;
        uint16_t x;
        uint8_t colour;
        bool gradient;
    };
    // x = 352 is the last position where a whole cell fits, ending at pixel 359. Colour 250 with
    // the gradient passes 255: row 7 gives 257, which is stored as 1.
    const Case cases[] = {{'A', 0, 5, false}, {'Q', 200, 9, false}, {'H', 352, 20, true},
                          {'Z', 64, 250, true}};
    for (const Case& k : cases) {
        // No case can produce 0x77 as a colour, so a byte written outside the glyph's set pixels
        // shows up.
        std::memset(line_buffer, 0x77, line_buffer_size);
        gradient_on = k.gradient;
        draw_glyph(k.c, k.x, k.colour);
        auto bits = glyph_bits(k.c);
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 360; ++col) {
                // The column test comes first, so bits is read only with an index inside the cell.
                bool in = col >= k.x && col < k.x + 8 && bits[r * 8 + col - k.x];
                uint8_t want = in ? static_cast<uint8_t>(k.colour + (k.gradient ? r : 0)) : 0x77;
                ASSERT_EQ(line_buffer[r * 360 + col], want)
                    << char(k.c) << " at " << k.x << ", strip pixel " << col << "," << r;
            }
        // The strip takes 8 * 360 = 2880 bytes; the rest of the buffer must stay untouched.
        for (int i = 2880; i < line_buffer_size; ++i) ASSERT_EQ(line_buffer[i], 0x77);
    }
}

TEST_F(Strip, GlyphOverAGlyphAddsItsPixels) {
    std::memset(line_buffer, 0, line_buffer_size);
    draw_glyph('O', 8, 3);
    draw_glyph('X', 8, 4);
    auto o = glyph_bits('O'), x = glyph_bits('X');
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            // The later glyph wins where both have a pixel, and its clear pixels leave the earlier
            // one in place.
            uint8_t want = x[r * 8 + k] ? 4 : o[r * 8 + k] ? 3 : 0;
            EXPECT_EQ(line_buffer[r * 360 + 8 + k], want);
        }
}

TEST_F(Strip, LineIsTransparentWhereTheGlyphsAreClear) {
    vga_fill_rect(0, 100, 359, 107, 9);
    // The first byte is the length. From x = 16 the characters land at 16, 24 and 32, so only the
    // first and last cells can show colour 2.
    const uint8_t text[] = {3, 'H', ' ', 'I'};
    draw_text_line(text, 16, 100, 2);
    Picture p = picture();
    auto h = glyph_bits('H'), i = glyph_bits('I');
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 360; ++x) {
            uint8_t want = 9;
            if (x >= 16 && x < 24 && h[r * 8 + x - 16]) want = 2;
            if (x >= 32 && x < 40 && i[r * 8 + x - 32]) want = 2;
            ASSERT_EQ(p.at(x, 100 + r), want) << x << "," << 100 + r;
        }
    EXPECT_EQ(p.count(0, 99, 359, 99, 0), 360);
    EXPECT_EQ(p.count(0, 108, 359, 108, 0), 360);
}

TEST_F(Strip, CentredLinesStartWhereTheWidthIsSplit) {
    struct Case {
        int length;
        int first_x;
    };
    // The start is (360 - 8 * length) / 2: 10 characters take 80 pixels and start at 140, and 45
    // fill the line from 0.
    for (Case k : {Case{1, 176}, Case{2, 172}, Case{10, 140}, Case{45, 0}}) {
        std::vector<uint8_t> text(1 + k.length, 'I');
        text[0] = static_cast<uint8_t>(k.length);
        draw_text_line(text.data(), centre_x, 50, 7);
        // The leftmost set pixel of the strip lies in the first glyph's cell.
        int leftmost = 360;
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 360; ++x)
                if (line_buffer[r * 360 + x] && x < leftmost) leftmost = x;
        // The glyph may have clear columns on its left, so its own first lit column is added to
        // the expected cell start.
        int first_col = 8;
        auto bits = glyph_bits('I');
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (bits[r * 8 + c] && c < first_col) first_col = c;
        EXPECT_EQ(leftmost, k.first_x + first_col) << "length " << k.length;
    }
}

TEST_F(Strip, SpaceChangesNothingOnTheScreen) {
    vga_fill_rect(0, 40, 359, 47, 6);
    // '@' (64) and 'a' (97) have empty glyphs, so they must act like spaces.
    const uint8_t text[] = {4, ' ', ' ', '@', 'a'};
    draw_text_line(text, 8, 40, 1);
    EXPECT_EQ(picture().count(0, 40, 359, 47, 6), 360 * 8);
}

TEST_F(Strip, BarsAreSevenShadedLinesAcrossTheScreen) {
    draw_bar(0);
    draw_bar(232);
    Picture p = picture();
    const uint8_t colours[7] = {11, 12, 15, 1, 15, 12, 11};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(p.count(0, k, 359, k, colours[k]), 360) << k;
        EXPECT_EQ(p.count(0, 232 + k, 359, 232 + k, colours[k]), 360) << k;
    }
    // The bars cover rows 0 to 6 and 232 to 238, leaving 225 black rows between them and row 239
    // black below.
    EXPECT_EQ(p.count(0, 7, 359, 231, 0), 360 * 225);
    EXPECT_EQ(p.count(0, 239, 359, 239, 0), 360);
}

}  // namespace
