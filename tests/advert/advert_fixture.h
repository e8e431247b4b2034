// One emulated PC for advert's tests, made current, with the screen in mode 13h when asked, and
// views of what the adapter holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine.h"
#include "pc.h"
#include "vga.h"

namespace advert_test {

inline pc::MachineConfig config(bool opl = false, bool mouse = true, uint32_t memory_kb = 560)
{
    pc::MachineConfig c;
    c.opl = opl;
    c.mouse = mouse;
    c.memory_kb = memory_kb;
    return c;
}

// Byte of the mode 13h screen at an offset, as the adapter stores it (chain-4).
inline uint8_t screen_at(pc::Machine& m, uint16_t offset)
{
    return m.vga().plane(offset & 3)[offset & ~3u];
}

inline std::vector<uint8_t> screen(pc::Machine& m)
{
    std::vector<uint8_t> s(64000);
    for (uint32_t i = 0; i < 64000; i++)
        s[i] = screen_at(m, static_cast<uint16_t>(i));
    return s;
}

// The blur as a plain in-place pass over the whole buffer, offset by offset.
inline void reference_blur(std::vector<uint8_t>& b, std::vector<uint8_t>* shown = nullptr)
{
    for (int p = 320; p < 64320; p++) {
        uint8_t s = static_cast<uint8_t>(b[p - 1] + b[p + 1]) >> 1;
        s = static_cast<uint8_t>(s + b[p - 320]) >> 1;
        s = static_cast<uint8_t>(s + b[p + 320]) >> 1;
        s = static_cast<uint8_t>(s + b[p]) >> 1;
        b[p - 320] = s;
        if (shown)
            (*shown)[p - 320] = s;
    }
}

inline uint8_t bda_video_mode(pc::Machine&)
{
    return far_read8(FarAddr{0x0040, 0x0049});
}

}  // namespace advert_test
