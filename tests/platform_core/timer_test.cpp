// The 8253 channel 0 and the 8259: periods, access orders, reloads, end of interrupt.
#include "core_fixture.h"
#include "case_names.h"

namespace core_test {
namespace {

using pc::Pit;

// Writes a control word and then data bytes to channel 0 at time `t`.
void program(Pit& pit, uint64_t t, uint8_t control, std::initializer_list<uint8_t> bytes) {
    pit.write(0x43, control, t);
    for (uint8_t b : bytes) pit.write(0x40, b, t);
}

struct PeriodCase {
    const char* name;
    uint8_t control;
    std::vector<uint8_t> bytes;
    uint32_t period;          // input clocks
};

class PitPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PitPeriod, EdgesComeOncePerPeriodWithoutDrift) {
    const PeriodCase& c = GetParam();
    Pit pit;
    const uint64_t start = 123'456'789;
    pit.write(0x43, c.control, start);
    for (uint8_t b : c.bytes) pit.write(0x40, b, start);
    ASSERT_TRUE(pit.running());
    EXPECT_EQ(pit.reload(), c.period);
    // The k-th edge lies exactly k periods after the start, however many came before.
    for (uint64_t k = 1; k <= 1000; ++k) {
        ASSERT_EQ(pit.next_edge_ps(), start + Pit::ticks_to_ps(k * c.period)) << "edge " << k;
        pit.edge_passed();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, PitPeriod,
    ::testing::Values(
        PeriodCase{"mode3_lohi_71Hz", 0x36, {0xA5, 0x41}, 0x41A5},
        PeriodCase{"mode3_count0_is_65536", 0x36, {0x00, 0x00}, 65536},
        PeriodCase{"mode2_lohi", 0x34, {0x00, 0x10}, 0x1000},
        PeriodCase{"mode2_as_mode6", 0x3C, {0x34, 0x12}, 0x1234},
        PeriodCase{"lobyte_only", 0x16, {0x80}, 0x80},
        PeriodCase{"hibyte_only", 0x26, {0x12}, 0x1200},
        PeriodCase{"hibyte_only_zero_is_65536", 0x26, {0x00}, 65536},
        PeriodCase{"mode3_divisor_ffff", 0x36, {0xFF, 0xFF}, 0xFFFF},
        PeriodCase{"bcd_digits", 0x37, {0x34, 0x12}, 1234},
        PeriodCase{"bcd_zero_is_10000", 0x35, {0x00, 0x00}, 10000}),
    case_names::readable);

TEST(Pit, StartsAtTheBiosRate) {
    Pit pit;
    EXPECT_EQ(pit.mode(), 3);
    EXPECT_EQ(pit.reload(), 65536u);
    EXPECT_EQ(pit.next_edge_ps(), Pit::ticks_to_ps(65536));
    EXPECT_NEAR(pit.rate_hz(), 18.2065, 1e-3);
}

TEST(Pit, ControlWordStopsTheCounterUntilTheCountIsComplete) {
    Pit pit;
    pit.write(0x43, 0x36, 1000);
    EXPECT_EQ(pit.next_edge_ps(), pc::kNever);
    pit.write(0x40, 0x00, 2000);               // low byte only: still waiting for the high byte
    EXPECT_EQ(pit.next_edge_ps(), pc::kNever);
    pit.write(0x40, 0x01, 5000);               // complete: counting starts now
    EXPECT_EQ(pit.next_edge_ps(), 5000 + Pit::ticks_to_ps(0x100));
}

TEST(Pit, NewCountWithoutControlWordTakesEffectAtTheEndOfThePeriod) {
    Pit pit;
    program(pit, 0, 0x34, {0x00, 0x10});       // mode 2, 4096 clocks
    const uint64_t first = Pit::ticks_to_ps(0x1000);
    pit.write(0x40, 0x00, first / 4);          // 2048 clocks, early in the period
    pit.write(0x40, 0x08, first / 4);
    EXPECT_EQ(pit.next_edge_ps(), first);      // the running period is not cut short
    EXPECT_EQ(pit.reload(), 0x1000u);
    EXPECT_EQ(pit.programmed(), 0x800u);
    pit.edge_passed();
    EXPECT_EQ(pit.next_edge_ps(), Pit::ticks_to_ps(0x1000 + 0x800));
    EXPECT_EQ(pit.reload(), 0x800u);
}

// Mode 3 loads a new count at the end of the current half-cycle: written while the output is
// high, it already counts the low half, so the next rising edge comes after the old high half
// and the new low half; written in the low half, it starts with the next period.
struct HalfCycleCase {
    const char* name;
    uint32_t count;           // running count
    uint32_t written_at;      // input clocks into the period
    uint32_t new_count;
    uint32_t first_edge;      // clocks from the start to the next rising edge
};

class PitHalfCycle : public ::testing::TestWithParam<HalfCycleCase> {};

TEST_P(PitHalfCycle, NewCountInMode3TakesEffectAtTheEndOfTheHalfCycle) {
    const HalfCycleCase& c = GetParam();
    Pit pit;
    program(pit, 0, 0x36, {uint8_t(c.count), uint8_t(c.count >> 8)});
    const uint64_t at = Pit::ticks_to_ps(c.written_at) + 1;
    pit.write(0x40, uint8_t(c.new_count), at);
    pit.write(0x40, uint8_t(c.new_count >> 8), at);
    EXPECT_EQ(pit.programmed(), c.new_count);
    ASSERT_EQ(pit.next_edge_ps(), Pit::ticks_to_ps(c.first_edge));
    pit.edge_passed();
    EXPECT_EQ(pit.reload(), c.new_count);
    EXPECT_EQ(pit.next_edge_ps(), Pit::ticks_to_ps(c.first_edge + c.new_count));
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, PitHalfCycle,
    ::testing::Values(
        HalfCycleCase{"high_half_shorter", 0x1000, 100, 0x0800, 0x0800 + 0x0400},
        HalfCycleCase{"high_half_longer", 0x1000, 2047, 0x2000, 0x0800 + 0x1000},
        HalfCycleCase{"low_half_waits_for_the_period", 0x1000, 2048, 0x0800, 0x1000},
        HalfCycleCase{"odd_count_high_half_is_the_longer", 101, 50, 200, 51 + 100},
        HalfCycleCase{"odd_count_low_half", 101, 51, 200, 101},
        // The player's 50 Hz divisor over the BIOS rate: the first fast edge comes after half
        // a slow period, not a whole one.
        HalfCycleCase{"bios_rate_to_50Hz", 65536, 1000, 0x5D37, 32768 + 0x5D37 / 2}),
    case_names::readable);

// The count as a latch command reads it: mode 2 counts N .. 1; mode 3 counts down by two in each
// half, from N, or from N - 1 for an odd N, whose high half is one clock longer.
TEST(Pit, CountReadsFollowTheModeAndTheHalfCycle) {
    struct { uint8_t control; uint16_t count; uint32_t at; uint16_t reads; } cases[] = {
        {0x34, 10, 0, 10}, {0x34, 10, 9, 1},
        {0x36, 10, 0, 10}, {0x36, 10, 4, 2}, {0x36, 10, 5, 10}, {0x36, 10, 9, 2},
        {0x36, 7, 0, 6},   {0x36, 7, 3, 0},  {0x36, 7, 4, 6},   {0x36, 7, 6, 2},
        {0x36, 0, 0, 0},   {0x36, 0, 1, 65534},
    };
    for (auto c : cases) {
        Pit pit;
        program(pit, 0, c.control, {uint8_t(c.count), uint8_t(c.count >> 8)});
        const uint64_t t = Pit::ticks_to_ps(c.at) + 1;
        pit.write(0x43, 0x00, t);
        const uint8_t lo = pit.read(0x40, t);
        const uint8_t hi = pit.read(0x40, t);
        EXPECT_EQ(lo | (hi << 8), c.reads) << "control " << int(c.control) << " count " << c.count << " clock " << c.at;
    }
}

// A control word sets the output to its mode's initial level at once (low in mode 0, high in
// the others): an output that was low rises, and that edge is a request on IRQ 0.
TEST(Pit, ControlWordRaisesALowOutput) {
    struct Case {
        const char* name;
        uint8_t first_control;     // running before: this control word and count
        uint16_t count;
        uint32_t at;               // input clocks later, the control word
        uint8_t control;
        bool edge;
    } cases[] = {
        {"mode 3, high half", 0x36, 1000, 499, 0x36, false},
        {"mode 3, low half", 0x36, 1000, 500, 0x36, true},
        {"mode 3 odd count, its longer high half", 0x36, 7, 3, 0x36, false},
        {"mode 3 odd count, low half", 0x36, 7, 4, 0x34, true},
        {"mode 2, within the period", 0x34, 1000, 998, 0x36, false},
        {"mode 2, its low last clock", 0x34, 1000, 999, 0x36, true},
        {"mode 0 running, to mode 3", 0x30, 1000, 500, 0x36, true},
        {"mode 0 running, to mode 0: stays low", 0x30, 1000, 500, 0x30, false},
        {"mode 0 ended: already high", 0x30, 100, 500, 0x36, false},
        {"channel 2 does not drive IRQ 0", 0x36, 1000, 500, 0xB6, false},
        {"a latch command is no control word", 0x36, 1000, 500, 0x00, false},
    };
    for (const Case& c : cases) {
        Pit pit;
        program(pit, 0, c.first_control, {uint8_t(c.count), uint8_t(c.count >> 8)});
        ASSERT_FALSE(pit.take_edge_from_write()) << c.name;
        const uint64_t t = Pit::ticks_to_ps(c.at) + 1;
        while (pit.next_edge_ps() <= t) pit.edge_passed();
        pit.write(0x43, c.control, t);
        EXPECT_EQ(pit.take_edge_from_write(), c.edge) << c.name;
        EXPECT_FALSE(pit.take_edge_from_write()) << c.name;   // once
    }
}

TEST(Pit, ModeZeroGivesOneEdge) {
    Pit pit;
    program(pit, 0, 0x30, {0x00, 0x01});
    EXPECT_EQ(pit.next_edge_ps(), Pit::ticks_to_ps(0x100));
    pit.edge_passed();
    EXPECT_EQ(pit.next_edge_ps(), pc::kNever);
}

TEST(Pit, LatchedCountReadsLowThenHighAndHoldsStill) {
    Pit pit;
    program(pit, 0, 0x34, {0x00, 0x10});       // mode 2, 4096
    const uint64_t t = Pit::ticks_to_ps(1000) + 1;
    pit.write(0x43, 0x00, t);                  // latch channel 0
    uint8_t lo = pit.read(0x40, t + Pit::ticks_to_ps(500));
    uint8_t hi = pit.read(0x40, t + Pit::ticks_to_ps(600));
    EXPECT_EQ(lo | (hi << 8), 4096 - 1000);
}

TEST(Pit, OtherChannelsDoNotMoveChannelZero) {
    Pit pit;
    const uint64_t before = pit.next_edge_ps();
    pit.write(0x43, 0xB6, 10);                 // channel 2 (the speaker), mode 3
    pit.write(0x42, 0x34, 10);
    pit.write(0x42, 0x12, 10);
    EXPECT_EQ(pit.next_edge_ps(), before);
    EXPECT_EQ(pit.reload(), 65536u);
}

// ---- 8259 ------------------------------------------------------------------------------------

TEST(Pic, PriorityMaskAndInService) {
    pc::Pic pic;
    pic.write(0x21, 0x00);
    pic.raise(3);
    pic.raise(1);
    EXPECT_EQ(pic.pending(), 1);               // the lower number wins
    EXPECT_EQ(pic.acknowledge(1), 0x09);
    EXPECT_EQ(pic.pending(), -1);              // 3 waits while 1 is in service
    pic.raise(0);
    EXPECT_EQ(pic.pending(), 0);               // a higher one nests
    pic.acknowledge(0);
    pic.write(0x20, 0x20);                     // non-specific EOI ends 0, the highest
    EXPECT_EQ(pic.isr(), 0x02);
    pic.write(0x20, 0x61);                     // specific EOI for 1
    EXPECT_EQ(pic.isr(), 0x00);
    EXPECT_EQ(pic.pending(), 3);
    pic.write(0x21, 0x08);                     // masked
    EXPECT_EQ(pic.pending(), -1);
    EXPECT_EQ(pic.read(0x21), 0x08);
}

// The OCW2 commands that end an interrupt with a rotation, and set priority: after a rotation
// the input just served (or the one named) has the lowest priority, the one after it the highest.
TEST(Pic, RotatingCommandsEndTheInterruptAndMoveThePriority) {
    struct Case {
        const char* name;
        uint8_t command;            // written after IRQ 1 was taken
        uint8_t isr_after;
        int lowest;
        int pending;                // which of two new requests, 0 and 3, goes first
    } cases[] = {
        {"non-specific EOI keeps the order", 0x20, 0x00, 7, 0},
        {"rotate on non-specific EOI", 0xA0, 0x00, 1, 3},
        {"rotate on specific EOI", 0xE1, 0x00, 1, 3},
        {"specific EOI of another level", 0x62, 0x02, 7, 0},
        {"set priority: 2 lowest", 0xC2, 0x02, 2, 3},
        {"no operation", 0x40, 0x02, 7, 0},
    };
    for (const Case& c : cases) {
        pc::Pic pic;
        pic.write(0x21, 0x00);
        pic.raise(1);
        ASSERT_EQ(pic.acknowledge(pic.pending()), 0x09);
        pic.write(0x20, c.command);
        EXPECT_EQ(pic.isr(), c.isr_after) << c.name;
        EXPECT_EQ(pic.lowest_priority(), c.lowest) << c.name;
        pic.raise(0);
        pic.raise(3);
        // With 1 still in service, only a request of higher priority than 1 gets through.
        EXPECT_EQ(pic.pending(), c.pending) << c.name;
    }
}

TEST(Pic, EdgesWhilePendingAreAbsorbed) {
    pc::Pic pic;
    pic.raise(0);
    pic.raise(0);
    pic.acknowledge(0);
    EXPECT_EQ(pic.irr(), 0);                   // two edges, one request
}

TEST(Pic, Ocw3SelectsIrrOrIsrAndIcwSetsTheBase) {
    pc::Pic pic;
    pic.raise(0);
    EXPECT_EQ(pic.read(0x20), 0x01);           // IRR by default
    pic.acknowledge(0);
    pic.write(0x20, 0x0B);                     // read ISR
    EXPECT_EQ(pic.read(0x20), 0x01);
    pic.write(0x20, 0x0A);                     // read IRR
    EXPECT_EQ(pic.read(0x20), 0x00);
    for (uint8_t b : {uint8_t(0x11), uint8_t(0x50), uint8_t(0x04), uint8_t(0x01)})
        pic.write(b == 0x11 ? 0x20 : 0x21, b);
    pic.raise(2);
    EXPECT_EQ(pic.acknowledge(pic.pending()), 0x52);
}

// ---- timer interrupts through the machine ---------------------------------------------------

struct EoiCase {
    const char* name;
    void (*handler)();
    uint16_t count;
    int calls_in_one_second;
};

class TimerIrq : public Core, public ::testing::WithParamInterface<EoiCase> {};

TEST_P(TimerIrq, HandlerCallsInOneSecond) {
    const EoiCase& c = GetParam();
    cpu_cli();
    set_rate(c.count);
    dos_set_vector(8, isr_address(c.handler));
    cpu_sti();
    m.run_for_ms(1000);
    EXPECT_EQ(seen.calls, c.calls_in_one_second);
}

INSTANTIATE_TEST_SUITE_P(
    Acknowledge, TimerIrq,
    ::testing::Values(EoiCase{"with_eoi_71Hz", counting_eoi, 16805, 71},
                      EoiCase{"with_eoi_bios_rate", counting_eoi, 0, 18},
                      EoiCase{"with_eoi_1kHz", counting_eoi, 1193, 1000},
                      EoiCase{"no_eoi_blocks_the_next", counting_no_eoi, 16805, 1}),
    case_names::readable);

// Reprogramming the timer in the low half of a mode 3 period leaves a request that is served
// as soon as interrupts are enabled again, before the first period of the new count ends.
TEST_F(Core, RateChangeInTheLowHalfGivesAnEarlyTick) {
    dos_set_vector(8, isr_address(counting_eoi));
    m.run_for_ms(40);                          // low half of the BIOS rate's first period
    ASSERT_FALSE(m.pit().output_high(m.now_ps()));
    cpu_cli();
    set_rate(11932);                           // 10 ms
    const uint64_t set_ns = m.now_ns();
    cpu_sti();
    ASSERT_EQ(seen.calls, 1);
    EXPECT_LT(seen.times_ns[0] - set_ns, 10'000u);
    m.run_for_ms(15);
    EXPECT_EQ(seen.calls, 2);                  // and then one per period
}

TEST_F(Core, LateEoiReleasesTheOneRequestThatWaited) {
    cpu_cli();
    set_rate(1193);                            // 1 ms
    dos_set_vector(8, isr_address(counting_no_eoi));
    cpu_sti();
    m.run_for_ms(10.5);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(m.pic().isr(), 0x01);
    EXPECT_EQ(m.pic().irr(), 0x01);            // later edges left one request behind
    outp(0x20, 0x20);                          // the main flow acknowledges
    EXPECT_EQ(seen.calls, 2);                  // the waiting request runs at once
}

TEST_F(Core, MaskedTimerWaitsUntilUnmasked) {
    dos_set_vector(8, isr_address(counting_eoi));
    outp(0x21, m.pic().imr() | 0x01);
    m.run_for_ms(200);
    EXPECT_EQ(seen.calls, 0);
    outp(0x21, m.pic().imr() & ~0x01);
    EXPECT_EQ(seen.calls, 1);
}

}  // namespace
}  // namespace core_test
