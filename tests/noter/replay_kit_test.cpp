// The AdLib replay kit with the noter's tune: what it writes to the chip and how, that the tune
// plays and changes, and that reset silences it.
#include <cmath>
#include <set>

#include "noter_test_support.h"
#include "opl2.h"
#include "replay_kit.h"

using namespace noter_test;

namespace {

// One register write as seen on the ports: the index and data bytes, and how many status reads
// followed each. Those reads are the delay that gives the chip time to accept a byte.
struct ChipWrite {
    uint8_t reg;
    uint8_t value;
    int reads_after_index;
    int reads_after_data;
};

// The register writes in a recording, with the status reads that separate them.
std::vector<ChipWrite> chip_writes(const std::vector<pc::Access>& log) {
    std::vector<ChipWrite> out;
    // The state decides which counter a status read belongs to. Reads before the first index are
    // dropped.
    int state = 0;  // 0 idle, 1 after an index, 2 after data
    for (const auto& a : log) {
        if (a.kind == pc::Access::PortOut8 && a.address == 0x388) {
            // An index opens a new entry with value 0, which stays 0 if no data byte follows.
            out.push_back({static_cast<uint8_t>(a.value), 0, 0, 0});
            state = 1;
        } else if (a.kind == pc::Access::PortOut8 && a.address == 0x389 && state == 1) {
            // Only the first data byte after an index is taken, because the state then moves on to
            // 2.
            out.back().value = static_cast<uint8_t>(a.value);
            state = 2;
        } else if (a.kind == pc::Access::PortIn8 && a.address == 0x388 && !out.empty()) {
            (state == 1 ? out.back().reads_after_index : out.back().reads_after_data)++;
        }
    }
    return out;
}

class Kit : public ::testing::Test {
protected:
    Kit() : current_(machine_) {}
    // The replay functions take no player object, so their state outlives a test and is cleared
    // here, while the fixture's machine still exists.
    void TearDown() override { replay_reset(); }

    std::vector<ChipWrite> record(const std::function<void()>& what) {
        machine_.recorder().ports_only = true;
        machine_.recorder().start();
        what();
        machine_.recorder().stop();
        return chip_writes(machine_.recorder().log());
    }
    // Bit 0x20 of registers 0xB0 to 0xB8 is the key-on bit of voices 0 to 8.
    bool any_key_on() {
        for (int ch = 0; ch < 9; ++ch)
            if (machine_.opl()->reg(static_cast<uint8_t>(0xB0 + ch)) & 0x20) return true;
        return false;
    }

    // The machine must be declared before current_, which is constructed from it. The default
    // configuration is used because quiet_config turns the chip off.
    pc::Machine machine_;
    pc::CurrentMachine current_;
};

TEST_F(Kit, InitSilencesAllVoicesAndResetsTheGlobalRegistersThroughThePorts) {
    auto writes = record([] { replay_init(tune_data); });
    // Sets count a register once, however often it is written.
    std::set<int> keyed_off, muted;
    std::set<int> globals;
    for (const auto& w : writes) {
        EXPECT_GE(w.reads_after_index, 6) << "register " << int(w.reg);
        EXPECT_GE(w.reads_after_data, 35) << "register " << int(w.reg);
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && !(w.value & 0x20)) keyed_off.insert(w.reg);
        // The low six bits hold the attenuation, and 0x3F is the quietest. The range has 22
        // addresses but only 18 operators, so the expected count is 18.
        if (w.reg >= 0x40 && w.reg <= 0x55 && (w.value & 0x3F) == 0x3F) muted.insert(w.reg);
        if (w.reg == 0x01 || w.reg == 0x08 || w.reg == 0xBD) globals.insert(w.reg);
    }
    EXPECT_EQ(keyed_off.size(), 9u);
    EXPECT_EQ(muted.size(), 18u);
    EXPECT_EQ(globals, (std::set<int>{0x01, 0x08, 0xBD}));
    EXPECT_EQ(machine_.opl()->reg(0xBD), 0);
    EXPECT_FALSE(any_key_on());
    // Nothing plays until the first tick.
    replay_start_song(0);
    replay_set_volume(0, 0, 0);
    EXPECT_FALSE(any_key_on());
}

TEST_F(Kit, TicksPlayNotesOnAllNineVoicesAndResetSilencesThem) {
    replay_init(tune_data);
    replay_start_song(0);
    replay_set_volume(0, 0, 0);
    std::set<int> voices;
    std::set<uint16_t> pitches;
    // 71 ticks a second for 40 seconds: intro, verse and chorus.
    auto writes = record([&] {
        // The ticks are called directly, 2840 of them, so no timer interrupt is needed.
        for (int t = 0; t < 71 * 40; ++t) replay_tick();
    });
    // A pitch is split over two registers, so the last low byte of each voice is kept until its
    // key-on write. For example, 0x98 in 0xA0 and then 0x31 in 0xB0 give 0x1198.
    uint8_t low[9] = {};
    for (const auto& w : writes) {
        if (w.reg >= 0xA0 && w.reg <= 0xA8) low[w.reg - 0xA0] = w.value;
        if (w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20)) {
            voices.insert(w.reg - 0xB0);
            pitches.insert(static_cast<uint16_t>(((w.value & 0x1F) << 8) | low[w.reg - 0xB0]));
        }
    }
    EXPECT_EQ(voices.size(), 9u);
    EXPECT_GE(pitches.size(), 20u) << "a tune, not a drone";

    // A voice must still be sounding here, or the check after the reset would prove nothing.
    EXPECT_TRUE(any_key_on());
    replay_reset();
    EXPECT_FALSE(any_key_on());
    auto after = record([] {
        for (int t = 0; t < 10; ++t) replay_tick();
    });
    EXPECT_TRUE(after.empty()) << "the playing state was not cleared";
}

TEST_F(Kit, StartSongPlaysTheSameOpeningAgain) {
    replay_init(tune_data);
    replay_start_song(0);
    auto first = record([] {
        for (int t = 0; t < 200; ++t) replay_tick();
    });
    // The song is restarted in mid-play without another replay_init, so the start itself has to
    // rewind the tune.
    replay_start_song(0);
    auto again = record([] {
        for (int t = 0; t < 200; ++t) replay_tick();
    });
    // Keeps the pitch and key writes in order, with their values, and leaves out the instrument
    // registers.
    auto notes = [](const std::vector<ChipWrite>& ws) {
        std::vector<std::pair<int, int>> n;
        for (const auto& w : ws)
            if (w.reg >= 0xA0 && w.reg <= 0xB8) n.push_back({w.reg, w.value});
        return n;
    };
    // Without this, two recordings with no notes would compare as equal.
    ASSERT_FALSE(notes(first).empty());
    EXPECT_EQ(notes(first), notes(again));
}

TEST(NoterSound, TheTuneSoundsAndChangesOverTime) {
    pc::Machine machine;  // with the chip
    std::vector<int16_t> samples;
    machine.opl()->on_samples = [&](const int16_t* s, size_t n) { samples.insert(samples.end(), s, s + n); };
    // ESC arrives at 12 s of machine time, which leaves room for the 11 s of samples examined
    // below.
    machine.key_at(12000ull * 1000000, key_esc.ascii, key_esc.scan);
    ASSERT_EQ(machine.run_program(noter_main), 0);
    const size_t rate = machine.opl()->rate();
    ASSERT_GT(samples.size(), 11 * rate);
    // Half-second windows from the second second on: none silent, and their loudness and
    // brightness (zero crossings) vary as the instruments come and go.
    std::vector<double> rms, crossings;
    // Starting at one second gives 20 windows and also keeps samples[i - 1] inside the vector.
    for (size_t start = rate; start + rate / 2 <= 11 * rate; start += rate / 2) {
        double sum = 0;
        int zc = 0;
        for (size_t i = start; i < start + rate / 2; ++i) {
            sum += double(samples[i]) * samples[i];
            // Zero counts as positive, so a crossing is counted only when the sign changes between
            // neighbouring samples.
            zc += (samples[i] >= 0) != (samples[i - 1] >= 0);
        }
        rms.push_back(std::sqrt(sum / (rate / 2)));
        crossings.push_back(zc);
    }
    for (size_t i = 0; i < rms.size(); ++i) EXPECT_GT(rms[i], 300.0) << "window " << i;
    auto spread = [](const std::vector<double>& v) {
        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        // The ratio of largest to smallest; the floor of 1.0 prevents a division by zero. A spread
        // of 1.3 means the highest window is 30 percent above the lowest.
        return *hi / std::max(*lo, 1.0);
    };
    EXPECT_GT(spread(rms), 1.3);
    EXPECT_GT(spread(crossings), 1.3);
    // After the run the chip is silent: the last samples are (nearly) zero.
    double tail = 0;
    // Absolute values are summed so that positive and negative samples cannot cancel out; dividing
    // by 200 gives the mean level.
    for (size_t i = samples.size() - 200; i < samples.size(); ++i) tail += std::abs(samples[i]);
    EXPECT_LT(tail / 200, 2000.0);
}

}  // namespace
