// The lines of `amdplay --dump-writes`: every chip register write and every PIT channel 0
// divisor, in order, each with the number of timer interrupts handled so far.
//   <tick> opl <reg> <value>    two lowercase hex digits each
//   <tick> pit <divisor>        four lowercase hex digits
#pragma once

#include <cstdint>
#include <string>

#include "machine.h"

class WriteDump {
public:
    // Feed every port access, in order; returns the line it completes ("" when none).
    std::string feed(const pc::Access& a);
    void set_tick(uint32_t tick) { tick_ = tick; }
    uint32_t tick() const { return tick_; }

private:
    uint32_t tick_ = 0;
    uint8_t index_ = 0;
    bool pit_low_seen_ = false;
    uint8_t pit_low_ = 0;
};
