/*
 * Sleeps the caller until real time catches up with the emulated time passed in. pace() measures
 * the lead from the fill of an open sound queue, or else against an origin of host and emulated
 * time taken on the first call. restart() makes the next call take a new origin.
 */
#include "pacer.h"

#include <chrono>
#include <thread>

#include "audio.h"

namespace host {

namespace {

class SteadyClock : public PaceClock {
public:
    double now_ms() override {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep_ms(double ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
};

SteadyClock steady_clock;

}  // namespace

Pacer::Pacer(const AudioOut* audio) : audio_(audio), clock_(&steady_clock) {}

void Pacer::pace(uint64_t emulated_ns) {
    const double now = clock_->now_ms();
    if (!started_) {
        started_ = true;
        origin_ms_ = now;
        origin_ns_ = emulated_ns;
    }
    double ahead_ms = 0;
    // 1920 samples queued at 48000 Hz are 40 ms, 15 more than the target, so the call sleeps 15
    // ms.
    if (audio_ && audio_->is_open() && audio_->rate() > 0) {
        const double fill_ms = 1000.0 * audio_->queued_samples() / audio_->rate();
        if (fill_ms > max_fill_ms_) max_fill_ms_ = fill_ms;
        ahead_ms = fill_ms - target_fill_ms;
    } else {
        // The difference is unsigned, so emulated time must not go back behind the origin.
        const double emu_ms = double(emulated_ns - origin_ns_) / 1e6;
        ahead_ms = emu_ms - (now - origin_ms_);
        if (ahead_ms < -max_lag_ms) {
            // Far behind: take the present as the new origin rather than racing to catch up.
            origin_ms_ = now;
            origin_ns_ = emulated_ns;
            ahead_ms = 0;
        }
    }
    if (ahead_ms > 0.5) {
        clock_->sleep_ms(ahead_ms);
        slept_ms_ += ahead_ms;
    }
}

}  // namespace host
