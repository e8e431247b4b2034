// The sound front end on SDL's disk audio driver, which writes what the device plays into a
// file: the lead-in of silence, every sample queued in order, and the underruns counted.
#include "audio.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

class AudioTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
    std::vector<int16_t> played_samples() const {
        const std::vector<uint8_t> bytes = test_files::read_bytes(played);
        std::vector<int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }
    static bool wait_until_empty(const host::AudioOut& a, int max_ms = 1000) {
        for (int i = 0; i < max_ms / 2 && a.queued_samples() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return a.queued_samples() == 0;
    }

    test_files::TempDir dir;
    std::string played = dir.path("played.raw");
};

TEST_F(AudioTest, PlaysALeadInOfSilenceThenEverySampleInOrder) {
    // The disk driver's clock, slowed: it plays one device buffer every 250 ms (about twenty-five
    // times slower than real time), so the queue runs dry before the second hand-over only if
    // this thread stalls for the second that the lead-in and the first samples last, and a busy
    // host does not make a gap.
    setenv("SDL_DISKAUDIODELAY", "250", 1);
    std::vector<int16_t> tone(3000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(1 + i * 7);
    uint32_t lead = 0;
    uint32_t underruns = 0;
    {
        host::AudioOut a;
        std::string error;
        ASSERT_TRUE(a.open(49716, error)) << error;
        ASSERT_TRUE(a.is_open());
        EXPECT_EQ(a.queued_samples(), 0u);
        lead = 2 * a.device_buffer_samples();
        a.queue(tone.data(), 1000);
        a.queue(tone.data() + 1000, 2000);
        EXPECT_LE(a.queued_samples(), lead + 3000);
        EXPECT_TRUE(wait_until_empty(a, 20'000));
        EXPECT_EQ(a.queued_samples(), 0u);
        underruns = a.underruns();
    }
    EXPECT_EQ(underruns, 0u);
    const std::vector<int16_t> s = played_samples();
    ASSERT_GE(s.size(), lead + tone.size());
    EXPECT_EQ(std::vector<int16_t>(s.begin(), s.begin() + lead), std::vector<int16_t>(lead, 0));
    EXPECT_EQ(std::vector<int16_t>(s.begin() + lead, s.begin() + lead + long(tone.size())), tone);
}

TEST_F(AudioTest, CountsEachTimeTheQueueHadRunDry) {
    host::AudioOut a;
    std::string error;
    ASSERT_TRUE(a.open(49716, error)) << error;
    const std::vector<int16_t> second(49716, 100);
    a.queue(second.data(), 100);
    ASSERT_TRUE(wait_until_empty(a));
    EXPECT_EQ(a.underruns(), 0u);          // the first samples are no gap
    a.queue(second.data(), 100);
    EXPECT_EQ(a.underruns(), 1u);
    // A rest (the machine held) that lets the queue run dry is no gap; the sound after it
    // starts behind a lead-in again.
    ASSERT_TRUE(wait_until_empty(a));
    a.rest();
    a.queue(second.data(), 100);
    EXPECT_EQ(a.underruns(), 1u);
    // Handed over while the queue still holds a second of sound: no gap.
    a.queue(second.data(), second.size());
    a.queue(second.data(), 100);
    EXPECT_EQ(a.underruns(), 1u);
}

}  // namespace
