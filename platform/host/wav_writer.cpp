/*
 * Streams 16-bit samples into a PCM WAV file whose length is not known until the end. open()
 * writes a 44-byte header with a data size of 0, write() appends samples and counts them, and
 * close() seeks back to patch both sizes from that count. A failed write in between only sets
 * failed_, which close() turns into its result.
 */
#include "wav_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr uint32_t max_data_bytes = 0xFFFFFFFFu - 36;  // what the 32-bit RIFF sizes can hold

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void header(uint8_t* h, uint32_t rate, uint16_t channels, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);                   // PCM format chunk
    put16(h + 20, 1);                    // PCM
    put16(h + 22, channels);
    put32(h + 24, rate);
    put32(h + 28, rate * channels * 2);  // bytes per second
    put16(h + 32, uint16_t(channels * 2));
    put16(h + 34, 16);                   // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() {
    std::string ignored;
    close(ignored);
}

bool WavWriter::open(const std::string& path, uint32_t rate, uint16_t channels, std::string& error) {
    std::string ignored;
    // Completes a file still open from an earlier call, before f_ is overwritten.
    close(ignored);
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    channels_ = channels ? channels : 1;
    samples_ = 0;
    failed_ = false;
    uint8_t h[44];
    header(h, rate, channels_, 0);
    // The rate is kept in the header written now; close() only patches the two sizes.
    if (std::fwrite(h, 1, sizeof h, f_) != sizeof h) failed_ = true;
    return true;
}

void WavWriter::write(const int16_t* samples, size_t count) {
    if (!f_ || count == 0) return;
    uint8_t buf[4096];
    size_t done = 0;
    while (done < count) {
        // The buffer holds 2048 samples, so 5000 go out as 2048, 2048 and 904.
        const size_t n = std::min(count - done, sizeof buf / 2);
        for (size_t i = 0; i < n; ++i) put16(buf + 2 * i, uint16_t(samples[done + i]));
        if (std::fwrite(buf, 2, n, f_) != n) failed_ = true;
        done += n;
    }
    samples_ += count;
}

void WavWriter::write_silence(uint64_t count) {
    const std::vector<int16_t> zeros(4096, 0);
    while (count > 0) {
        const size_t n = size_t(std::min<uint64_t>(count, zeros.size()));
        write(zeros.data(), n);
        count -= n;
    }
}

bool WavWriter::close(std::string& error) {
    if (!f_) return true;
    uint64_t bytes = samples_ * 2;
    // Capped before 36 is added, so the RIFF size cannot wrap around 32 bits.
    if (bytes > max_data_bytes) bytes = max_data_bytes;
    uint8_t sizes[4];
    put32(sizes, uint32_t(36 + bytes));
    if (std::fseek(f_, 4, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, f_) != 4) failed_ = true;
    put32(sizes, uint32_t(bytes));
    if (std::fseek(f_, 40, SEEK_SET) != 0 || std::fwrite(sizes, 1, 4, f_) != 4) failed_ = true;
    // fclose() flushes what stdio still buffers, so a full disk may show only here.
    if (std::fclose(f_) != 0) failed_ = true;
    f_ = nullptr;
    if (failed_) error = "cannot write " + path_ + ": write failed";
    return !failed_;
}

}  // namespace host
