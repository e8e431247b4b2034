/*
 * Copies the two halves of the font table into memory, then sets the vector.
 */
#include "rom_font.h"

#include <cstring>

#include "memory.h"

namespace pc {

void install_rom_font(Memory& mem) {
    std::memcpy(mem.data() + Memory::linear(kRomFontLow), rom_font_8x8.data(), 1024);
    // Character 128 starts at byte 128 * 8 = 1024 of the table.
    std::memcpy(mem.data() + Memory::linear(kRomFontHigh), rom_font_8x8.data() + 1024, 1024);
    mem.set_vector(kFontHighVector, kRomFontHigh);
}

}  // namespace pc
