// The sound of a render at another rate, through libsamplerate (its sinc converter of medium
// quality), as many samples out as the span holds at that rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SRC_STATE_tag;

class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // False with one line in `error` when the converter cannot be made.
    bool start(uint32_t from_rate, uint32_t to_rate, std::string& error);
    // Appends to `out` what these input samples give (the converter keeps a little back).
    void push(const int16_t* in, size_t n, std::vector<int16_t>& out);
    // The rest, once the input has ended.
    void finish(std::vector<int16_t>& out);
    double ratio() const { return ratio_; }

private:
    void run(const float* in, size_t n, bool last, std::vector<int16_t>& out);
    SRC_STATE_tag* state_ = nullptr;
    double ratio_ = 1.0;
    std::vector<float> in_, out_;
};

// Samples at `to_rate` for `n` samples at `from_rate` (rounded to the nearest).
uint64_t resampled_count(uint64_t n, uint32_t from_rate, uint32_t to_rate);
