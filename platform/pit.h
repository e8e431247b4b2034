// The 8253 programmable interval timer, channel 0 (ports 0x40 and 0x43; channels 1 and 2 keep
// their registers but drive nothing). Input clock 1193182 Hz. Modes 2 and 3 repeat: the output
// makes one rising edge per period, which raises IRQ 0. Mode 0 (and 4) gives one edge after the
// count. A count of 0 means 65536 (10000 when the control word chose BCD counting).
//
// Reloads: a control word stops the counter until the new count is complete; the count then
// starts at once. A new count written without a control word does not cut the running count
// short: in mode 2 it is loaded at the end of the period; in mode 3 at the end of the current
// half-cycle, so a count written while the output is high already sets the length of the low
// half that follows (and with it the time of the next rising edge).
//
// A control word puts the output into its mode's initial state at once: low in mode 0, high in
// the others. An output that was low (the low half of mode 3, the last clock of a mode 2 period,
// a mode 0 count still running) therefore rises, and that edge raises IRQ 0 like any other.
//
// Mode 3 with an odd count N: the output is high for (N + 1) / 2 clocks and low for (N - 1) / 2;
// the counter is loaded with N - 1 and counts down by two in each half.
#pragma once

#include <array>
#include <cstdint>

#include "events.h"
#include "ports.h"

namespace pc {

class Pic;

class Pit final : public PortDevice, public EventSource {
public:
    static constexpr uint32_t kInputHz = 1193182;

    Pit();
    void write(uint16_t port, uint8_t v, uint64_t now_ps);
    uint8_t read(uint16_t port, uint64_t now_ps);
    // Channel 0's rising edges (its events, and a control word that makes the output rise)
    // raise IRQ 0 of this PIC.
    void connect(Pic& pic) { pic_ = &pic; }
    void port_out8(uint16_t port, uint8_t v, uint64_t now_ps) override;
    uint8_t port_in8(uint16_t port, uint64_t now_ps) override { return read(port, now_ps); }

    // Time of the next rising edge of channel 0's output (kNever when stopped).
    uint64_t next_edge_ps() const { return next_event_ps(); }
    // The machine passed the edge returned by next_edge_ps(): begin the next period.
    void edge_passed();
    // As an event source (its next event is the edge): the edge raises IRQ 0 of the connected
    // PIC.
    void fire(uint64_t now_ps) override;
    // True once after a write that made channel 0's output rise at once (a control word).
    bool take_edge_from_write() {
        bool e = write_edge_;
        write_edge_ = false;
        return e;
    }
    // Channel 0's output at this time.
    bool output_high(uint64_t now_ps) const;

    uint8_t mode() const { return ch_[0].mode; }
    uint32_t reload() const { return ch_[0].reload; }  // 1..65536: the running count
    // The count the program wrote last, which may still wait for the end of the period.
    uint32_t programmed() const { return ch_[0].pending ? ch_[0].pending : ch_[0].reload; }
    uint8_t access() const { return ch_[0].access; }  // 1 lobyte, 2 hibyte, 3 lo then hi
    bool running() const { return ch_[0].running; }
    double rate_hz() const { return running() ? double(kInputHz) / reload() : 0.0; }

    // Picoseconds of a number of input clocks (exact to the picosecond, no drift).
    static uint64_t ticks_to_ps(uint64_t ticks);

private:
    struct Channel {
        uint8_t mode = 3;
        uint8_t access = 3;
        bool bcd = false;
        bool write_high_next = false;  // lo/hi access: the next data byte is the high byte
        bool read_high_next = false;
        uint16_t written_low = 0;
        uint32_t reload = 65536;  // count of the current period (its high half in mode 3)
        uint32_t low = 65536;     // mode 3: count of the low half of the current period
        uint32_t pending = 0;     // count to load at the end of the period (0: none)
        bool running = true;
        bool latched = false;
        uint16_t latch = 0;
        uint64_t origin_ps = 0;     // time at which counting began
        uint64_t period_start = 0;  // input clocks from origin to the current period
    };
    void write_port(uint16_t port, uint8_t v, uint64_t now_ps);
    void count_written(Channel& c, uint32_t count, uint64_t now_ps);
    // Input clocks of the current period.
    static uint32_t period_clocks(const Channel& c);
    // Input clocks from the start of the current period to this time (at most the period - 1).
    uint32_t clocks_into_period(const Channel& c, uint64_t now_ps) const;
    uint16_t current_count(const Channel& c, uint64_t now_ps) const;
    uint64_t compute_next_edge() const;
    std::array<Channel, 3> ch_{};
    bool write_edge_ = false;
    Pic* pic_ = nullptr;
};

}  // namespace pc
