// What the front end relies on the machine for at each frame: the sound made up to the moment
// of the picture and no further, so that one frame's worth can go to the audio device (sound
// made far ahead would be played early, out of step with the pictures). And the window's front
// end on SDL's dummy video driver: F12 writes the picture on the screen, Pause holds the machine.
#include "front_end.h"

#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine.h"
#include "opl2.h"
#include "pc.h"
#include "test_files.h"
#include "test_program.h"
#include "video_capture.h"
#include "window.h"
#include "window_sink.h"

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

using test_program::push_key;

TEST(WindowFrontEnd, F12WritesThePictureOnTheScreenAndPauseHoldsTheMachineThere) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    test_files::TempDir dir;
    {
        host::Window win;
        std::string error;
        ASSERT_TRUE(win.open("tiny", error)) << error;
        host::VideoSink::Settings vs;
        vs.program = "tiny";
        vs.shot_dir = dir.path("caps");
        vs.window = true;
        host::VideoSink video(vs);
        host::WindowKeys keys("tiny", dir.path("caps"), video);
        host::WindowSink shown(win);
        host::Sinks sinks;
        sinks.add(video);
        sinks.add(shown);
        std::vector<uint64_t> held_at;  // the machine's time at each look for a signal while held
        pc::Machine m;
        host::FrontEndParts parts{sinks, nullptr, nullptr, [](pc::Machine&) {}, [&] {
                                      if (held_at.size() < 3) held_at.push_back(m.now_ns());
                                      return held_at.size() >= 3;  // a signal ends the pause
                                  },
                                  nullptr};
        auto front = host::make_window_front_end(std::move(parts), win, keys, 49716);
        m.at(100'000'000, [] {
            push_key(SDL_SCANCODE_F12);
            push_key(SDL_SCANCODE_PAUSE);
        });
        front->attach(m);
        EXPECT_EQ(m.run_program(idle_200_ms), 0);
        EXPECT_EQ(front->frames(), 14u);
        ASSERT_EQ(held_at.size(), 3u);
        EXPECT_EQ(held_at[0], held_at[2]);  // no emulated time passed while paused
        EXPECT_GE(held_at[0], 100'000'000u);
        EXPECT_TRUE(keys.paused());
        EXPECT_STREQ(SDL_GetWindowTitle(win.sdl_window()), "tiny - paused");
        // The snapshot is the picture of the frame the keys came in, named by its time.
        const std::string png = dir.path("caps/tiny-" + std::to_string(held_at[0] / 1'000'000) + ".png");
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
    }
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
