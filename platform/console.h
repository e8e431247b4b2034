// The keyboard as the BIOS keeps it: a ring buffer of 16 slots of (ascii, scan) pairs, which holds
// 15 keys (a key that comes to a full buffer is lost, as the BIOS beeps and drops it). Keys come
// from the host (window keyboard) or from a script: at an emulated time, or offered one by one
// whenever the program blocks on a key read with nothing waiting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

struct Key {
    uint8_t ascii = 0;  // 0 for an extended key (cursor and function keys, Alt combinations)
    uint8_t scan = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

class Console {
public:
    static constexpr int kSlots = 16;

    bool push(Key k);  // false when the buffer is full
    bool has_key() const { return head_ != tail_; }
    size_t keys_waiting() const { return (tail_ + kSlots - head_) % kSlots; }
    Key pop();  // only when has_key()
    Key peek() const { return has_key() ? ring_[head_] : Key{}; }

    // The run-time's view: one code at a time, an extended key as 0 and then its scan code.
    bool code_waiting() const { return scan_pending_ || has_key(); }
    uint8_t take_code();  // only when code_waiting()

    // Scripted keys for the moments the program blocks with nothing waiting.
    void add_wait_key(Key k) { wait_keys_.push_back(k); }
    bool offer_wait_key();  // moves the next one into the buffer
    // Keys scheduled at an emulated time that have not arrived yet.
    void timed_key_scheduled() { ++timed_pending_; }
    void timed_key_arrived(Key k);
    int timed_keys_pending() const { return timed_pending_; }

private:
    std::array<Key, kSlots> ring_{};
    int head_ = 0, tail_ = 0;
    bool scan_pending_ = false;
    uint8_t pending_scan_ = 0;
    std::deque<Key> wait_keys_;
    int timed_pending_ = 0;
};

}  // namespace pc
