// The OPL2 model: index latch and register file, status and timers (the chip probe depends on
// them), and sound that starts exactly at the emulated time of the write that keys a note.
#include "opl2.h"
#include "case_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t us = 1'000'000;  // picoseconds
constexpr uint64_t ms = 1000 * us;

struct Chip {
    explicit Chip(const std::string& emu = "nuked") : opl(emu, 49716) {
        opl.on_samples = [this](const int16_t* s, size_t n) { out.insert(out.end(), s, s + n); };
    }
    void write(uint8_t r, uint8_t v, uint64_t t) {
        opl.port_out8(0x388, r, t);
        opl.port_out8(0x389, v, t);
    }
    uint8_t status(uint64_t t) { return opl.port_in8(0x388, t); }
    // A plain two-operator tone on channel 0, waveform `wave` on the carrier, keyed on by the
    // last write.
    void tone(uint64_t t, uint8_t wave = 0, bool key_on = true) {
        const uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77},
                                   {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77},
                                   {0xE3, wave}, {0xA0, 0x98}};
        for (auto& rv : regs) write(rv[0], rv[1], t);
        if (key_on) write(0xB0, 0x31, t);
    }
    pc::Opl2 opl;
    std::vector<int16_t> out;
};

int loudest(const std::vector<int16_t>& v, size_t from, size_t to) {
    int m = 0;
    for (size_t i = from; i < to && i < v.size(); ++i) m = std::max(m, std::abs(int(v[i])));
    return m;
}

TEST(Opl2Registers, IndexLatchSelectsTheRegisterThatDataWritesReach) {
    Chip c;
    c.write(0x40, 0x3F, 0);
    c.opl.port_out8(0x389, 0x12, 0);  // the index stays latched
    c.write(0xBD, 0xC0, 0);
    EXPECT_EQ(c.opl.reg(0x40), 0x12);
    EXPECT_EQ(c.opl.reg(0xBD), 0xC0);
    EXPECT_EQ(c.opl.index(), 0xBD);
    EXPECT_EQ(c.opl.port_in8(0x389, 0), 0xFF);  // nothing drives the data port on a read
}

TEST(Opl2Status, ProbeSeesTimerOneClearRightAfterItsPresetIsWritten) {
    // The player's probe: register 2 = 1 and an immediate status read. The timer was never
    // started, so bit 6 is clear, whatever time passes.
    Chip c;
    c.write(0x02, 0x01, 0);
    EXPECT_EQ(c.status(2 * us) & 0xE0, 0x00);
    EXPECT_EQ(c.status(10 * ms) & 0xE0, 0x00);
    EXPECT_EQ(c.status(0) & 0x1F, 0x06);  // what an OPL2 shows below the flags
}

TEST(Opl2Status, ClassicDetectionSequenceFindsTheChip) {
    // Reset both timers, enable the IRQs, start timer 1 at 0xFF and wait over 80 us.
    Chip c;
    c.write(0x04, 0x60, 0);
    c.write(0x04, 0x80, 1 * us);
    const uint8_t before = c.status(2 * us);
    c.write(0x02, 0xFF, 3 * us);
    c.write(0x04, 0x21, 4 * us);
    const uint8_t after = c.status(4 * us + 100 * us);
    c.write(0x04, 0x60, 200 * us);
    c.write(0x04, 0x80, 201 * us);
    EXPECT_EQ(before & 0xE0, 0x00);
    EXPECT_EQ(after & 0xE0, 0xC0);
    EXPECT_EQ(c.status(202 * us) & 0xE0, 0x00);
}

struct TimerCase {
    const char* name;
    uint8_t preset_reg, preset, control;  // control: the value written to register 4 at t = 0
    uint64_t read_at;                     // when the status is read
    uint8_t expected;                     // status & 0xE0
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

class Opl2Timers : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Opl2Timers, FlagFollowsPeriodStartAndMask) {
    const TimerCase& tc = GetParam();
    Chip c;
    c.write(tc.preset_reg, tc.preset, 0);
    c.write(0x04, tc.control, 0);
    EXPECT_EQ(c.status(tc.read_at) & 0xE0, tc.expected) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Opl2Timers,
    ::testing::Values(
        TimerCase{"t1 one step, just before", 2, 0xFF, 0x01, 80 * us - 1, 0x00},
        TimerCase{"t1 one step, at overflow", 2, 0xFF, 0x01, 80 * us, 0xC0},
        TimerCase{"t1 preset 0 = 256 steps", 2, 0x00, 0x01, 256 * 80 * us - 1, 0x00},
        TimerCase{"t1 preset 0 overflows", 2, 0x00, 0x01, 256 * 80 * us, 0xC0},
        TimerCase{"t2 two steps, before", 3, 0xFE, 0x02, 640 * us - 1, 0x00},
        TimerCase{"t2 two steps, at", 3, 0xFE, 0x02, 640 * us, 0xA0},
        TimerCase{"t2 preset is not timer 1", 3, 0xFF, 0x01, 10 * ms, 0x00},
        TimerCase{"t1 masked runs silently", 2, 0xFF, 0x41, 10 * ms, 0x00},
        TimerCase{"t2 masked runs silently", 3, 0xFF, 0x22, 10 * ms, 0x00},
        TimerCase{"t1 not started", 2, 0xFF, 0x00, 10 * ms, 0x00},
        TimerCase{"mask of t2 leaves t1", 2, 0xFF, 0x21, 1 * ms, 0xC0}),
    case_names::readable);

TEST(Opl2Timers, ResetClearsFlagsAndARunningTimerSetsItAgainAtItsNextOverflow) {
    Chip c;
    c.write(0x02, 0xF6, 0);  // 10 steps: 800 us
    c.write(0x04, 0x01, 0);
    EXPECT_EQ(c.status(800 * us) & 0xE0, 0xC0);
    c.write(0x04, 0x80, 900 * us);
    EXPECT_EQ(c.opl.reg(0x04), 0x01);  // the reset write leaves the control bits alone
    EXPECT_EQ(c.status(900 * us) & 0xE0, 0x00);
    EXPECT_EQ(c.status(1600 * us - 1) & 0xE0, 0x00);
    EXPECT_EQ(c.status(1600 * us) & 0xE0, 0xC0);
    // Stopping it: no flag after a reset, however long one waits.
    c.write(0x04, 0x00, 1700 * us);
    c.write(0x04, 0x80, 1700 * us);
    EXPECT_EQ(c.status(50 * ms) & 0xE0, 0x00);
    EXPECT_EQ(c.opl.next_status_change_ps(50 * ms), UINT64_MAX);
}

// The start bits load a timer from its preset when they are set: a write of register 4 that
// leaves a running timer's bit at 1 (a program rewriting the control byte to start the other
// timer, or to change a mask) does not start it again, and a new preset waits for its overflow.
TEST(Opl2Timers, RewritingTheStartBitOfARunningTimerKeepsItsCount) {
    struct Rewrite {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> at_300us;  // register writes 300 us after the start
        uint64_t first_flag, second_flag;                   // after a reset of the first flag
    };
    const Rewrite cases[] = {
        {"start again", {{0x04, 0x01}}, 800 * us, 1600 * us},
        {"start timer 2 beside it", {{0x04, 0x03}}, 800 * us, 1600 * us},
        {"mask and unmask", {{0x04, 0x41}, {0x04, 0x01}}, 800 * us, 1600 * us},
        {"new preset, start again", {{0x02, 0xFB}, {0x04, 0x01}}, 800 * us, 1200 * us},
        {"stop, then start", {{0x04, 0x00}, {0x04, 0x01}}, 1100 * us, 1900 * us},
    };
    for (const Rewrite& r : cases) {
        SCOPED_TRACE(r.name);
        Chip c;
        c.write(0x02, 0xF6, 0);  // 10 steps: 800 us
        c.write(0x04, 0x01, 0);
        for (auto [reg, value] : r.at_300us) c.write(reg, value, 300 * us);
        EXPECT_EQ(c.status(r.first_flag - 1) & 0x40, 0x00);
        EXPECT_EQ(c.status(r.first_flag) & 0x40, 0x40);
        c.write(0x04, 0x80, r.first_flag);
        EXPECT_EQ(c.status(r.second_flag - 1) & 0x40, 0x00);
        EXPECT_EQ(c.status(r.second_flag) & 0x40, 0x40);
    }
}

TEST(Opl2Timers, NextStatusChangeIsTheComingOverflow) {
    Chip c;
    c.write(0x03, 0xFC, 10 * us);  // 4 steps of 320 us
    c.write(0x04, 0x02, 10 * us);
    EXPECT_EQ(c.opl.next_status_change_ps(20 * us), 10 * us + 1280 * us);
}

TEST(Opl2Sound, SampleCountIsTimeTimesRate) {
    Chip c;
    c.opl.catch_up(1000 * ms);
    EXPECT_EQ(c.out.size(), 49716u);
    c.opl.catch_up(500 * ms);  // time never runs back
    EXPECT_EQ(c.out.size(), 49716u);
    // Sample n is at n / rate: a time just past sample 49716 needs one more sample.
    c.opl.catch_up(1000 * ms + 1);
    EXPECT_EQ(c.out.size(), 49717u);
    EXPECT_EQ(c.opl.samples_before(3600ull * 1000 * ms), 3600ull * 49716);
}


// Without a listener nothing is synthesised, but the chip's time and its timers go on: a
// listener that comes later gets the samples from its own moment, at the right count.
TEST(Opl2Sound, WithoutAListenerTimeAndTimersGoOn) {
    pc::Opl2 opl("nuked", 49716);
    opl.port_out8(0x388, 0x02, 0);
    opl.port_out8(0x389, 0xFF, 0);   // timer 1: one step of 80 us
    opl.port_out8(0x388, 0x04, 0);
    opl.port_out8(0x389, 0x01, 0);
    opl.catch_up(1000 * ms);
    EXPECT_EQ(opl.samples_made(), 49716u);
    EXPECT_EQ(opl.status(1000 * ms) & 0xC0, 0xC0);
    std::vector<int16_t> heard;
    opl.on_samples = [&](const int16_t* s, size_t n) { heard.insert(heard.end(), s, s + n); };
    opl.catch_up(1500 * ms);
    EXPECT_EQ(heard.size(), 49716u / 2);
}
class Opl2Emulators : public ::testing::TestWithParam<std::string> {};

TEST_P(Opl2Emulators, ANoteSoundsFromTheSampleOfItsWriteOn) {
    Chip c(GetParam());
    const uint64_t key_on = 10 * ms + 3 * us;  // between two samples
    c.tone(key_on);
    c.opl.catch_up(40 * ms);
    const size_t first = c.opl.samples_before(key_on);
    ASSERT_EQ(c.out.size(), c.opl.samples_before(40 * ms));
    EXPECT_EQ(loudest(c.out, 0, first), 0) << "sound before the key-on write";
    EXPECT_GT(loudest(c.out, first, first + 500), 500) << "no sound within 10 ms of the key-on";
}

TEST_P(Opl2Emulators, WaveformSelectOnlyCountsWhileEnabled) {
    // Half-sine on the carrier: with the enable bit clear the chip plays a plain sine.
    auto run = [&](uint8_t reg1, uint8_t wave) {
        Chip c(GetParam());
        c.write(0x01, reg1, 0);
        c.tone(0, wave);
        c.opl.catch_up(100 * ms);
        return c.out;
    };
    const auto sine = run(0x00, 0);
    EXPECT_EQ(run(0x00, 1), sine);
    EXPECT_NE(run(0x20, 1), sine);
    // Enabling after the waveform was written makes the stored waveform effective.
    Chip late(GetParam());
    late.tone(0, 1, false);
    late.write(0x01, 0x20, 0);
    late.write(0xB0, 0x31, 0);
    late.opl.catch_up(100 * ms);
    EXPECT_EQ(late.out, run(0x20, 1));
}

TEST_P(Opl2Emulators, SameWritesGiveTheSameSamplesHoweverTheyAreCollected) {
    Chip whole(GetParam());
    whole.tone(5 * ms);
    whole.write(0xB0, 0x11, 30 * ms);  // key off
    whole.opl.catch_up(60 * ms);

    Chip pieces(GetParam());
    for (uint64_t t = 0; t < 5 * ms; t += 333 * us) pieces.opl.catch_up(t);
    pieces.tone(5 * ms);
    pieces.opl.catch_up(17 * ms);
    pieces.write(0xB0, 0x11, 30 * ms);
    for (uint64_t t = 30 * ms; t <= 60 * ms; t += 7 * ms) pieces.opl.catch_up(t);
    pieces.opl.catch_up(60 * ms);
    EXPECT_EQ(pieces.out, whole.out);
}

// A listener that comes late (a recording started in a window without sound) hears the chip as
// if every write so far had come at that moment: the synthesiser has not moved meanwhile, so a
// held note starts from its attack, the same on every run.
TEST_P(Opl2Emulators, ALateListenerHearsTheWritesAsIfMadeWhenItCame) {
    auto late = [&](bool writes_early) {
        Chip c(GetParam());
        c.opl.on_samples = nullptr;
        const uint64_t t = writes_early ? 0 : 150 * ms;
        c.tone(t);
        c.write(0xB0, 0x11, writes_early ? 50 * ms : t);  // off, and on again
        c.write(0xB0, 0x31, writes_early ? 60 * ms : t);
        c.opl.catch_up(150 * ms);
        c.opl.on_samples = [&c](const int16_t* s, size_t n) { c.out.insert(c.out.end(), s, s + n); };
        c.opl.catch_up(300 * ms);
        return c.out;
    };
    const auto heard = late(true);
    ASSERT_EQ(heard.size(), pc::Opl2::samples_before(300 * ms, 49716) - pc::Opl2::samples_before(150 * ms, 49716));
    EXPECT_GT(loudest(heard, 0, heard.size()), 500);
    EXPECT_EQ(heard, late(true));
    EXPECT_EQ(heard, late(false));
}

INSTANTIATE_TEST_SUITE_P(All, Opl2Emulators, ::testing::ValuesIn(pc::Opl2::emulator_names()),
                         case_names::readable);

TEST(Opl2Emulators, NamesAndDefault) {
    EXPECT_TRUE(pc::Opl2::known_emulator("nuked"));
    EXPECT_FALSE(pc::Opl2::known_emulator("none"));
    EXPECT_FALSE(pc::Opl2::known_emulator(""));
    EXPECT_EQ(pc::Opl2("bogus", 49716).emulator(), pc::Opl2::default_emulator());
}

}  // namespace
