/*
 * Writes a 44-byte header, then the samples in little-endian order, and at the end goes back to
 * correct the header's two sizes where the stream allows it. start() must run first: it sets the
 * channel count that write() uses and notes where the header lies. write() counts frames, and
 * finish() derives the true sizes from that count.
 */
#include "stream_wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "launcher.h"

namespace {
void le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

void StreamWav::put(const void* p, size_t n) {
    if (failed_) return;
    if (!stdout_result(std::fwrite(p, 1, n, out_) == n)) failed_ = true;
}

bool StreamWav::start(uint32_t rate, uint64_t total_frames, unsigned channels) {
    channels_ = channels;
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    const uint64_t bytes = total_frames * 2 * channels;
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 36: 1000 stereo
    // frames give 4000 and 4036.
    const bool fits = bytes + 36 <= 0xFFFFFFFFu;
    le32(h + 4, fits ? static_cast<uint32_t>(bytes + 36) : 0xFFFFFFFFu);
    le16(h + 22, static_cast<uint16_t>(channels));
    le32(h + 24, rate);
    le32(h + 28, rate * 2 * channels);
    le16(h + 32, static_cast<uint16_t>(2 * channels));
    le16(h + 34, 16);
    std::copy_n("data", 4, h + 36);
    le32(h + 40, fits ? static_cast<uint32_t>(bytes) : 0xFFFFFFFFu);
    const int flags = fcntl(fileno(out_), F_GETFL);
    // In append mode a seek can succeed while writes still land at the end, and a pipe cannot seek
    // at all; -1 keeps finish() from rewriting the header in both cases.
    start_at_ = flags >= 0 && !(flags & O_APPEND) && lseek(fileno(out_), 0, SEEK_CUR) >= 0 ? std::ftell(out_) : -1;
    put(h, sizeof h);
    return !failed_;
}

void StreamWav::write(const int16_t* s, size_t n) {
    uint8_t buf[4096];
    samples_ += n;
    size_t values = n * channels_;
    while (values > 0 && !failed_) {
        const size_t k = std::min<size_t>(values, sizeof buf / 2);
        for (size_t i = 0; i < k; i++) le16(buf + 2 * i, static_cast<uint16_t>(s[i]));
        put(buf, 2 * k);
        s += k;
        values -= k;
    }
}

void StreamWav::write_silence(uint64_t n) {
    const std::vector<int16_t> zero(4096, 0);
    while (n > 0 && !failed_) {
        // Whole frames only: two channels give at most 2048 a pass.
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, zero.size() / channels_));
        write(zero.data(), k);
        n -= k;
    }
}

bool StreamWav::finish() {
    if (!failed_ && !flush_stdout()) failed_ = true;
    // A file that can be rewound gets its true sizes (when they fit).
    const uint64_t data = samples_ * 2 * channels_;
    if (!failed_ && data + 36 <= 0xFFFFFFFFu && start_at_ >= 0 && std::fseek(out_, start_at_ + 4, SEEK_SET) == 0) {
        uint8_t v[4];
        le32(v, static_cast<uint32_t>(data + 36));
        put(v, 4);
        if (!failed_ && std::fseek(out_, start_at_ + 40, SEEK_SET) == 0) {
            le32(v, static_cast<uint32_t>(data));
            put(v, 4);
        }
        std::fseek(out_, 0, SEEK_END);
        if (!failed_ && !flush_stdout()) failed_ = true;
    }
    return !failed_;
}
