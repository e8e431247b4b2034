// Modules that break the layout: each case plays what can be played, reads nothing outside the
// image (the harness hands the player an exactly-sized copy, so the address sanitizer sees any
// read past its end) and keeps the song moving.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "module_builder.h"
#include "player_harness.h"

using namespace amdtest;

namespace {

// Common start for the cases: a usable instrument 1 and the empty track 0 for idle channels. Track
// 0 is stored first, so a track added by a test has track_position(1).
ModuleBuilder base() {
    ModuleBuilder b;
    b.instrument(1, test_instrument(1));
    b.track(0, {0xC0});
    return b;
}

}  // namespace

class UntrustedTest : public PlayerTest {
protected:
    // Runs `rows` row ticks; returns, per row, the pitches keyed on the given channel.
    std::vector<std::vector<int>> keyed(int n, uint8_t ch) {
        // The outer index counts rows played since the call, not the row within a pattern, so with
        // 64-row patterns k[64] is the first row of the second order. A row that keys nothing
        // gives an empty list.
        std::vector<std::vector<int>> out;
        for (int r = 0; r < n; r++) out.push_back(pitches(to_row_tick(), ch));
        return out;
    }
    static int count_keyed(const std::vector<std::vector<int>>& k) {
        // Counts rows with at least one keyed note, not the notes themselves.
        int n = 0;
        for (const auto& r : k) n += !r.empty();
        return n;
    }
};

TEST_F(UntrustedTest, PatternAboveMaxPatternPlaysAsAnEmptyPattern) {
    auto b = base();
    // Only pattern 0 exists, so orders 1 and 2 name patterns that the module does not have.
    b.order = {0, 3, 200};
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
    b.track(1, rows({ev(1, 4, 1, 7, 1)}));
    start(b.build());
    // Three orders of 64 rows and one row more. Index 192 is the first row after the loop, so the
    // two bad orders must each last a full 64 rows; skipping them would bring the note back early.
    auto k = keyed(64 * 3 + 1, 0);
    EXPECT_EQ(k[0].size(), 1u);
    EXPECT_EQ(count_keyed(k), 2);  // order 0, then nothing in orders 1 and 2, then order 0
    EXPECT_EQ(k[64 * 3].size(), 1u);
}

TEST_F(UntrustedTest, ChannelsWithoutAStoredTrackAreEmpty) {
    auto b = base();
    // Channel 0: track 42 is not stored; channel 1: 576 and above cannot be; channel 2 plays.
    b.pattern({42, 576, 1, 0xFFFF, 0, 0, 0, 0, 0});
    // Only channel 2 uses this track. Its effect row has no note but sends the pitch again, which
    // is why the list expected below holds the first pitch twice.
    b.track(1, rows({ev(1, 4, 1, 7, 1), fx(1, 0), ev(3, 4, 1)}));
    start(b.build());
    std::vector<ChipWrite> all;
    for (int r = 0; r < 64; r++) {
        auto w = to_row_tick();
        all.insert(all.end(), w.begin(), w.end());
    }
    EXPECT_TRUE(pitches(all, 0).empty());
    EXPECT_TRUE(pitches(all, 1).empty());
    EXPECT_TRUE(pitches(all, 3).empty());
    EXPECT_EQ(pitches(all, 2), (std::vector<int>{pitch_of(1, 4), pitch_of(1, 4), pitch_of(3, 4)}));
    // 0x40 and 0x43 are the level registers of the two operators of channel 0.
    for (const auto& w : all) EXPECT_TRUE(w.reg != 0x40 + 0 && w.reg != 0x43) << w;  // no volume writes on channel 0
    // After 64 rows the one-order song has wrapped to its start, so the channels without tracks
    // did not hold it up.
    EXPECT_EQ((std::pair{state.order, state.row}), (std::pair<uint8_t, uint8_t>{0, 0}));
}

TEST_F(UntrustedTest, RunByteWithCountZeroIsOneEmptyRow) {
    auto b = base();
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
    // 1 + 1 + 1 + 61 rows make 64. If the zero count took up no row, the second note would sound
    // on row 1 instead of row 2.
    b.track(1, pack({ev(1, 4, 1, 7, 1), run(0), ev(5, 4, 1), run(61)}));
    start(b.build());
    auto k = keyed(4, 0);
    EXPECT_EQ(k, (std::vector<std::vector<int>>{{pitch_of(1, 4)}, {}, {pitch_of(5, 4)}, {}}));
}

// Note and instrument are checked separately: a bad one becomes 0, meaning none, and the other is
// kept. A note is keyed only when both are valid, so no case here keys one.
TEST_F(UntrustedTest, NotesAboveTwelveAndInstrumentsAboveTwentySixReadAsNone) {
    struct Case {
        Entry event;
        uint8_t note, instrument;   // the channel record afterwards
        bool volume_written;        // amd_update_volume reached the chip
    } cases[] = {
        {ev(13, 4, 1), 0, 1, true},
        {ev(15, 7, 1), 0, 1, true},
        {ev(1, 4, 27), 1, 0, false},
        {ev(1, 4, 31), 1, 0, false},
        {ev(14, 2, 30), 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.event.note) << " " << int(c.event.instrument));
        boot(true);
        auto b = base();
        b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
        b.track(1, rows({c.event}));
        start(b.build());
        auto w = to_row_tick();
        EXPECT_TRUE(pitches(w, 0).empty());
        EXPECT_EQ(state.chan[0].note, c.note);
        EXPECT_EQ(state.chan[0].instrument, c.instrument);
        // Just a valid instrument causes chip writes: {13, 4, 1} loses its note but still sets up
        // instrument 1, while {1, 4, 27} keeps its note and writes nothing.
        EXPECT_EQ(!w.empty(), c.volume_written);
    }
}

TEST_F(UntrustedTest, SongLengthAbove128PlaysAs128) {
    auto b = base();
    // The order list has 128 entries, so a length of 200 would read past it into the bytes that
    // follow.
    b.order.assign(128, 0);
    b.song_length = 200;
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
    b.track(1, rows({fx(7, 1), fx(6, 0)}));  // speed 1; break on row 1: one order per 2 rows
    start(b.build());
    std::vector<int> orders;
    for (int r = 0; r < 2 * 130; r++) {
        to_row_tick();
        // The break on row 1 leads to row 0 of the next order, so row is 0 after every second row
        // tick and the order recorded is the one about to play.
        if (state.row == 0) orders.push_back(state.order);
    }
    ASSERT_GE(orders.size(), 129u);
    // The first entry is taken after order 0 has finished, so entry i holds i + 1. Entry 126 is
    // order 127, the last, and entry 127 is the wrap to 0.
    for (int i = 0; i < 127; i++) EXPECT_EQ(orders[i], i + 1);
    EXPECT_EQ(orders[127], 0);
}

TEST_F(UntrustedTest, NoStoredTracksPlaysSilenceAndMovesOn) {
    auto b = base();
    b.pattern({0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Removes track 0 that base() added, while the pattern still names it on all nine channels.
    b.tracks.clear();
    b.order = {0, 0};
    start(b.build());
    for (int t = 0; t < 576; t++) ASSERT_EQ(int(state.track_pos[t]), 0) << t;
    std::vector<ChipWrite> w;
    for (int r = 0; r < 70; r++) {
        auto x = to_row_tick();
        w.insert(w.end(), x.begin(), x.end());
    }
    EXPECT_TRUE(w.empty());
    // 70 rows are one whole pattern of 64 plus 6 of the next.
    EXPECT_EQ(state.order, 1);
    EXPECT_EQ(state.row, 6);
}

TEST_F(UntrustedTest, TrackCountBeyondTheImageStopsTheIndex) {
    auto b = base();
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
    b.track(1, rows({ev(1, 4, 1)}));
    // Only two tracks follow the count. The index has to end with the image and still keep the
    // tracks found before that.
    b.track_count = 60000;
    start(b.build());
    EXPECT_EQ(int(state.track_pos[0]), b.track_position(0));
    EXPECT_EQ(int(state.track_pos[1]), b.track_position(1));
    EXPECT_EQ(pitches(to_row_tick(), 0).size(), 1u);
}

TEST_F(UntrustedTest, ImageCutInsideATrackPlaysItUpToTheCut) {
    auto b = base();
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0});
    // Packed without filling up to 64 rows, so the image ends right after the fourth event. The
    // effect on the first event sets speed 1.
    b.track(1, pack({ev(1, 4, 1, 7, 1), ev(3, 4, 1), ev(5, 4, 1), ev(6, 4, 1)}));
    auto full = b.build();
    for (size_t cut : {0, 1, 2}) {  // bytes of the third event that are left
        SCOPED_TRACE(cut);
        boot(true);
        // An event takes three bytes, so dropping six removes the last two events, and cut puts
        // back 0, 1 or 2 bytes of the third. A partial event must not be played.
        std::vector<uint8_t> img(full.begin(), full.end() - 6 + cut);
        start(img);
        EXPECT_EQ(int(state.track_pos[1]), b.track_position(1));
        auto k = keyed(70, 0);
        EXPECT_EQ(k[0], std::vector<int>{pitch_of(1, 4)});
        // Both whole events still play; rows 2 to 63 are then silent, and the pattern keeps its
        // full length.
        EXPECT_EQ(k[1], std::vector<int>{pitch_of(3, 4)});
        EXPECT_EQ(count_keyed(k), 4);  // the same two rows of the next round
        EXPECT_EQ(k[64], std::vector<int>{pitch_of(1, 4)});
        EXPECT_EQ(k[65], std::vector<int>{pitch_of(3, 4)});
    }
}

TEST_F(UntrustedTest, BreakIntoACutTrackLeavesItEmpty) {
    auto b = base();
    b.order = {0, 1};
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).pattern({2, 0, 0, 0, 0, 0, 0, 0, 0});
    // Row 0 sets speed 1, and row 1 breaks to row 40 of the next order.
    b.track(1, rows({fx(7, 1), fx(6, 40)}));
    b.track(2, pack({ev(1, 4, 1), run(3)}));  // four rows, then the image ends
    start(b.build());
    to_row_tick();
    to_row_tick();
    EXPECT_EQ(state.order, 1);
    EXPECT_EQ(state.row, 40);
    // Reaching row 40 means skipping packed rows, but the data ends after four. Bit 7 is then set
    // in the channel's run count, and the channel stays silent for the 24 rows left.
    EXPECT_EQ(state.run_count[0] & 0x80, 0x80);
    std::vector<ChipWrite> w;
    for (int r = 40; r < 64; r++) {
        auto x = to_row_tick();
        w.insert(w.end(), x.begin(), x.end());
    }
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(state.order, 0);
    EXPECT_EQ(state.row, 0);
}

TEST_F(UntrustedTest, ImagesTooShortForTheirHeaderStillPlaySafely) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        uint8_t order_after_70_rows;  // 0 where the song length reads as 0 or 1
    } cases[] = {
        {"empty", {}, 0},
        {"a few bytes", {1, 2, 3}, 0},
        {"cut in the order list", std::vector<uint8_t>(1000, 0x7F), 1},
        {"max pattern 255, image ends in the pattern table", [] {
             std::vector<uint8_t> v(1500, 0);
             // 932 holds the song length and 933 the highest pattern. 256 patterns of 18 bytes
             // would put the track count at 5680, far past these 1500 bytes, so no track can be
             // indexed.
             v[932] = 128;
             v[933] = 255;
             return v;
         }(), 1},
        {"cut right after the track count", [] {
             auto b = base();
             b.pattern_all(0);
             auto v = b.build();
             // The count still announces a track, but the image stops before that track's number.
             v.resize(1072 + 18 + 2);
             return v;
         }(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(true);
        start(c.img);
        for (int t = 0; t < 576; t++) ASSERT_EQ(int(state.track_pos[t]), 0) << t;
        // At speed 6 this is 70 rows: 64 and then 6 more. A song length of 0 or 1 returns to order
        // 0, a longer one goes on to order 1.
        auto w = tick(6 * 70);
        EXPECT_TRUE(w.empty()) << w.front();
        EXPECT_EQ(state.speed, 6);
        EXPECT_EQ(state.order, c.order_after_70_rows);
        EXPECT_EQ(state.row, 6);
    }
}

// ---- Inputs that once broke the player ----------------------------------------------------------

TEST_F(UntrustedTest, FuzzInputsPlayThroughAndStop) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(AMD_FUZZ_REGRESSIONS)) {
        if (e.is_regular_file() && e.path().filename() != "README.md") inputs.push_back(e.path());
    }
    // Directory order is unspecified; sorting makes the inputs run in the same order each time.
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.filename().string());
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 65535 is the largest size that fits in 16 bits, the width of the stored track positions.
        if (img.size() > 65535) img.resize(65535);
        boot(true);
        start(img);
        for (int t = 0; t < 400; t++) {
            amd_timer_handler();
            // Checked after each tick, so a bad state is caught where it first appears: the row
            // stays within its 64-row pattern, and the countdown never rests at zero.
            ASSERT_LT(state.row, 64);
            ASSERT_GE(state.tick_count, 1);
        }
        amd_stop();
    }
}
