#include "pit.h"

#include <algorithm>

#include "clock.h"
#include "pic.h"

namespace pc {

Pit::Pit() {
    // As the BIOS programs it at start-up: channel 0 in mode 3 with count 0 (about 18.2 Hz).
    for (auto& c : ch_) c.running = false;
    ch_[0].running = true;
    set_next_event(compute_next_edge());
}

uint64_t Pit::ticks_to_ps(uint64_t ticks) {
    return uint64_t((unsigned __int128)ticks * 1'000'000'000'000ull / kInputHz);
}

namespace {
// Mode 3: clocks of the high and the low half of a count, and the even value the counter starts
// each half with (an odd count starts from N - 1).
uint32_t high_half(uint32_t n) { return (n + 1) / 2; }
uint32_t low_half(uint32_t n) { return n / 2; }
uint32_t even_start(uint32_t n) { return n & ~1u; }
}  // namespace

uint32_t Pit::period_clocks(const Channel& c) {
    if (c.mode == 3) return high_half(c.reload) + low_half(c.low);
    return c.reload;
}

uint32_t Pit::clocks_into_period(const Channel& c, uint64_t now_ps) const {
    if (now_ps < c.origin_ps) return 0;
    const uint64_t elapsed = uint64_t((unsigned __int128)(now_ps - c.origin_ps) * kInputHz / 1'000'000'000'000ull);
    uint64_t in_period = elapsed >= c.period_start ? elapsed - c.period_start : 0;
    const uint32_t period = period_clocks(c);
    if (in_period >= period) in_period = period - 1;
    return uint32_t(in_period);
}

uint64_t Pit::compute_next_edge() const {
    const Channel& c = ch_[0];
    if (!c.running) return kNever;
    return c.origin_ps + ticks_to_ps(c.period_start + period_clocks(c));
}

void Pit::edge_passed() {
    Channel& c = ch_[0];
    if (!c.running) return;
    c.period_start += period_clocks(c);
    if (c.mode == 0 || c.mode == 4) {
        c.running = false;  // one-shot: the output stays where it is
        set_next_event(kNever);
        return;
    }
    // The count that runs on: the one written last, or in mode 3 the one already loaded for
    // the low half.
    c.reload = c.pending ? c.pending : c.low;
    c.low = c.reload;
    c.pending = 0;
    set_next_event(compute_next_edge());
}

void Pit::fire(uint64_t) {
    edge_passed();
    if (pic_) pic_->raise(0);
}

void Pit::count_written(Channel& c, uint32_t count, uint64_t now_ps) {
    uint32_t value = count == 0 ? 65536u : count;
    if (c.bcd) {  // four decimal digits; 0 means 10000
        value = 0;
        for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + std::min((count >> shift) & 15u, 9u);
        if (value == 0) value = 10000;
    }
    if (&c != &ch_[0]) {
        c.reload = c.low = value;
        return;
    }
    if (!c.running || c.mode == 0 || c.mode == 4) {
        c.reload = c.low = value;
        c.pending = 0;
        c.running = (c.mode == 0 || c.mode == 2 || c.mode == 3 || c.mode == 4);
        c.origin_ps = now_ps;
        c.period_start = 0;
        return;
    }
    c.pending = value;
    // Mode 3, output still high: the new count is loaded when this half ends and counts the
    // low half.
    if (c.mode == 3 && clocks_into_period(c, now_ps) < high_half(c.reload)) c.low = value;
}

bool Pit::output_high(uint64_t now_ps) const {
    const Channel& c = ch_[0];
    if (!c.running) {
        // Waiting for a count after a control word (low in mode 0 only), or a one-shot that
        // has finished (high).
        return !(c.mode == 0 && c.period_start == 0);
    }
    const uint32_t p = clocks_into_period(c, now_ps);
    switch (c.mode) {
    case 0: return false;             // until the count ends
    case 2: return p + 1 < c.reload;  // low for the last clock of the period
    case 3: return p < high_half(c.reload);
    default: return true;
    }
}

void Pit::port_out8(uint16_t port, uint8_t v, uint64_t now_ps) {
    write(port, v, now_ps);
    if (pic_ && take_edge_from_write()) pic_->raise(0);
}

void Pit::write(uint16_t port, uint8_t v, uint64_t now_ps) {
    write_port(port, v, now_ps);
    set_next_event(compute_next_edge());
}

void Pit::write_port(uint16_t port, uint8_t v, uint64_t now_ps) {
    if (port == 0x43) {
        int sel = v >> 6;
        if (sel == 3) return;  // read-back command of the 8254: not on the 8253
        Channel& c = ch_[sel];
        int acc = (v >> 4) & 3;
        if (acc == 0) {  // counter latch command
            if (!c.latched) {
                c.latch = current_count(c, now_ps);
                c.latched = true;
                c.read_high_next = false;
            }
            return;
        }
        const bool was_high = sel == 0 && output_high(now_ps);
        c.access = uint8_t(acc);
        uint8_t mode = (v >> 1) & 7;
        if (mode >= 6) mode -= 4;  // 6 and 7 are 2 and 3
        c.mode = mode;
        c.bcd = v & 1;
        c.write_high_next = false;
        c.read_high_next = false;
        c.latched = false;
        c.pending = 0;
        if (sel == 0) {
            c.running = false;  // counting stops until the new count is complete
            c.period_start = 0;
            if (!was_high && mode != 0) write_edge_ = true;
        }
        return;
    }
    if (port < 0x40 || port > 0x42) return;
    Channel& c = ch_[port - 0x40];
    switch (c.access) {
    case 1: count_written(c, v, now_ps); break;
    case 2: count_written(c, uint32_t(v) << 8, now_ps); break;
    default:
        if (!c.write_high_next) {
            c.written_low = v;
            c.write_high_next = true;
        } else {
            c.write_high_next = false;
            count_written(c, c.written_low | (uint32_t(v) << 8), now_ps);
        }
    }
}

uint16_t Pit::current_count(const Channel& c, uint64_t now_ps) const {
    if (!c.running || now_ps < c.origin_ps) return uint16_t(c.reload);
    const uint32_t p = clocks_into_period(c, now_ps);
    uint32_t left = c.reload - p;
    if (c.mode == 3) {  // counts down by two, once in each half
        const uint32_t high = high_half(c.reload);
        left = p < high ? even_start(c.reload) - 2 * p : even_start(c.low) - 2 * (p - high);
    }
    return uint16_t(left);  // 65536 reads as 0
}

uint8_t Pit::read(uint16_t port, uint64_t now_ps) {
    if (port < 0x40 || port > 0x42) return 0xFF;
    Channel& c = ch_[port - 0x40];
    uint16_t value = c.latched ? c.latch : current_count(c, now_ps);
    uint8_t out;
    switch (c.access) {
    case 1:
        out = uint8_t(value);
        c.latched = false;
        break;
    case 2:
        out = uint8_t(value >> 8);
        c.latched = false;
        break;
    default:
        if (!c.read_high_next) {
            out = uint8_t(value);
            c.read_high_next = true;
        } else {
            out = uint8_t(value >> 8);
            c.read_high_next = false;
            c.latched = false;
        }
    }
    return out;
}

}  // namespace pc
