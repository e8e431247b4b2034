// Paces the emulated clock to real time, once per vertical retrace: sleeps while emulated time
// runs ahead, never spins. With sound, the audio queue is the clock: the emulation keeps it
// filled to a small target (low latency, no underruns); without, the host's steady clock.
#pragma once

#include <cstdint>

namespace host {

class AudioOut;
class SoundQueue;

// Where the pacer reads the host's time and sleeps: the steady clock, or a test's own.
class PaceClock {
public:
    virtual ~PaceClock() = default;
    virtual double now_ms() = 0;
    virtual void sleep_ms(double ms) = 0;
};

class Pacer {
public:
    // Emulated time is kept this far ahead of what the listener hears.
    static constexpr double target_fill_ms = 25.0;
    // Further behind real time than this (a stalled host), the pacer stops trying to catch up.
    static constexpr double max_lag_ms = 250.0;

    explicit Pacer(const AudioOut* audio);
    Pacer(const SoundQueue* audio, PaceClock& clock) : audio_(audio), clock_(&clock) {}
    void pace(uint64_t emulated_ns);
    // After the machine was held (paused): the next pace() takes the present as its origin.
    void restart() { started_ = false; }

    // Measurements for the report at the end.
    double slept_ms() const { return slept_ms_; }
    double max_fill_ms() const { return max_fill_ms_; }

private:
    const SoundQueue* audio_;
    PaceClock* clock_;
    bool started_ = false;
    double origin_ms_ = 0;  // host time of emulated time origin_ns_
    uint64_t origin_ns_ = 0;
    double slept_ms_ = 0;
    double max_fill_ms_ = 0;
};

}  // namespace host
