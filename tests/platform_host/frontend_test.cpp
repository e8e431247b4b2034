// What the front end relies on the machine for at each frame: the sound made up to the moment
// of the picture and no further, so that one frame's worth can go to the audio device (sound
// made far ahead would be played early, out of step with the pictures).
#include <gtest/gtest.h>

#include "machine.h"
#include "opl2.h"
#include "pc.h"

namespace {

int idle_200_ms() {
    while (pc::Machine::current()->now_ns() < 200'000'000) cpu_work(20000);
    return 0;
}

TEST(FrontEnd, EachFrameComesWithTheSoundUpToItsMoment) {
    pc::Machine m;
    uint64_t samples = 0;
    int frames = 0;
    m.opl()->on_samples = [&samples](const int16_t*, size_t n) { samples += n; };
    m.on_frame = [&](const pc::Frame& f) {
        ++frames;
        // Up to the picture's moment (whole nanoseconds; the sound is made to the picosecond)...
        EXPECT_GE(samples, m.opl()->samples_before(f.time_ns * 1000)) << "frame " << frames;
        // ...and no further than the machine's present, which is the end of the one step that
        // crossed that moment (a cpu_work of 20000 cycles: well under a millisecond).
        EXPECT_EQ(samples, m.opl()->samples_before(m.now_ps())) << "frame " << frames;
        EXPECT_LE(samples, m.opl()->samples_before((f.time_ns + 1'000'000) * 1000)) << "frame " << frames;
    };
    EXPECT_EQ(m.run_program(idle_200_ms), 0);
    EXPECT_GE(frames, 10);
    EXPECT_GE(samples, 49716u / 5);
}

}  // namespace
