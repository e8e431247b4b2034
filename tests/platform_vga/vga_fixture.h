// Helpers shared by the VGA device tests: a device driven through its ports as a program would.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "vga.h"
#include "vga_modes.h"

namespace vgatest {

struct Bus {
    pc::Vga& v;
    uint64_t now = 0;
    void out(uint16_t port, uint8_t value) { v.port_out8(port, value, now); }
    uint8_t in(uint16_t port) { return v.port_in8(port, now); }
    void seq(uint8_t i, uint8_t x) { out(0x3C4, i); out(0x3C5, x); }
    void gc(uint8_t i, uint8_t x) { out(0x3CE, i); out(0x3CF, x); }
    void crtc(uint8_t i, uint8_t x) { out(0x3D4, i); out(0x3D5, x); }
    uint8_t crtc_read(uint8_t i) { out(0x3D4, i); return in(0x3D5); }
    void attr(uint8_t i, uint8_t x) { in(0x3DA); out(0x3C0, uint8_t(i | 0x20)); out(0x3C0, x); }
};

using Pairs = std::initializer_list<std::pair<uint8_t, uint8_t>>;

// The unchained modes of the planar library, programmed the way its mode setting does it:
// mode 13h from the BIOS, then chain-4 off, clock, and the CRTC lists of the mode table.
struct PlanarMode {
    uint8_t misc;
    bool h360, v480, scan_double;
    int width, height;   // the picture it shows
};
inline constexpr PlanarMode kPlanarModes[8] = {
    {0x63, false, false, true, 320, 200}, {0x63, false, false, false, 320, 400},
    {0x67, true, false, true, 360, 200},  {0x67, true, false, false, 360, 400},
    {0xE3, false, true, true, 320, 240},  {0xE3, false, true, false, 320, 480},
    {0xE7, true, true, true, 360, 240},   {0xE7, true, true, false, 360, 480},
};

inline void set_planar_mode(Bus& b, const PlanarMode& m, uint16_t virtual_width = 0) {
    b.v.load_registers(*pc::vga_standard_registers(0x13));
    b.seq(4, 0x06);
    b.seq(0, 0x01);
    b.out(0x3C2, m.misc);
    b.seq(0, 0x03);
    b.crtc(0x11, uint8_t(b.crtc_read(0x11) & 0x7F));
    const Pairs h320 = {{0x00, 0x5F}, {0x01, 0x4F}, {0x02, 0x50}, {0x03, 0x82}, {0x04, 0x54}, {0x05, 0x80}};
    const Pairs h360 = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A}};
    const Pairs v400 = {{0x06, 0xBF}, {0x07, 0x1F}, {0x10, 0x9C}, {0x11, 0x8E}, {0x12, 0x8F}, {0x15, 0x96}, {0x16, 0xB9}};
    const Pairs v480 = {{0x06, 0x0D}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C}, {0x12, 0xDF}, {0x15, 0xE7}, {0x16, 0x06}};
    const Pairs dbl = {{0x09, 0x41}, {0x14, 0x00}, {0x17, 0xE3}};
    const Pairs sgl = {{0x09, 0x40}, {0x14, 0x00}, {0x17, 0xE3}};
    for (const Pairs* list : {m.h360 ? &h360 : &h320, m.v480 ? &v480 : &v400, m.scan_double ? &dbl : &sgl})
        for (auto [i, x] : *list) b.crtc(i, x);
    b.crtc(0x13, uint8_t((virtual_width ? virtual_width : m.width) / 8));
}

}  // namespace vgatest
