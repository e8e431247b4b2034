#include "pacer.h"

#include <thread>

#include "audio.h"

namespace host {

void Pacer::pace(uint64_t emulated_ns) {
    const auto now = clock::now();
    if (!started_) {
        started_ = true;
        origin_ = now;
        origin_ns_ = emulated_ns;
    }
    double ahead_ms = 0;
    if (audio_ && audio_->is_open() && audio_->rate() > 0) {
        const double fill_ms = 1000.0 * audio_->queued_samples() / audio_->rate();
        if (fill_ms > max_fill_ms_) max_fill_ms_ = fill_ms;
        ahead_ms = fill_ms - target_fill_ms;
    } else {
        const double emu_ms = double(emulated_ns - origin_ns_) / 1e6;
        const double host_ms = std::chrono::duration<double, std::milli>(now - origin_).count();
        ahead_ms = emu_ms - host_ms;
        if (ahead_ms < -max_lag_ms) {
            // Far behind: take the present as the new origin rather than racing to catch up.
            origin_ = now;
            origin_ns_ = emulated_ns;
            ahead_ms = 0;
        }
    }
    if (ahead_ms > 0.5) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ahead_ms));
        slept_ms_ += ahead_ms;
    }
}

}  // namespace host
