// Characters and strings in the 8 x 8 font, and the font's replacement.
#include "planar_vga.h"
#include "vga_ports.h"

namespace {

using Offset = uint16_t;

inline Offset add(Offset a, uint32_t b) { return static_cast<Offset>(a + b); }

// Each half of the font holds 128 glyphs of 8 bytes. Row 2 of code 0xC1 is byte 0x41 * 8 + 2 = 522
// of the high half. A null table means the glyph comes from the ROM address.
uint8_t glyph_row(uint8_t code, uint16_t r) {
    const VgaFontTable& t = code >= 128 ? vga_state.font_high : vga_state.font_low;
    const uint16_t i = static_cast<uint16_t>((code & 0x7F) * 8 + r);
    if (t.table != nullptr) return t.table[i];
    return far_read8(FarAddr{t.rom.seg, static_cast<uint16_t>(t.rom.off + i)});
}

// Opaque paints unset pixels in bg, Transparent leaves them alone, and Combine sends 0 for them
// through the selected operation.
enum class CharKind { Opaque, Transparent, Combine };

template <CharKind Kind>
inline void char_byte(Offset off, uint8_t mask, uint8_t colour) {
    // With no plane to write, the port and memory accesses would change nothing.
    if (mask == 0) return;
    vga_map_mask(mask);
    if constexpr (Kind == CharKind::Combine) (void)vmem_read8(off);
    vmem_write8(off, colour);
}

template <CharKind Kind>
void draw_char(uint8_t code, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg) {
    const uint16_t stride = vga_state.bytes_per_row;
    Offset row = vga_pixel_offset(x, y);
    const unsigned s = x & 3;
    const uint8_t first_planes = left_edge_mask[s];
    // Eight pixels fill two byte columns when x is a multiple of 4 and otherwise spill into a
    // third.
    const int columns = s == 0 ? 2 : 3;
    vga_select_map_mask();
    for (uint16_t r = 0; r < 8; ++r, row = add(row, stride)) {
        // The row byte rotated so that each column's pixels form a nibble with the pixel of
        // plane p in bit 3 - p: bits 15..12 the first column, 11..8 the second, 7..4 the third.
        const uint16_t bits = static_cast<uint16_t>(glyph_row(code, r) << (8 - s));
        // With s = 1, a row byte of 0x80 becomes 0x4000. The first nibble is 4, which
        // nibble_to_planes turns into 0x02, plane 1, where the pixel belongs.
        const uint8_t nibbles[3] = {static_cast<uint8_t>(bits >> 12), static_cast<uint8_t>((bits >> 8) & 0x0F),
                                    static_cast<uint8_t>((bits >> 4) & 0x0F)};
        const uint8_t planes[3] = {first_planes, 0x0F, static_cast<uint8_t>(~first_planes & 0x0F)};
        for (int c = 0; c < columns; ++c) {
            const Offset off = add(row, static_cast<uint32_t>(c));
            const uint8_t fore = nibble_to_planes[nibbles[c]];
            // planes[c] limits the background to the 8-pixel cell, so neighbouring pixels in the
            // same bytes survive. For s = 1 the three masks are 0x0E, 0x0F and 0x01.
            const uint8_t back = static_cast<uint8_t>(planes[c] & ~fore);
            char_byte<Kind>(off, fore, fg);
            if constexpr (Kind == CharKind::Opaque) char_byte<Kind>(off, back, bg);
            // A zero operand clears the background under AND and leaves it unchanged under OR and
            // XOR.
            if constexpr (Kind == CharKind::Combine) char_byte<Kind>(off, back, 0);
        }
    }
}

template <CharKind Kind>
void draw_string(const uint8_t* text, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg) {
    // The first byte is the length, so 0 draws nothing; a zero byte in the text ends it early. The
    // 16-bit index can pass a length of 255 and end the loop. Characters advance by 8 pixels
    // without wrapping to a new row.
    const uint8_t n = text[0];
    for (uint16_t i = 1; i <= n; ++i, x = static_cast<uint16_t>(x + 8)) {
        if (text[i] == 0) return;
        draw_char<Kind>(text[i], x, y, fg, bg);
    }
}

}  // namespace

void vga_draw_char_opaque(uint8_t code, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg) {
    draw_char<CharKind::Opaque>(code, x, y, fg, bg);
}
void vga_draw_char(uint8_t code, uint16_t x, uint16_t y, uint8_t colour) {
    draw_char<CharKind::Transparent>(code, x, y, colour, 0);
}
void vga_draw_char_op(uint8_t code, uint16_t x, uint16_t y, uint8_t colour) {
    draw_char<CharKind::Combine>(code, x, y, colour, 0);
}
void vga_draw_string_opaque(const uint8_t* text, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg) {
    draw_string<CharKind::Opaque>(text, x, y, fg, bg);
}
void vga_draw_string(const uint8_t* text, uint16_t x, uint16_t y, uint8_t colour) {
    draw_string<CharKind::Transparent>(text, x, y, colour, 0);
}
void vga_draw_string_op(const uint8_t* text, uint16_t x, uint16_t y, uint8_t colour) {
    draw_string<CharKind::Combine>(text, x, y, colour, 0);
}

// Only bit 0 of half counts. The pointer is kept, not the data, so the 1024 bytes must stay valid
// while the font is in use. Passing null goes back to the ROM glyphs.
void vga_set_font(const uint8_t* table, uint16_t half) {
    VgaFontTable& t = (half & 1) ? vga_state.font_high : vga_state.font_low;
    t.table = table;
}
