// The video BIOS on the emulated PC: mode setting with the default palette and a cleared
// screen, the cursor and teletype in mode 13h, and the ROM character tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "machine.h"
#include "memory.h"
#include "rom_font.h"
#include "vga.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Each test gets its own machine, with the sound chip and mouse switched off, and makes it the
// current one so that free functions such as dos_put_char and far_read8 act on it. Requests go in
// as interrupt 10h calls through int10. The results are read from three sides: the BIOS data area,
// the VGA registers and planes, and a scanned-out frame. Screen cells and ROM glyphs are both
// turned into the same rows of '#' and '.', so drawn text compares directly with the font.
class BiosVideo : public ::testing::Test {
protected:
    pc::Machine m{config()};
    // Static because it runs in the initialiser of m, while the fixture is still being built.
    static pc::MachineConfig config() {
        pc::MachineConfig c;
        c.opl = false;
        c.mouse = false;
        return c;
    }
    // Must stay below m: members are built in this order and destroyed in reverse, so the machine
    // outlives the object that refers to it.
    pc::CurrentMachine current{m};

    // Hands back the registers as the interrupt left them, so a call serves both as a command and
    // as a query. AH is the function and AL its argument; bx, cx and dx are zero unless given.
    Regs int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        m.int86(0x10, r);
        return r;
    }
    // Takes a full linear address, not an offset into segment 0x40: the video mode byte at
    // 0040:0049 is 0x449.
    uint8_t bda(uint32_t a) { return m.memory().read8(a); }
    // Mode 13h pixel as the picture shows it.
    uint8_t pixel(const pc::Frame& f, int x, int y) { return f.pixels[size_t(y) * 320 + size_t(x)]; }
    // The 8 x 8 cell at a text position of mode 13h, as '#'/'.' rows (any non-zero colour is '#').
    std::string cell(int column, int row, uint8_t* colour_seen = nullptr) {
        // One snapshot serves the whole cell. Column 5, row 2 starts at pixel (40, 16).
        const pc::Frame f = m.vga().scan_out();
        std::string s;
        for (int r = 0; r < 8; ++r) {
            for (int k = 0; k < 8; ++k) {
                const uint8_t c = pixel(f, column * 8 + k, row * 8 + r);
                // Keeps the last non-zero colour met; a blank cell leaves the caller's variable as
                // it was.
                if (c && colour_seen) *colour_seen = c;
                s += c ? '#' : '.';
            }
            s += '\n';
        }
        return s;
    }
    static std::string glyph_art(uint8_t code) {
        std::string s;
        for (int r = 0; r < 8; ++r) {
            // Bit 7 is the leftmost pixel, so the row byte 0x38 becomes "..###...".
            for (int k = 0; k < 8; ++k) s += (pc::rom_font_8x8[code * 8 + r] & (0x80 >> k)) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    // Column first, then row. Function 2 takes them the other way round in DX: 0x0205 is row 2,
    // column 5, and reads back here as {5, 2}.
    std::pair<int, int> cursor() { return {bda(0x450), bda(0x451)}; }
};

TEST_F(BiosVideo, Mode13hLoadsTheStandardStateAndClearsTheScreen) {
    // Dirties all four planes first, so the zeros counted below can only come from the mode set.
    // The count covers the full 64 KB of each plane, more than the 320 x 200 picture needs.
    m.vga().fill_planes(0x0F, 0x5A);
    m.vga().set_dac(200, 1, 1, 1);
    int10(0x0013);
    EXPECT_EQ(bda(0x449), 0x13);
    EXPECT_EQ(m.memory().read16(0x44A), 40);
    EXPECT_EQ(cursor(), (std::pair{0, 0}));
    std::vector<uint8_t> plane(65536);
    for (int p = 0; p < 4; ++p) {
        m.vga().read_plane(p, plane.data());
        EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), 65536) << p;
    }
    const pc::Frame f = m.vga().scan_out();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 200);
    EXPECT_FALSE(f.text_mode);
    // The standard timing: a 25.175 MHz dot clock over 800 dots by 449 lines gives about 70.09 Hz.
    EXPECT_NEAR(m.vga().refresh_hz(), 70.09, 0.05);
    EXPECT_EQ(m.vga().seq(4) & 0x08, 0x08);                 // chained
    EXPECT_EQ(m.vga().crtc(0x18), 0xFF);                    // no split
    EXPECT_EQ(m.vga().line_compare(), 0x3FF);
}

TEST_F(BiosVideo, Mode13hDefaultPaletteFollowsTheStandardLayout) {
    int10(0x0013);
    // Components have six bits, 0 to 63. Entries 0-15 are the text colours, with 6 made brown by
    // halving its green to 21, and 16-31 are a grey ramp. Entries 32-247 form nine rings of 24
    // hues, each starting at blue: three brightness levels (peaks 63, 28, 16) with three
    // saturations each. The last eight are black.
    struct { int index; Rgb rgb; } cases[] = {
        {0, {0, 0, 0}},        {1, {0, 0, 42}},       {6, {42, 21, 0}},      {7, {42, 42, 42}},
        {8, {21, 21, 21}},     {9, {21, 21, 63}},     {14, {63, 63, 21}},    {15, {63, 63, 63}},
        {16, {0, 0, 0}},       {23, {24, 24, 24}},    {31, {63, 63, 63}},
        {32, {0, 0, 63}},      {36, {63, 0, 63}},     {40, {63, 0, 0}},      {44, {63, 63, 0}},
        {48, {0, 63, 0}},      {52, {0, 63, 63}},     {55, {0, 16, 63}},     {56, {31, 31, 63}},
        {66, {63, 47, 31}},    {80, {45, 45, 63}},    {104, {0, 0, 28}},     {128, {14, 14, 28}},
        {152, {20, 20, 28}},   {176, {0, 0, 16}},     {200, {8, 8, 16}},     {224, {11, 11, 16}},
        {247, {11, 12, 16}},   {248, {0, 0, 0}},      {255, {0, 0, 0}},
    };
    for (auto c : cases) EXPECT_EQ(m.vga().dac(uint8_t(c.index)), c.rgb) << "entry " << c.index;
}

TEST_F(BiosVideo, TextModeAndTheKeepMemoryBit) {
    int10(0x0013);
    m.vga().mem_write8(100, 9);
    // Bit 7 of AL asks for the memory to be kept: 0x13 | 0x80 = 0x93. The 9 written above must
    // survive the mode set.
    int10(0x0093);                                          // mode 13h, memory kept
    EXPECT_EQ(m.vga().mem_read8(100), 9);
    int10(0x0003);
    EXPECT_EQ(bda(0x449), 0x03);
    EXPECT_EQ(m.memory().read16(0x44A), 80);
    EXPECT_TRUE(m.vga().scan_out().text_mode);
    EXPECT_EQ(m.vga().dac(1), (Rgb{0, 0, 42}));
    EXPECT_EQ(int10(0x0F00).ax, 0x5003);                    // 80 columns, mode 3
}

TEST_F(BiosVideo, TeletypeDrawsTheRomGlyphAtTheCursorInTheColour) {
    int10(0x0013);
    int10(0x0200, 0x0000, 0, 0x0205);                       // row 2, column 5
    int10(0x0E41, 0x000F);                                  // 'A' in colour 15
    uint8_t colour = 0;
    EXPECT_EQ(cell(5, 2, &colour), glyph_art('A'));
    EXPECT_EQ(colour, 15);
    EXPECT_EQ(cursor(), (std::pair{6, 2}));
    // The neighbours on both sides must stay blank, including the cell the cursor has just moved
    // to.
    EXPECT_EQ(cell(4, 2), glyph_art(' '));
    EXPECT_EQ(cell(6, 2), glyph_art(' '));
}

TEST_F(BiosVideo, TeletypeControlCodesWrapAndScroll) {
    int10(0x0013);
    struct { const char* what; std::string text; std::pair<int, int> cursor; } cases[] = {
        {"printable", "abc", {3, 0}},
        {"carriage return", "abc\r", {0, 0}},
        {"line feed keeps the column", "abc\n", {3, 1}},
        {"backspace", "ab\b", {1, 0}},
        {"backspace at column 0", "\b", {0, 0}},
        {"bell draws nothing", "\a", {0, 0}},
        {"wrap after 40 columns", std::string(40, 'x'), {0, 1}},
        {"wrap then one more", std::string(41, 'x'), {1, 1}},
    };
    for (const auto& c : cases) {
        // Only the cursor goes home between cases. Earlier text stays on the screen, which does
        // not matter because only the cursor is compared.
        int10(0x0200, 0, 0, 0x0000);
        // The inner cast stops a negative char from sign-extending over the function number in AH;
        // 'a' gives 0x0E61.
        for (char ch : c.text) int10(uint16_t(0x0E00 | uint8_t(ch)), 0x0007);
        EXPECT_EQ(cursor(), c.cursor) << c.what;
    }

    // A line feed on the last row moves the picture up by one text row.
    int10(0x0013);
    int10(0x0200, 0, 0, 0x1800);                            // row 24
    int10(0x0E5A, 0x0009);                                  // 'Z'
    // The carriage return is needed because 'Z' left the cursor in column 1 and a line feed keeps
    // the column. The row then stays 24, since the picture moves instead of the cursor.
    int10(0x0E0D, 0x0009);
    int10(0x0E0A, 0x0009);
    EXPECT_EQ(cursor(), (std::pair{0, 24}));
    EXPECT_EQ(cell(0, 23), glyph_art('Z'));
    EXPECT_EQ(cell(0, 24), glyph_art(' '));
}

TEST_F(BiosVideo, DosCharacterOutputInMode13hGivesBackTheWholeCharacterSet) {
    // What a program that reads the adapter's character set back from the screen sees.
    int10(0x0013);
    // These 223 characters wrap every 40 and end at column 22 of row 5, so nothing scrolls and
    // code n + 32 is still at column n % 40, row n / 40.
    for (int code = 32; code <= 254; ++code) ::dos_put_char(uint8_t(code));
    for (int code = 32; code <= 254; ++code) {
        const int n = code - 32;
        EXPECT_EQ(cell(n % 40, n / 40), glyph_art(uint8_t(code))) << "code " << code;
    }
}

TEST_F(BiosVideo, CharacterTableAddressesPointAtTheRomFont) {
    int10(0x0013);
    // BH picks the table: 3 is the 8 x 8 font for codes 0-127, 4 the one for codes 128-255.
    const Regs low = int10(0x1130, 0x0300);
    const Regs high = int10(0x1130, 0x0400);
    EXPECT_EQ(low.cx, 8);
    // DL is the number of the last text row, so 24 means 25 rows.
    EXPECT_EQ(low.dx & 0xFF, 24);
    EXPECT_EQ(high.cx, 8);
    const FarAddr lo{low.es, low.bp}, hi{high.es, high.bp};
    EXPECT_EQ(lo, pc::kRomFontLow);
    EXPECT_EQ(hi, pc::kRomFontHigh);
    // Programs may also find the fonts through these two vectors, so they must agree with the
    // addresses the call returned.
    EXPECT_EQ(m.memory().vector(0x1F), hi);
    EXPECT_EQ(m.memory().vector(0x43), lo);
    // 'A' from the low table, the full block (0xDB) from the high one, through the CPU's view.
    const uint8_t a_shape[8] = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(::far_read8(FarAddr{lo.seg, uint16_t(lo.off + 'A' * 8 + r)}), a_shape[r]) << r;
        // The high table starts at code 128, so 0xDB is its glyph 91, at byte offset 728.
        EXPECT_EQ(::far_read8(FarAddr{hi.seg, uint16_t(hi.off + (0xDB - 128) * 8 + r)}), 0xFF) << r;
    }
    // The ROM is read only.
    ::far_write8(FarAddr{lo.seg, uint16_t(lo.off + 'A' * 8)}, 0x00);
    EXPECT_EQ(::far_read8(FarAddr{lo.seg, uint16_t(lo.off + 'A' * 8)}), 0x38);
}

}  // namespace
