// A WAV on standard output for `amdplay --render -`: 16-bit PCM (mono, or the same sound on more
// channels, interleaved) whose header gives the sizes of the frames the render will hold (known before it starts), or says "unknown" (0xFFFFFFFF,
// as streaming tools write and read them) when they do not fit in RIFF's 32 bits. When standard
// output is a file that can be rewound, the sizes are made true at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class StreamWav {
public:
    explicit StreamWav(std::FILE* out) : out_(out) {}
    bool start(uint32_t rate, uint64_t total_frames, unsigned channels = 1);
    // `n` frames: a sample for each channel, interleaved.
    void write(const int16_t* s, size_t n);
    void write_silence(uint64_t n);
    // False when a write failed (stdout_result has the reason).
    bool finish();
    uint64_t samples_written() const { return samples_; }  // frames
    bool failed() const { return failed_; }

private:
    void put(const void* p, size_t n);
    std::FILE* out_;
    uint64_t samples_ = 0;
    unsigned channels_ = 1;
    bool failed_ = false;
    long start_at_ = -1;  // where the header is, when standard output can be rewound
};
