// Channels muted: a second chip of the same emulator that hears every register write of the
// machine's chip as it happens, with the muted channels' notes kept off and their operators at
// the lowest level. Its sound replaces the machine chip's sound, sample for sample.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "opl2.h"

class MutedChip {
public:
    // The chip follows `real` from now on: its registers are copied over at this moment.
    MutedChip(const pc::Opl2& real, uint64_t now_ps, uint16_t mask);

    // A write to the machine's chip (port 0x388 or 0x389) at its emulated time.
    void port_write(uint16_t port, uint8_t value, uint64_t now_ps);
    // Channels 0..8 as bits; a channel let through again gets the real chip's registers back.
    void set_mask(uint16_t mask, const pc::Opl2& real, uint64_t now_ps);
    uint16_t mask() const { return mask_; }

    // The next n samples, from the same sample on as the machine's chip (the first made after
    // this chip was made); `count_after` is how many the machine's chip has made then.
    void take(int16_t* out, size_t n, uint64_t count_after);

    // Channels 0..8 whose registers these are (-1: none).
    static int channel_of(uint8_t reg);

private:
    void write_reg(uint8_t reg, uint8_t value, uint64_t now_ps);
    uint8_t filtered(uint8_t reg, uint8_t value) const;
    uint64_t local(uint64_t t_ps) const { return t_ps > base_ps_ ? t_ps - base_ps_ : 0; }

    pc::Opl2 chip_;
    uint16_t mask_ = 0;
    uint8_t index_ = 0;
    std::vector<int16_t> made_;
    size_t read_ = 0;
    uint64_t start_ = 0;    // samples the real chip had made when this one began
    uint64_t base_ps_ = 0;  // the time of that sample
};

// "2,5" (channels 1..9) as bits 1, 4; false with one line in `error`.
bool parse_channels(const std::string& list, const char* option, uint16_t& mask, std::string& error);
