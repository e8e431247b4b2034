// One emulated PC for a test, made current, without chip or mouse unless asked for, and a few
// program-side interrupt handlers that count what they see.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clock.h"
#include "machine.h"
#include "memory.h"
#include "pc.h"
#include "pic.h"
#include "pit.h"

namespace core_test {

inline pc::MachineConfig quiet(uint32_t memory_kb = 560, bool mouse = false) {
    pc::MachineConfig c;
    c.opl = false;
    c.mouse = mouse;
    c.memory_kb = memory_kb;
    return c;
}

// What the handlers below saw; reset by each fixture.
struct Seen {
    int calls = 0;
    int depth = 0;
    int max_depth = 0;
    bool if_at_entry = true;
    std::vector<uint64_t> times_ns;
};
inline Seen seen;

// Counts, acknowledges.
inline void counting_eoi() {
    ++seen.calls;
    seen.if_at_entry = pc::Machine::current()->interrupts_enabled();
    seen.times_ns.push_back(pc::Machine::current()->now_ns());
    outp(0x20, 0x20);
}
// Counts, never acknowledges.
inline void counting_no_eoi() {
    ++seen.calls;
    seen.times_ns.push_back(pc::Machine::current()->now_ns());
}

class Core : public ::testing::Test {
protected:
    explicit Core(pc::MachineConfig c = quiet()) : m(c), guard(m) { seen = Seen{}; }
    pc::Machine m;
    pc::CurrentMachine guard;

    // Channel 0 in mode 3 with a count, as a program sets its timer rate.
    static void set_rate(uint16_t count) {
        outp(0x43, 0x36);
        outp(0x40, uint8_t(count));
        outp(0x40, uint8_t(count >> 8));
    }
};

}  // namespace core_test
