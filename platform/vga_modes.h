// The register files that the video BIOS loads for the standard modes it sets (13h: 320 x 200
// in 256 colours, chained; 3: 80 x 25 colour text), and its default DAC contents.
#pragma once

#include <array>
#include <cstdint>

#include "vga.h"

namespace pc {

struct VgaRegisterSet {
    uint8_t misc;
    std::array<uint8_t, 5> seq;
    std::array<uint8_t, 25> crtc;
    std::array<uint8_t, 9> gc;
    std::array<uint8_t, 21> attr;
};

// The register file of standard mode 0x13 or 0x03; nullptr for any other mode.
const VgaRegisterSet* vga_standard_registers(uint8_t mode);

using DacTable = std::array<std::array<uint8_t, 3>, 256>;
// The default 256-colour palette: the 16 EGA colours, 16 greys, the hue wheel of 24 colours in
// three intensities and three saturations, and 8 black entries.
DacTable vga_default_palette_256();
// The text-mode palette: the 64 EGA colours (rgbRGB bits) in entries 0-63, the rest black.
DacTable vga_default_palette_text();

}  // namespace pc
