// The 8 x 8 character set of the adapter ROM: code page 437 shapes, 8 bytes per character, top
// row first, bit 7 = leftmost pixel. Characters 0-127 lie at the address the PC BIOS has always
// used (F000:FA6E); characters 128-255 directly below them, where vector 1Fh points.
#pragma once

#include <array>
#include <cstdint>

#include "pc.h"

namespace pc {

class Memory;

extern const std::array<uint8_t, 2048> rom_font_8x8;

inline constexpr FarAddr kRomFontLow{0xF000, 0xFA6E};   // characters 0-127
inline constexpr FarAddr kRomFontHigh{0xF000, 0xF66E};  // characters 128-255
inline constexpr uint8_t kFontHighVector = 0x1F;

// Puts both 1024-byte halves into the ROM area and points vector 1Fh at the upper half.
void install_rom_font(Memory& mem);

}  // namespace pc
