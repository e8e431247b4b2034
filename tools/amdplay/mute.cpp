#include "mute.h"

#include <algorithm>
#include <cstring>

namespace {
// The OPL2's operator offsets of the two operators of a channel (modulator; carrier is +3).
constexpr uint8_t op_offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
// The registers of a channel, for a copy from the real chip.
constexpr uint8_t op_groups[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
constexpr uint8_t chan_groups[3] = {0xA0, 0xB0, 0xC0};
}  // namespace

int MutedChip::channel_of(uint8_t reg) {
    const uint8_t group = reg & 0xE0;
    if (group >= 0x20 && group <= 0x80 && group != 0xA0 && group != 0xC0) {
        const uint8_t op = reg & 0x1F;
        for (int ch = 0; ch < 9; ch++) {
            if (op == op_offset[ch] || op == op_offset[ch] + 3) return ch;
        }
        return -1;
    }
    if (group == 0xE0) {
        const uint8_t op = reg - 0xE0;
        for (int ch = 0; ch < 9; ch++) {
            if (op == op_offset[ch] || op == op_offset[ch] + 3) return ch;
        }
        return -1;
    }
    if ((reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) || (reg >= 0xC0 && reg <= 0xC8)) return reg & 0x0F;
    return -1;
}

// This chip's time 0 is the time of the first sample that the real chip has not made yet, so
// that its sample n is the real chip's sample start_ + n.
MutedChip::MutedChip(const pc::Opl2& real, uint64_t now_ps, uint16_t mask)
    : chip_(real.emulator(), real.rate()), mask_(mask), start_(real.samples_made()) {
    constexpr uint64_t ps_per_s = 1'000'000'000'000ull;
    const uint32_t rate = real.rate();
    base_ps_ = start_ / rate * ps_per_s + ((start_ % rate) * ps_per_s + rate - 1) / rate;
    chip_.on_samples = [this](const int16_t* s, size_t n) { made_.insert(made_.end(), s, s + n); };
    for (int r = 1; r < 256; r++) write_reg(static_cast<uint8_t>(r), real.reg(static_cast<uint8_t>(r)), now_ps);
    index_ = real.index();
    chip_.port_out8(0x388, index_, local(now_ps));
}

uint8_t MutedChip::filtered(uint8_t reg, uint8_t value) const {
    const int ch = channel_of(reg);
    if (ch < 0 || !(mask_ >> ch & 1)) return value;
    switch (reg & 0xF0) {
    case 0x40:
    case 0x50: return value | 0x3F;  // the lowest level
    case 0x80:
    case 0x90: return value | 0x0F;   // the quickest release
    case 0xB0: return value & ~0x20;  // key off
    default: return value;
    }
}

void MutedChip::write_reg(uint8_t reg, uint8_t value, uint64_t now_ps) {
    chip_.port_out8(0x388, reg, local(now_ps));
    chip_.port_out8(0x389, filtered(reg, value), local(now_ps));
}

void MutedChip::port_write(uint16_t port, uint8_t value, uint64_t now_ps) {
    if (port == 0x388) {
        index_ = value;
        chip_.port_out8(0x388, value, local(now_ps));
    } else if (port == 0x389) {
        chip_.port_out8(0x389, filtered(index_, value), local(now_ps));
    }
}

void MutedChip::set_mask(uint16_t mask, const pc::Opl2& real, uint64_t now_ps) {
    const uint16_t changed = mask ^ mask_;
    mask_ = mask;
    for (int ch = 0; ch < 9; ch++) {
        if (!(changed >> ch & 1)) continue;
        for (uint8_t g : op_groups) {
            for (uint8_t k : {uint8_t(0), uint8_t(3)}) {
                const uint8_t r = static_cast<uint8_t>(g + op_offset[ch] + k);
                write_reg(r, real.reg(r), now_ps);
            }
        }
        for (uint8_t g : chan_groups) {
            const uint8_t r = static_cast<uint8_t>(g + ch);
            write_reg(r, real.reg(r), now_ps);
        }
    }
    chip_.port_out8(0x388, index_, local(now_ps));
}

void MutedChip::take(int16_t* out, size_t n, uint64_t count_after) {
    // Up to the real chip's count: sample k belongs to the time k / rate.
    const uint64_t want = count_after > start_ ? count_after - start_ : 0;
    if (chip_.samples_made() < want) {
        const uint64_t k = want - 1;
        const uint64_t t =
            k / chip_.rate() * 1'000'000'000'000ull + (k % chip_.rate()) * 1'000'000'000'000ull / chip_.rate() + 1;
        chip_.catch_up(t);
    }
    const size_t have = made_.size() - read_;
    const size_t k = std::min(have, n);
    std::memcpy(out, made_.data() + read_, k * sizeof(int16_t));
    std::fill(out + k, out + n, int16_t(0));
    read_ += k;
    if (read_ > 65536 && read_ * 2 > made_.size()) {
        made_.erase(made_.begin(), made_.begin() + static_cast<std::ptrdiff_t>(read_));
        read_ = 0;
    }
}

bool parse_channels(const std::string& list, const char* option, uint16_t& mask, std::string& error) {
    mask = 0;
    size_t pos = 0;
    for (;;) {
        const size_t comma = list.find(',', pos);
        const std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (item.size() != 1 || item[0] < '1' || item[0] > '9') {
            error = std::string(option) + " needs channels 1 to 9, comma-separated (2,5), not \"" + list + "\"";
            return false;
        }
        mask |= uint16_t(1u << (item[0] - '1'));
        if (comma == std::string::npos) return true;
        pos = comma + 1;
    }
}
