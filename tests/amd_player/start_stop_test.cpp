// amd_start and amd_stop: the chip probe and reset, the index of stored tracks, and the timer
// take-over and release.
#include <gtest/gtest.h>

#include <cstring>

#include "module_builder.h"
#include "opl2.h"
#include "pit.h"
#include "player_harness.h"

using namespace amdtest;

namespace {

// One pattern, every channel on track 0, which is empty.
std::vector<uint8_t> empty_module() {
    ModuleBuilder b;
    // The single byte 0xC0 is a run of 64 empty rows, so playing this module adds no chip writes
    // and the logs show just what start and stop do.
    b.pattern_all(0).track(0, {0xC0});
    return b.build();
}

// Low word of the BIOS tick counter at 0040:006C, low byte first. The BIOS handler for interrupt 8
// advances it, so a value that stands still shows that this handler is not being reached.
uint16_t bios_ticks() {
    return static_cast<uint16_t>(far_read8({0x40, 0x6C}) | far_read8({0x40, 0x6D}) << 8);
}

}  // namespace

// ---- Probe and reset --------------------------------------------------------------------------

TEST_F(PlayerTest, ProbeWithChipResetsEveryRegisterWithTheAccessDelays) {
    start(empty_module());
    const auto& log = machine->recorder().log();
    ASSERT_GE(log.size(), 3u);
    // Timer 1 preset 1, then the status read.
    EXPECT_EQ(log[0].kind, pc::Access::PortOut8);
    EXPECT_EQ(log[0].address, 0x388u);
    EXPECT_EQ(log[0].value, 0x02);
    EXPECT_EQ(log[1].address, 0x389u);
    EXPECT_EQ(log[1].value, 0x01);
    EXPECT_EQ(log[2].kind, pc::Access::PortIn8);
    EXPECT_EQ(log[2].address, 0x388u);
    EXPECT_EQ(amd_static.opl_present, 1);

    // Each register write: index, six status reads, data, twenty-two status reads.
    ASSERT_EQ(log.size(), 3u + 256u * 30u);
    // The probe takes log entries 0 to 2, so write w begins at entry 3 + 30w: index at offset 0,
    // data at offset 7. The exact total of 7683 asserted above keeps the last access, entry 7682,
    // in range.
    for (size_t w = 0; w < 256; w++) {
        const pc::Access* a = &log[3 + w * 30];
        ASSERT_EQ(a[0].kind, pc::Access::PortOut8);
        ASSERT_EQ(a[0].address, 0x388u);
        // The status reads only pass time: the OPL2 needs a short pause after an index write and a
        // longer one after data, and a real chip can lose writes that come sooner.
        for (int i = 1; i <= 6; i++) ASSERT_TRUE(a[i].kind == pc::Access::PortIn8 && a[i].address == 0x388u);
        ASSERT_EQ(a[7].kind, pc::Access::PortOut8);
        ASSERT_EQ(a[7].address, 0x389u);
        for (int i = 8; i < 30; i++) ASSERT_TRUE(a[i].kind == pc::Access::PortIn8 && a[i].address == 0x388u);
    }

    auto w = chip_writes(log);
    // One probe write and 256 reset writes. Because the probe sits at index 0 and the sweep starts
    // at register 1, w[r] is the write to register r up to 0xFF.
    ASSERT_EQ(w.size(), 257u);
    EXPECT_EQ(w[0], opl(0x02, 0x01));
    for (unsigned r = 1; r <= 0xFF; r++) {
        // Registers 0x40 to 0x5F hold the operator levels, where 0x3F is the greatest attenuation,
        // so the reset leaves them at their quietest instead of at zero, which would be full
        // volume.
        EXPECT_EQ(w[r], opl(static_cast<uint8_t>(r), (r >= 0x40 && r <= 0x5F) ? 0x3F : 0x00)) << r;
    }
    // Register 1 is written a second time after the sweep has zeroed it. Bit 5 enables waveform
    // selection, so this write has to come last or the sweep would undo it.
    EXPECT_EQ(w[256], opl(0x01, 0x20));
    // Checks what the chip ended up holding, not just what was sent. Register 0 is outside the
    // sweep and must still read zero.
    for (unsigned r = 0; r <= 0xFF; r++) {
        uint8_t want = r == 0x01 ? 0x20 : (r >= 0x40 && r <= 0x5F) ? 0x3F : 0x00;
        EXPECT_EQ(machine->opl()->reg(static_cast<uint8_t>(r)), want) << r;
    }
}

TEST_F(PlayerTest, WithoutChipTheProbeIsAllAndTheSongStandsStill) {
    boot(false);
    // The first track's data lies at 1094 here: 1072 bytes of header, 18 for one pattern of nine
    // two-byte track numbers, 2 for the track count and 2 for the track's own number.
    auto img = empty_module();
    start(img, 0);
    const auto& log = machine->recorder().log();
    size_t chip_accesses = 0;
    for (const auto& a : log) chip_accesses += (a.address == 0x388 || a.address == 0x389);
    EXPECT_EQ(chip_accesses, 3u);
    EXPECT_EQ(amd_static.opl_present, 0);
    // The state block is still cleared and indexed, and the timer is still taken over.
    EXPECT_EQ(int(state.track_pos[0]), 1072 + 18 + 2 + 2);
    EXPECT_EQ(state.speed, 6);
    EXPECT_EQ(dos_get_vector(8), isr_address(amd_timer_handler));

    // Discards the writes made by start, so the next take holds only what the running handler
    // sent.
    take();
    machine->run_for_ms(500);
    auto w = take();
    EXPECT_TRUE(w.empty()) << w.size() << " writes, first " << w[0];
    EXPECT_EQ(state.row, 0);
    EXPECT_EQ(state.order, 0);
    // The countdown still has its starting value after half a second, so the handler leaves before
    // counting when no chip was found; it does not merely mute the output.
    EXPECT_EQ(state.tick_count, 6);
}

// Bit 6 is the timer 1 flag: clear means a chip is present, set means none. In 0xA0 bits 7 and 5
// are set but bit 6 is clear, so the chip counts as found; 0xC0 has bit 6 set and is refused.
TEST_F(PlayerTest, OnlyBitSixOfTheStatusDecides) {
    // The probe does not reset the chip's timer flags: a timer that already ran out shows.
    struct Case {
        const char* name;
        uint8_t timer_start;  // register 4 before the probe
        uint8_t present;
    } cases[] = {
        {"timer 2 expired: status 0xA0", 0x02, 1},
        {"timer 1 expired: status 0xC0", 0x01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(true);
        // Presets of 0xFF make both timers overflow after a single count. Register 4 then starts
        // one of them: bit 0 is timer 1, bit 1 is timer 2.
        const std::pair<uint8_t, uint8_t> setup[] = {{0x02, 0xFF}, {0x03, 0xFF}, {0x04, c.timer_start}};
        for (auto [reg, value] : setup) {
            outp(0x388, reg);
            outp(0x389, value);
        }
        // One count lasts 80 microseconds on timer 1 and 320 on timer 2, so 2 ms is ample for the
        // flag to be up before the probe reads it.
        machine->run_for_ms(2);
        start(empty_module());
        EXPECT_EQ(amd_static.opl_present, c.present);
        // A refused chip gets the probe's one write and no reset. The setup writes above are not
        // part of either count.
        EXPECT_EQ(take().size(), c.present ? 257u : 1u);
    }
}

TEST_F(PlayerTest, StartClearsTheWholeStateBlock) {
    // A non-zero fill makes any byte that start fails to clear show up; a block that was already
    // zero would prove nothing.
    std::memset(&state, 0xA5, sizeof state);
    start(empty_module());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&state);
    for (size_t i = 0; i < sizeof state; i++) {
        // Track 0 is stored in this module, so the two bytes of its position are rightly non-zero.
        // Positions of the other tracks must be zero, which means not stored.
        if (i == offsetof(AmdPlayerState, track_pos) || i == offsetof(AmdPlayerState, track_pos) + 1) continue;
        if (i == offsetof(AmdPlayerState, speed) || i == offsetof(AmdPlayerState, tick_count)) continue;
        ASSERT_EQ(p[i], 0) << "byte " << i;
    }
    EXPECT_EQ(state.speed, 6);
    EXPECT_EQ(state.tick_count, 6);
}

// ---- Index of the stored tracks -----------------------------------------------------------------

TEST_F(PlayerTest, IndexesEveryStoredTrackOnce) {
    ModuleBuilder b;
    b.pattern({3, 7, 9, 3, 3, 11, 3, 12, 3});
    b.track(3, {0xC0});                                            // a whole empty track
    b.track(7, pack({ev(1, 4, 1), run(70)}));                     // a run that passes row 64
    b.track(9, pack({run(10), ev(5, 4, 1), run(20), fx(4, 10), run(32)}));
    b.track(100, pack({run(64)}));                                // stored, used by no pattern
    b.track(11, pack({run(63), ev(1, 1, 1)}));                    // ends on its 64th row
    b.track(12, pack({ev(1, 1, 1), ev(1, 1, 1), run(62)}));
    b.track(575, {0xC0});                                         // the highest number
    auto img = b.build();
    start(img);
    // track_position counts in the order the tracks were added, while track_pos is indexed by
    // track number. Stored tracks carry no length, so each position is right only if the rows of
    // the tracks before it were counted correctly.
    EXPECT_EQ(int(state.track_pos[3]), b.track_position(0));
    EXPECT_EQ(int(state.track_pos[7]), b.track_position(1));
    EXPECT_EQ(int(state.track_pos[9]), b.track_position(2));
    EXPECT_EQ(int(state.track_pos[100]), b.track_position(3));
    EXPECT_EQ(int(state.track_pos[11]), b.track_position(4));
    EXPECT_EQ(int(state.track_pos[12]), b.track_position(5));
    EXPECT_EQ(int(state.track_pos[575]), b.track_position(6));
    // Zero marks a number with no stored track. Exactly seven entries may be set, so a misread
    // track header that filled a stray slot would fail here.
    int stored = 0;
    for (int t = 0; t < 576; t++) stored += state.track_pos[t] != 0;
    EXPECT_EQ(stored, 7);
}

TEST_F(PlayerTest, LaterTracksAreFoundBehindOddOnes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> first;  // packed rows of the first stored track
    } cases[] = {
        {"run byte 0x80 counts one row", pack({run(0), run(62), ev(1, 1, 1)})},
        {"runs of 127", pack({run(127), ev(1, 1, 1)})},
        {"sixty-four events", [] {
             std::vector<uint8_t> t;
             // 64 rows without a single run byte, so the end must be found by counting events
             // alone.
             for (int i = 0; i < 64; i++) {
                 auto e = pack({ev(1, 2, 3, 4, 5)});
                 t.insert(t.end(), e.begin(), e.end());
             }
             return t;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBuilder b;
        // Track 600 has no slot in the 576-entry table, but its data must still be walked, since
        // track 2 can only be found from where it ends.
        b.pattern_all(1).track(1, c.first).track(600, {0xC0}).track(2, {0xC0});
        boot(true);
        start(b.build());
        EXPECT_EQ(int(state.track_pos[1]), b.track_position(0));
        EXPECT_EQ(int(state.track_pos[2]), b.track_position(2));  // behind the unindexable 600
    }
}

// ---- Timer take-over and release ------------------------------------------------------------------

TEST_F(PlayerTest, TakesOverTheTimerAndGivesItBack) {
    FarAddr before = dos_get_vector(8);
    start(empty_module(), 0);
    auto w = take();
    ASSERT_FALSE(w.empty());
    // The timer is programmed after the chip reset. 0x5D37 is 23863, and 1193182 / 23863 gives 50
    // ticks a second.
    EXPECT_EQ(w.back(), pit(0x5D37));
    EXPECT_EQ(dos_get_vector(8), isr_address(amd_timer_handler));
    EXPECT_EQ(amd_static.saved_timer_vector, before);

    // The handler never chains: the BIOS clock stands still while the player owns the timer.
    uint16_t clock = bios_ticks();
    machine->run_for_ms(1000);
    EXPECT_EQ(machine->pit().reload(), 0x5D37u);
    EXPECT_EQ(bios_ticks(), clock);
    // 50 ticks: the first row on the sixth, then one every six.
    EXPECT_GE(state.row, 7);
    // Rows fall on ticks 6, 12 and so on to 48, which makes 8; the bounds allow one either way for
    // where the second begins and ends.
    EXPECT_LE(state.row, 9);

    take();
    amd_stop();
    w = take();
    // Stop makes one timer write, then repeats the probe and full reset that start does.
    ASSERT_EQ(w.size(), 1u + 257u);
    EXPECT_EQ(w[0], pit(0xFFFF));
    EXPECT_EQ(w[1], opl(0x02, 0x01));
    EXPECT_EQ(w.back(), opl(0x01, 0x20));
    EXPECT_EQ(dos_get_vector(8), before);

    machine->run_for_ms(500);
    EXPECT_EQ(machine->pit().reload(), 0xFFFFu);
    // At the slow rate of about 18.2 Hz half a second brings some nine ticks, and the clock moves
    // again only because the old vector is back.
    EXPECT_GT(bios_ticks(), clock);
}

TEST_F(PlayerTest, ModeOneLeavesTheTimerAlone) {
    FarAddr before = dos_get_vector(8);
    uint32_t reload = machine->pit().reload();
    start(empty_module(), 1);
    // Kind 'p' marks a write to the timer.
    for (const auto& x : take()) EXPECT_NE(x.kind, 'p');
    EXPECT_EQ(dos_get_vector(8), before);

    // In this mode the caller supplies the ticks by calling the handler itself. At speed 6, 200
    // calls play 33 rows.
    for (int i = 0; i < 200; i++) amd_timer_handler();
    amd_stop();
    auto w = take();
    for (const auto& x : w) EXPECT_NE(x.kind, 'p');
    // The probe writes 0x01 to register 2 and the reset sweep then writes 0x00, so the pair shows
    // that both ran during stop.
    EXPECT_EQ(values_of(w, 0x02), (std::vector<int>{0x01, 0x00}));  // the chip is still reset
    EXPECT_EQ(w.back(), opl(0x01, 0x20));
    EXPECT_EQ(dos_get_vector(8), before);
    EXPECT_EQ(machine->pit().reload(), reload);
}

TEST_F(PlayerTest, StopRestoresTheSlowRateWhateverTheTuneSet) {
    ModuleBuilder b;
    // Command 7 with the value 100 sets the timer rate to 100 Hz, whereas a small value such as 1
    // sets the speed.
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0}).track(1, pack({fx(7, 100), run(63)}));
    start(b.build(), 0);
    // Row 0 plays on the sixth tick at 50 Hz, about 120 ms in, so the tune's own rate is in force
    // well before the check.
    machine->run_for_ms(300);
    EXPECT_EQ(machine->pit().reload(), 1193180u / 100u);
    amd_stop();
    machine->run_for_ms(200);
    EXPECT_EQ(machine->pit().reload(), 0xFFFFu);
}
