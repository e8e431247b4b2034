// The machine's timed events, each owned by what it belongs to: the PIT's output edge (pit.h),
// the picture moment (picture_clock.h), the clock's queue of callbacks (clock.h). The machine
// keeps them in one table (machine.cpp) and asks the table for the earliest: the safe points, the
// deadline of the fast path and the idle loops all see the same answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class EventSource {
public:
    virtual ~EventSource() = default;
    // The time of this source's next event; UINT64_MAX (kNever) for none; 0 while the source does
    // not know it yet (it finds it in settle, at the next slow safe point). The source keeps it
    // up to date itself (set_next_event), so that the machine reads it without a call.
    uint64_t next_event_ps() const { return next_ps_; }
    // A slow safe point at now_ps is about to look at the events: a source whose time is not
    // known finds it from now_ps.
    virtual void settle(uint64_t /*now_ps*/) {}
    // Its event is due (now_ps is at or after next_event_ps()): act on it (raise an interrupt,
    // take a picture, run a callback) and move on to the next one.
    virtual void fire(uint64_t now_ps) = 0;

protected:
    // Whenever the next event moves (a reload, a new callback, an event passed, a new timing).
    void set_next_event(uint64_t t_ps) { next_ps_ = t_ps; }

private:
    uint64_t next_ps_ = UINT64_MAX;
};

// The machine's sources, in the order in which events that fall at the same time are taken.
class EventSources {
public:
    static constexpr size_t kMax = 8;
    struct Next {
        uint64_t time_ps;
        EventSource* source;  // the first source in the table whose event is at time_ps
    };
    void add(EventSource& s) { sources_.at(count_++) = &s; }
    void settle(uint64_t now_ps) const {
        for (size_t i = 0; i < count_; ++i) sources_[i]->settle(now_ps);
    }
    // The earliest event of all (time UINT64_MAX and no source when none will come; time 0 when a
    // source does not know its time yet).
    Next earliest() const {
        Next n{UINT64_MAX, nullptr};
        for (size_t i = 0; i < count_; ++i) {
            const uint64_t t = sources_[i]->next_event_ps();
            if (t < n.time_ps) n = {t, sources_[i]};
        }
        return n;
    }

    // The same once every source knows its time: a source that did not (the earliest is 0)
    // finds it from now_ps first.
    Next settled_earliest(uint64_t now_ps) const {
        const Next n = earliest();
        if (n.time_ps != 0) return n;
        settle(now_ps);
        return earliest();
    }

private:
    std::array<EventSource*, kMax> sources_{};
    size_t count_ = 0;
};

}  // namespace pc
