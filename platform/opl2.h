// The OPL2 FM chip at ports 0x388 (index write, status read) and 0x389 (data write): its register
// file, the status register with timers 1 and 2, and the sound, synthesised through one of
// AdPlug's OPL emulators. Every register write is applied at its emulated time: the samples up to
// that time are generated first, so the sound follows the clock sample by sample.
//
// Time is samples produced: sample n belongs to the time n / rate() seconds. A register write at
// time t takes effect from the first sample at or after t.
//
// Timers: timer 1 counts in steps of 80 us, timer 2 in steps of 320 us, from their presets
// (registers 2 and 3) up to the overflow at 256, then reload. Register 4 starts them (bits 0 and
// 1: a bit that is set loads its timer from the preset; a write that leaves it at 1 lets a running
// timer count on, and a bit of 0 stops it), masks their flags (bits 6 and 5: a masked timer runs
// but does not set its flag) and, with bit 7 set, clears the flags instead of anything else (such
// a write leaves register 4 as it was). The status (read at 0x388) is bit 7 = any flag, bit 6 = timer 1 expired, bit 5 = timer 2
// expired; the low bits read 0b00110 as on an OPL2.
//
// Waveform select: as on an OPL2, the waveforms of registers E0-F5 are effective only while bit 5
// of register 1 is set; while it is clear every operator plays a sine. The register file keeps
// what was written either way; the emulators (some of which ignore the enable bit) are only ever
// given the effective waveform.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports.h"

namespace pc {

// The chip's own output rate: its 14.318 MHz crystal divided by 288.
constexpr uint32_t kOplRate = 49716;

class Opl2 final : public PortDevice {
public:
    // emulator: one of the names in emulator_names() (an unknown name gives the default);
    // rate: output samples per second.
    Opl2(const std::string& emulator, uint32_t rate);
    ~Opl2();
    Opl2(const Opl2&) = delete;
    Opl2& operator=(const Opl2&) = delete;

    // "nuked" (the default, the most accurate), "woody", "mame", "ken". The "ken" emulator keeps
    // its state in globals of the library: only one chip using it may exist at a time.
    static std::vector<std::string> emulator_names();
    static bool known_emulator(const std::string& name);
    static const char* default_emulator() { return "nuked"; }

    void port_out8(uint16_t port, uint8_t value, uint64_t now_ps) override;
    uint8_t port_in8(uint16_t port, uint64_t now_ps) override;
    // The status changes only at a timer overflow; the data port reads nothing at all.
    uint64_t port_steady_until(uint16_t port, uint8_t mask, uint64_t now_ps) override;

    // The status register as a read of 0x388 at this time sees it.
    uint8_t status(uint64_t now_ps);
    // The emulated time of the next timer overflow that will change the status, or UINT64_MAX
    // when none can (no timer started, or only masked ones). Lets a machine skip ahead.
    uint64_t next_status_change_ps(uint64_t now_ps);

    // Generate the samples up to this time and hand them to on_samples.
    void catch_up(uint64_t now_ps);
    // Mono 16-bit samples at rate(), in order, from time 0 on. The sound is synthesised only
    // while this is set: without a listener the chip keeps its registers, timers and status but
    // computes no samples (a listener set later hears the synthesiser from where it stopped).
    std::function<void(const int16_t* samples, size_t count)> on_samples;
    // While off, the chip makes no samples even with a listener set, as if it had none: for a
    // listener that comes and goes (a recording in a window without sound). On at first.
    void set_listening(bool on) { listening_ = on; }
    // Every register write (a write of the data port) with its register, value and time, while
    // set: for a log of the chip's writes.
    std::function<void(uint8_t reg, uint8_t value, uint64_t now_ps)> on_write;

    const std::string& emulator() const { return emulator_; }
    uint32_t rate() const { return rate_; }
    uint8_t reg(uint8_t r) const { return regs_[r]; }
    uint8_t index() const { return index_; }
    uint64_t samples_made() const { return samples_made_; }
    // Number of samples that belong to the time before t (sample n is at n / rate).
    uint64_t samples_before(uint64_t t_ps) const { return samples_before(t_ps, rate_); }
    static uint64_t samples_before(uint64_t t_ps, uint32_t rate);

private:
    struct Timer {
        bool running = false;
        bool flag = false;
        uint64_t next_overflow_ps = 0;
    };
    void write_reg(uint8_t r, uint8_t v, uint64_t now_ps);
    void run_timers(uint64_t now_ps);
    uint64_t timer_period_ps(int t) const;
    void synth_write(uint8_t r, uint8_t v);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string emulator_;
    uint32_t rate_;
    std::array<uint8_t, 256> regs_{};
    uint8_t index_ = 0;
    uint64_t samples_made_ = 0;
    bool listening_ = true;
    std::array<Timer, 2> timers_{};
};

}  // namespace pc
