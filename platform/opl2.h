// The OPL2 FM chip at ports 0x388 (index write, status read) and 0x389 (data write): its register
// file, the status register with timers 1 and 2, and the sound, synthesised through one of
// AdPlug's OPL emulators. Every register write is applied at its emulated time: the samples up to
// that time are generated first, so the sound follows the clock sample by sample.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pc {

class Opl2 {
public:
    // emulator: one of the names in emulator_names(); rate: output samples per second.
    Opl2(const std::string& emulator, uint32_t rate);
    ~Opl2();

    static std::vector<std::string> emulator_names();
    static bool known_emulator(const std::string& name);

    void port_out8(uint16_t port, uint8_t value, uint64_t now_ps);
    uint8_t port_in8(uint16_t port, uint64_t now_ps);
    bool claims_port(uint16_t port) const { return port == 0x388 || port == 0x389; }

    // Generate the samples up to this time and hand them to on_samples.
    void catch_up(uint64_t now_ps);
    // Mono 16-bit samples at rate(), in order, from time 0 on.
    std::function<void(const int16_t* samples, size_t count)> on_samples;

    uint32_t rate() const { return rate_; }
    uint8_t reg(uint8_t r) const { return regs_[r]; }
    uint64_t samples_made() const { return samples_made_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint32_t rate_;
    std::array<uint8_t, 256> regs_{};
    uint8_t index_ = 0;
    uint64_t samples_made_ = 0;
};

}  // namespace pc
