// The video BIOS (interrupt 10h): mode setting for modes 13h and 3 with the standard register
// values and default palettes, cursor and teletype output (drawn with the ROM font in mode 13h),
// mode and display queries, and the addresses of the 8 x 8 ROM character tables.
#pragma once

#include <cstdint>

#include "pc.h"

namespace pc {

class Machine;
class Memory;

// Services by AH: 00h set mode (AL, bit 7 = keep video memory), 02h set cursor (BH page, DH row,
// DL column), 03h read cursor, 0Eh teletype (AL character, BL colour in graphics modes),
// 0Fh read mode, 1130h character table information (BH = 0/1: vectors 1Fh/43h, 3: 8 x 8
// characters 0-127, 4: 8 x 8 characters 128-255; ES:BP, CX = bytes per character, DL = rows - 1),
// 1A00h display combination (a colour VGA). Anything else is ignored.
void bios_video_int10(Machine& m, Regs& r);

// Puts the ROM font into the ROM area (see rom_font.h).
void install_rom_font(Memory& mem);

}  // namespace pc
