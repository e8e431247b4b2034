// The noter's font: rendering glyphs into the off-screen strip, putting a line on the screen
// with colour 0 transparent, and the shaded bars.
#include <cstring>

#include "noter.h"
#include "planar_vga.h"

namespace {

constexpr uint16_t font_width = 320;
constexpr uint8_t bar_colours[7] = {11, 12, 15, 1, 15, 12, 11};

// The font image holds two bands of 40 glyphs, each band 8 rows of 320 bytes. Code 71 starts at
// (71 - 32) * 8 = 312, the last cell of the first band; code 72 starts at 2560 = 8 * 320, the
// second.
uint16_t glyph_offset(uint8_t c) {
    if (c <= 71) return static_cast<uint16_t>((c - 32) * 8);
    return static_cast<uint16_t>(2560 + (c - 72) * 8);
}

}  // namespace

void draw_glyph(uint8_t c, uint16_t x, uint8_t colour) {
    if (c < 32 || c > 97 || line_buffer == nullptr) return;
    const uint8_t* glyph = font_image + glyph_offset(c);
    for (uint16_t row = 0; row < 8; ++row) {
        for (uint16_t col = 0; col < 8; ++col) {
            if (glyph[row * font_width + col] == 0) continue;
            if (x + col >= strip_width) continue;  // past the strip's right edge
            // With the gradient on, each glyph row takes the next palette entry: colour 20 gives
            // 20 to 27 from top to bottom.
            line_buffer[x + row * strip_width + col] = gradient_on ? static_cast<uint8_t>(colour + row) : colour;
        }
    }
}

void draw_text_line(const uint8_t* text, uint16_t x, uint16_t y, uint8_t colour) {
    uint8_t line[256];
    std::memcpy(line, text, 1u + text[0]);
    uint8_t length = line[0];
    // Half of each 8-pixel glyph lies left of the middle: 10 characters start at 180 - 40 = 140.
    if (x == centre_x) x = static_cast<uint16_t>(180 - 4 * length);
    // draw_glyph writes only set pixels, so the previous line would otherwise remain in the strip.
    std::memset(line_buffer, 0, strip_width * strip_height);
    for (uint16_t i = 1; i <= length; ++i) {
        draw_glyph(line[i], static_cast<uint16_t>(x + 8 * (i - 1)), colour);
    }
    vga_blit(line_buffer, 0, y, strip_width, strip_height);
}

void draw_bar(uint8_t y) {
    for (uint16_t k = 0; k < 7; ++k) {
        uint16_t row = static_cast<uint16_t>(y + k);
        vga_line(0, row, 359, row, bar_colours[k]);
    }
}
