#include "resample.h"

#include <samplerate.h>

Resampler::~Resampler() {
    if (state_) src_delete(state_);
}

bool Resampler::start(uint32_t from_rate, uint32_t to_rate, std::string& error) {
    int err = 0;
    state_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &err);
    if (!state_) {
        error = std::string("cannot resample: ") + src_strerror(err);
        return false;
    }
    ratio_ = double(to_rate) / double(from_rate);
    return true;
}

void Resampler::run(const float* in, size_t n, bool last, std::vector<int16_t>& out) {
    SRC_DATA d{};
    d.src_ratio = ratio_;
    d.end_of_input = last ? 1 : 0;
    out_.resize(static_cast<size_t>(double(n) * ratio_) + 4096);
    for (;;) {
        d.data_in = in;
        d.input_frames = static_cast<long>(n);
        d.data_out = out_.data();
        d.output_frames = static_cast<long>(out_.size());
        if (src_process(state_, &d) != 0) return;
        const size_t made = static_cast<size_t>(d.output_frames_gen);
        const size_t at = out.size();
        out.resize(at + made);
        src_float_to_short_array(out_.data(), out.data() + at, static_cast<int>(made));
        in += d.input_frames_used;
        n -= static_cast<size_t>(d.input_frames_used);
        if (n == 0 && (!last || made == 0)) return;
    }
}

void Resampler::push(const int16_t* in, size_t n, std::vector<int16_t>& out) {
    in_.resize(n);
    src_short_to_float_array(in, in_.data(), static_cast<int>(n));
    run(in_.data(), n, false, out);
}

void Resampler::finish(std::vector<int16_t>& out) { run(nullptr, 0, true, out); }

uint64_t resampled_count(uint64_t n, uint32_t from_rate, uint32_t to_rate) {
    return (n * to_rate + from_rate / 2) / from_rate;
}
