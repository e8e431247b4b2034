// Runs the player on an emulated PC and reads back what it wrote to the chip and the timer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "amd_player.h"
#include "machine.h"

namespace amdtest {

// One write to the chip (kind 'o': register, value) or to PIT channel 0 (kind 'p': divisor).
struct ChipWrite {
    char kind;
    uint8_t reg;
    uint16_t value;
    friend bool operator==(const ChipWrite&, const ChipWrite&) = default;
};
inline ChipWrite opl(uint8_t reg, uint8_t value) { return ChipWrite{'o', reg, value}; }
inline ChipWrite pit(uint16_t divisor) { return ChipWrite{'p', 0, divisor}; }

inline std::ostream& operator<<(std::ostream& os, const ChipWrite& w) {
    char buf[32];
    if (w.kind == 'o') snprintf(buf, sizeof buf, "opl %02x %02x", w.reg, w.value);
    else snprintf(buf, sizeof buf, "pit %04x", w.value);
    return os << buf;
}

// Pairs index and data writes of 0x388/0x389 and low and high bytes of port 0x40.
inline std::vector<ChipWrite> chip_writes(const std::vector<pc::Access>& log) {
    std::vector<ChipWrite> out;
    uint8_t index = 0;
    int pit_low = -1;
    for (const pc::Access& a : log) {
        if (a.kind != pc::Access::PortOut8) continue;
        if (a.address == 0x388) {
            index = static_cast<uint8_t>(a.value);
        } else if (a.address == 0x389) {
            out.push_back(opl(index, static_cast<uint8_t>(a.value)));
        } else if (a.address == 0x40) {
            if (pit_low < 0) {
                pit_low = a.value;
            } else {
                out.push_back(pit(static_cast<uint16_t>(pit_low | (a.value << 8))));
                pit_low = -1;
            }
        }
    }
    return out;
}

// Pitch values keyed on channel ch (a write of 0xB0 + ch with bit 5 set, after 0xA0 + ch).
inline std::vector<int> pitches(const std::vector<ChipWrite>& w, uint8_t ch) {
    std::vector<int> out;
    int low = 0;
    for (const ChipWrite& x : w) {
        if (x.kind != 'o') continue;
        if (x.reg == 0xA0 + ch) low = x.value;
        if (x.reg == 0xB0 + ch && (x.value & 0x20)) {
            int block = (x.value >> 2) & 7;
            int f = low | ((x.value & 3) << 8);
            out.push_back(block * 344 + f - 342);
        }
    }
    return out;
}

// Values written to one register, in order.
inline std::vector<int> values_of(const std::vector<ChipWrite>& w, uint8_t reg) {
    std::vector<int> out;
    for (const ChipWrite& x : w) {
        if (x.kind == 'o' && x.reg == reg) out.push_back(x.value);
    }
    return out;
}

inline int pitch_of(int note, int octave) {
    static const int f[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};
    return octave * 344 + f[note - 1] - 342;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override { boot(true); }
    void TearDown() override {
        current.reset();
        machine.reset();
    }

    void boot(bool with_chip) {
        current.reset();
        machine.reset();
        pc::MachineConfig cfg;
        cfg.opl = with_chip;
        machine = std::make_unique<pc::Machine>(cfg);
        current = std::make_unique<pc::CurrentMachine>(*machine);
        amd_reset_static();
    }

    // Starts the player on a copy of the image that is exactly as large as the image, so that a
    // read past its end is caught by the address sanitizer. The recorder runs from here on.
    void start(const std::vector<uint8_t>& img, uint8_t mode = 1) {
        image = std::make_unique<uint8_t[]>(img.size() ? img.size() : 1);
        std::copy(img.begin(), img.end(), image.get());
        machine->recorder().start();
        amd_start_sized(image.get(), static_cast<uint16_t>(img.size()), &state, mode);
    }

    // What was written since the last call.
    std::vector<ChipWrite> take() {
        auto w = chip_writes(machine->recorder().log());
        machine->recorder().clear();
        return w;
    }

    // Runs n ticks and returns what they wrote.
    std::vector<ChipWrite> tick(int n = 1) {
        take();
        for (int i = 0; i < n; i++) amd_tick();
        return take();
    }

    // Runs ticks up to and including the first row tick (the state's tick_count runs out).
    std::vector<ChipWrite> to_row_tick() {
        take();
        int n = state.tick_count;
        for (int i = 0; i < n; i++) amd_tick();
        return take();
    }

    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::CurrentMachine> current;
    std::unique_ptr<uint8_t[]> image;
    AmdPlayerState state{};
};

}  // namespace amdtest
