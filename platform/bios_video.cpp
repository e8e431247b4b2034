/*
 * Answers interrupt 10h by switching on AH, with the BIOS data area as the state kept between
 * calls: set_mode writes the mode, its geometry and the cursors there, and the other services read
 * them back. A mode must therefore be set before output and queries give sensible results.
 * Characters go straight into the VGA planes, as character bytes in mode 3 and as glyph pixels in
 * mode 13h. Results return in the caller's Regs, which an unhandled service leaves as they were.
 */
#include "bios_video.h"

#include <algorithm>

#include "machine.h"
#include "memory.h"
#include "rom_font.h"
#include "vga.h"
#include "vga_modes.h"

namespace pc {

namespace {

// The BIOS data area fields of the video BIOS (linear addresses in segment 0040h).
constexpr uint32_t kBdaMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;      // word
constexpr uint32_t kBdaPageSize = 0x44C;     // word
constexpr uint32_t kBdaPageStart = 0x44E;    // word
constexpr uint32_t kBdaCursor = 0x450;       // 8 words: column, row
constexpr uint32_t kBdaCursorShape = 0x460;  // word
constexpr uint32_t kBdaActivePage = 0x462;
constexpr uint32_t kBdaCrtcPort = 0x463;    // word
constexpr uint32_t kBdaRows = 0x484;        // rows - 1
constexpr uint32_t kBdaCharHeight = 0x485;  // word

constexpr int kGraphicsColumns = 40, kGraphicsRows = 25;

// Bit 7 of AL only asks to keep video memory, so it is stripped before the lookup: 93h sets mode
// 13h without clearing. A mode with no register set returns before anything is touched, which
// keeps the old mode and the data area in step.
void set_mode(Machine& m, uint8_t al) {
    const uint8_t mode = al & 0x7F;
    const VgaRegisterSet* regs = vga_standard_registers(mode);
    if (!regs) return;
    Vga& vga = m.vga();
    vga.note_time(m.now_ps());
    vga.load_registers(*regs);
    const DacTable palette = mode == 0x13 ? vga_default_palette_256() : vga_default_palette_text();
    for (int i = 0; i < 256; ++i) vga.set_dac(uint8_t(i), palette[i][0], palette[i][1], palette[i][2]);

    if (!(al & 0x80)) {
        if (mode == 0x13) {
            vga.fill_planes(0x0F, 0);
        } else {
            // Text: blanks with the grey-on-black attribute in the first 32 KB (odd/even pairs).
            vga.fill_planes(0x01, ' ', 0, 0x8000);
            vga.fill_planes(0x02, 0x07, 0, 0x8000);
        }
    }

    Memory& mem = m.memory();
    const bool graphics = mode == 0x13;
    mem.write8(kBdaMode, mode);
    mem.write16(kBdaColumns, graphics ? kGraphicsColumns : 80);
    mem.write16(kBdaPageSize, graphics ? 0xFA00 : 0x1000);
    mem.write16(kBdaPageStart, 0);
    for (uint32_t i = 0; i < 16; ++i) mem.write8(kBdaCursor + i, 0);
    mem.write16(kBdaCursorShape, 0x0607);
    mem.write8(kBdaActivePage, 0);
    mem.write16(kBdaCrtcPort, 0x3D4);
    mem.write8(kBdaRows, 24);
    mem.write16(kBdaCharHeight, graphics ? 8 : 16);
}

// Cursor of page 0..7: column, row.
uint32_t cursor_address(uint8_t page) { return kBdaCursor + (page & 7) * 2u; }

// Plane byte of a mode 13h screen offset (chained: plane = offset & 3).
uint8_t& chained(Vga& vga, uint32_t offset) { return vga.plane(int(offset & 3))[offset & ~3u]; }

// Bit 7 of a font row is the leftmost pixel, and clear bits are drawn in colour 0, so a glyph
// replaces what was in its cell. Column 2, row 1 starts at offset 8 * 320 + 16 = 2576, which
// chained() turns into plane 0, address 2576.
void draw_glyph_13h(Machine& m, uint8_t ch, int column, int row, uint8_t colour) {
    Vga& vga = m.vga();
    for (int r = 0; r < 8; ++r) {
        const uint8_t bits = rom_font_8x8[ch * 8 + r];
        const uint32_t line = uint32_t((row * 8 + r) * 320 + column * 8);
        for (int k = 0; k < 8; ++k) chained(vga, line + k) = (bits & (0x80 >> k)) ? colour : 0;
    }
}

// Each byte comes from 2560 further on, so the ascending order reads it before it is overwritten.
// The last eight lines have no source and are cleared to colour 0.
void scroll_up_13h(Machine& m) {
    Vga& vga = m.vga();
    for (uint32_t o = 0; o < 320 * 192; ++o) chained(vga, o) = chained(vga, o + 320 * 8);
    for (uint32_t o = 320 * 192; o < 320 * 200; ++o) chained(vga, o) = 0;
}

void teletype(Machine& m, uint8_t ch, uint8_t colour) {
    Memory& mem = m.memory();
    const uint8_t mode = mem.read8(kBdaMode);
    const bool graphics = mode == 0x13;
    const int columns = graphics ? kGraphicsColumns : std::max<int>(1, mem.read16(kBdaColumns));
    const int rows = graphics ? kGraphicsRows : mem.read8(kBdaRows) + 1;
    const uint8_t page = graphics ? 0 : (mem.read8(kBdaActivePage) & 7);
    const uint32_t cur = cursor_address(page);
    int column = mem.read8(cur), row = mem.read8(cur + 1);
    // Service 02h stores cursor positions unchecked, so they are brought onto the screen here
    // before they enter an address calculation.
    column = std::min(column, columns - 1);
    row = std::min(row, rows - 1);

    switch (ch) {
    case 0x07: break;  // bell
    case 0x08:
        if (column > 0) --column;
        break;  // backspace
    case 0x0D: column = 0; break;
    case 0x0A: ++row; break;
    default:
        if (graphics) {
            draw_glyph_13h(m, ch, column, row, colour);
        } else if (mode == 0x03) {
            // Text memory: character bytes in plane 0 at the even offsets.
            m.vga().plane(0)[uint16_t((row * columns + column) * 2)] = ch;
        }
        // A glyph in the last cell of mode 13h, column 39 and row 24, leads to column 0 and row
        // 25, which the check below turns into row 24 and a scroll.
        if (++column >= columns) {
            column = 0;
            ++row;
        }
        break;
    }
    if (row >= rows) {
        row = rows - 1;
        if (graphics) scroll_up_13h(m);
    }
    mem.write8(cur, uint8_t(column));
    mem.write8(cur + 1, uint8_t(row));
}

void font_information(Machine& m, Regs& r) {
    Memory& mem = m.memory();
    FarAddr a{uint16_t(r.es), uint16_t(r.bp)};
    // An unknown BH returns with ES:BP as the caller passed it. Bios::install depends on this: it
    // passes 0:0 and sets a vector only when the result differs.
    switch (r.bx >> 8) {
    case 0x00: a = mem.vector(0x1F); break;
    case 0x01: a = mem.vector(0x43); break;
    case 0x03: a = kRomFontLow; break;
    case 0x04: a = kRomFontHigh; break;
    default: return;  // only the 8 x 8 set is in this ROM
    }
    r.es = a.seg;
    r.bp = a.off;
    const uint16_t height = mem.read16(kBdaCharHeight);
    // Bios::install asks before it sets the first mode, so the stored height may still be 0.
    r.cx = height ? height : 8;
    r.dx = uint16_t((r.dx & 0xFF00) | mem.read8(kBdaRows));
}

}  // namespace

void bios_video_int10(Machine& m, Regs& r) {
    const uint8_t ah = uint8_t(r.ax >> 8), al = uint8_t(r.ax);
    Memory& mem = m.memory();
    switch (ah) {
    case 0x00: set_mode(m, al); break;
    case 0x02: {
        const uint32_t cur = cursor_address(uint8_t(r.bx >> 8));
        mem.write8(cur, uint8_t(r.dx));
        mem.write8(cur + 1, uint8_t(r.dx >> 8));
        break;
    }
    case 0x03: {
        const uint32_t cur = cursor_address(uint8_t(r.bx >> 8));
        r.dx = uint16_t(mem.read8(cur) | (mem.read8(cur + 1) << 8));
        r.cx = mem.read16(kBdaCursorShape);
        break;
    }
    case 0x0E: teletype(m, al, uint8_t(r.bx)); break;
    case 0x0F:
        r.ax = uint16_t((mem.read8(kBdaColumns) << 8) | mem.read8(kBdaMode));
        r.bx = uint16_t((r.bx & 0x00FF) | (mem.read8(kBdaActivePage) << 8));
        break;
    case 0x11:
        if (al == 0x30) font_information(m, r);
        break;
    case 0x1A:
        if (al == 0x00) {
            // AL = 1Ah tells the caller that the service exists.
            r.ax = 0x001A;
            r.bx = 0x0008;  // colour VGA, no second display
        }
        break;
    default: break;
    }
}

}  // namespace pc
