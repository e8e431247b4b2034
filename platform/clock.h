// The emulated clock: one 64-bit count of picoseconds since power-on, the cost of each kind of
// bus operation, and a small ordered queue of one-shot events (callbacks at a given time). The
// count and the deadline live in the fast state that pc.h's inline operations move on.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <utility>

#include "events.h"
#include "pc.h"

namespace pc {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kPsPerNs = 1000;
constexpr uint64_t kPsPerUs = 1'000'000;
constexpr uint64_t kPsPerMs = 1'000'000'000;

// What one operation costs the processor and the bus, in picoseconds, before the speed factor.
namespace cost {
constexpr uint64_t kPortAccessPs = 1'000'000;  // an ISA bus cycle with its wait states: 1 µs
// A byte into (or out of) the local-bus VGA's window. Tuned so that a frame loop that writes the
// whole 64000-byte mode 13h screen once per frame, plus a little work, runs at 50 to 70 frames/s.
constexpr uint64_t kVideoMemoryPs = 240'000;
constexpr uint64_t kFarMemoryPs = 100'000;    // a byte of ordinary conventional memory
constexpr uint64_t kCpuHz = 66'000'000;       // the processor that cpu_work counts cycles of
constexpr uint64_t kInterruptPs = 1'000'000;  // entering a handler through the vector table
constexpr uint64_t kServicePs = 5'000'000;    // a dos_* or rt_* call of pc.h (not int86)
}  // namespace cost

class Clock {
public:
    using EventId = uint64_t;

    uint64_t now_ps() const { return fast_.now_ps; }
    // Nothing is due before this time: a safe point earlier has nothing to do. The machine keeps
    // it (0: look at the next safe point); a new event lowers it.
    uint64_t deadline() const { return fast_.deadline_ps; }
    void set_deadline(uint64_t t) { fast_.deadline_ps = t; }
    bool quiet() const { return fast_.now_ps < fast_.deadline_ps; }
    void advance(uint64_t ps) { fast_.now_ps += ps; }
    void advance_to(uint64_t t) {
        if (t > fast_.now_ps) fast_.now_ps = t;
    }
    // The state that pc.h's fast path shares (the machine fills in the rest of it).
    fast::State& fast_state() { return fast_; }

    // A callback at time t; events at the same time run in the order they were scheduled.
    EventId schedule(uint64_t t, std::function<void()> fn);
    uint64_t next_event_ps() const { return events_.next_event_ps(); }  // the queue's head, or kNever
    // Takes the earliest event out of the queue if it is due (time <= now) and runs it.
    bool run_one_due();
    size_t pending() const { return queue_.size(); }
    // The queue as an event source (its next event is the head).
    EventSource& events() { return events_; }

private:
    class Queue final : public EventSource {
    public:
        explicit Queue(Clock& c) : clock_(c) {}
        void fire(uint64_t) override { clock_.run_one_due(); }
        void moved(uint64_t t) { set_next_event(t); }

    private:
        Clock& clock_;
    };
    void head_moved() { events_.moved(queue_.empty() ? kNever : queue_.begin()->first.first); }
    // First, so that it is the first bytes of the machine's devices: 16 bytes further on, pc.h's
    // inline accesses measured a quarter slower (bench/platform, FarMemory).
    fast::State fast_;
    uint64_t next_id_ = 0;
    std::map<std::pair<uint64_t, EventId>, std::function<void()>> queue_;
    Queue events_{*this};
};

}  // namespace pc
