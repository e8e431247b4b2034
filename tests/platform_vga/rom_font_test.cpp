// The ROM character set built from the console font: known shapes of code page 437 and a shape
// for every code that has one.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "rom_font.h"

namespace {

using Glyph = std::array<uint8_t, 8>;

Glyph glyph(int code) {
    Glyph g;
    for (int r = 0; r < 8; ++r) g[r] = pc::rom_font_8x8[code * 8 + r];
    return g;
}

TEST(RomFont, KnownCodePage437Shapes) {
    struct { int code; Glyph rows; } cases[] = {
        {0x41, {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},   // A
        {0x20, {0, 0, 0, 0, 0, 0, 0, 0}},                           // space
        {0x00, {0, 0, 0, 0, 0, 0, 0, 0}},                           // NUL
        {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},   // full block
        {0xDC, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},               // lower half block
        {0xDD, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},   // left half block
        {0xC4, {0, 0, 0, 0, 0xFF, 0, 0, 0}},                        // box drawing horizontal
        {0xCD, {0, 0, 0, 0xFF, 0, 0xFF, 0, 0}},                     // double horizontal (drawn)
        {0xBA, {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}},   // double vertical (drawn)
        {0xB3, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},   // box drawing vertical
        {0x10, {0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00}},   // right-pointing pointer (drawn)
        {0xF0, {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00}},   // identical to (drawn)
    };
    for (auto c : cases) EXPECT_EQ(glyph(c.code), c.rows) << std::hex << c.code;
}

TEST(RomFont, EveryVisibleCodeHasItsOwnShape) {
    std::set<Glyph> seen;
    for (int code = 1; code < 256; ++code) {
        if (code == 0x20 || code == 0xFF) continue;      // blanks: space and no-break space
        const Glyph g = glyph(code);
        EXPECT_NE(g, Glyph{}) << "code " << code << " is blank";
        seen.insert(g);
    }
    // No two codes look alike: the console font's look-alikes for missing shapes are not used.
    EXPECT_EQ(seen.size(), 253u);
}

}  // namespace
