/*
 * Keeps one-shot callbacks ordered by time, then by id, and runs them one at a time.
 */
#include "clock.h"

namespace pc {

Clock::EventId Clock::schedule(uint64_t t, std::function<void()> fn) {
    EventId id = next_id_++;
    if (t < fast_.deadline_ps) fast_.deadline_ps = t;
    queue_.emplace(std::make_pair(t, id), std::move(fn));
    head_moved();
    return id;
}

bool Clock::run_one_due() {
    if (queue_.empty() || queue_.begin()->first.first > fast_.now_ps) return false;
    auto node = queue_.extract(queue_.begin());
    // The event is already out of the queue, so its callback can schedule others.
    head_moved();
    node.mapped()();
    return true;
}

}  // namespace pc
