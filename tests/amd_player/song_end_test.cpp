// Where a song ends: the play-throughs that amdplay finds in the rows of a module, and their
// lengths, for modules that loop in the different ways the format allows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "advert_tune.h"
#include "amd_player.h"
#include "module_builder.h"
#include "song_run.h"

using namespace amdtest;

namespace {

constexpr uint64_t clocks_per_tick = 0x5D37;  // the player's 50 Hz

// PIT input clocks in a span of emulated time.
uint64_t clocks(uint64_t ps) { return static_cast<uint64_t>(std::llround(double(ps) * 1193182.0 / 1e12)); }

// A module whose patterns each play one track on channel 0 (the others empty).
struct Song {
    std::vector<std::vector<uint8_t>> patterns;  // channel 0's rows, one track per pattern
    std::vector<uint8_t> order;
    int song_length = -1;

    std::vector<uint8_t> build() const {
        ModuleBuilder b;
        b.order = order;
        b.song_length = song_length;
        b.track(0, {0xC0});
        for (size_t i = 0; i < patterns.size(); i++) {
            const uint16_t t = static_cast<uint16_t>(i + 1);
            b.pattern({t, 0, 0, 0, 0, 0, 0, 0, 0});
            b.track(t, patterns[i]);
        }
        return b.build();
    }
};

std::vector<uint8_t> empty() { return rows({}); }

struct Case {
    const char* name;
    Song song;
    uint8_t loop_order, loop_row;  // the row that comes back
    uint32_t rows;                 // rows of the first play-through
    uint32_t lap_ticks;            // ticks from the loop point to the end (0: not checked)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SongEnd : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SongEnd, FindsTheRowThatComesBackAndTheLengthOfALap) {
    const Case& c = GetParam();
    const SongReport one = measure_song(c.song.build(), 1, 1.0);
    ASSERT_EQ(one.stop, SongStop::Laps);
    ASSERT_TRUE(one.loop_found);
    EXPECT_EQ(one.loop_order, c.loop_order);
    EXPECT_EQ(one.loop_row, c.loop_row);
    EXPECT_EQ(one.rows - 1, c.rows);  // and the row tick that begins the next play-through
    if (c.lap_ticks) {
        EXPECT_EQ(clocks(one.end_ps - one.loop_ps), c.lap_ticks * clocks_per_tick);
    }
    // Two play-throughs: the second is the loop again, tick for tick.
    const SongReport r = measure_song(c.song.build(), 2, 1.0);
    ASSERT_EQ(r.lap_ends.size(), 2u);
    EXPECT_EQ(r.lap_ends[0], one.end_ps);
    EXPECT_EQ(r.end_ps, r.lap_ends[1]);
    EXPECT_EQ(clocks(r.lap_ends[1] - r.lap_ends[0]), clocks(one.end_ps - one.loop_ps));
    // The first row comes on the sixth tick after the start, the speed the player starts with.
    EXPECT_GE(clocks(r.loop_ps), 6 * clocks_per_tick - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, SongEnd,
    ::testing::Values(
        Case{"PlainLoop", {{empty()}, {0}}, 0, 0, 64, 64 * 6},
        Case{"EndsByItsSongLength", {{empty(), empty(), empty()}, {0, 1, 2}, 2}, 0, 0, 128, 128 * 6},
        Case{"SongLengthZeroPlaysOrderZero", {{empty(), empty()}, {0, 1}, 0}, 0, 0, 64, 64 * 6},
        Case{"JumpBack", {{empty(), empty(), rows({run(63), fx(5, 1)})}, {0, 1, 2}}, 1, 0, 192, 128 * 6},
        Case{"JumpToALaterOrderThatNeverReturns",
             {{empty(), empty(), empty(), rows({run(63), fx(5, 2)})}, {0, 1, 2, 3}},
             2,
             0,
             256,
             128 * 6},
        // Order 0 breaks into row 40 of order 1; order 2 jumps back to order 1 at its row 10,
        // which then plays from row 0 and comes back to the row the break went to.
        Case{"BreakIntoARow",
             {{rows({run(3), fx(6, 40)}), empty(), rows({run(10), fx(5, 1)})}, {0, 1, 2}},
             1,
             40,
             4 + 24 + 11 + 40,
             (24 + 11 + 40) * 6},
        // Row 10 sets speed 3; the jump back finds row 0 at speed 3, not 6 as at the start, so
        // the song first repeats at row 10.
        Case{"SpeedIsPartOfTheState", {{rows({run(10), fx(7, 3)}), rows({fx(5, 0)})}, {0, 1}}, 0, 10, 75, 65 * 3},
        Case{"SpeedChanges", {{rows({fx(7, 3)}), rows({fx(7, 5)})}, {0, 1}}, 0, 0, 128, 64 * 3 + 64 * 5},
        // Timer rates of 100 and 80 Hz: row 0 comes back with the rate it had before it at 80 Hz,
        // not 50 Hz as at the start, and a new rate takes effect within the running period, so
        // the song first repeats itself tick for tick from row 1.
        Case{"TimerRateChanges", {{rows({fx(7, 100)}), rows({fx(7, 80)})}, {0, 1}}, 0, 1, 129, 0}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(SongEndOfTheTune, LoopsToOrderOneAfterTheIntro) {
    const std::vector<uint8_t> tune(advert_music_area.module, advert_music_area.module + advert_tune_size);
    const SongReport r = measure_song(tune, 1, 1.0);
    ASSERT_TRUE(r.loop_found);
    EXPECT_EQ(r.loop_order, 1);
    EXPECT_EQ(r.loop_row, 0);
    EXPECT_EQ(r.first_speed, 2);
    EXPECT_EQ(r.first_divisor, 0xFFFF);
    // Eight orders of 64 rows, two ticks a row at the standard 18.2 Hz after the first row.
    EXPECT_EQ(r.rows, 8u * 64u + 1u);
    EXPECT_NEAR(double(r.end_ps) / 1e12, 8 * 64 * 2 * 65536 / 1193182.0, 0.2);
}

TEST(SongEndMaximum, ASongThatNeverComesBackStopsAtTheMaximum) {
    // 128 orders at speed 31 and 18.2 Hz take almost four hours before order 0 comes back.
    ModuleBuilder b;
    b.order.assign(128, 0);
    b.pattern_all(0).track(0, rows({fx(7, 31), fx(7, 0)}));
    const SongReport r = measure_song(b.build(), 1, 1.0);
    EXPECT_EQ(r.stop, SongStop::Maximum);
    EXPECT_FALSE(r.loop_found);
    EXPECT_GE(r.end_ps, song_max_ps);
    EXPECT_LT(r.end_ps, song_max_ps + 2'000'000'000'000ull);
}
