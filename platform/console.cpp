/*
 * Keeps the key ring and hands keys out whole or as single codes.
 */
#include "console.h"

namespace pc {

bool Console::push(Key k) {
    int next = (tail_ + 1) % kSlots;
    // One slot stays empty, so that head_ == tail_ can only mean an empty ring.
    if (next == head_) return false;
    ring_[tail_] = k;
    tail_ = next;
    return true;
}

Key Console::pop() {
    if (!has_key()) return {};
    Key k = ring_[head_];
    head_ = (head_ + 1) % kSlots;
    return k;
}

uint8_t Console::take_code() {
    if (scan_pending_) {
        scan_pending_ = false;
        return pending_scan_;
    }
    Key k = pop();
    // E0h counts as a prefix only with a nonzero scan code, which the next call then returns.
    if (k.ascii == 0 || k.ascii == 0xE0) {
        if (k.ascii == 0 || k.scan != 0) {
            scan_pending_ = true;
            pending_scan_ = k.scan;
            return 0;
        }
    }
    return k.ascii;
}

bool Console::offer_wait_key() {
    if (wait_keys_.empty()) return false;
    Key k = wait_keys_.front();
    wait_keys_.pop_front();
    push(k);
    return true;
}

void Console::timed_key_arrived(Key k) {
    if (timed_pending_ > 0) --timed_pending_;
    push(k);
}

}  // namespace pc
