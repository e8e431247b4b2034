// The pacer on a clock of the test's own: how long it sleeps for what emulated time, with and
// without a sound queue to go by.
#include "pacer.h"

#include <gtest/gtest.h>

#include "audio.h"

namespace {

// Host time that passes only when the pacer sleeps or the test says so.
class FakeClock : public host::PaceClock {
public:
    double now_ms() override { return now; }
    void sleep_ms(double ms) override {
        now += ms;
        slept += ms;
        ++sleeps;
    }
    double now = 1000.0;
    double slept = 0;
    int sleeps = 0;
};

class FakeQueue : public host::SoundQueue {
public:
    bool is_open() const override { return open; }
    uint32_t rate() const override { return 1000; }   // one sample a millisecond
    uint32_t queued_samples() const override { return queued; }
    bool open = true;
    uint32_t queued = 0;
};

constexpr uint64_t frame_ns = 16'666'667;

TEST(Pacer, SleepsWhileEmulatedTimeIsAheadOfTheHost) {
    FakeClock clock;
    host::Pacer pacer(nullptr, clock);
    // 60 frames, each costing the host 2 ms of work: the pacer sleeps away the rest.
    for (uint64_t f = 0; f <= 60; ++f) {
        pacer.pace(f * frame_ns);
        clock.now += 2;
    }
    EXPECT_NEAR(clock.slept, 1000.0 - 60 * 2, 2.5);
    EXPECT_NEAR(pacer.slept_ms(), clock.slept, 1e-9);
    EXPECT_NEAR(clock.now - 1000.0, 1000.0 + 2, 2.5);   // one second of emulated time, one of host time
}

TEST(Pacer, NeverSleepsWhenBehindAndStartsAfreshAfterAStall) {
    FakeClock clock;
    host::Pacer pacer(nullptr, clock);
    pacer.pace(0);
    // The host is slower than the emulation: no sleep at all.
    for (uint64_t f = 1; f <= 10; ++f) {
        clock.now += 20;
        pacer.pace(f * frame_ns);
    }
    EXPECT_EQ(clock.sleeps, 0);
    // A stall of a second: the pacer does not race to catch up, it paces from the present on.
    clock.now += 1000;
    pacer.pace(11 * frame_ns);
    EXPECT_EQ(clock.sleeps, 0);
    pacer.pace(12 * frame_ns);
    EXPECT_NEAR(clock.slept, 16.67, 0.01);
}

TEST(Pacer, WithSoundKeepsTheQueueAtItsTarget) {
    FakeClock clock;
    FakeQueue queue;
    host::Pacer pacer(&queue, clock);
    queue.queued = 40;   // 40 ms queued: 15 ms more than the target
    pacer.pace(0);
    EXPECT_NEAR(clock.slept, 40 - host::Pacer::target_fill_ms, 1e-9);
    queue.queued = 20;   // below the target: on at once, whatever the emulated time says
    pacer.pace(500 * frame_ns);
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_EQ(pacer.max_fill_ms(), 40.0);
    // A queue that is not open leaves the host's clock to go by.
    queue.open = false;
    host::Pacer by_clock(&queue, clock);
    by_clock.pace(0);
    by_clock.pace(100'000'000);
    EXPECT_NEAR(clock.slept, 15 + 100, 1e-6);
}

}  // namespace
