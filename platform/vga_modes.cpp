#include "vga_modes.h"

namespace pc {

namespace {

const VgaRegisterSet mode_13h = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

const VgaRegisterSet mode_03h = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

// 6-bit EGA colour from the rgbRGB bits of an EGA palette value.
std::array<uint8_t, 3> ega_colour(uint8_t v) {
    auto level = [](bool hi, bool lo) { return uint8_t((hi ? 42 : 0) + (lo ? 21 : 0)); };
    return {level(v & 0x04, v & 0x20), level(v & 0x02, v & 0x10), level(v & 0x01, v & 0x08)};
}

}  // namespace

const VgaRegisterSet* vga_standard_registers(uint8_t mode) {
    switch (mode) {
    case 0x13: return &mode_13h;
    case 0x03: return &mode_03h;
    default: return nullptr;
    }
}

DacTable vga_default_palette_256() {
    DacTable t{};
    // The 16 colours of the text attribute palette (EGA values 0-7 and 0x38-0x3F; 6 is brown).
    static constexpr uint8_t ega16[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 16; ++i) t[i] = ega_colour(ega16[i]);
    static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int i = 0; i < 16; ++i) t[16 + i] = {greys[i], greys[i], greys[i]};
    // Nine wheels of 24 hues: high, medium and low intensity, each at high, medium and low
    // saturation. A wheel's five levels run from its minimum to its maximum component.
    static constexpr uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}, {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28},
        {20, 22, 24, 26, 28}, {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    // Level numbers (red, green, blue) around the wheel: from blue over magenta, red, yellow,
    // green and cyan back towards blue.
    for (int w = 0; w < 9; ++w) {
        for (int h = 0; h < 24; ++h) {
            int r, g, b;
            if (h < 5) {
                r = h;
                g = 0;
                b = 4;
            } else if (h < 8) {
                r = 4;
                g = 0;
                b = 8 - h;
            } else if (h < 13) {
                r = 4;
                g = h - 8;
                b = 0;
            } else if (h < 16) {
                r = 16 - h;
                g = 4;
                b = 0;
            } else if (h < 21) {
                r = 0;
                g = 4;
                b = h - 16;
            } else {
                r = 0;
                g = 24 - h;
                b = 4;
            }
            t[32 + w * 24 + h] = {levels[w][r], levels[w][g], levels[w][b]};
        }
    }
    // 248-255 stay black.
    return t;
}

DacTable vga_default_palette_text() {
    DacTable t{};
    for (int i = 0; i < 64; ++i) t[i] = ega_colour(uint8_t(i));
    return t;
}

}  // namespace pc
