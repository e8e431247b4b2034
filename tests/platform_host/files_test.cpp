// The files a run leaves: 8-bit indexed PNGs (read back with libpng) and sound files (read back
// with libsndfile).
#include "png_writer.h"
#include "sound_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_sound.h"

namespace {

// Scaling is v * 255 / 63 rounded to nearest, so 32 gives 129.52 and then 130, where truncation
// would give 129. The two ends must land on exactly 0 and 255.
TEST(DacTo8Bit, EndsAndRounding) {
    EXPECT_EQ(host::dac_to_8bit(0), 0);
    EXPECT_EQ(host::dac_to_8bit(63), 255);
    EXPECT_EQ(host::dac_to_8bit(32), 130);   // 129.52
    EXPECT_EQ(host::dac_to_8bit(1), 4);      // 4.05
    EXPECT_EQ(host::dac_to_8bit(0x40 | 5), host::dac_to_8bit(5));  // only 6 bits count
    // Neighbouring levels lie about 4.05 apart after scaling, so each of the 64 inputs must keep
    // an output of its own, in rising order.
    for (int v = 1; v < 64; ++v) EXPECT_GT(host::dac_to_8bit(uint8_t(v)), host::dac_to_8bit(uint8_t(v - 1)));
}

TEST(PngWriter, FrameRoundTripKeepsIndicesAndScaledPalette) {
    test_files::TempDir dir;
    pc::Frame f;
    f.width = 360;
    f.height = 240;
    f.pixels.resize(360 * 240);
    // Each row starts 217 steps (mod 256) after the one above it: pixel 0 is 0 and pixel 360 is
    // 2521, stored as 217. Rows that are swapped, shifted or read with a wrong stride therefore no
    // longer match.
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 7 + i / 360);
    // Red holds the low six bits of the index and green the high six, so no two entries are alike.
    // Blue runs against red, which shows up exchanged channels. Entry 200 is {8, 50, 55}.
    for (int i = 0; i < 256; ++i) f.palette[i] = {uint8_t(i & 63), uint8_t((i >> 2) & 63), uint8_t(63 - (i & 63))};
    const std::string path = dir.path("a.png");
    std::string error;
    ASSERT_TRUE(host::write_frame_png(path, f, error)) << error;

    const test_files::Png png = test_files::read_png(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 360);
    EXPECT_EQ(png.height, 240);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    // Compares the raw indices, not the colours they stand for: a writer that renumbered the
    // palette would give the same picture and still fail here.
    EXPECT_EQ(png.pixels, f.pixels);
    ASSERT_EQ(png.palette.size(), 256u);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(png.palette[i][c], host::dac_to_8bit(f.palette[i][c])) << i << "/" << c;
}

TEST(PngWriter, TextModeFrameIsABlackPicture) {
    test_files::TempDir dir;
    pc::Frame f;
    // Only the mode flag is set, so the 640 by 400 size expected below has to come from the writer
    // and not from this test.
    f.text_mode = true;
    std::string error;
    ASSERT_TRUE(host::write_frame_png(dir.path("t.png"), f, error)) << error;
    const test_files::Png png = test_files::read_png(dir.path("t.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 400);
    EXPECT_EQ(png.pixels, std::vector<uint8_t>(640 * 400, 0));
}

TEST(PngWriter, UnwritablePathIsOneLineAndNoFile) {
    // Four bytes are just what a 2 by 2 picture at one byte per pixel needs, so the missing
    // directory is the one thing that can make the call fail.
    std::vector<uint8_t> px(4, 0);
    host::Palette8 pal{};
    std::string error;
    EXPECT_FALSE(host::write_indexed_png("/nonexistent-dir/x.png", 2, 2, px.data(), pal, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Mono samples that a format could not get right by accident: every value, not a repeating pattern.
std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> v(n);
    // Multiplies first, then keeps bits 7 to 22 of the product, which come out the same whether
    // size_t has 32 or 64 bits. For i = 3 that gives 19674.
    for (size_t i = 0; i < n; ++i) v[i] = int16_t(uint16_t(i * 2654435761u >> 7));
    // Puts both ends of the 16-bit range in, where clipping or a sign error would show. The caller
    // must ask for at least three samples, or these writes go past the end.
    v[1] = 32767;
    v[2] = -32768;
    return v;
}

// The file name is all that tells open() which format to write; `container` is the libsndfile type
// that must be found in the result.
struct SoundCase {
    const char* name;
    const char* file;
    int container;
};

class SoundFileFormats : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundFileFormats, HoldEverySampleAtTheRateGiven) {
    test_files::TempDir dir;
    const std::string path = dir.path(GetParam().file);
    // More than one buffer's worth, then silence across the next buffer boundary.
    const std::vector<int16_t> s = ramp(3 * host::SoundFile::buffer_samples + 17);
    {
        host::SoundFile f;
        std::string error;
        ASSERT_TRUE(f.open(path, 49716, error)) << error;
        // Five samples first, so that the long write after it starts off a buffer boundary and has
        // to be split at places that don't match its own start.
        f.write(s.data(), 5);
        f.write(s.data() + 5, s.size() - 5);
        f.write_silence(host::SoundFile::buffer_samples);
        EXPECT_EQ(f.samples_written(), s.size() + host::SoundFile::buffer_samples);
        // Left open: going away completes the file.
    }
    const test_files::Sound r = test_files::read_sound(path);
    ASSERT_TRUE(r.ok);
    // libsndfile packs the container and the sample encoding into one number, hence a mask for
    // each.
    EXPECT_EQ(r.format & SF_FORMAT_TYPEMASK, GetParam().container);
    EXPECT_EQ(r.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(r.rate, 49716);
    EXPECT_EQ(r.channels, 1);
    // Must stop the test on a mismatch: std::equal below walks the length of `s` and would read
    // past a shorter result.
    ASSERT_EQ(r.samples.size(), s.size() + host::SoundFile::buffer_samples);
    EXPECT_TRUE(std::equal(s.begin(), s.end(), r.samples.begin()));
    EXPECT_TRUE(std::all_of(r.samples.begin() + long(s.size()), r.samples.end(), [](int16_t v) { return v == 0; }));
}

// A WAV that stays below 4 GB is plain RIFF (WAVE_FORMAT_EXTENSIBLE, as RF64 writes it).
INSTANTIATE_TEST_SUITE_P(, SoundFileFormats,
                         testing::Values(SoundCase{"Wav", "s.wav", SF_FORMAT_WAVEX}, SoundCase{"Flac", "s.flac", SF_FORMAT_FLAC},
                                         SoundCase{"FlacInCapitals", "S.FLAC", SF_FORMAT_FLAC}),
                         [](const testing::TestParamInfo<SoundCase>& p) { return std::string(p.param.name); });

TEST(SoundFile, HeaderIsTrueWhileTheFileGrows) {
    // What is on disk before close() must be a valid file holding all but the last second.
    test_files::TempDir dir;
    const std::string path = dir.path("s.wav");
    // 2.5 s of sound, 124290 samples. The early read below must find at least 1.5 s of it, 74574
    // samples.
    const std::vector<int16_t> s = ramp(49716 * 5 / 2);
    host::SoundFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, 49716, error)) << error;
    f.write(s.data(), s.size());
    // Reads through a second handle while `f` is still open, so it sees only what has already
    // reached the file.
    const test_files::Sound early = test_files::read_sound(path);
    ASSERT_TRUE(early.ok);
    EXPECT_GE(early.samples.size(), 49716u * 3 / 2);
    EXPECT_LE(early.samples.size(), s.size());
    EXPECT_TRUE(std::equal(early.samples.begin(), early.samples.end(), s.begin()));
    ASSERT_TRUE(f.close(error)) << error;
    EXPECT_EQ(test_files::read_sound(path).samples, s);
}

// The two paths fail at different moments. The first can't be created at all; /dev/full opens
// normally and refuses the first write, so open() must already push bytes out to notice it.
TEST(SoundFile, CannotOpenIsOneLineWithTheReason) {
    struct Case {
        const char* path;
        const char* reason;
    };
    for (const Case& c : {Case{"/nonexistent-dir/s.wav", "No such file or directory"},
                          Case{"/dev/full", "No space left on device"}}) {
        host::SoundFile f;
        std::string error;
        EXPECT_FALSE(f.open(c.path, 49716, error));
        EXPECT_EQ(error, std::string("cannot write ") + c.path + ": " + c.reason);
        EXPECT_FALSE(f.is_open());
    }
}

// Writes 3 s of silence under a file size limit that stands in for a full disk; tells what
// close() said and ends with 3 when the writer had noticed the failure.
[[noreturn]] void write_into_a_full_disk(const std::string& path) {
    rlimit limit{};
    // 64 KiB is far below the 298296 bytes that 3 s of 16-bit mono need, so the limit is hit in
    // the middle of the sound.
    limit.rlim_cur = limit.rlim_max = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    // By default this signal ends the process. Ignored, it lets the write return with "File too
    // large" instead.
    std::signal(SIGXFSZ, SIG_IGN);
    host::SoundFile f;
    std::string error;
    if (!f.open(path, 49716, error)) std::_Exit(1);
    f.write_silence(49716 * 3);
    // Asked before close(), to prove that the failure was noticed during the writing and not only
    // at the end.
    const bool failed = f.failed();
    std::fprintf(stderr, "[%s]", f.close(error) ? "" : error.c_str());
    std::_Exit(failed ? 3 : 0);
}

TEST(SoundFileDeathTest, DiskFilledDuringTheRunIsReportedOnceAtClose) {
    test_files::TempDir dir;
    const std::string path = dir.path("s.wav");
    // The writer runs in a child process, so its size limit and signal setting don't reach the
    // other tests. The anchored pattern with its brackets allows one message and nothing else on
    // stderr.
    EXPECT_EXIT(write_into_a_full_disk(path), testing::ExitedWithCode(3), "^\\[cannot write .*s\\.wav: File too large\\]$");
    // What did fit is still a valid file.
    const test_files::Sound r = test_files::read_sound(path);
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.samples.size(), 0u);
    // 64 KiB at two bytes a sample is 32 * 1024 samples at most, and the header takes its share of
    // that.
    EXPECT_LE(r.samples.size(), 32u * 1024);
}

}  // namespace
