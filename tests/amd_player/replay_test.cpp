// The replay: the register sequence of a note, volumes, pitch effects, speed and timer rate, and
// the movement of the song position.
#include <gtest/gtest.h>

#include "module_builder.h"
#include "player_harness.h"

using namespace amdtest;

namespace {

// A module with one pattern: channel `ch` plays `rows`, every other channel track 0 (empty).
// Instrument 1 and 2 are test instruments (instrument 2 with both operators sounding).
ModuleBuilder one_channel(uint8_t ch, std::vector<uint8_t> rows) {
    // Tests add to the returned builder: a second track and an entry in patterns[0] give another
    // channel something to play, most often the speed, so that channel ch keeps its one effect
    // slot for the effect under test.
    ModuleBuilder b;
    std::array<uint16_t, 9> t{};
    t[ch] = 1;
    // A byte 0x80 + n stands for n rows without events, so 0xC0 fills all 64 rows of a pattern
    // with a single byte.
    b.pattern(t).track(0, {0xC0}).track(1, std::move(rows));
    b.instrument(1, test_instrument(1)).instrument(2, test_instrument(2, true));
    return b;
}

}  // namespace

// ---- Notes and volumes ------------------------------------------------------------------------

TEST_F(PlayerTest, APlayedNoteWritesSixteenRegistersInOrder) {
    // The member m is the channel's modulator register in the 0x20 block; the carrier's is three
    // higher. The chip does not number its operators evenly over the channels: channel 4 has 0x29
    // and channel 8 has 0x32, so the three cases take one channel from each group of three.
    struct Case {
        uint8_t ch, m, instrument;
        uint8_t car_tl, mod_tl;  // total levels that amd_update_volume writes at volume 63
    } cases[] = {
        {0, 0x20, 1, 0x88, 0x50},  // only the carrier sounds: modulator level unscaled
        {4, 0x29, 2, 0x88, 0x50},
        {8, 0x32, 1, 0x88, 0x50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.ch));
        boot(true);
        auto b = one_channel(c.ch, rows({ev(10, 4, c.instrument)}));
        start(b.build());
        // The player counts tick_count down before it plays a row, so the last tick run here is
        // the one that plays row 0. What start wrote is dropped first and is not part of w.
        auto w = to_row_tick();
        Regs11 r = test_instrument(c.instrument, c.instrument == 2);
        // Ten operator bytes go out first, modulator and carrier in turn, then both levels again
        // scaled by the volume, then r[10], then the frequency. 0xB0 is written first without and
        // then with the key bit 0x20, because the chip restarts an envelope only when that bit
        // goes from 0 to 1. For note 10 in octave 4 the last byte is 0x20 + 16 + 2 = 0x32.
        std::vector<ChipWrite> want = {
            opl(c.m, r[0]),          opl(c.m + 3, r[5]),     opl(c.m + 0x20, r[1]),
            opl(c.m + 0x23, r[6]),   opl(c.m + 0x40, r[2]),  opl(c.m + 0x43, r[7]),
            opl(c.m + 0x60, r[3]),   opl(c.m + 0x63, r[8]),  opl(c.m + 0xC0, r[4]),
            opl(c.m + 0xC3, r[9]),   opl(c.m + 0x23, c.car_tl), opl(c.m + 0x20, c.mod_tl),
            opl(0xC0 + c.ch, r[10]), opl(0xA0 + c.ch, 577 & 0xFF), opl(0xB0 + c.ch, 577 >> 8),
            opl(0xB0 + c.ch, 0x20 + 4 * 4 + (577 >> 8)),
        };
        EXPECT_EQ(w, want);
        EXPECT_EQ(state.chan[c.ch].note, 10);
        EXPECT_EQ(state.chan[c.ch].octave, 4);
        EXPECT_EQ(state.chan[c.ch].instrument, c.instrument);
        EXPECT_EQ(state.chan[c.ch].volume, 63);
        // The state keeps the levels without the two key-scale bits: 0x88 & 0x3F = 8 and 0x50 &
        // 0x3F = 16.
        EXPECT_EQ(state.carrier_level[c.ch], 0x08);
        EXPECT_EQ(state.modulator_level[c.ch], 0x10);
    }
}

// The level register counts attenuation, so a lower volume gives a larger number. The volume's
// share is added to the instrument's level, the sum is held at 63, and the key-scale bits are put
// back on top. At volume 32 the carrier gets 17 + 8 = 25, written as 0x99; at volume 1 it would be
// 60 + 8 = 68 and becomes 63, since a carry would spill into the key-scale bits.
TEST_F(PlayerTest, VolumeScalesTheSoundingOperators) {
    // Test instruments: carrier 0x88 (key-scale bits 0x80, level 8), modulator 0x50 (0x40, 16).
    struct Case {
        uint8_t instrument, param;
        int car, mod;
    } cases[] = {
        {1, 32, 0x80 + 17 + 8, 0x50},         // 63 - curve[32] = 17 on the carrier only
        {2, 32, 0x80 + 17 + 8, 0x40 + 17 + 16},
        {2, 0, 0x80 + 63, 0x40 + 63},         // silent: attenuation saturates at 63
        {1, 61, 0x88, 0x50},                  // 61..63 add nothing
        {2, 1, 0x80 + 63, 0x40 + 63},         // 60 + level saturates
        {2, 100, 0x88, 0x50},                 // above 63 plays as 63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.instrument) << " " << int(c.param));
        boot(true);
        auto b = one_channel(3, rows({ev(1, 4, c.instrument, 4, c.param)}));
        start(b.build());
        auto w = to_row_tick();
        // Channel 3 has its modulator at 0x28, so its level registers are 0x4B and 0x48. Both are
        // written more than once in the row, first with the instrument's own byte, and the last
        // write is what sounds.
        EXPECT_EQ(values_of(w, 0x28 + 0x23).back(), c.car);
        EXPECT_EQ(values_of(w, 0x28 + 0x20).back(), c.mod);
        EXPECT_EQ(state.chan[3].volume, c.param > 63 ? 63 : c.param);
    }
}

// A digit d other than 0 gives the level 63 - 7 * d, but not less than 0; tens set the carrier and
// units the modulator. For 127 the tens are 12, so 63 - 84 becomes 0, and the units 7 give 63 - 49
// = 14.
TEST_F(PlayerTest, OperatorLevelsEffectReplacesTheInstrumentLevels) {
    struct Case {
        uint8_t param;
        uint8_t car, mod;
    } cases[] = {
        {91, 0, 56},    // tens 9: carrier loudest; units 1: modulator level 56
        {30, 42, 16},   // a 0 digit keeps the instrument's level
        {10, 56, 16},
        {5, 8, 28},
        {127, 0, 14},   // tens 12: no level below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.param));
        boot(true);
        // Instrument 2 is used because both its operators follow the volume, and at volume 63 that
        // adds nothing, so the new levels show up unchanged in the second write. If the 3/99 in
        // row 1 acted without a note, both levels would drop to 0.
        auto b = one_channel(0, rows({ev(1, 4, 2, 3, c.param), fx(3, 99)}));
        start(b.build());
        auto w = to_row_tick();
        EXPECT_EQ(state.carrier_level[0], c.car);
        EXPECT_EQ(state.modulator_level[0], c.mod);
        // The instrument's own byte still goes out first, then the scaled levels.
        EXPECT_EQ(values_of(w, 0x43), (std::vector<int>{0x88, 0x80 + c.car}));
        EXPECT_EQ(values_of(w, 0x40), (std::vector<int>{0x50, 0x40 + c.mod}));
        // Without a note the effect does nothing.
        w = tick(state.speed);
        // After a row tick tick_count equals the speed, so this many ticks end exactly on row 1.
        // That row still writes the level registers once, with the levels left from row 0.
        EXPECT_EQ(state.carrier_level[0], c.car);
        EXPECT_EQ(values_of(w, 0x43), std::vector<int>{0x80 + c.car});
    }
}

// The note is stored and the pitch offset cleared, but nothing reaches the chip, so the note of
// row 0 sounds on. Tone portamento relies on this: its target comes as a note with instrument 0.
TEST_F(PlayerTest, NoteWithoutInstrumentIsNotKeyed) {
    auto b = one_channel(0, rows({ev(1, 4, 1), ev(5, 3, 0)}));
    start(b.build());
    to_row_tick();
    auto w = to_row_tick();
    EXPECT_TRUE(w.empty()) << w[0];
    EXPECT_EQ(state.chan[0].note, 5);
    EXPECT_EQ(state.chan[0].octave, 3);
    EXPECT_EQ(int(state.chan[0].pitch_offset), 0);
}

TEST_F(PlayerTest, InstrumentWithoutNoteSetsFullVolumeWithTheNewKeyScaleBits) {
    // Volume 20 in row 0 makes the reset to 63 visible in row 1.
    ModuleBuilder b = one_channel(0, rows({ev(1, 4, 1, 4, 20), ev(0, 0, 3)}));
    Regs11 third = test_instrument(3);
    third[1] = 0xC1;  // key-scale bits 0xC0, level 1 (the level is not taken)
    third[6] = 0x02;  // key-scale bits 0, level 2
    b.instrument(3, third);
    start(b.build());
    to_row_tick();
    auto w = to_row_tick();
    // The two level registers are the only ones written: the rest of instrument 3 stays off the
    // chip until a note is played. Levels 8 and 16 come from instrument 1, the upper two bits from
    // instrument 3.
    EXPECT_EQ(w, (std::vector<ChipWrite>{opl(0x43, 0x00 + 8), opl(0x40, 0xC0 + 16)}));
    EXPECT_EQ(state.chan[0].instrument, 3);
    EXPECT_EQ(state.chan[0].volume, 63);
}

// The tens digit of effect 9 selects the sub-command and the units are the amount. With 37, volume
// 10 goes to 3 at the row tick, and the next step would give -4 and stops at 0.
TEST_F(PlayerTest, VolumeSubCommandsSlideOrStepAndStopAtTheLimits) {
    struct Case {
        uint8_t start_volume, param;
        std::vector<int> volumes;  // after the row tick and each of the two ticks after it
    } cases[] = {
        {50, 25, {55, 60, 63}},  // up on every tick, at most 63
        {10, 37, {3, 0, 0}},     // down on every tick, at least 0
        {50, 44, {54, 54, 54}},  // up once per row
        {50, 52, {48, 48, 48}},  // down once per row
        {1, 59, {0, 0, 0}},
        {50, 60, {50, 50, 50}},  // tens 6..9: nothing
        {50, 105, {50, 50, 50}}, // tens 10..12: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.param));
        boot(true);
        // Row 0 sets speed 3, so the row tick of row 2 and the two ticks after it are the whole of
        // that row. A third extra tick would already play row 3.
        auto b = one_channel(0, rows({ev(1, 4, 1, 7, 3), fx(4, c.start_volume), fx(9, c.param)}));
        start(b.build());
        to_row_tick();
        to_row_tick();
        std::vector<int> got;
        auto w = to_row_tick();
        got.push_back(state.chan[0].volume);
        for (int i = 0; i < 2; i++) {
            auto more = tick();
            w.insert(w.end(), more.begin(), more.end());
            got.push_back(state.chan[0].volume);
        }
        EXPECT_EQ(got, c.volumes);
    }
}

// Tens 0 switches bit 0x80 of register 0xBD and tens 1 switches bit 0x40, on for units other than
// 0 and off for 0. Both bits share one register that cannot be read back, so the player changes
// one bit in its shadow and writes the whole byte.
TEST_F(PlayerTest, DepthSubCommandsKeepTheirBitsAcrossStarts) {
    auto b = one_channel(0, rows({fx(9, 1), fx(9, 11), fx(9, 10), fx(9, 0), fx(9, 15)}));
    auto img = b.build();
    start(img);
    std::vector<int> bd;
    for (int r = 0; r < 4; r++) {
        auto v = values_of(to_row_tick(), 0xBD);
        bd.insert(bd.end(), v.begin(), v.end());
    }
    EXPECT_EQ(bd, (std::vector<int>{0x80, 0xC0, 0x80, 0x00}));
    EXPECT_EQ(values_of(to_row_tick(), 0xBD), std::vector<int>{0x40});
    // A new start resets the chip but not the shadow of 0xBD.
    amd_stop();
    // There is no boot in between, because boot calls amd_reset_static and would clear the shadow.
    // Row 0 then sets 0x80 on top of the 0x40 left over, which gives 0xC0.
    start(img);
    EXPECT_EQ(amd_static.reg_bd_shadow, 0x40);
    EXPECT_EQ(values_of(to_row_tick(), 0xBD), std::vector<int>{0xC0});
}

// ---- Pitch effects ------------------------------------------------------------------------------

TEST_F(PlayerTest, PitchEffectsMoveAlongThePitchScale) {
    // On this scale an octave is 344 steps and pitch 1 is note 1 of octave 0, so slides cross
    // octaves without a jump. Here it is 4 * 344 + 577 - 342 = 1611. The range runs from 0 to
    // 2713, which is note 12 of octave 7.
    const int a4 = pitch_of(10, 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> track;
        // Pitches keyed on channel 0 by each tick from the first row tick on.
        std::vector<std::vector<int>> per_tick;
        // The speed sets how many entries of per_tick belong to one row: at 3, entries 0 to 2 are
        // row 0 and 3 to 5 are row 1. An empty entry is a tick that keys nothing. The arpeggio
        // case needs 4 to reach its units step in the fourth tick.
        uint8_t speed = 3;
    } cases[] = {
        {"slide up on a note row: the slide, then the plain note, then on from base + 2p",
         rows({ev(10, 4, 1, 1, 10)}), {{a4 + 10, a4}, {a4 + 20}, {a4 + 30}, {}, {}, {}}},
        {"slide up stops at the highest pitch",
         rows({ev(11, 7, 1, 1, 20)}), {{2697, 2677}, {2713}, {2713}, {}}},
        {"slide down stops at 0", rows({ev(1, 0, 1, 2, 3)}), {{0, 1}, {0}, {0}, {}}},
        {"after stopping at the top the offset is the distance to it",
         rows({ev(11, 7, 1, 1, 20), fx(2, 10)}), {{2697, 2677}, {2713}, {2713}, {2703}, {2693}, {2683}}},
        {"after stopping at 0 the offset is minus the base",
         rows({ev(1, 0, 1, 2, 3), fx(1, 5)}), {{0, 1}, {0}, {0}, {5}, {10}, {15}}},
        {"slide on a row without note goes on from the offset",
         rows({ev(10, 4, 1, 1, 5), fx(2, 7)}), {{a4 + 5, a4}, {a4 + 10}, {a4 + 15},
                                               {a4 + 8}, {a4 + 1}, {a4 - 6}}},
        {"tone portamento glides to its note and stays there",
         rows({ev(1, 4, 1), ev(5, 4, 0, 8, 40), fx(8, 0)}),
         {{pitch_of(1, 4)}, {}, {}, {pitch_of(1, 4) + 40}, {pitch_of(1, 4) + 80},
          {pitch_of(5, 4)}, {pitch_of(5, 4)}, {pitch_of(5, 4)}, {pitch_of(5, 4)}}},
        {"a glide ends with the offset at the target",
         rows({ev(1, 4, 1), ev(5, 4, 0, 8, 40), fx(1, 1)}),
         {{pitch_of(1, 4)}, {}, {}, {pitch_of(1, 4) + 40}, {pitch_of(1, 4) + 80},
          {pitch_of(5, 4)}, {pitch_of(5, 4) + 1}, {pitch_of(5, 4) + 2}, {pitch_of(5, 4) + 3}}},
        {"... also downwards",
         rows({ev(5, 5, 1), ev(1, 5, 0, 8, 60), fx(2, 1)}),
         {{pitch_of(5, 5)}, {}, {}, {pitch_of(5, 5) - 60}, {pitch_of(1, 5)}, {pitch_of(1, 5)},
          {pitch_of(1, 5) - 1}}},
        {"tone portamento downwards",
         rows({ev(5, 5, 1), ev(1, 5, 0, 8, 60)}),
         {{pitch_of(5, 5)}, {}, {}, {pitch_of(5, 5) - 60}, {pitch_of(1, 5)}, {pitch_of(1, 5)}}},
        {"portamento without parameter takes the last one of any effect",
         rows({ev(1, 4, 1, 4, 33), ev(2, 4, 0, 8, 0)}),
         {{pitch_of(1, 4)}, {}, {}, {pitch_of(2, 4)}, {pitch_of(2, 4)}, {pitch_of(2, 4)}, {}}},
        {"arpeggio steps through note, + tens, + units",
         rows({ev(10, 4, 1, 0, 47)}), {{a4}, {a4}, {pitch_of(2, 5)}, {pitch_of(5, 5)}, {}}, 4},
        {"arpeggio past the top octave holds the highest note",
         rows({ev(10, 7, 1, 0, 50)}), {{pitch_of(10, 7)}, {pitch_of(10, 7)}, {2713}, {}}},
        {"arpeggio without parameter does nothing", rows({ev(10, 4, 1, 0, 0)}),
         {{a4}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(true);
        auto b = one_channel(0, c.track);
        // The speed takes effect in the row that sets it, so row 0 already lasts c.speed ticks
        // although channel 1 comes after channel 0.
        b.track(2, rows({ev(0, 0, 0, 7, c.speed)}));  // the speed, from channel 1
        b.patterns[0][1] = 2;
        start(b.build());
        std::vector<std::vector<int>> got;
        got.push_back(pitches(to_row_tick(), 0));
        while (got.size() < c.per_tick.size()) got.push_back(pitches(tick(), 0));
        EXPECT_EQ(got, c.per_tick);
    }
}

// Row 1 adds an instrument without a note and row 2 a portamento target without an instrument;
// neither counts as a played note, so the effects still have no pitch to start from.
TEST_F(PlayerTest, PitchEffectsBeforeTheFirstNoteWriteNothing) {
    for (uint8_t effect : {0, 1, 2, 8}) {
        SCOPED_TRACE(int(effect));
        boot(true);
        auto b = one_channel(0, rows({fx(effect, 23), ev(0, 0, 1, effect, 23), ev(3, 3, 0, 8, 4)}));
        start(b.build());
        for (int r = 0; r < 3; r++) {
            EXPECT_TRUE(pitches(to_row_tick(), 0).empty());
            EXPECT_TRUE(pitches(tick(state.speed - 1), 0).empty());
        }
    }
}

// With one tick per row there is none between rows, so a slide moves once per row, by its row tick
// step. Row 0 keys the slide and the note, and row 1 goes on to a4 + 20.
TEST_F(PlayerTest, AtSpeedOneNoTickEffectRuns) {
    auto b = one_channel(0, rows({ev(10, 4, 1, 1, 10), fx(1, 10), ev(0, 0, 0, 9, 25)}));
    b.track(2, rows({fx(7, 1)}));
    b.patterns[0][1] = 2;
    start(b.build());
    const int a4 = pitch_of(10, 4);
    EXPECT_EQ(pitches(to_row_tick(), 0), (std::vector<int>{a4 + 10, a4}));
    EXPECT_EQ(state.speed, 1);
    EXPECT_EQ(state.tick_count, 1);
    EXPECT_EQ(pitches(tick(), 0), std::vector<int>{a4 + 20});
    tick();
    EXPECT_EQ(state.chan[0].volume, 63);  // the slide of 9/25 only ran at row time: 63 + 5 = 63
    EXPECT_TRUE(tick(5).empty());
    // The field row names the row to be played next: rows 0 to 7 have been played by now.
    EXPECT_EQ(state.row, 8);
}

// ---- Speed and timer rate -------------------------------------------------------------------

TEST_F(PlayerTest, SpeedAndTimerRateEffect) {
    // Parameters 1 to 31 set the speed, 32 and up a tick rate in Hz, and 0 the divisor 0xFFFF. For
    // 50 Hz, 1193180 / 50 is cut to 23863 = 0x5D37. In mode 1 the same rows leave the timer alone.
    struct Case {
        uint8_t mode, param;
        std::vector<ChipWrite> timer;  // timer writes of the row tick
        uint8_t speed;
    } cases[] = {
        {0, 0, {pit(0xFFFF)}, 6},
        {1, 0, {}, 6},
        {0, 1, {}, 1},
        {0, 31, {}, 31},
        {0, 32, {pit(1193180 / 32)}, 6},
        {0, 50, {pit(0x5D37)}, 6},
        {0, 127, {pit(1193180 / 127)}, 6},
        {1, 127, {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.param));
        boot(true);
        auto b = one_channel(5, rows({fx(7, c.param)}));
        start(b.build(), c.mode);
        cpu_cli();  // the test runs the ticks itself
        std::vector<ChipWrite> timer;
        for (const auto& w : to_row_tick()) {
            if (w.kind == 'p') timer.push_back(w);
        }
        EXPECT_EQ(timer, c.timer);
        EXPECT_EQ(state.speed, c.speed);
        EXPECT_EQ(state.tick_count, c.speed);  // the current row already lasts that long
    }
}

// The counts above 16 are the effect's own writes: two levels for a volume change, one for
// register 0xBD, one divisor for the timer. Effect 3 adds none because its levels go out in the
// note's own level writes.
TEST_F(PlayerTest, RowTimeEffectsActOnceAndEffectsTenToFifteenNotAtAll) {
    struct Case {
        uint8_t effect, param;
        size_t row_writes;  // with the 16 of the note
    } cases[] = {
        {3, 99, 16},  {4, 40, 18},  {5, 0, 16},   {6, 0, 16},   {7, 0, 17},   {7, 40, 17},
        {9, 5, 17},   {9, 15, 17},  {9, 45, 18},  {9, 55, 18},  {9, 65, 16},  {9, 99, 16},
        {9, 120, 16}, {10, 55, 16}, {11, 55, 16}, {12, 55, 16}, {13, 55, 16}, {14, 55, 16},
        {15, 55, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.effect) << "/" << int(c.param));
        boot(true);
        auto b = one_channel(0, rows({ev(10, 4, 2, c.effect, c.param)}));
        b.track(2, rows({fx(7, 3)}));  // speed 3, from channel 1
        b.patterns[0][1] = 2;
        start(b.build(), 0);
        cpu_cli();  // the test runs the ticks itself
        EXPECT_EQ(to_row_tick().size(), c.row_writes);
        const AmdChannel before = state.chan[0];
        // At speed 3 these are the remaining ticks of row 0, so anything written here would come
        // from an effect that runs between rows.
        auto w = tick(2);
        EXPECT_TRUE(w.empty()) << w.size() << " writes, first " << w[0];
        EXPECT_EQ(state.chan[0].volume, before.volume);
        EXPECT_EQ(int(state.chan[0].pitch_offset), int(before.pitch_offset));
        EXPECT_EQ(state.speed, 3);
    }
}

// Channels are worked through in ascending order. Speed 2 from channel 0 is replaced by 9 from
// channel 3, and neither rate touches the speed; both divisors are written, and the 40 Hz of
// channel 7 stays in force.
TEST_F(PlayerTest, SpeedFromOneChannelAndRateFromAnotherBothStandAndTheLastChannelWins) {
    ModuleBuilder b;
    b.pattern({1, 2, 0, 3, 0, 0, 0, 4, 0}).track(0, {0xC0});
    b.track(1, rows({fx(7, 2)})).track(2, rows({fx(7, 0)}));
    b.track(3, rows({fx(7, 9)})).track(4, rows({fx(7, 40)}));
    start(b.build(), 0);
    cpu_cli();
    auto w = to_row_tick();
    EXPECT_EQ(state.speed, 9);
    EXPECT_EQ(w, (std::vector<ChipWrite>{pit(0xFFFF), pit(1193180 / 40)}));
}

// ---- Song position --------------------------------------------------------------------------------

namespace {

// The position to be played next, as the player's state holds it after a row tick.
struct Pos {
    int order, row;
    friend bool operator==(const Pos&, const Pos&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Pos& p) {
        return os << "(" << p.order << "," << p.row << ")";
    }
};

// Three patterns; pattern p plays track 10 + p on channel 2 and `jumps` on the channels given.
// Every track starts with speed 1, so each tick is a row tick.
ModuleBuilder positions(std::vector<uint8_t> order) {
    ModuleBuilder b;
    b.order = std::move(order);
    for (uint16_t p = 0; p < 3; p++) {
        // Channel 0 has the speed track in every pattern, so the speed stays 1 wherever a jump
        // leads. Tests put their own tracks on other channels.
        b.pattern({20, 0, uint16_t(10 + p), 0, 0, 0, 0, 0, 0});
    }
    b.track(0, {0xC0}).track(20, rows({fx(7, 1)}));
    for (uint16_t p = 0; p < 3; p++) b.track(uint16_t(10 + p), {0xC0});
    return b;
}

}  // namespace

TEST_F(PlayerTest, PositionJumpsAndPatternBreaks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> order;
        uint8_t at_pattern, at_row;
        std::vector<std::pair<uint8_t, Entry>> requests;  // channel, effect event
        Pos next;
    } cases[] = {
        {"jump", {0, 1, 2}, 0, 3, {{4, fx(5, 2)}}, {2, 0}},
        {"jump to the order being played", {0, 1, 2}, 1, 3, {{4, fx(5, 1)}}, {1, 0}},
        {"jump past the end", {0, 1, 2}, 0, 3, {{4, fx(5, 3)}}, {0, 0}},
        {"jump far past the end", {0, 1, 2}, 1, 3, {{4, fx(5, 127)}}, {0, 0}},
        {"break", {0, 1, 2}, 0, 3, {{4, fx(6, 7)}}, {1, 7}},
        {"break keeps the low six bits", {0, 1, 2}, 0, 3, {{4, fx(6, 64 + 5)}}, {1, 5}},
        {"break in the last order", {0, 1, 2}, 2, 3, {{4, fx(6, 9)}}, {0, 0}},
        {"break to row 0 in the last order", {0, 1, 2}, 2, 3, {{4, fx(6, 0)}}, {0, 0}},
        {"the last channel's request wins whole", {0, 1, 2}, 0, 3,
         {{3, fx(5, 2)}, {6, fx(6, 4)}}, {1, 4}},
        {"... in either order", {0, 1, 2}, 0, 3, {{3, fx(6, 4)}, {6, fx(5, 2)}}, {2, 0}},
        {"song length 0 plays order 0", {}, 0, 63, {}, {0, 0}},
        {"from the last order back to the first", {0, 1, 2}, 2, 63, {}, {0, 0}},
        {"on to the next order", {0, 1, 2}, 0, 63, {}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(true);
        auto b = positions(c.order);
        // The builder gets one order entry even here, while the song length on the next line stays
        // 0; the case is about the length, not about an empty list.
        if (c.order.empty()) b.order = {0};
        b.song_length = static_cast<int>(c.order.size());
        for (const auto& [ch, e] : c.requests) {
            uint16_t t = static_cast<uint16_t>(30 + ch);
            std::vector<uint8_t> trk;
            // The track must fill 64 rows: a run up to the event, the event, a run after it. For
            // row 3 that is 0x83, the event and 0xBC (60 rows). At row 63 the second run would
            // have length 0 and is left out.
            if (c.at_row > 0) trk.push_back(static_cast<uint8_t>(0x80 | c.at_row));
            auto evb = pack({e});
            trk.insert(trk.end(), evb.begin(), evb.end());
            if (c.at_row < 63) trk.push_back(static_cast<uint8_t>(0x80 | (63 - c.at_row)));
            b.track(t, trk);
            b.patterns[c.at_pattern][ch] = t;
        }
        start(b.build());
        to_row_tick();  // row 0 of order 0
        // Find the order position of the pattern at which the requests sit.
        int want_order = 0;
        for (size_t i = 0; i < c.order.size(); i++) {
            if (c.order[i] == c.at_pattern) { want_order = static_cast<int>(i); break; }
        }
        // Three orders at speed 1 take 192 ticks, so the limit is only reached if the position
        // never comes up, and the assertion then stops the test instead of an endless loop.
        int guard = 0;
        while (!(state.order == want_order && state.row == c.at_row) && guard++ < 1000) tick();
        ASSERT_LT(guard, 1000);
        tick();
        EXPECT_EQ((Pos{state.order, state.row}), c.next);
    }
}

// Tracks are packed, so a break to row 5 cannot compute an address; each channel has to be walked
// through rows 0 to 4. The three tracks end that walk inside a first run, between events and
// inside a later run.
TEST_F(PlayerTest, BreakIntoARowOverARunWaitsForTheRunToEnd) {
    ModuleBuilder b;
    b.order = {0, 1};
    b.instrument(1, test_instrument(1));
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).pattern({2, 3, 4, 0, 0, 0, 0, 0, 0});
    b.track(0, {0xC0}).track(1, rows({fx(7, 1), ev(1, 4, 1, 1, 9), fx(6, 5)}));
    b.track(2, rows({run(8), ev(10, 4, 1)}));                        // a run over rows 0..7
    b.track(3, rows({ev(1, 1, 1), ev(2, 1, 1), ev(3, 1, 1), ev(4, 1, 1), ev(5, 1, 1),
                     ev(6, 1, 1), ev(7, 1, 1)}));                   // events up to row 6
    b.track(4, rows({run(2), ev(1, 2, 1), run(4), ev(1, 3, 1)}));   // a run over rows 3..6
    start(b.build());
    to_row_tick();
    to_row_tick();
    auto w = to_row_tick();  // the break, with a slide still set on channel 0
    ASSERT_EQ(state.order, 1);
    ASSERT_EQ(state.row, 5);
    EXPECT_EQ(int(state.chan_pos[0]), b.track_position(2) + 1);
    // A run count keeps bit 7 set and holds the rows left: 8 - 5 = 3 here. Channel 1 has passed
    // five events of 3 bytes, so it stands at 15 with no run open. On channel 2 the run over rows
    // 3 to 6 has rows 5 and 6 left.
    EXPECT_EQ(state.run_count[0], 0x80 + 3);
    EXPECT_EQ(int(state.chan_pos[1]), b.track_position(3) + 15);
    EXPECT_EQ(state.run_count[1], 0x80);
    EXPECT_EQ(int(state.chan_pos[2]), b.track_position(4) + 1 + 3 + 1);
    EXPECT_EQ(state.run_count[2], 0x80 + 2);
    // Rows 5, 6, 7: channel 0 empty, channel 1 plays its events of rows 5 and 6, channel 2 the
    // event behind its run at row 7.
    for (int row = 5; row <= 7; row++) {
        w = tick();
        EXPECT_TRUE(pitches(w, 0).empty()) << row;
        EXPECT_EQ(pitches(w, 1).size(), row <= 6 ? 1u : 0u) << row;
        EXPECT_EQ(pitches(w, 2).size(), row == 7 ? 1u : 0u) << row;
    }
    EXPECT_EQ(pitches(tick(), 0), std::vector<int>{pitch_of(10, 4)});
}

// Both breaks restart the song at order 0, row 0. With a row other than 0 the slide set in the
// same row is dropped for the two ticks left, while with row 0 it keeps running.
TEST_F(PlayerTest, BreakPastTheLastOrderIntoARowStopsTheTickEffects) {
    struct Case {
        uint8_t break_row;
        bool slide_goes_on;
    } cases[] = {{10, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.break_row));
        boot(true);
        ModuleBuilder b;
        b.instrument(1, test_instrument(1));
        b.pattern({1, 2, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0});
        b.track(1, rows({fx(7, 3), run(1), ev(1, 4, 1, 1, 9)}));
        b.track(2, rows({run(2), fx(6, c.break_row)}));
        start(b.build());
        to_row_tick();
        to_row_tick();
        EXPECT_EQ(pitches(to_row_tick(), 0).size(), 2u);  // slide, then the note
        EXPECT_EQ((Pos{state.order, state.row}), (Pos{0, 0}));
        EXPECT_EQ(pitches(tick(2), 0).size(), c.slide_goes_on ? 2u : 0u);
    }
}

TEST_F(PlayerTest, RunsNeverCarryIntoTheNextPattern) {
    ModuleBuilder b;
    b.instrument(1, test_instrument(1));
    b.order = {0, 0};
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0});
    // The run is far longer than the 63 rows left. If its remainder were carried over, the second
    // order would begin inside it and its note in row 0 would be missed.
    b.track(1, pack({ev(1, 4, 1, 7, 1), run(127)}));
    start(b.build());
    EXPECT_EQ(pitches(to_row_tick(), 0).size(), 1u);
    int keyed_rows = 0;
    // At speed 1 the 64 ticks play rows 1 to 63 of the first order and then row 0 of the second,
    // which leaves the position at order 1, row 1.
    for (int t = 0; t < 64; t++) keyed_rows += !pitches(tick(), 0).empty();
    EXPECT_EQ(keyed_rows, 1);  // row 0 of the second order
    EXPECT_EQ((Pos{state.order, state.row}), (Pos{1, 1}));
}
