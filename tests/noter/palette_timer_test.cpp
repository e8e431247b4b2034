// The palette set-up and the timer interrupt: DAC contents, the colour rotation, the PIT
// programming, the vectors, and what each tick does (chain every 4th, rotate every 8th, EOI).
#include "noter_test_support.h"
#include "bios.h"
#include "pit.h"
#include "replay_kit.h"

using namespace noter_test;

namespace {

using Rgb = std::array<uint8_t, 3>;

class Palette : public NoterScreen {
protected:
    Rgb dac(int i) { return machine_.vga().dac(static_cast<uint8_t>(i)); }
};

TEST_F(Palette, BaseColoursCursorAndBlackEntry16) {
    const Rgb want[18] = {
        {0, 0, 0},    {63, 63, 63}, {45, 8, 8},   {28, 63, 63}, {45, 8, 45},  {8, 45, 8},
        {8, 8, 45},   {63, 63, 8},  {45, 28, 8},  {36, 17, 8},  {63, 28, 28}, {28, 28, 28},
        {36, 36, 36}, {28, 63, 28}, {28, 28, 63}, {45, 45, 45}, {0, 0, 0},    {45, 45, 45},
    };
    for (int i = 0; i < 18; ++i) EXPECT_EQ(dac(i), want[i]) << "entry " << i;
    EXPECT_EQ(cycle_length, 36);
}

TEST_F(Palette, WritesEntries0To16ThenBlackFor16ThenTheCursor) {
    machine_.recorder().ports_only = true;
    machine_.recorder().start();
    set_noter_palette();
    machine_.recorder().stop();
    // Each DAC write as (index, red, green, blue), in the order they reach the ports.
    std::vector<std::array<int, 4>> writes;
    int component = 0;
    for (const auto& a : machine_.recorder().port_writes()) {
        if (a.address == 0x3C8) {
            writes.push_back({a.value, -1, -1, -1});
            component = 1;
        } else if (a.address == 0x3C9 && !writes.empty() && component <= 3) {
            writes.back()[component++] = a.value;
        } else {
            ADD_FAILURE() << "unexpected write to port " << std::hex << a.address;
        }
    }
    ASSERT_EQ(writes.size(), 19u);
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(writes[i][0], i) << "write " << i;
    EXPECT_EQ(writes[16], (std::array<int, 4>{16, 63, 63, 63}));  // white from the table first
    EXPECT_EQ(writes[17], (std::array<int, 4>{16, 0, 0, 0}));
    EXPECT_EQ(writes[18], (std::array<int, 4>{17, 45, 45, 45}));
    EXPECT_EQ(writes[9], (std::array<int, 4>{9, 36, 17, 8}));     // brown: no component alike
}

TEST(PaletteSetUp, LeavesTheEntriesItDoesNotOwnAsTheModeSetLeftThem) {
    pc::Machine machine(quiet_config());
    pc::CurrentMachine current(machine);
    vga_set_mode(6);
    std::vector<Rgb> before;
    for (int i = 0; i < 256; ++i) before.push_back(machine.vga().dac(static_cast<uint8_t>(i)));
    set_noter_palette();
    for (int i = 18; i < 256; ++i)
        EXPECT_EQ(machine.vga().dac(static_cast<uint8_t>(i)), before[i]) << "entry " << i;
}

TEST_F(Palette, CycleTableIsStoredRedBlueGreen) {
    // Entries as the DAC gets them (red, green, blue), against the table's own order.
    struct Entry {
        int index;
        Rgb rgb;
    };
    for (Entry e : {Entry{0, {20, 0, 0}}, Entry{2, {40, 30, 0}}, Entry{11, {0, 30, 40}},
                    Entry{20, {30, 40, 0}}, Entry{22, {63, 63, 63}}, Entry{35, {10, 10, 10}}}) {
        EXPECT_EQ(cycle_table[e.index][0], e.rgb[0]) << e.index;
        EXPECT_EQ(cycle_table[e.index][1], e.rgb[2]) << e.index;
        EXPECT_EQ(cycle_table[e.index][2], e.rgb[1]) << e.index;
    }
}

// The timer's state is global; every test installs it afresh.
class Timer : public NoterScreen {
protected:
    Timer() : NoterScreen(quiet_config()) {}
    void SetUp() override {
        NoterScreen::SetUp();
        cycle_offset = 0;
    }
    uint16_t bios_ticks() {
        return static_cast<uint16_t>(far_read8({0x0040, 0x006C}) |
                                     (far_read8({0x0040, 0x006D}) << 8));
    }
    Rgb dac(int i) { return machine_.vga().dac(static_cast<uint8_t>(i)); }
    Rgb cycle_rgb(int entry) {
        const uint8_t* e = cycle_table[entry % 36];
        return {e[0], e[2], e[1]};
    }
};

TEST_F(Timer, InstallProgramsThePitAndMovesVector8To71) {
    FarAddr old8 = dos_get_vector(8);
    FarAddr old71 = dos_get_vector(0x71);
    machine_.recorder().ports_only = true;
    machine_.recorder().start();
    install_timer(isr_address(timer_tick), timer_rate);
    machine_.recorder().stop();
    std::vector<std::pair<uint32_t, uint16_t>> pit;
    for (const auto& a : machine_.recorder().port_writes())
        if (a.address == 0x40 || a.address == 0x43) pit.push_back({a.address, a.value});
    std::vector<std::pair<uint32_t, uint16_t>> want = {{0x43, 0x36}, {0x40, 0xA5}, {0x40, 0x41}};
    EXPECT_EQ(pit, want);
    EXPECT_EQ(machine_.pit().mode(), 3);
    EXPECT_EQ(machine_.pit().reload(), 16805u);
    EXPECT_EQ(dos_get_vector(8), isr_address(timer_tick));
    EXPECT_EQ(dos_get_vector(0x71), old8);
    EXPECT_EQ(timer_state.chain_divisor, 4);

    machine_.recorder().start();
    remove_timer();
    machine_.recorder().stop();
    pit.clear();
    for (const auto& a : machine_.recorder().port_writes())
        if (a.address == 0x40 || a.address == 0x43) pit.push_back({a.address, a.value});
    want = {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}};
    EXPECT_EQ(pit, want);
    EXPECT_EQ(machine_.pit().mode(), 3);
    EXPECT_EQ(machine_.pit().reload(), 65536u);
    EXPECT_EQ(dos_get_vector(8), old8);
    EXPECT_EQ(dos_get_vector(0x71), old71);
}

TEST_F(Timer, EachTickChainsEveryFourthRotatesEveryEighthAndAcknowledgesOnce) {
    install_timer(isr_address(timer_tick), timer_rate);
    cpu_cli();  // the ticks below are driven by hand
    Rgb before = dac(20);
    for (int tick = 1; tick <= 24; ++tick) {
        uint64_t bios_before = machine_.bios().timer_calls();
        machine_.recorder().ports_only = true;
        machine_.recorder().start();
        timer_tick();
        machine_.recorder().stop();
        int eoi = 0, dac_index = 0;
        for (const auto& a : machine_.recorder().port_writes()) {
            eoi += a.address == 0x20 && a.value == 0x20;
            dac_index += a.address == 0x3C8;
        }
        bool chained = tick % 4 == 0;
        bool cycled = tick % 8 == 0;
        EXPECT_EQ(machine_.bios().timer_calls() - bios_before, chained ? 1u : 0u) << tick;
        // One acknowledgement per tick: ours, or the BIOS handler's on the chained ticks.
        EXPECT_EQ(eoi, 1) << tick;
        EXPECT_EQ(dac_index, cycled ? 8 : 0) << tick;
        EXPECT_EQ(cycle_offset, tick / 8) << tick;
        if (tick < 8) {
            EXPECT_EQ(dac(20), before) << "no rotation before the 8th tick";
        }
    }
    cpu_sti();
    remove_timer();
}

TEST_F(Timer, TickStepsComeInOrderChainRotateMusicAcknowledge) {
    // What one tick writes, in order, as a string of letters: E an end of interrupt, D a DAC
    // entry, M a music register of the chip.
    auto steps_of_tick = [&] {
        machine_.recorder().ports_only = true;
        machine_.recorder().start();
        timer_tick();
        machine_.recorder().stop();
        std::string steps;
        for (const auto& a : machine_.recorder().port_writes()) {
            char step = a.address == 0x20 ? 'E' : a.address == 0x3C8 ? 'D' : a.address == 0x388 ? 'M' : 0;
            if (step && (steps.empty() || steps.back() != step)) steps += step;
        }
        return steps;
    };
    install_timer(isr_address(timer_tick), timer_rate);
    cpu_cli();
    for (int tick = 1; tick <= 7; ++tick) timer_tick();
    // The tune starts so that its first row falls on the 8th tick (chained and rotating),
    // and again so that it falls on the 25th (neither).
    replay_init(tune_data);
    replay_start_song(0);
    EXPECT_EQ(steps_of_tick(), "EDM");
    for (int tick = 9; tick <= 24; ++tick) timer_tick();
    replay_start_song(0);
    EXPECT_EQ(steps_of_tick(), "ME");
    cpu_sti();
    remove_timer();
    replay_reset();
}

TEST_F(Timer, RotationShowsTheTableMovingOneEntryPerStep) {
    install_timer(isr_address(timer_tick), timer_rate);
    cpu_cli();
    for (int step = 1; step <= 38; ++step) {
        for (int t = 0; t < 8; ++t) timer_tick();
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(dac(20 + i), cycle_rgb(i + step - 1)) << "step " << step << " entry " << i;
        ASSERT_EQ(cycle_offset, step % 36);
    }
    cpu_sti();
    remove_timer();
}

TEST_F(Timer, RunningAtSeventyOneHertzKeepsTheBiosClockAtAQuarterOfTheTicks) {
    uint16_t start = bios_ticks();
    install_timer(isr_address(timer_tick), timer_rate);
    uint64_t calls_before = machine_.bios().timer_calls();
    machine_.run_for_ms(2000);
    remove_timer();
    uint64_t chained = machine_.bios().timer_calls() - calls_before;
    // 2 s at 1193182 / 16805 Hz is 142 ticks: 35 of them chained, 17 colour steps.
    EXPECT_NEAR(static_cast<double>(chained), 35.5, 1.0);
    EXPECT_EQ(static_cast<uint16_t>(bios_ticks() - start), chained);
    EXPECT_NEAR(cycle_offset, 17, 1);
    // With the timer back at the BIOS rate, the clock counts 18.2 ticks a second again.
    uint16_t after = bios_ticks();
    machine_.run_for_ms(1000);
    EXPECT_NEAR(static_cast<uint16_t>(bios_ticks() - after), 18.2, 1.0);
}

}  // namespace
