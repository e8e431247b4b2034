// The first megabyte of the address space (plus the 64 KB above it that segment FFFF reaches):
// conventional memory, the interrupt vector table at 0000:0000, the BIOS data area at 0040:0000,
// and the ROM area. Indexed by segment * 16 + offset.
#pragma once

#include <cstdint>
#include <vector>

#include "pc.h"

namespace pc {

class Memory {
public:
    static constexpr uint32_t kSize = 0x110000;
    static constexpr uint32_t kVideoWindow = 0xA0000;  // 64 KB: belongs to the VGA
    static constexpr uint32_t kRomStart = 0xC0000;     // adapter and system ROMs: read only
    static constexpr uint32_t kBdaTicks = 0x46C;       // 0040:006C time of day (dword)
    static constexpr uint32_t kBdaMidnight = 0x470;    // 0040:0070 midnight flag
    static constexpr uint32_t kTicksPerDay = 0x1800B0;

    Memory();
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

    static uint32_t linear(FarAddr a) { return (uint32_t(a.seg) << 4) + a.off; }

    uint8_t read8(uint32_t a) const { return bytes_[a % kSize]; }
    void write8(uint32_t a, uint8_t v) { bytes_[a % kSize] = v; }
    uint16_t read16(uint32_t a) const { return uint16_t(read8(a) | (read8(a + 1) << 8)); }
    void write16(uint32_t a, uint16_t v) {
        write8(a, uint8_t(v));
        write8(a + 1, uint8_t(v >> 8));
    }
    uint32_t read32(uint32_t a) const { return read16(a) | (uint32_t(read16(a + 2)) << 16); }
    void write32(uint32_t a, uint32_t v) {
        write16(a, uint16_t(v));
        write16(a + 2, uint16_t(v >> 16));
    }

    FarAddr vector(uint8_t n) const { return {read16(n * 4u + 2), read16(n * 4u)}; }
    void set_vector(uint8_t n, FarAddr a) {
        write16(n * 4u, a.off);
        write16(n * 4u + 2, a.seg);
    }

    uint32_t ticks() const { return read32(kBdaTicks); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace pc
