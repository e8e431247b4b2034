#include "console.h"

#include <cstring>

namespace pc {

bool Console::push(Key k) {
    int next = (tail_ + 1) % kSlots;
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

namespace {
// Printable characters of the US layout and their scan codes; the second string is the same
// keys with Shift.
constexpr const char* kRows[][2] = {
    {"1234567890-=", "!@#$%^&*()_+"},
    {"qwertyuiop[]", "QWERTYUIOP{}"},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {"\\", "|"},
    {"zxcvbnm,./", "ZXCVBNM<>?"},
};
constexpr uint8_t kRowScan[] = {0x02, 0x10, 0x1E, 0x2B, 0x2C};
}  // namespace

std::optional<Key> Console::key_from_name(std::string_view name) {
    struct Named { const char* name; Key key; };
    static constexpr Named kNamed[] = {
        {"esc", {0x1B, 0x01}},   {"space", {0x20, 0x39}}, {"enter", {0x0D, 0x1C}},
        {"backspace", {0x08, 0x0E}}, {"tab", {0x09, 0x0F}}, {"up", {0x00, 0x48}},
        {"down", {0x00, 0x50}},  {"left", {0x00, 0x4B}},  {"right", {0x00, 0x4D}},
        {"f1", {0, 0x3B}}, {"f2", {0, 0x3C}}, {"f3", {0, 0x3D}}, {"f4", {0, 0x3E}},
        {"f5", {0, 0x3F}}, {"f6", {0, 0x40}}, {"f7", {0, 0x41}}, {"f8", {0, 0x42}},
        {"f9", {0, 0x43}}, {"f10", {0, 0x44}}, {"f11", {0, 0x85}}, {"f12", {0, 0x86}},
    };
    for (const auto& n : kNamed) {
        if (name == n.name) return n.key;
    }
    if (name.size() != 1) return std::nullopt;
    char c = name[0];
    if (c == ' ') return Key{0x20, 0x39};
    for (size_t r = 0; r < std::size(kRows); ++r) {
        for (int shift = 0; shift < 2; ++shift) {
            const char* p = std::strchr(kRows[r][shift], c);
            if (p && c != '\0') {
                return Key{uint8_t(c), uint8_t(kRowScan[r] + (p - kRows[r][shift]))};
            }
        }
    }
    if (c > 0x20 && c < 0x7F) return Key{uint8_t(c), 0};
    return std::nullopt;
}

}  // namespace pc
