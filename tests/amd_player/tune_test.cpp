// The advert's embedded tune: its layout, the traits the advert relies on (beats on rows 0, 4,
// 8, ...; speed 2 and the standard rate from row 0; an endless loop), the times of its first rows
// on the running timer, and that it sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "advert_tune.h"
#include "opl2.h"
#include "player_harness.h"

using namespace amdtest;

namespace {

const uint8_t* tune() { return advert_music_area.module; }

}  // namespace

TEST(AdvertTune, StateBlockSitsDirectlyBehindTheImage) {
    EXPECT_EQ(offsetof(AdvertMusicArea, state), advert_tune_size);
    EXPECT_EQ(sizeof(AdvertMusicArea), advert_tune_size + 1314u);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(&advert_music_area.state);
    for (size_t i = 0; i < sizeof(AmdPlayerState); i++) ASSERT_EQ(s[i], 0) << i;
}

TEST(AdvertTune, IsAModuleThePlayerAccepts) {
    EXPECT_EQ(amd_check_image(tune(), advert_tune_size), nullptr);
    const uint8_t song_length = tune()[amd_song_length_at];
    const uint8_t max_pattern = tune()[amd_max_pattern_at];
    ASSERT_GE(song_length, 1);
    ASSERT_LE(song_length, 128);
    for (int i = 0; i < song_length; i++) EXPECT_LE(tune()[amd_order_list_at + i], max_pattern);
    EXPECT_EQ(tune()[amd_version_at], 0x11);
}

TEST(AdvertTune, TheBuildTreeHoldsTheImageAsAFileForAmdplay) {
    std::ifstream in(ADVERT_TUNE_FILE, std::ios::binary);
    ASSERT_TRUE(in) << ADVERT_TUNE_FILE;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, std::vector<uint8_t>(tune(), tune() + advert_tune_size));
}

class AdvertTunePlay : public PlayerTest {
protected:
    void start_tune(uint8_t mode) {
        std::vector<uint8_t> img(tune(), tune() + advert_tune_size);
        start(img, mode);
    }
};

TEST_F(AdvertTunePlay, RowZeroSetsSpeedTwoAndTheStandardRateFromTwoChannels) {
    start_tune(0);
    cpu_cli();
    auto w = tick(5);
    EXPECT_EQ(state.row, 0);
    w = tick();
    EXPECT_EQ(state.row, 1);
    EXPECT_EQ(state.speed, 2);
    std::vector<ChipWrite> timer;
    for (const auto& x : w) {
        if (x.kind == 'p') timer.push_back(x);
    }
    EXPECT_EQ(timer, std::vector<ChipWrite>{pit(0xFFFF)});
}

TEST_F(AdvertTunePlay, EveryBeatRowKeysANoteAndTheSongLoopsForEver) {
    start_tune(1);
    const uint8_t song_length = tune()[amd_song_length_at];
    std::vector<int> orders;
    std::set<std::pair<int, int>> keyed;   // (order, row) with a key-on
    std::map<int, int> rows_of_order;
    for (int guard = 0; guard < 10000 && orders.size() < size_t(song_length) + 3; guard++) {
        int order = state.order, row = state.row;
        auto w = to_row_tick();
        if (row == 0) orders.push_back(order);
        rows_of_order[order] = std::max(rows_of_order[order], row + 1);
        for (const auto& x : w) {
            if (x.kind == 'o' && x.reg >= 0xB0 && x.reg <= 0xB8 && (x.value & 0x20)) keyed.insert({order, row});
        }
    }
    // Every order position once, then on round again (the intro only the first time).
    ASSERT_GE(orders.size(), size_t(song_length) + 2);
    for (int i = 0; i < song_length; i++) EXPECT_EQ(orders[i], i);
    EXPECT_NE(orders[song_length], 0);
    EXPECT_EQ(orders[song_length + 1], orders[song_length] + 1);
    for (int o = 0; o < song_length; o++) {
        EXPECT_EQ(rows_of_order[o], 64) << "order " << o;
        for (int r = 0; r < 64; r += 4) EXPECT_TRUE(keyed.count({o, r})) << "order " << o << " row " << r;
    }
}

TEST_F(AdvertTunePlay, FirstRowsComeAtTheStatedTimes) {
    start_tune(0);
    const uint64_t t0 = machine->now_ns();
    std::vector<double> row_ms;  // emulated time at which `row` became 1, 2, 3, ...
    int last = state.row;
    while (row_ms.size() < 18 && machine->now_ns() - t0 < 5'000'000'000ull) {
        machine->run_for_ns(200'000);
        if (state.row != last) {
            last = state.row;
            row_ms.push_back((machine->now_ns() - t0) / 1e6);
        }
    }
    ASSERT_EQ(row_ms.size(), 18u);
    // Row 0 on the sixth tick at 50 Hz (the new rate starts when the running half-cycle ends).
    const double bios_period = 65536 / 1193.182, fast_period = 0x5D37 / 1193.182;
    EXPECT_GE(row_ms[0], 6 * fast_period - 1);
    EXPECT_LE(row_ms[0], 6 * fast_period + bios_period + 1);
    // `row` moves at the end of the row's chip writes, a few milliseconds after the interrupt,
    // so single rows are only as exact as that; the average is exact.
    const double handler = 5.0;
    // Row 1 two ticks later. The first row sets the standard rate while the 50 Hz output is
    // high: the timer loads it for the low half, so the next tick comes after half a fast and
    // half a slow period, and then the standard rate holds.
    EXPECT_NEAR(row_ms[1] - row_ms[0], fast_period / 2 + bios_period / 2 + bios_period, handler);
    for (size_t i = 2; i < row_ms.size(); i++) {
        EXPECT_NEAR(row_ms[i] - row_ms[i - 1], 2 * bios_period, handler) << "row " << i;
    }
    EXPECT_NEAR((row_ms[17] - row_ms[1]) / 16, 2 * bios_period, 0.5);
}

TEST_F(AdvertTunePlay, Sounds) {
    std::vector<int16_t> samples;
    machine->opl()->on_samples = [&](const int16_t* s, size_t n) { samples.insert(samples.end(), s, s + n); };
    start_tune(0);
    machine->run_for_ms(12000);
    amd_stop();
    machine->run_for_ms(10);
    ASSERT_GT(samples.size(), 49716u * 11);
    // Loud enough, never clipped, and with the music well under way after the intro.
    auto rms_db = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; i++) sum += double(samples[i]) * samples[i];
        return 10 * std::log10(sum / double(to - from) / (32768.0 * 32768.0) + 1e-12);
    };
    const size_t s = 49716;
    EXPECT_GT(rms_db(s, 11 * s), -35.0);
    EXPECT_GT(rms_db(8 * s, 11 * s), -30.0);
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 32767);
    // After the stop the chip is silent.
    EXPECT_LT(rms_db(samples.size() - 200, samples.size()), -60.0);
}
