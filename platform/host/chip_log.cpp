/*
 * Turns timed register writes into VGM or DRO command bytes, gathers them in memory and appends
 * them to the file behind a header of fixed size. Each write first emits the wait since the last
 * command, and a full block triggers a flush, which also rewrites the header in place. The first
 * error is kept and stops further output; close reports it and open starts afresh.
 */
#include "chip_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_bytes.h"

namespace host {

namespace {

constexpr size_t vgm_header = 0x80;
constexpr uint32_t vgm_version = 0x151;
constexpr uint32_t ym3812_clock = 3579545;
constexpr uint8_t vgm_ym3812_write = 0x5A, vgm_wait = 0x61, vgm_end = 0x66, vgm_short_wait = 0x70;

constexpr size_t dro_header = 26 + ChipLog::dro_registers;
// The register codes must stay below these two: 123 registers take 0 to 122, under 0x7E.
constexpr uint8_t dro_short_delay = 0x7E, dro_long_delay = 0x7F;

uint32_t clamp32(uint64_t v) { return uint32_t(std::min<uint64_t>(v, 0xFFFFFFFFu)); }

}  // namespace

bool ChipLog::opl2_has_register(uint8_t r) {
    switch (r & 0xE0) {
    case 0x00: return r == 0x01 || r == 0x02 || r == 0x03 || r == 0x04 || r == 0x08;
    case 0xA0: return (r & 0x0F) <= 8 || r == 0xBD;  // the 9 channels' A0-A8 and B0-B8, and BD
    case 0xC0: return r <= 0xC8;
    // Slots come in groups of six with gaps of two: 0x25 passes, 0x26 fails the second test, 0x36
    // fails the first.
    default: return (r & 0x1F) < 0x16 && (r & 0x07) < 6;  // the 18 operators' slots
    }
}

uint64_t ChipLog::unit_of(uint64_t time_ps, uint32_t rate) {
    constexpr uint64_t second = 1'000'000'000'000;
    // Whole seconds are scaled apart because time_ps * 44100 would overflow 64 bits after about
    // 418 seconds; 1.5 s at rate 1000 gives 1000 + 500 = 1500.
    return time_ps / second * rate + time_ps % second * rate / second;
}

ChipLog::~ChipLog() {
    std::string ignored;
    // After an explicit close this does nothing; otherwise the log ends at its last write.
    close(last_ps_, ignored);
}

bool ChipLog::open(const std::string& path, std::string& error) {
    kind_ = kind_for(path).value_or(Kind::Vgm);
    path_ = path;
    pending_.clear();
    written_ = unit_ = writes_ = pairs_ = dropped_ = last_ps_ = header_unit_ = header_pairs_ = 0;
    codemap_.clear();
    code_of_.assign(256, -1);
    for (int r = 0; r < 256; ++r) {
        if (!opl2_has_register(uint8_t(r))) continue;
        code_of_[size_t(r)] = int16_t(codemap_.size());
        codemap_.push_back(uint8_t(r));
    }
    error_.clear();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!write_header()) {
        error = error_;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void ChipLog::fail(const std::string& why) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + why;
}

bool ChipLog::write_header() {
    uint8_t h[std::max(vgm_header, dro_header)] = {};
    size_t size = 0;
    if (kind_ == Kind::Vgm) {
        size = vgm_header;
        std::memcpy(h, "Vgm ", 4);
        // Offsets in a VGM header count from their own field: with no commands yet this is 0x80 -
        // 4 = 0x7C, and the data offset at 0x34 is 0x4C.
        put32(h + 0x04, clamp32(vgm_header + written_ - 4));
        put32(h + 0x08, vgm_version);
        put32(h + 0x18, clamp32(header_unit_));
        put32(h + 0x34, uint32_t(vgm_header - 0x34));
        put32(h + 0x50, ym3812_clock);
    } else {
        size = dro_header;
        std::memcpy(h, "DBRAWOPL", 8);
        put16(h + 8, 2);  // version 2.0
        put16(h + 10, 0);
        put32(h + 12, clamp32(header_pairs_));
        put32(h + 16, clamp32(header_unit_));
        h[20] = 0;  // one OPL2
        h[21] = 0;  // commands and values interleaved
        h[22] = 0;  // not compressed
        h[23] = dro_short_delay;
        h[24] = dro_long_delay;
        h[25] = uint8_t(dro_registers);
        std::copy(codemap_.begin(), codemap_.end(), h + 26);
    }
    errno = 0;
    if (pwrite_all(fd_, 0, h, size)) return true;
    fail(errno ? std::strerror(errno) : "write error");
    return false;
}

void ChipLog::wait_until(uint64_t unit) {
    uint64_t d = unit > unit_ ? unit - unit_ : 0;
    unit_ = std::max(unit_, unit);
    if (kind_ == Kind::Vgm) {
        // A wait of 65540 becomes one full 0xFFFF command, then 5 as the single byte 0x74.
        while (d > 0) {
            if (d <= 16) {
                pending_.push_back(uint8_t(vgm_short_wait + d - 1));
                break;
            }
            const uint32_t n = uint32_t(std::min<uint64_t>(d, 0xFFFF));
            pending_.insert(pending_.end(), {vgm_wait, uint8_t(n), uint8_t(n >> 8)});
            d -= n;
        }
    } else {
        // A wait of 700 becomes a long delay of 2 * 256 (stored as 1), then a short one of 188
        // (stored as 187): two pairs.
        while (d > 0) {
            if (d >= 256) {
                const uint64_t k = std::min<uint64_t>(d / 256, 256);
                pending_.insert(pending_.end(), {dro_long_delay, uint8_t(k - 1)});
                d -= k * 256;
            } else {
                pending_.insert(pending_.end(), {dro_short_delay, uint8_t(d - 1)});
                d = 0;
            }
            ++pairs_;
        }
    }
}

void ChipLog::write(uint8_t reg, uint8_t value, uint64_t time_ps) {
    if (fd_ < 0 || !error_.empty()) return;
    last_ps_ = std::max(last_ps_, time_ps);
    wait_until(unit_of(time_ps, kind_ == Kind::Vgm ? vgm_rate : dro_rate));
    if (kind_ == Kind::Vgm) {
        pending_.insert(pending_.end(), {vgm_ym3812_write, reg, value});
    } else {
        // The wait already emitted stays, so later writes keep their time though this one is
        // dropped.
        if (code_of_[reg] < 0) {
            ++dropped_;
            return;
        }
        pending_.insert(pending_.end(), {uint8_t(code_of_[reg]), value});
        ++pairs_;
    }
    ++writes_;
    if (pending_.size() >= block_bytes) flush();
}

void ChipLog::flush() {
    if (fd_ < 0 || pending_.empty() || !error_.empty()) return;
    const uint64_t header = kind_ == Kind::Vgm ? vgm_header : dro_header;
    errno = 0;
    if (!pwrite_all(fd_, header + written_, pending_.data(), pending_.size())) {
        fail(errno ? std::strerror(errno) : "write error");
        return;
    }
    written_ += pending_.size();
    pending_.clear();
    // Only now are these commands in the file, so the header never counts any that are still
    // pending.
    header_unit_ = unit_;
    header_pairs_ = pairs_;
    write_header();
}

bool ChipLog::close(uint64_t end_ps, std::string& error) {
    if (fd_ < 0) return true;
    if (error_.empty()) {
        wait_until(unit_of(end_ps, kind_ == Kind::Vgm ? vgm_rate : dro_rate));
        if (kind_ == Kind::Vgm) pending_.push_back(vgm_end);
        flush();
        // Pending bytes left here mean that the flush failed; the header then keeps describing the
        // blocks that were written.
        if (pending_.empty()) write_header();
    }
    errno = 0;
    if (::close(fd_) != 0) fail(std::strerror(errno));
    // Cleared even if the close failed, so the descriptor is not closed twice.
    fd_ = -1;
    if (!error_.empty()) error = error_;
    return error_.empty();
}

}  // namespace host
