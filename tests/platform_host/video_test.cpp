// What --video writes, read back with FFmpeg's libraries: every picture and sample of a lossless
// .mkv against the frames the machine delivered, the shots and the WAV; the streams, sizes,
// aspect, frame count and duration of .mp4 and .gif; errors; Ctrl+C. Then the window's own keys
// on SDL's dummy driver, the title, and the progress line.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher.h"
#include "machine.h"
#include "opl2.h"
#include "pc.h"
#include "png_writer.h"
#include "progress.h"
#include "test_files.h"
#include "x_server.h"
#include "test_program.h"
#include "test_sound.h"
#include "video_capture.h"
#include "video_files.h"

#include "leak_check.h"

namespace {

constexpr uint64_t ms_ns = 1'000'000;

using test_program::idle_until_ms;
using test_program::now_ms;

void set_colour(uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
    outp(0x3C8, i);
    outp(0x3C9, r);
    outp(0x3C9, g);
    outp(0x3C9, b);
}

void note_on() {
    const uint8_t note[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                               {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (auto& rv : note) {
        outp(0x388, rv[0]);
        outp(0x389, rv[1]);
    }
}

// 40 ms in the text mode, then mode 13h with a note: every 10 ms one more row in a colour of
// its own, colour 1 changing every 50 ms; ends at 500 ms.
int moving() {
    idle_until_ms(40);
    bios_set_mode(0x13);
    note_on();
    for (uint64_t t = 50; t < 500; t += 10) {
        idle_until_ms(t);
        const uint16_t row = uint16_t(t / 10);
        for (uint16_t x = 0; x < 320; ++x) vmem_write8(uint16_t(row * 320 + x), uint8_t(1 + row % 4 + (x & 1)));
        if (t % 50 == 0) set_colour(1, uint8_t(t / 10), 63, uint8_t(63 - t / 10));
    }
    return 0;
}

// Noise, 2000 pixels more every 10 ms, for 60 s: pictures that do not compress.
int noisy() {
    bios_set_mode(0x13);
    uint32_t x = 1;
    for (uint64_t t = 10; t < 60000; t += 10) {
        idle_until_ms(t);
        for (int i = 0; i < 2000; ++i) {
            x = x * 1664525u + 1013904223u;
            vmem_write8(uint16_t((x >> 8) % 64000), uint8_t(x >> 24));
        }
    }
    return 0;
}

// Ctrl+C at 100 ms of a run that would last 10 s.
int interrupted() {
    bios_set_mode(0x13);
    note_on();
    idle_until_ms(100);
    std::raise(SIGINT);
    idle_until_ms(10000);
    return 0;
}

struct Outcome {
    int status;
    std::string err;
};

Outcome launch(std::vector<std::string> args, const ProgramInfo& info) {
    testing::internal::CaptureStderr();
    const int status = test_program::run_launcher(std::move(args), info);
    return {status, testing::internal::GetCapturedStderr()};
}

ProgramInfo program(int (*entry)()) {
    ProgramInfo info;
    info.name = "tiny";
    info.entry = entry;
    return info;
}

// The program, with every frame the machine delivers kept.
struct Watched {
    ProgramInfo info;
    std::vector<pc::Frame> frames;
    explicit Watched(int (*entry)()) : info(program(entry)) {
        info.prepare = [this](pc::Machine& m) {
            m.on_frame = [this, next = m.on_frame](const pc::Frame& f) {
                frames.push_back(f);
                if (next) next(f);
            };
        };
    }
};

std::vector<int16_t> wav_samples(const std::string& path) { return test_files::read_sound(path).samples; }

host::Palette8 palette8(const pc::Frame& f) {
    host::Palette8 p{};
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c) p[i][c] = host::dac_to_8bit(f.palette[i][c]);
    return p;
}

// The picture a frame should give in a stream of 320 x 200 scaled `scale` times.
std::vector<uint8_t> expected_indices(const pc::Frame& f, int scale) {
    const int w = 320 * scale, h = 200 * scale;
    std::vector<uint8_t> out(size_t(w) * size_t(h), 0);
    if (f.text_mode) return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t(y) * size_t(w) + size_t(x)] = f.pixels[size_t(y / scale) * 320 + size_t(x / scale)];
    return out;
}

// Mean absolute difference per colour component between decoded RGB and what a frame shows,
// over blocks of block x block pixels.
double colour_error(const std::vector<uint8_t>& rgb, const pc::Frame& f, int scale, int block) {
    const std::vector<uint8_t> want = expected_indices(f, scale);
    const host::Palette8 pal = palette8(f);
    if (rgb.size() != want.size() * 3) return 1e9;
    const int w = 320 * scale, h = 200 * scale;
    double sum = 0;
    for (int y = 0; y + block <= h; y += block)
        for (int x = 0; x + block <= w; x += block)
            for (size_t c = 0; c < 3; ++c) {
                int got = 0, expected = 0;
                for (int dy = 0; dy < block; ++dy)
                    for (int dx = 0; dx < block; ++dx) {
                        const size_t i = size_t(y + dy) * size_t(w) + size_t(x + dx);
                        got += rgb[3 * i + c];
                        expected += pal[want[i]][c];
                    }
                sum += std::abs(got - expected) / double(block * block);
            }
    return sum / double(want.size() * 3 / size_t(block * block));
}

class LosslessVideo : public testing::TestWithParam<int> {};

TEST_P(LosslessVideo, HoldsEveryFrameAtItsTimeTheShotsAndTheWholeSound) {
    const int scale = GetParam();
    test_files::TempDir dir;
    Watched run(moving);
    const Outcome r = launch({"--headless", "--video", dir.path("v.mkv"), "--video-scale", std::to_string(scale),
                              "--wav", dir.path("s.wav"), "--shot", "100,300", "--shot-dir", dir.dir()},
                             run.info);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv.part")));

    const test_files::Video v = test_files::read_video(dir.path("v.mkv"));
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.video_codec, "png");
    EXPECT_EQ(v.audio_codec, "flac");
    EXPECT_EQ(v.width, 320 * scale);
    EXPECT_EQ(v.height, 200 * scale);
    EXPECT_EQ(v.sar.num * 6, v.sar.den * 5) << v.sar.num << ":" << v.sar.den;  // 320 x 200 shown at 4:3

    // Text-mode frames first (black at the picture's size), then mode 13h.
    ASSERT_GT(run.frames.size(), 30u);
    ASSERT_TRUE(run.frames.front().text_mode);
    ASSERT_EQ(v.pictures.size(), run.frames.size());
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const pc::Frame& f = run.frames[i];
        const auto& p = v.pictures[i];
        EXPECT_NEAR(p.time_s * 1000, std::round(double(f.time_ns) / 1e6), 1e-6) << i;
        EXPECT_TRUE(p.indices == expected_indices(f, scale)) << "picture " << i;
        EXPECT_TRUE(p.palette == palette8(f)) << "palette " << i;
    }
    // A shot is the picture of the first frame at or after its time.
    for (uint64_t ms : {100, 300}) {
        const auto at = std::find_if(run.frames.begin(), run.frames.end(),
                                     [ms](const pc::Frame& f) { return f.time_ns >= ms * ms_ns; });
        ASSERT_NE(at, run.frames.end());
        const auto& p = v.pictures[size_t(at - run.frames.begin())];
        const test_files::Png shot = test_files::read_png(dir.path("shot-" + std::to_string(ms) + ".png"));
        ASSERT_TRUE(shot.ok);
        EXPECT_TRUE(expected_indices(*at, scale) == p.indices);
        EXPECT_TRUE(std::equal(shot.palette.begin(), shot.palette.end(), p.palette.begin()));
        if (scale == 1) {
            EXPECT_TRUE(shot.pixels == p.indices);
        }
    }

    const std::vector<int16_t> wav = wav_samples(dir.path("s.wav"));
    EXPECT_EQ(v.sample_rate, 49716);
    ASSERT_GT(wav.size(), 49716u / 3);
    EXPECT_TRUE(v.samples == wav) << v.samples.size() << " samples against " << wav.size();
}

INSTANTIATE_TEST_SUITE_P(Scales, LosslessVideo, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& p) { return "Scale" + std::to_string(p.param); });

TEST(Video, Mp4AndGifHaveTheirStreamsSizesAspectFramesAndDuration) {
    struct Case {
        const char* file;
        int scale;
        const char* video_codec;
        const char* audio_codec;
        int rate;
        int pictures_a_second;  // --video-rate, 0: none
    };
    const Case cases[] = {
        {"v.mp4", 1, "h264", "aac", 48000, 0},
        {"v2.mp4", 2, "h264", "aac", 48000, 0},
        {"v.gif", 1, "gif", "", 0, 0},
        {"slow.gif", 1, "gif", "", 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test_files::TempDir dir;
        Watched run(moving);
        std::vector<std::string> args = {"--headless", "--video", dir.path(c.file), "--video-scale",
                                         std::to_string(c.scale)};
        if (c.pictures_a_second) args.insert(args.end(), {"--video-rate", std::to_string(c.pictures_a_second)});
        const Outcome r = launch(args, run.info);
        ASSERT_EQ(r.status, 0) << r.err;
        const test_files::Video v = test_files::read_video(dir.path(c.file));
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_EQ(v.video_codec, c.video_codec);
        EXPECT_EQ(v.audio_codec, c.audio_codec);
        EXPECT_EQ(v.sample_rate, c.rate);
        EXPECT_EQ(v.width, 320 * c.scale);
        EXPECT_EQ(v.height, 200 * c.scale);
        const double end_s = double(run.frames.back().time_ns) / 1e9 + 1 / 70.0;
        if (std::string(c.video_codec) == "gif") {
            // GIF delays are whole hundredths, and viewers slow down those under two: frames
            // closer than that to the last one kept are left out, and no other.
            // With --video-rate, the first frame in each tenth of a second.
            const double least = c.pictures_a_second ? 0.1 - 1 / 70.0 : 0.02;
            const double most = c.pictures_a_second ? 0.1 + 1 / 70.0 : 0.03;
            EXPECT_GE(v.pictures.size(), c.pictures_a_second ? size_t(end_s * 10) - 1 : run.frames.size() / 2);
            for (size_t i = 1; i < v.pictures.size(); ++i) {
                EXPECT_GE(v.pictures[i].time_s - v.pictures[i - 1].time_s, least - 0.0001) << i;
                EXPECT_LE(v.pictures[i].time_s - v.pictures[i - 1].time_s, most + 0.0001) << i;
            }
            // Each picture kept is exactly one of the frames, in their order.
            size_t next = 0;
            for (size_t i = 0; i < v.pictures.size(); ++i) {
                while (next < run.frames.size() && colour_error(v.pictures[i].rgb, run.frames[next], c.scale, 1) != 0)
                    ++next;
                EXPECT_LT(next, run.frames.size()) << "picture " << i << " is no frame of the run";
                ++next;
            }
        } else {
            EXPECT_EQ(v.sar.num * 6, v.sar.den * 5) << v.sar.num << ":" << v.sar.den;
            EXPECT_EQ(v.pictures.size(), run.frames.size());
            EXPECT_NEAR(v.pictures.back().time_s, double(run.frames.back().time_ns) / 1e9, 0.001);
            EXPECT_NEAR(double(v.sample_count) / 48000, end_s, 0.03);
            // Visually lossless: the colours of a busy picture against its own, in the 2 x 2
            // blocks whose colour 4:2:0 keeps (its single pixels alternate in colour).
            const size_t last = v.pictures.size() - 1;
            EXPECT_LT(colour_error(v.pictures[last].rgb, run.frames[last], c.scale, 2), 1.5);
        }
        EXPECT_NEAR(v.duration_s, end_s, 0.03);
    }
}

// Recording is the host's work: the run's bus accesses, pictures, sound and end are the same
// with and without it.
TEST(Video, RecordingLeavesTheRunAsItIs) {
    test_files::TempDir dir;
    for (const char* video : {"", "v.mkv", "v.mp4"}) {
        std::vector<std::string> args = {"--headless", "--digest", dir.path(std::string(video) + ".digest")};
        if (*video) args.insert(args.end(), {"--video", dir.path(video)});
        ASSERT_EQ(launch(args, program(moving)).status, 0) << video;
    }
    const auto plain = test_files::read_bytes(dir.path(".digest"));
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(test_files::read_bytes(dir.path("v.mkv.digest")), plain);
    EXPECT_EQ(test_files::read_bytes(dir.path("v.mp4.digest")), plain);
}

TEST(Video, TheSameRunGivesTheSameFile) {
    for (const char* name : {"v.mkv", "v.mp4", "v.gif"}) {
        test_files::TempDir a, b;
        for (const auto* d : {&a, &b})
            ASSERT_EQ(launch({"--headless", "--video", d->path(name)}, program(moving)).status, 0);
        const auto bytes = test_files::read_bytes(a.path(name));
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(bytes == test_files::read_bytes(b.path(name))) << name;
    }
}

TEST(Video, WithoutTheChipTheSoundIsTheRunsSilence) {
    test_files::TempDir dir;
    const Outcome r = launch({"--headless", "--opl", "none", "--video", dir.path("v.mkv"), "--wav", dir.path("s.wav")},
                             program(moving));
    ASSERT_EQ(r.status, 0) << r.err;
    const test_files::Video v = test_files::read_video(dir.path("v.mkv"));
    ASSERT_TRUE(v.ok);
    const std::vector<int16_t> wav = wav_samples(dir.path("s.wav"));
    ASSERT_GT(wav.size(), 49716u / 3);
    EXPECT_TRUE(v.samples == wav) << v.samples.size() << " samples against " << wav.size();
}

TEST(Video, BadFilesAndScalesAreOneLineAndLeaveNothing) {
    test_files::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_part;
        std::string left;  // a file that must not be there afterwards
    };
    const Case cases[] = {
        {{"--video", dir.path("v.avi")},
         2,
         "--video: \"" + dir.path("v.avi") + "\" is not a .mkv, .mp4 or .gif file",
         "v.avi"},
        {{"--video", dir.path("v")}, 2, "is not a .mkv, .mp4 or .gif file", "v"},
        {{"--video", dir.path("no/such/dir/v.mkv")}, 1, "cannot write " + dir.path("no/such/dir/v.mkv"), "no"},
        {{"--video", dir.path("v.mkv"), "--video-scale", "0"},
         2,
         "--video-scale: \"0\" is not a whole factor from 1 to 8",
         "v.mkv"},
        {{"--video", dir.path("v.mkv"), "--video-scale", "9"}, 2, "--video-scale", "v.mkv"},
        {{"--video", dir.path("v.gif"), "--video-rate", "0"},
         2,
         "--video-rate: \"0\" is not a whole rate from 1 to 1000",
         "v.gif"},
        {{"--video", dir.path("v.mp4"), "--video-crf", "52"},
         2,
         "--video-crf: \"52\" is not a whole number from 0 to 51",
         "v.mp4"},
        {{"--video", dir.path("v.mp4"), "--video-preset", "fastest"},
         2,
         "--video-preset: \"fastest\" is not one of ultrafast, superfast",
         "v.mp4"},
        {{"--video", dir.path("v.mkv"), "--video-from", "300", "--video-until", "300"},
         2,
         "--video-until: 300 is not after --video-from 300",
         "v.mkv"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--until", "100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = launch(args, program(moving));
        EXPECT_EQ(r.status, c.status) << c.err_part;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path(c.left)));
        EXPECT_FALSE(std::filesystem::exists(dir.path(c.left + ".part")));
    }
}

// A disk that fills up while recording: the run stops with one line, and no file is left.
TEST(Video, WriteFailureStopsTheRunAndLeavesNothing) {
    test_files::TempDir dir;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100'000;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const Outcome r = launch({"--headless", "--video", dir.path("v.mkv")}, program(noisy));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tiny: cannot write " + dir.path("v.mkv") + ": writing: File too large\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv.part")));
}

// Switched off before the first picture: each kind still holds one, black.
TEST(Video, ARunWithoutPicturesGivesOneBlackPicture) {
    for (const char* name : {"v.mkv", "v.mp4", "v.gif"}) {
        test_files::TempDir dir;
        const Outcome r = launch({"--headless", "--until", "1", "--video", dir.path(name)}, program(moving));
        EXPECT_EQ(r.status, 124) << name << ": " << r.err;
        const test_files::Video v = test_files::read_video(dir.path(name));
        ASSERT_TRUE(v.ok) << name;
        ASSERT_EQ(v.pictures.size(), 1u) << name;
        EXPECT_EQ(v.width, std::string(name) == "v.mp4" ? 1280 : 640) << name;  // .mp4's own scale is 2
        const auto& p = v.pictures[0];
        const auto& px = p.indices.empty() ? p.rgb : p.indices;
        EXPECT_LT(*std::max_element(px.begin(), px.end()), p.indices.empty() ? 20 : 1) << name;
    }
}

TEST(Video, CtrlCLeavesAPlayableFile) {
    test_files::TempDir dir;
    const Outcome r = launch({"--headless", "--video", dir.path("v.mkv")}, program(interrupted));
    EXPECT_EQ(r.status, 130);
    EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv.part")));
    const test_files::Video v = test_files::read_video(dir.path("v.mkv"));
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_GE(v.pictures.size(), 5u);
    ASSERT_FALSE(v.pictures.empty());
    EXPECT_LT(v.pictures.back().time_s, 0.2);
    EXPECT_GE(v.sample_count, 49716u / 10);
    EXPECT_LE(v.sample_count, 49716u / 5);
}

// ---- segments, pixels, names ----

// ffprobe's word on a file: what it prints.
std::string ffprobe(const std::string& args) {
    std::string out;
    FILE* p = ::popen(("ffprobe -v error " + args + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Only what is shown from 200 to 400 ms: the picture on the screen at 200 ms first, at time 0,
// and the sound of those 200 ms, sample for sample the run's.
TEST(Video, FromAndUntilRecordTheSegmentWithItsSound) {
    test_files::TempDir dir;
    Watched run(moving);
    const Outcome r = launch({"--headless", "--video", dir.path("v.mkv"), "--video-from", "200", "--video-until",
                              "400", "--wav", dir.path("s.wav")},
                             run.info);
    ASSERT_EQ(r.status, 0) << r.err;
    const test_files::Video v = test_files::read_video(dir.path("v.mkv"));
    ASSERT_TRUE(v.ok) << v.error;
    std::vector<const pc::Frame*> want;
    for (const pc::Frame& f : run.frames) {
        if (f.time_ns >= 400 * ms_ns) break;
        if (f.time_ns <= 200 * ms_ns) want.clear();
        want.push_back(&f);
    }
    ASSERT_EQ(v.pictures.size(), want.size());
    EXPECT_EQ(v.pictures[0].time_s, 0.0);
    EXPECT_TRUE(v.pictures[0].indices == expected_indices(*want[0], 1));
    for (size_t i = 1; i < want.size(); ++i) {
        EXPECT_NEAR(v.pictures[i].time_s * 1000, std::round(double(want[i]->time_ns) / 1e6) - 200, 1e-6) << i;
        EXPECT_TRUE(v.pictures[i].indices == expected_indices(*want[i], 1)) << i;
    }
    const std::vector<int16_t> wav = wav_samples(dir.path("s.wav"));
    const size_t from = pc::Opl2::samples_before(200'000'000'000, 49716),
                 until = pc::Opl2::samples_before(400'000'000'000, 49716);
    ASSERT_GT(wav.size(), until);
    EXPECT_TRUE(v.samples == std::vector<int16_t>(wav.begin() + long(from), wav.begin() + long(until)))
        << v.samples.size() << " samples against " << until - from;
}

// 320 x 200 at 4:3 with square pixels: each pixel 5 wide and 6 high, and a 1:1 aspect.
TEST(Video, SquarePixelsRepeatEachPixelFiveBySix) {
    test_files::TempDir dir;
    Watched run(moving);
    const Outcome r = launch({"--headless", "--video", dir.path("v.mkv"), "--video-square"}, run.info);
    ASSERT_EQ(r.status, 0) << r.err;
    const test_files::Video v = test_files::read_video(dir.path("v.mkv"));
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.width, 1600);
    EXPECT_EQ(v.height, 1200);
    EXPECT_EQ(v.sar.num, v.sar.den);
    ASSERT_EQ(v.pictures.size(), run.frames.size());
    const pc::Frame& f = run.frames.back();
    std::vector<uint8_t> want(1600 * 1200);
    for (size_t y = 0; y < 1200; ++y)
        for (size_t x = 0; x < 1600; ++x) want[y * 1600 + x] = f.pixels[(y / 6) * 320 + x / 5];
    EXPECT_TRUE(v.pictures.back().indices == want);
}

// A file named like the partial file is left alone, and so is an output of that name; a name as
// long as a directory takes is recorded too.
TEST(Video, ThePartialFileNeitherReplacesAFileNorNeedsALongerName) {
    struct Case {
        std::string video;
        std::string kept;    // a file there before, which must stay as it was
        bool digest = false;  // --digest FILE.part
    };
    const std::string longest = std::string(251, 'a') + ".mkv";
    const Case cases[] = {
        {"v.mkv", "v.mkv.part"},
        {"v.mp4", "v.mp4.part"},
        {"v.mp4", "v.mp4.2.part"},  // the second name, which .mp4 takes at the end
        {"v.mkv", "", true},
        {longest, ""},
        {longest, longest.substr(0, 250) + ".part"},  // the partial file's name, cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video.substr(0, 20) + " " + c.kept.substr(0, 20));
        test_files::TempDir dir;
        const std::string mine = "nobody's recording";
        if (!c.kept.empty()) std::ofstream(dir.path(c.kept)) << mine;
        std::vector<std::string> args = {"--headless", "--until", "200", "--video", dir.path(c.video)};
        if (c.digest) args.insert(args.end(), {"--digest", dir.path(c.video + ".part")});
        const Outcome r = launch(args, program(moving));
        EXPECT_EQ(r.status, 124) << r.err;
        EXPECT_EQ(r.err, "");
        const test_files::Video v = test_files::read_video(dir.path(c.video));
        ASSERT_TRUE(v.ok) << v.error;
        EXPECT_GE(v.pictures.size(), 10u);
        if (!c.kept.empty()) {
            const auto kept = test_files::read_bytes(dir.path(c.kept));
            EXPECT_EQ(std::string(kept.begin(), kept.end()), mine);
        }
        if (c.digest) {
            const auto text = test_files::read_bytes(dir.path(c.video + ".part"));
            EXPECT_EQ(std::string(text.begin(), text.end()).rfind("end_ps ", 0), 0u);
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.dir())) ++files;
        EXPECT_EQ(files, 1 + !c.kept.empty() + c.digest) << "a partial file is left";
    }
}

// The programs themselves: with --video-rate 10 a GIF keeps the first picture of each tenth of
// a second, which is the shot at that time. Each GIF picture, decoded by FFmpeg, has the colours
// of its shot, pixel for pixel (noter's palette has colours twice over).
TEST(Video, GifPicturesAreTheShotsOfTheProgramsPixelForPixel) {
    for (const char* exe : {NOTER_EXE, ADVERT_EXE}) {
        SCOPED_TRACE(exe);
        test_files::TempDir dir;
        std::string shots = "0";
        for (int ms = 100; ms < 3000; ms += 100) shots.append(",").append(std::to_string(ms));
        const std::string cmd = std::string(exe) + " --headless --quiet --until 3000 --video " + dir.path("v.gif") +
                                " --video-rate 10 --shot " + shots + " --shot-dir " + dir.dir() + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()) >> 8, 124);
        const test_files::Video v = test_files::read_video(dir.path("v.gif"));
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_EQ(v.pictures.size(), 30u);
        for (size_t i = 0; i < v.pictures.size(); ++i) {
            const test_files::Png shot = test_files::read_png(dir.path("shot-" + std::to_string(i * 100) + ".png"));
            ASSERT_TRUE(shot.ok) << i;
            ASSERT_EQ(v.pictures[i].rgb.size(), shot.pixels.size() * 3) << i;
            size_t wrong = 0;
            for (size_t p = 0; p < shot.pixels.size(); ++p)
                for (size_t c = 0; c < 3; ++c) wrong += v.pictures[i].rgb[3 * p + c] != shot.palette[shot.pixels[p]][c];
            EXPECT_EQ(wrong, 0u) << "picture " << i << " at " << v.pictures[i].time_s << " s";
        }
    }
}

// ---- .mp4 ----

// x264's quality and preset: a higher CRF gives a smaller file, a slower preset a smaller one
// at the same CRF; the picture stays close at the defaults.
TEST(Video, Mp4QualityAndPresetAreX264s) {
    struct Case {
        std::vector<std::string> args;
        const char* name;
    };
    const Case cases[] = {{{}, "default.mp4"},
                          {{"--video-crf", "30"}, "crf30.mp4"},
                          {{"--video-preset", "medium"}, "medium.mp4"}};
    test_files::TempDir dir;
    std::vector<uintmax_t> sizes;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless", "--until", "1000", "--video", dir.path(c.name)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = launch(args, program(noisy));
        ASSERT_EQ(r.status, 124) << r.err;
        sizes.push_back(std::filesystem::file_size(dir.path(c.name)));
    }
    EXPECT_LT(sizes[1] * 2, sizes[0]);
    EXPECT_LT(sizes[2], sizes[0]);
    EXPECT_NE(ffprobe("-show_entries stream=profile -of csv=p=0 " + dir.path("medium.mp4")).find("High"),
              std::string::npos);
}

// The level a stream declares allows its size, rate and bit rate: noise, 2000 pixels more every
// 10 ms, at the scales of a small and a large picture. The bits of any second stay within the
// level's rate and buffer (Baseline's: x264's fastest preset gives Constrained Baseline).
TEST(Video, Mp4DeclaresALevelThatAllowsItsBitRate) {
    struct Level {
        int idc;
        double max_mbps, max_fs, max_kbps, cpb_kbit;
    };
    const Level levels[] = {{20, 11880, 396, 2000, 2000},         {21, 19800, 792, 4000, 4000},
                            {22, 20250, 1620, 4000, 4000},        {30, 40500, 1620, 10000, 10000},
                            {31, 108000, 3600, 14000, 14000},     {32, 216000, 5120, 20000, 20000},
                            {40, 245760, 8192, 20000, 25000},     {41, 245760, 8192, 50000, 62500},
                            {42, 522240, 8704, 50000, 62500},     {50, 589824, 22080, 135000, 135000},
                            {51, 983040, 36864, 240000, 240000},  {52, 2073600, 36864, 240000, 240000}};
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        test_files::TempDir dir;
        const std::string file = dir.path("v.mp4");
        const Outcome r = launch({"--headless", "--until", "3000", "--video", file, "--video-scale",
                                  std::to_string(scale)},
                                 program(noisy));
        ASSERT_EQ(r.status, 124) << r.err;
        const std::string stream = ffprobe("-select_streams v -show_entries stream=level,width,height -of "
                                           "default=nw=1 " + file);
        const int idc = std::stoi(stream.substr(stream.find("level=") + 6));
        const auto level = std::find_if(std::begin(levels), std::end(levels), [idc](const Level& l) { return l.idc == idc; });
        ASSERT_NE(level, std::end(levels)) << stream;
        const double mbs = std::ceil(320.0 * scale / 16) * std::ceil(200.0 * scale / 16);
        EXPECT_LE(mbs, level->max_fs);
        EXPECT_LE(mbs * 70.1, level->max_mbps);
        // Packet times and sizes; the most bits in any second.
        std::vector<std::pair<double, double>> packets;
        const std::string list = ffprobe("-select_streams v -show_entries packet=dts_time,size -of csv=p=0 " + file);
        for (size_t at = 0; at < list.size();) {
            const size_t end = list.find('\n', at);
            const std::string line = list.substr(at, end - at);
            if (const size_t comma = line.find(','); comma != std::string::npos)
                packets.emplace_back(std::stod(line.substr(0, comma)), 8 * std::stod(line.substr(comma + 1)));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        ASSERT_GT(packets.size(), 200u);
        double most = 0, total = 0;
        for (size_t i = 0, j = 0; i < packets.size(); ++i) {
            total += packets[i].second;
            double bits = 0;
            for (j = i; j < packets.size() && packets[j].first < packets[i].first + 1; ++j) bits += packets[j].second;
            most = std::max(most, bits);
        }
        EXPECT_GT(total / 3, 4e6) << "the noise is too easy to show the level's limit";
        EXPECT_LE(most, (level->max_kbps + level->cpb_kbit) * 1000) << "level " << idc;
    }
}

// Fork and run `body` in the child, whose status is the exit status; its stderr is returned.
struct Child {
    int wait_status = 0;
    std::string err;
};
template <typename Body> Child in_child(Body body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::_exit(body());
    }
    ::close(pipe_fds[1]);
    Child c;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) c.err.append(buf, size_t(n));
    ::close(pipe_fds[0]);
    ::waitpid(pid, &c.wait_status, 0);
    return c;
}

int launch_status(std::vector<std::string> args, int (*entry)()) {
    return test_program::run_launcher(std::move(args), program(entry));
}

int killed_at_3s() {
    bios_set_mode(0x13);
    note_on();
    uint32_t x = 1;
    for (uint64_t t = 10; t < 10000; t += 10) {
        idle_until_ms(t);
        if (t == 3000) std::raise(SIGKILL);
        for (int i = 0; i < 200; ++i) {
            x = x * 1664525u + 1013904223u;
            vmem_write8(uint16_t((x >> 8) % 64000), uint8_t(x >> 24));
        }
    }
    return 0;
}

// SIGKILL after 3 s: the partial .mp4 plays, pictures and sound, up to its last fragment (a
// second at most before the end).
TEST(Video, AKilledMp4RecordingPlaysUpToItsLastFragment) {
    test_files::TempDir dir;
    const Child c = in_child([&] { return launch_status({"--headless", "--video", dir.path("v.mp4")}, killed_at_3s); });
    ASSERT_TRUE(WIFSIGNALED(c.wait_status) && WTERMSIG(c.wait_status) == SIGKILL) << c.wait_status << c.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("v.mp4")));
    const test_files::Video v = test_files::read_video(dir.path("v.mp4.part"));
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.video_codec, "h264");
    ASSERT_FALSE(v.pictures.empty());
    EXPECT_GE(v.pictures.back().time_s, 1.9);
    EXPECT_GE(v.pictures.size(), size_t(1.9 * 70));
    EXPECT_GE(double(v.sample_count) / 48000, 1.9);
    EXPECT_EQ(ffprobe("-show_entries stream=codec_name -of csv=p=0 " + dir.path("v.mp4.part")), "h264\naac\n");
}

int double_ctrl_c() {
    bios_set_mode(0x13);
    note_on();
    idle_until_ms(200);
    std::raise(SIGINT);
    std::raise(SIGINT);
    idle_until_ms(10000);
    return 0;
}

// The second Ctrl+C ends the process at once: one line names the partial file, which holds
// what was recorded.
TEST(Video, ASecondCtrlCNamesThePartialFile) {
    test_files::TempDir dir;
    const Child c =
        in_child([&] { return launch_status({"--headless", "--video", dir.path("v.mkv")}, double_ctrl_c); });
    ASSERT_TRUE(WIFSIGNALED(c.wait_status) && WTERMSIG(c.wait_status) == SIGINT) << c.wait_status << c.err;
    EXPECT_EQ(c.err, "tiny: stopped at once: the recording so far is in " + dir.path("v.mkv.part") + "\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path("v.mkv.part")));
}

int exits_at_300ms() {
    bios_set_mode(0x13);
    note_on();
    idle_until_ms(300);
    std::exit(3);
}

// A library that ends the process by exit() (Xlib, when the X server goes away) finds the
// recording finished as at any end: under its name, every picture up to then, with the sound.
TEST(Video, ExitInTheMiddleOfARunFinishesTheRecording) {
    for (const char* name : {"v.mkv", "v.mp4"}) {
        SCOPED_TRACE(name);
        test_files::TempDir dir;
        const Child c = in_child([&] {
            return launch_status({"--headless", "--video", dir.path(name), "--wav", dir.path("s.wav")},
                                 exits_at_300ms);
        });
        ASSERT_TRUE(WIFEXITED(c.wait_status)) << c.wait_status << c.err;
        EXPECT_EQ(WEXITSTATUS(c.wait_status), 3) << c.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path(std::string(name) + ".part")));
        const test_files::Video v = test_files::read_video(dir.path(name));
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_FALSE(v.pictures.empty());
        EXPECT_NEAR(v.pictures.back().time_s, 0.29, 0.02);
        EXPECT_NEAR(double(v.sample_count) / v.sample_rate, 0.3, 0.03);
    }
}

// noter in a window on an X server that goes away while it records: Xlib ends the process
// (through exit()), and the recording is finished under its name, as at any other end.
TEST(Video, AWindowWhoseXServerGoesAwayLeavesAFinishedRecording) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
    test_files::TempDir dir;
    test_x::XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const std::string video = dir.path("v.mkv"), err = dir.path("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(e, 2);
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // What the system's GL driver holds when Xlib ends the process is not this test's.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::execl(NOTER_EXE, NOTER_EXE, "--video", video.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    bool grew = false;
    for (int i = 0; i < 1000 && !grew; ++i) {
        std::error_code ec;
        grew = std::filesystem::file_size(video + ".part", ec) > 100'000 && !ec;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    x.stop();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(grew) << "the window did not record";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(std::filesystem::exists(video + ".part"));
    const test_files::Video v = test_files::read_video(video);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_GE(v.pictures.size(), 10u);
    EXPECT_NEAR(double(v.sample_count) / v.sample_rate, v.pictures.back().time_s, 0.05);
}

// noter at --video-scale 8 with too little memory (ulimit -v, in KB) for the recorder's thread,
// the encoder's threads, its pictures, or the run itself: one line, status 1, no file left as if
// whole, the WAV finished. (Where a limit is enough on another host, the run is whole.)
TEST(Video, ARecorderWithoutMemoryIsOneLineAndLeavesNothing) {
#ifdef TEST_WITH_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory takes more address space than these limits";
#endif
    for (int kb : {200000, 230000, 260000, 300000, 350000}) {
        SCOPED_TRACE(kb);
        test_files::TempDir dir;
        const std::string cmd = "ulimit -v " + std::to_string(kb) + "; exec " NOTER_EXE
                                " --headless --quiet --until 2000 --video-scale 8 --video " +
                                dir.path("v.mkv") + " --wav " + dir.path("s.wav") + " 2>" + dir.path("err");
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const auto bytes = test_files::read_bytes(dir.path("err"));
        const std::string err(bytes.begin(), bytes.end());
        EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv.part")));
        const test_files::Sound wav = test_files::read_sound(dir.path("s.wav"));
        EXPECT_TRUE(wav.ok);
        EXPECT_LT(std::filesystem::file_size(dir.path("s.wav")) - wav.samples.size() * 2, 100u);  // its header true
        if (WEXITSTATUS(status) == 124 && kb > 200000) {
            EXPECT_TRUE(test_files::read_video(dir.path("v.mkv")).ok);
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        // One line for the recording that failed, after the one of the run's own lack of memory
        // (noter's heap) if that came first; or that one alone, the recording whole.
        const bool run_failed = err.rfind("noter: out of memory\n", 0) == 0;
        if (run_failed && wav.samples.empty()) {
            // The machine itself could not be made: nothing ran, so nothing was recorded.
            EXPECT_EQ(err, "noter: out of memory\n");
            EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv")));
            continue;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1 + run_failed) << err;
        if (err.find(dir.path("v.mkv")) != std::string::npos)
            EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv")));
        else
            EXPECT_TRUE(test_files::read_video(dir.path("v.mkv")).ok) << err;
    }
}

// ---- the window's keys ----

TEST(WindowKeys, F12CtrlF12AndPauseAreTheHostsOwn) {
    struct Case {
        int scancode;
        bool ctrl;
        std::optional<host::WindowCommand> command;
    };
    const Case cases[] = {
        {SDL_SCANCODE_F12, false, host::WindowCommand::Snapshot},
        {SDL_SCANCODE_F12, true, host::WindowCommand::Record},
        {SDL_SCANCODE_PAUSE, false, host::WindowCommand::Pause},
        {SDL_SCANCODE_PAUSE, true, host::WindowCommand::Pause},
        {SDL_SCANCODE_F11, false, std::nullopt},
        {SDL_SCANCODE_A, true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(host::window_command_for(c.scancode, c.ctrl), c.command) << c.scancode;
}

TEST(WindowKeys, TitleTellsOfPauseAndRecording) {
    test_files::TempDir dir;
    host::VideoSink::Settings s;
    s.program = "tiny";
    s.shot_dir = dir.path("caps");
    s.window = true;
    host::VideoSink video(s);
    host::WindowKeys keys("tiny", dir.path("caps"), video);
    pc::Frame f;
    f.width = 320;
    f.height = 200;
    f.pixels.assign(320 * 200, 3);
    f.time_ns = 1234 * ms_ns;
    video.frame(f);
    EXPECT_EQ(keys.title(), "tiny");
    keys.command(host::WindowCommand::Pause, f);
    EXPECT_EQ(keys.title(), "tiny - paused");
    testing::internal::CaptureStderr();
    keys.command(host::WindowCommand::Record, f);
    EXPECT_EQ(keys.title(), "tiny - paused, recording tiny-1234.mkv");
    keys.command(host::WindowCommand::Pause, f);
    EXPECT_EQ(keys.title(), "tiny - recording tiny-1234.mkv");
    f.time_ns = 1250 * ms_ns;
    video.frame(f);
    keys.command(host::WindowCommand::Record, f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(keys.title(), "tiny");
    EXPECT_EQ(err, "tiny: wrote " + dir.path("caps/tiny-1234.mkv") + "\n");
    const test_files::Video v = test_files::read_video(dir.path("caps/tiny-1234.mkv"));
    ASSERT_TRUE(v.ok);
    ASSERT_EQ(v.pictures.size(), 2u);
    EXPECT_NEAR(v.pictures[1].time_s, 0.016, 1e-9);  // from the moment it was started

    // Stopped and started again at the same moment: a file of its own.
    testing::internal::CaptureStderr();
    keys.command(host::WindowCommand::Record, f);
    keys.command(host::WindowCommand::Record, f);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(dir.path("caps/tiny-1250.mkv")));
    keys.command(host::WindowCommand::Record, f);
    EXPECT_EQ(keys.title(), "tiny - recording tiny-1250-2.mkv");
    pc::Machine m;
    std::string error;
    EXPECT_TRUE(video.finish(m, host::RunEnd{1260 * ms_ns}, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.path("caps/tiny-1250-2.mkv")));
}

TEST(WindowKeys, PauseFadesTheSoundOutAndIn) {
    const auto down = host::sound_ramp(1000, 0, 5);
    EXPECT_EQ(down, (std::vector<int16_t>{1000, 800, 600, 400, 200}));
    const auto up = host::sound_ramp(0, -1000, 4);
    EXPECT_EQ(up, (std::vector<int16_t>{0, -250, -500, -750}));
    EXPECT_TRUE(host::sound_ramp(5, 0, 0).empty());
}

using test_program::push_key;

std::thread g_unpause;

// In the window: F12 at 100 ms, Ctrl+F12 at 150 ms, Pause at 200 ms (a host thread presses it
// again 300 ms later), Ctrl+F12 at 300 ms, 'x' at 320 ms. Returns 7 when the PC got only the x.
int keyed() {
    bios_set_mode(0x13);
    note_on();
    for (uint16_t i = 0; i < 320 * 20; ++i) vmem_write8(i, 1);
    idle_until_ms(100);
    push_key(SDL_SCANCODE_F12);
    idle_until_ms(150);
    push_key(SDL_SCANCODE_F12, KMOD_LCTRL);
    idle_until_ms(200);
    push_key(SDL_SCANCODE_PAUSE);
    g_unpause = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        push_key(SDL_SCANCODE_PAUSE);
    });
    idle_until_ms(300);
    push_key(SDL_SCANCODE_F12, KMOD_LCTRL);
    idle_until_ms(320);
    push_key(SDL_SCANCODE_X);
    idle_until_ms(400);
    if (!rt_key_pressed() || rt_read_key() != 'x') return 8;
    return rt_key_pressed() ? 9 : 7;
}

std::vector<std::string> files_like(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ext) out.push_back(e.path().filename().string());
    return out;
}

TEST(WindowKeys, SnapshotRecordAndPauseOnSdlsDummyDriver) {
    test_files::TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto t0 = std::chrono::steady_clock::now();
    Outcome r;
    {
        NOT_OUR_LEAKS;  // the libraries below SDL keep some memory until the end
        r = launch({"--shot-dir", dir.dir()}, program(keyed));
    }
    const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (g_unpause.joinable()) g_unpause.join();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(r.status, 7) << r.err;
    // The pause held the machine for the host's 300 ms: the run took that much longer.
    EXPECT_GE(host_s, 0.4 + 0.25);

    const auto pngs = files_like(dir.dir(), ".png");
    ASSERT_EQ(pngs.size(), 1u) << r.err;
    EXPECT_EQ(pngs[0].rfind("tiny-1", 0), 0u) << pngs[0];  // tiny-1xx.png: the frame after 100 ms
    const test_files::Png png = test_files::read_png(dir.path(pngs[0]));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.pixels[0], 1);

    const auto mkvs = files_like(dir.dir(), ".mkv");
    ASSERT_EQ(mkvs.size(), 1u) << r.err;
    const test_files::Video v = test_files::read_video(dir.path(mkvs[0]));
    ASSERT_TRUE(v.ok);
    // From about 150 to 300 ms of emulated time, the pause not in it: evenly spaced pictures.
    ASSERT_GE(v.pictures.size(), 9u);
    EXPECT_LE(v.pictures.size(), 13u);
    EXPECT_EQ(v.pictures.front().time_s, 0.0);
    for (size_t i = 1; i < v.pictures.size(); ++i)
        EXPECT_NEAR(v.pictures[i].time_s - v.pictures[i - 1].time_s, 0.0143, 0.0011) << i;
    // The sound from the first picture to the one that stopped it.
    EXPECT_NEAR(double(v.sample_count) / 49716, v.pictures.back().time_s, 0.0011);
    EXPECT_NE(r.err.find("wrote " + dir.path(mkvs[0])), std::string::npos) << r.err;
}

// A note from the start; Ctrl+F12 at 100 ms and again at 200 ms, then at 300 and 400 ms.
int recorded_twice() {
    bios_set_mode(0x13);
    note_on();
    for (uint64_t t : {100, 200, 300, 400}) {
        idle_until_ms(t);
        push_key(SDL_SCANCODE_F12, KMOD_LCTRL);
    }
    idle_until_ms(450);
    return 0;
}

// The sound of each recording (in the order of their names) of a run of recorded_twice in a
// window without an audio device, and the run's digest (with --digest).
struct Recordings {
    std::vector<std::vector<int16_t>> sounds;
    std::string digest;
};

Recordings record_twice_without_sound(bool digest) {
    Recordings out;
    test_files::TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::vector<std::string> args = {"--shot-dir", dir.dir()};
    if (digest) args.insert(args.end(), {"--digest", dir.path("digest.txt"), "--digest-parts", "sound"});
    Outcome r;
    {
        NOT_OUR_LEAKS;  // the libraries below SDL keep some memory until the end
        r = launch(args, program(recorded_twice));
    }
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("going on without"), std::string::npos) << r.err;
    auto mkvs = files_like(dir.dir(), ".mkv");
    std::sort(mkvs.begin(), mkvs.end());
    EXPECT_EQ(mkvs.size(), 2u) << r.err;
    for (const std::string& name : mkvs) {
        SCOPED_TRACE(name);
        const test_files::Video v = test_files::read_video(dir.path(name));
        EXPECT_TRUE(v.ok);
        EXPECT_GE(v.pictures.size(), 5u);
        if (!v.ok || v.pictures.empty()) continue;
        EXPECT_NEAR(double(v.sample_count) / 49716, v.pictures.back().time_s, 0.0011);
        EXPECT_GT(*std::max_element(v.samples.begin(), v.samples.end()), 500);
        out.sounds.push_back(v.samples);
    }
    const auto text = test_files::read_bytes(dir.path("digest.txt"));
    out.digest.assign(text.begin(), text.end());
    return out;
}

// In a window without an audio device the chip is synthesised only while a recording is made:
// each recording has the sound of its whole length, the same on every run, and the synthesiser
// goes on where it stopped, so the two recordings hold the note as a chip that sounded only for
// them makes it: from its attack on. A digest of the sound listens to the whole run.
TEST(WindowKeys, WithoutAnAudioDeviceTheSoundIsMadeForTheRecordingsAlone) {
    const Recordings first = record_twice_without_sound(false);
    ASSERT_EQ(first.sounds.size(), 2u);
    EXPECT_EQ(record_twice_without_sound(false).sounds, first.sounds);

    pc::Opl2 chip(pc::Opl2::default_emulator(), 49716);
    std::vector<int16_t> heard;
    chip.on_samples = [&heard](const int16_t* s, size_t n) { heard.insert(heard.end(), s, s + n); };
    const uint8_t note[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                               {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (auto& rv : note) {
        chip.port_out8(0x388, rv[0], 0);
        chip.port_out8(0x389, rv[1], 0);
    }
    chip.catch_up(1'000'000'000'000);
    std::vector<int16_t> both = first.sounds[0];
    both.insert(both.end(), first.sounds[1].begin(), first.sounds[1].end());
    ASSERT_LE(both.size(), heard.size());
    heard.resize(both.size());
    EXPECT_EQ(both, heard);

    // With the digest the chip sounds all along: the recordings hear it from where it is, and
    // the digest counts the samples of the whole run (450 ms and the frame it ends in).
    const Recordings digested = record_twice_without_sound(true);
    ASSERT_EQ(digested.sounds.size(), 2u);
    EXPECT_NE(digested.sounds[0], first.sounds[0]);
    const size_t at = digested.digest.find("sound ");
    ASSERT_NE(at, std::string::npos) << digested.digest;
    const uint64_t count = std::stoull(digested.digest.substr(at + 6));
    EXPECT_GE(count, pc::Opl2::samples_before(450'000'000'000, 49716));
    EXPECT_LT(count, pc::Opl2::samples_before(470'000'000'000, 49716));
}

// ---- the progress line ----

struct FakeClock {
    uint64_t ns = 0;
    host::ProgressLine::Clock fn() {
        return [this] { return ns; };
    }
};

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    return s;
}

TEST(Progress, RedrawsAFewTimesASecondAndClearsAtTheEnd) {
    std::FILE* f = std::tmpfile();
    FakeClock clock;
    {
        host::ProgressLine line("tiny", true, f, clock.fn());
        line.update(0, 10'000'000'000, {});
        clock.ns = 100'000'000;
        line.update(1'000'000'000, 10'000'000'000, {"a.wav 1.0 KB"});
        EXPECT_EQ(contents(f), "");  // too soon after the start
        clock.ns = 300'000'000;
        line.update(3'000'000'000, 10'000'000'000, {"a.wav 1.0 KB"});
        EXPECT_EQ(contents(f), "\r\033[Ktiny: 3.0 of 10.0 s (30%), 10.0x real time, a.wav 1.0 KB");
        clock.ns = 400'000'000;
        line.update(4'000'000'000, 10'000'000'000, {"a.wav 2.0 KB"});
        EXPECT_EQ(contents(f).size(), 60u);  // not again within a quarter of a second
    }
    const std::string all = contents(f);
    EXPECT_EQ(all.substr(all.size() - 4), "\r\033[K");
    std::fclose(f);

    std::FILE* quiet = std::tmpfile();
    {
        host::ProgressLine line("tiny", false, quiet, clock.fn());
        for (int i = 0; i < 5; ++i) {
            clock.ns += 1'000'000'000;
            line.update(uint64_t(i) * 1'000'000'000, 10'000'000'000, {"x"});
        }
    }
    EXPECT_EQ(contents(quiet), "");
    std::fclose(quiet);
}

TEST(Progress, LineAndSizes) {
    using host::ProgressLine;
    EXPECT_EQ(ProgressLine::format("advert", 12'000'000'000, 60'000'000'000, 14.06, {"a.mkv 3.1 MB"}, 80),
              "advert: 12.0 of 60.0 s (20%), 14.1x real time, a.mkv 3.1 MB");
    EXPECT_EQ(ProgressLine::format("advert", 12'000'000'000, 60'000'000'000, 14.06, {"a.mkv 3.1 MB"}, 21),
              "advert: 12.0 of 60.0");  // one column short of the terminal's width
    EXPECT_EQ(ProgressLine::format("advert", 500'000'000, 0, 0, {}, 80), "advert: 0.5 s");
    EXPECT_EQ(ProgressLine::size(512), "512 B");
    EXPECT_EQ(ProgressLine::size(3 * 1024 + 100), "3.1 KB");
    EXPECT_EQ(ProgressLine::size(12ull * 1024 * 1024), "12.0 MB");
}

// A run that takes 0.8 s of the host's time for 2 s of its own, so that the line has time to show.
int slow() {
    for (uint64_t t = 100; t <= 2000; t += 100) {
        idle_until_ms(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return 0;
}

// The launcher's line on a terminal (a pseudo-terminal in place of stderr), and --quiet.
TEST(Progress, HeadlessRunWithOutputShowsItOnATerminalOnly) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "terminal");
        test_files::TempDir dir;
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const int saved = dup(STDERR_FILENO);
        dup2(slave, STDERR_FILENO);
        std::vector<std::string> args = {"tiny",   "--headless", "--until",    "3000",
                                         "--shot", "1000",       "--shot-dir", dir.dir()};
        if (quiet) args.push_back("--quiet");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        const int status = launcher_main(int(argv.size()), argv.data(), program(slow));
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(slave);
        std::string out;
        char buf[4096];
        fcntl(master, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
        close(master);
        EXPECT_EQ(status, 0);
        if (quiet) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find("tiny: "), std::string::npos) << out;
            EXPECT_NE(out.find(" of 3.0 s ("), std::string::npos) << out;
            EXPECT_NE(out.find("x real time, 1 of 1 shots"), std::string::npos) << out;
            ASSERT_GE(out.size(), 4u);
            EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K");
        }
    }
}

}  // namespace
