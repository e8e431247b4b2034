// The VGA adapter: sequencer, graphics controller, CRT controller, attribute controller,
// miscellaneous output, DAC, input status, and 256 KB of video memory as four planes with their
// latches. The device knows nothing of the rest of the machine: every access carries the
// emulated time (picoseconds) at which it happens, and the machine asks it when the next vertical
// retrace begins and for the picture that the monitor shows.
#pragma once

#include <array>
#include <cstdint>

#include "machine.h"

namespace pc {

class Vga {
public:
    Vga();

    // ---- the bus ----
    void port_out8(uint16_t port, uint8_t value, uint64_t now_ps);
    uint8_t port_in8(uint16_t port, uint64_t now_ps);
    void mem_write8(uint16_t offset, uint8_t value);   // CPU write into the 0xA000 window
    uint8_t mem_read8(uint16_t offset);                // CPU read (loads the latches)
    bool claims_port(uint16_t port) const { return port >= 0x3B0 && port <= 0x3DF; }

    // ---- timing ----
    // Start of the first vertical retrace strictly after `after_ps`, from the programmed timings.
    uint64_t next_retrace_start(uint64_t after_ps) const;
    // Changes whenever a register that moves the frame timing is written.
    uint32_t timing_generation() const { return timing_generation_; }
    // Frames per second of the programmed timings.
    double refresh_hz() const;

    // ---- the picture ----
    // The picture as the monitor shows it, computed from the registers and video memory.
    Frame scan_out() const;

    // ---- direct views (tests, tools, the BIOS) ----
    uint8_t* plane(int p) { return planes_[p & 3].data(); }
    const uint8_t* plane(int p) const { return planes_[p & 3].data(); }
    uint8_t latch(int p) const { return latch_[p & 3]; }
    uint8_t seq(uint8_t i) const { return seq_[i % seq_.size()]; }
    uint8_t gc(uint8_t i) const { return gc_[i % gc_.size()]; }
    uint8_t crtc(uint8_t i) const { return crtc_[i % crtc_.size()]; }
    uint8_t attr(uint8_t i) const { return attr_[i % attr_.size()]; }
    uint8_t misc() const { return misc_; }
    std::array<uint8_t, 3> dac(uint8_t i) const { return dac_[i]; }
    void set_dac(uint8_t i, uint8_t r, uint8_t g, uint8_t b) { dac_[i] = {uint8_t(r & 63), uint8_t(g & 63), uint8_t(b & 63)}; }
    // Register writes as the BIOS makes them (no time, no bus cost).
    void set_seq(uint8_t i, uint8_t v);
    void set_gc(uint8_t i, uint8_t v);
    void set_crtc(uint8_t i, uint8_t v);
    void set_attr(uint8_t i, uint8_t v);
    void set_misc(uint8_t v);

private:
    std::array<std::array<uint8_t, 65536>, 4> planes_{};
    std::array<uint8_t, 4> latch_{};
    std::array<uint8_t, 8> seq_{};
    std::array<uint8_t, 16> gc_{};
    std::array<uint8_t, 32> crtc_{};
    std::array<uint8_t, 32> attr_{};
    std::array<std::array<uint8_t, 3>, 256> dac_{};
    uint8_t misc_ = 0;
    uint8_t seq_index_ = 0, gc_index_ = 0, crtc_index_ = 0, attr_index_ = 0;
    bool attr_flipflop_data_ = false;
    uint8_t dac_write_index_ = 0, dac_read_index_ = 0, dac_component_ = 0, dac_read_component_ = 0;
    uint8_t dac_mask_ = 0xFF;
    uint32_t timing_generation_ = 0;
};

}  // namespace pc
