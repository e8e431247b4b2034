// A FLAC on standard output for `amdplay --render - --format flac`: 16-bit, mono or more channels
// (interleaved), through libFLAC's
// stream encoder, which needs no seeking; the stream's header counts the samples the render
// will hold, known before it starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

class StreamFlac {
public:
    explicit StreamFlac(std::FILE* out) : out_(out) {}
    ~StreamFlac();
    StreamFlac(const StreamFlac&) = delete;
    StreamFlac& operator=(const StreamFlac&) = delete;

    bool start(uint32_t rate, uint64_t total_frames, unsigned channels = 1);
    // `n` frames: a sample for each channel, interleaved.
    void write(const int16_t* s, size_t n);
    void write_silence(uint64_t n);
    // False when a write failed (stdout_result has the reason) or the encoder did.
    bool finish();
    bool failed() const { return failed_; }
    // For the encoder's callback.
    bool put(const uint8_t* p, size_t n);

private:
    std::FILE* out_;
    void* encoder_ = nullptr;  // libFLAC's FLAC__StreamEncoder
    std::vector<int32_t> wide_;
    unsigned channels_ = 1;
    bool failed_ = false;
};
