// The files a run leaves: 8-bit indexed PNGs (read back with libpng) and sound files (read back
// with libsndfile).
#include "png_writer.h"
#include "sound_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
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

// A WAV that stays below 4 GB is plain RIFF with the PCM format tag.
INSTANTIATE_TEST_SUITE_P(, SoundFileFormats,
                         testing::Values(SoundCase{"Wav", "s.wav", SF_FORMAT_WAV}, SoundCase{"Flac", "s.flac", SF_FORMAT_FLAC},
                                         SoundCase{"FlacInCapitals", "S.FLAC", SF_FORMAT_FLAC}),
                         [](const testing::TestParamInfo<SoundCase>& p) { return std::string(p.param.name); });

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24 : 0;
}
uint64_t le64(const std::vector<uint8_t>& b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }

// What a WAV's header says, read as bytes chunk by chunk (RIFF or RF64 with its ds64).
struct WavHeader {
    std::string kind;  // "RIFF", "RF64"
    uint64_t riff_size = 0, data_offset = 0, data_size = 0, sample_count = 0;
    uint32_t rate = 0;
    uint16_t tag = 0, channels = 0, bits = 0;
    bool ds64 = false;
};

WavHeader read_wav_header(const std::vector<uint8_t>& b) {
    WavHeader h;
    if (b.size() < 12 || std::string(b.begin() + 8, b.begin() + 12) != "WAVE") return h;
    h.kind.assign(b.begin(), b.begin() + 4);
    h.riff_size = le32(b, 4);
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        const uint32_t size = le32(b, at + 4);
        if (id == "ds64") {
            h.ds64 = true;
            h.riff_size = le64(b, at + 8);
            h.data_size = le64(b, at + 16);
            h.sample_count = le64(b, at + 24);
        } else if (id == "fmt ") {
            h.tag = uint16_t(le32(b, at + 8));
            h.channels = uint16_t(le32(b, at + 10));
            h.rate = le32(b, at + 12);
            h.bits = uint16_t(le32(b, at + 22));
        } else if (id == "data") {
            h.data_offset = at + 8;
            if (!h.ds64) h.data_size = size;
            return h;
        }
        at += 8 + size + (size & 1);
    }
    return h;
}

// A header true to the file: its sizes count sound that is there, all of it once the file is closed.
void expect_true_wav(const std::string& path, uint64_t at_least_samples, bool closed, uint16_t channels = 1) {
    const std::vector<uint8_t> b = test_files::read_bytes(path);
    const WavHeader h = read_wav_header(b);
    SCOPED_TRACE(path);
    EXPECT_EQ(h.tag, 1);  // PCM, not WAVE_FORMAT_EXTENSIBLE
    EXPECT_EQ(h.channels, channels);
    EXPECT_EQ(h.bits, 16);
    EXPECT_EQ(h.rate, 49716u);
    ASSERT_NE(h.data_offset, 0u) << "no data chunk";
    EXPECT_EQ(h.riff_size, h.data_offset - 8 + h.data_size);
    EXPECT_GE(h.data_size, 2 * channels * at_least_samples);
    EXPECT_LE(h.data_offset + h.data_size, b.size());
    if (closed) {
        EXPECT_EQ(h.data_offset + h.data_size, b.size());
    }
    if (h.ds64) {
        EXPECT_EQ(h.sample_count, h.data_size / (2 * channels));
    }
}

// The sample count in a FLAC's STREAMINFO (the first block, bytes 18-25 of the file).
uint64_t flac_total_samples(const std::string& path) {
    const std::vector<uint8_t> b = test_files::read_bytes(path);
    if (b.size() < 42 || std::string(b.begin(), b.begin() + 4) != "fLaC" || (b[4] & 0x7F) != 0) return 0;
    uint64_t v = b[21] & 0x0F;
    for (int i = 22; i < 26; ++i) v = v << 8 | b[size_t(i)];
    return v;
}

// What a header must count after `samples` were written: every whole buffer that went to the
// file, less the block (and its one sample of look-ahead) that FLAC's encoder may still hold.
size_t at_least_counted(size_t samples, bool flac) {
    const size_t flushed = samples / host::SoundFile::buffer_samples * host::SoundFile::buffer_samples;
    return flac ? (flushed > 4096 ? flushed - 4096 : 0) : flushed;
}

TEST(SoundFile, WavHeaderIsThePlainPcmOne) {
    test_files::TempDir dir;
    const std::string path = dir.path("s.wav");
    host::SoundFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, 49716, error)) << error;
    const std::vector<int16_t> s = ramp(1000);
    f.write(s.data(), s.size());
    ASSERT_TRUE(f.close(error)) << error;
    const std::vector<uint8_t> b = test_files::read_bytes(path);
    ASSERT_EQ(b.size(), 44u + 2000u);
    // The 44 bytes that sox and ffmpeg write for 16-bit mono PCM.
    const uint8_t want[44] = {'R', 'I', 'F', 'F', 0xF4, 0x07, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 1, 0, 0x34, 0xC2, 0, 0, 0x68, 0x84, 1, 0,
                              2, 0, 16, 0, 'd', 'a', 't', 'a', 0xD0, 0x07, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), b.begin()));
    EXPECT_EQ(b[44], uint8_t(s[0]));
    EXPECT_EQ(b[45], uint8_t(uint16_t(s[0]) >> 8));
}

TEST(SoundFile, HeaderIsTrueWhileTheFileGrows) {
    // What is on disk before close() must be a valid file holding all but the last block.
    for (const char* name : {"s.wav", "s.flac"}) {
        SCOPED_TRACE(name);
        test_files::TempDir dir;
        const std::string path = dir.path(name);
        const std::vector<int16_t> s = ramp(49716 * 5 / 2);
        host::SoundFile f;
        std::string error;
        ASSERT_TRUE(f.open(path, 49716, error)) << error;
        f.write(s.data(), s.size());
        const size_t counted = at_least_counted(s.size(), std::string(name) == "s.flac");
        if (std::string(name) == "s.wav") {
            expect_true_wav(path, counted, false);
        } else {
            EXPECT_GE(flac_total_samples(path), counted);
        }
        const test_files::Sound early = test_files::read_sound(path);
        ASSERT_TRUE(early.ok);
        EXPECT_GE(early.samples.size(), counted);
        EXPECT_LE(early.samples.size(), s.size());
        EXPECT_TRUE(std::equal(early.samples.begin(), early.samples.end(), s.begin()));
        ASSERT_TRUE(f.close(error)) << error;
        EXPECT_EQ(test_files::read_sound(path).samples, s);
        if (std::string(name) == "s.wav") {
            expect_true_wav(path, s.size(), true);
        } else {
            EXPECT_EQ(flac_total_samples(path), s.size());
        }
    }
}

TEST(SoundFile, StereoFramesInWavRf64AndFlac) {
    // Frames whose left and right differ, so that a swap, a lost channel or a frame counted as
    // one sample shows; a write that ends mid-buffer, silence across a buffer boundary.
    const size_t frames = 3 * host::SoundFile::buffer_samples + 17;
    const std::vector<int16_t> left = ramp(frames);
    std::vector<int16_t> s(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = left[i];
        s[2 * i + 1] = int16_t(~left[i]);
    }
    const size_t total = frames + host::SoundFile::buffer_samples;
    struct Case {
        const char* file;
        uint64_t riff_limit;
        int container;
    };
    for (const Case& c : {Case{"s.wav", host::SoundFile::riff_limit, SF_FORMAT_WAV},
                          Case{"big.wav", 100'000, SF_FORMAT_RF64}, Case{"s.flac", 0, SF_FORMAT_FLAC}}) {
        SCOPED_TRACE(c.file);
        test_files::TempDir dir;
        const std::string path = dir.path(c.file);
        const bool flac = c.container == SF_FORMAT_FLAC;
        host::SoundFile f(c.riff_limit);
        std::string error;
        ASSERT_TRUE(f.open(path, 49716, error, 2)) << error;
        f.write(s.data(), 5);
        f.write(s.data() + 10, frames - 5);
        // While it grows the header counts frames that are there.
        const size_t counted = at_least_counted(frames, flac);
        if (flac) {
            EXPECT_GE(flac_total_samples(path), counted);
        } else {
            expect_true_wav(path, counted, false, 2);
        }
        f.write_silence(host::SoundFile::buffer_samples);
        EXPECT_EQ(f.samples_written(), total);
        ASSERT_TRUE(f.close(error)) << error;
        const test_files::Sound r = test_files::read_sound(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(r.channels, 2);
        EXPECT_EQ(r.rate, 49716);
        ASSERT_EQ(r.samples.size(), 2 * total);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), r.samples.begin()));
        EXPECT_TRUE(std::all_of(r.samples.begin() + long(s.size()), r.samples.end(), [](int16_t v) { return v == 0; }));
        if (flac) {
            EXPECT_EQ(flac_total_samples(path), total);
        } else {
            expect_true_wav(path, total, true, 2);
        }
    }
    // The plain header for two channels: a frame (block align) of 4 bytes, 4 bytes a frame a second.
    test_files::TempDir dir;
    host::SoundFile f;
    std::string error;
    ASSERT_TRUE(f.open(dir.path("two.wav"), 49716, error, 2)) << error;
    f.write(s.data(), 500);
    ASSERT_TRUE(f.close(error)) << error;
    const std::vector<uint8_t> b = test_files::read_bytes(dir.path("two.wav"));
    ASSERT_EQ(b.size(), 44u + 2000u);
    const uint8_t want[44] = {'R', 'I', 'F', 'F', 0xF4, 0x07, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0x34, 0xC2, 0, 0, 0xD0, 0x08, 3, 0,
                              4, 0, 16, 0, 'd', 'a', 't', 'a', 0xD0, 0x07, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), b.begin()));
    // A count of channels that no file here has is refused before anything is made.
    EXPECT_FALSE(f.open(dir.path("none.wav"), 49716, error, 0));
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path("none.wav")));
}

// Writes `samples` of the ramp and is killed before it can close the file.
[[noreturn]] void write_and_get_killed(const std::string& path, size_t samples, uint64_t riff_limit) {
    host::SoundFile f(riff_limit);
    std::string error;
    if (!f.open(path, 49716, error)) std::_Exit(1);
    const std::vector<int16_t> s = ramp(samples);
    f.write(s.data(), s.size());
    std::raise(SIGKILL);
    std::_Exit(2);
}

TEST(SoundFileDeathTest, KilledWriterLeavesAHeaderTrueToTheBytes) {
    struct Case {
        const char* file;
        size_t samples;
        uint64_t riff_limit;
    };
    // A fifth of a second (killed early in its first second), several seconds, and one that
    // went past the RIFF limit into RF64.
    for (const Case& c : {Case{"early.wav", 49716 / 5, host::SoundFile::riff_limit},
                          Case{"long.wav", 49716 * 3, host::SoundFile::riff_limit}, Case{"big.wav", 49716 * 3, 100'000},
                          Case{"early.flac", 49716 / 5, 0}, Case{"long.flac", 49716 * 3, 0}}) {
        SCOPED_TRACE(c.file);
        test_files::TempDir dir;
        const std::string path = dir.path(c.file);
        EXPECT_EXIT(write_and_get_killed(path, c.samples, c.riff_limit), testing::KilledBySignal(SIGKILL), "");
        const bool flac = std::string(c.file).find(".flac") != std::string::npos;
        const size_t counted = at_least_counted(c.samples, flac);
        ASSERT_GT(counted, 0u);
        if (flac) {
            EXPECT_GE(flac_total_samples(path), counted);
        } else {
            expect_true_wav(path, counted, false);
        }
        const test_files::Sound r = test_files::read_sound(path);
        ASSERT_TRUE(r.ok);
        EXPECT_GE(r.samples.size(), counted);
        const std::vector<int16_t> s = ramp(c.samples);
        EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), s.begin()));
        if (c.riff_limit == 100'000) {
            EXPECT_EQ(read_wav_header(test_files::read_bytes(path)).kind, "RF64");
        }
    }
}

TEST(SoundFile, WavPastTheRiffLimitBecomesRf64WithEverySample) {
    test_files::TempDir dir;
    const std::string path = dir.path("big.wav");
    // The limit falls inside the third buffer; the sound before it must move intact.
    const uint64_t limit = 36 + 2 * (2 * host::SoundFile::buffer_samples + 100);
    const std::vector<int16_t> s = ramp(5 * host::SoundFile::buffer_samples + 3);
    host::SoundFile f(limit);
    std::string error;
    ASSERT_TRUE(f.open(path, 49716, error)) << error;
    f.write(s.data(), 2 * host::SoundFile::buffer_samples);
    EXPECT_EQ(read_wav_header(test_files::read_bytes(path)).kind, "RIFF");
    f.write(s.data() + 2 * host::SoundFile::buffer_samples, s.size() - 2 * host::SoundFile::buffer_samples);
    ASSERT_TRUE(f.close(error)) << error;
    const WavHeader h = read_wav_header(test_files::read_bytes(path));
    EXPECT_EQ(h.kind, "RF64");
    EXPECT_TRUE(h.ds64);
    expect_true_wav(path, s.size(), true);
    const test_files::Sound r = test_files::read_sound(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(r.samples, s);
}

// Our files opened by the tools people use: Python's wave module (Debian's, which knows only
// the PCM format tag), sox and ffprobe. Each must see every sample of a closed file, and what
// the header counted of a killed one.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    if (status != 0) out += "[exit " + std::to_string(status) + "]";
    return out;
}

TEST(SoundFileDeathTest, ToolsPeopleUseReadOurFiles) {
    test_files::TempDir dir;
    const size_t n = 3 * host::SoundFile::buffer_samples + 5;
    const std::vector<int16_t> s = ramp(n);
    for (const char* name : {"plain.wav", "plain.flac"}) {
        host::SoundFile f;
        std::string error;
        ASSERT_TRUE(f.open(dir.path(name), 49716, error)) << error;
        f.write(s.data(), s.size());
        ASSERT_TRUE(f.close(error)) << error;
    }
    {
        host::SoundFile f(100'000);
        std::string error;
        ASSERT_TRUE(f.open(dir.path("rf64.wav"), 49716, error)) << error;
        f.write(s.data(), s.size());
        ASSERT_TRUE(f.close(error)) << error;
    }
    EXPECT_EXIT(write_and_get_killed(dir.path("killed.wav"), n, host::SoundFile::riff_limit),
                testing::KilledBySignal(SIGKILL), "");
    EXPECT_EXIT(write_and_get_killed(dir.path("killed.flac"), n, 0), testing::KilledBySignal(SIGKILL), "");
    const std::string killed_wav = std::to_string(at_least_counted(n, false));
    const std::string killed_flac = std::to_string(flac_total_samples(dir.path("killed.flac")));
    EXPECT_GE(flac_total_samples(dir.path("killed.flac")), at_least_counted(n, true));
    struct Case {
        const char* file;
        std::string samples;
        bool python;  // RF64 and FLAC are beyond Python's wave module
    };
    for (const Case& c : {Case{"plain.wav", std::to_string(n), true}, Case{"killed.wav", killed_wav, true},
                          Case{"rf64.wav", std::to_string(n), false}, Case{"plain.flac", std::to_string(n), false},
                          Case{"killed.flac", killed_flac, false}}) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.path(c.file);
        if (c.python) {
            EXPECT_EQ(output_of(std::string(PYTHON_EXE) + " -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                                                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                                                          "w.getnframes())' " +
                                path),
                      "1 2 49716 " + c.samples + "\n");
        }
        EXPECT_EQ(output_of("sox --i -s " + path), c.samples + "\n");
        EXPECT_EQ(output_of("sox --i -r " + path), "49716\n");
        EXPECT_EQ(output_of("ffprobe -v error -count_packets -show_entries stream=sample_rate,channels,duration_ts "
                            "-of csv=p=0 " +
                            path),
                  "49716,1," + c.samples + "\n");
    }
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
