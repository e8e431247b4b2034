// The files a run leaves: 8-bit indexed PNGs (read back with libpng) and 16-bit PCM WAVs.
#include "png_writer.h"
#include "wav_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

TEST(DacTo8Bit, EndsAndRounding) {
    EXPECT_EQ(host::dac_to_8bit(0), 0);
    EXPECT_EQ(host::dac_to_8bit(63), 255);
    EXPECT_EQ(host::dac_to_8bit(32), 130);   // 129.52
    EXPECT_EQ(host::dac_to_8bit(1), 4);      // 4.05
    EXPECT_EQ(host::dac_to_8bit(0x40 | 5), host::dac_to_8bit(5));  // only 6 bits count
    for (int v = 1; v < 64; ++v) EXPECT_GT(host::dac_to_8bit(uint8_t(v)), host::dac_to_8bit(uint8_t(v - 1)));
}

TEST(PngWriter, FrameRoundTripKeepsIndicesAndScaledPalette) {
    test_files::TempDir dir;
    pc::Frame f;
    f.width = 360;
    f.height = 240;
    f.pixels.resize(360 * 240);
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 7 + i / 360);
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
    EXPECT_EQ(png.pixels, f.pixels);
    ASSERT_EQ(png.palette.size(), 256u);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(png.palette[i][c], host::dac_to_8bit(f.palette[i][c])) << i << "/" << c;
}

TEST(PngWriter, TextModeFrameIsABlackPicture) {
    test_files::TempDir dir;
    pc::Frame f;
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
    std::vector<uint8_t> px(4, 0);
    host::Palette8 pal{};
    std::string error;
    EXPECT_FALSE(host::write_indexed_png("/nonexistent-dir/x.png", 2, 2, px.data(), pal, error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(WavWriter, HeaderDescribesMono16BitPcmAndItsLength) {
    test_files::TempDir dir;
    const std::string path = dir.path("s.wav");
    {
        host::WavWriter w;
        std::string error;
        ASSERT_TRUE(w.open(path, 49716, 1, error)) << error;
        const int16_t s[] = {0, 1, -1, 32767, -32768};
        w.write(s, 5);
        w.write_silence(3);
        EXPECT_EQ(w.samples_written(), 8u);
        // Left open: going away completes the file.
    }
    const std::vector<uint8_t> b = test_files::read_bytes(path);
    ASSERT_EQ(b.size(), 44u + 16u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 36u + 16u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);        // PCM
    EXPECT_EQ(le16(b, 22), 1);        // mono
    EXPECT_EQ(le32(b, 24), 49716u);
    EXPECT_EQ(le32(b, 28), 49716u * 2);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 16u);
    EXPECT_EQ(int16_t(le16(b, 44 + 6)), 32767);
    EXPECT_EQ(int16_t(le16(b, 44 + 8)), -32768);
    EXPECT_EQ(le16(b, 44 + 14), 0);
}

TEST(WavWriter, CannotOpenIsOneLine) {
    host::WavWriter w;
    std::string error;
    EXPECT_FALSE(w.open("/nonexistent-dir/s.wav", 49716, 1, error));
    EXPECT_NE(error.find("/nonexistent-dir/s.wav"), std::string::npos);
    EXPECT_FALSE(w.is_open());
}

}  // namespace
