// The system BIOS's resident code: the timer handler on vector 8 (time of day at 0040:006C,
// midnight roll-over, int 1Ch, end of interrupt), video services on vector 10h (handed to the
// video BIOS), keyboard services on vector 16h and time of day on vector 1Ah, and the dummy
// handler (a bare iret) that every unused vector points at.
#pragma once

#include <cstdint>

#include "pc.h"

namespace pc {

class Machine;

class Bios {
public:
    static constexpr FarAddr kTimerEntry{0xF000, 0xFEA5};
    static constexpr FarAddr kVideoEntry{0xF000, 0xF065};
    static constexpr FarAddr kKeyboardEntry{0xF000, 0xE82E};
    static constexpr FarAddr kTimeOfDayEntry{0xF000, 0xFE6E};
    static constexpr FarAddr kDummyIret{0xF000, 0xFF53};

    explicit Bios(Machine& m) : m_(m) {}
    // Fills the vector table and the data area as the BIOS leaves them at boot.
    void install();

    void timer_interrupt();     // vector 8
    void video(Regs& r);        // vector 10h
    void keyboard(Regs& r);     // vector 16h
    void time_of_day(Regs& r);  // vector 1Ah

    uint64_t timer_calls() const { return timer_calls_; }

private:
    Machine& m_;
    uint64_t timer_calls_ = 0;
};

}  // namespace pc
