// Interrupt delivery between operations of the main flow, the interrupt flag, vectors, and the
// BIOS timer handler reached through the vector table.
#include "core_fixture.h"

#include "bios.h"
#include "vectors.h"
#include "case_names.h"

namespace core_test {
namespace {

constexpr uint16_t kMarkPort = 0x80;          // a port nothing listens on

class Delivery : public Core {
protected:
    void SetUp() override {
        cpu_cli();
        set_rate(1193);                        // about 1 ms
        dos_set_vector(8, isr_address(counting_eoi));
        cpu_sti();
        m.recorder().ports_only = true;
    }
    // Index in the log of each of the handler's acknowledgements, relative to the main flow's
    // marks: the number of marks written before it.
    std::vector<int> marks_before_each_eoi() {
        std::vector<int> out;
        int marks = 0;
        for (const auto& a : m.recorder().log()) {
            if (a.address == kMarkPort) ++marks;
            if (a.address == 0x20 && a.kind == pc::Access::PortOut8) out.push_back(marks);
        }
        return out;
    }
};

TEST_F(Delivery, HandlerRunsBetweenTwoPortAccessesOfTheMainFlow) {
    const uint64_t edge_ns = m.pit().next_edge_ps() / 1000;
    m.recorder().start();
    for (int i = 0; i < 3000; ++i) outp(kMarkPort, uint8_t(i));   // 3000 µs of main flow
    ASSERT_EQ(seen.calls, 3);
    // The first handler ran at the first operation after the edge: within one access of it.
    EXPECT_GE(seen.times_ns[0], edge_ns);
    EXPECT_LE(seen.times_ns[0], edge_ns + 2'000);
    // Its acknowledgement sits between two marks, about 1000 marks apart from the next one.
    std::vector<int> at = marks_before_each_eoi();
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GT(at[0], 0);
    EXPECT_NEAR(at[1] - at[0], 1000, 2);
    EXPECT_NEAR(at[2] - at[1], 1000, 2);
}

TEST_F(Delivery, NothingRunsInsideACliSectionAndOneRunsAtSti) {
    cpu_cli();
    for (int i = 0; i < 5000; ++i) outp(kMarkPort, 0);            // five periods pass
    EXPECT_EQ(seen.calls, 0);
    m.recorder().start();
    cpu_sti();
    EXPECT_EQ(seen.calls, 1);                  // the request that waited, once, right at sti
    outp(kMarkPort, 1);
    EXPECT_EQ(marks_before_each_eoi(), std::vector<int>{0});
}

TEST_F(Delivery, HandlerEntersWithInterruptsOffAndTheFlagComesBack) {
    m.run_for_ms(1.5);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.if_at_entry);
    EXPECT_TRUE(m.interrupts_enabled());
}

// A handler that acknowledges, enables interrupts and then, the first time, works longer than
// one period. (Slow every time, it would leave the main flow no time at all, as on a PC.)
void slow_reentrant() {
    ++seen.calls;
    ++seen.depth;
    seen.max_depth = std::max(seen.max_depth, seen.depth);
    outp(0x20, 0x20);
    if (seen.calls == 1) {
        cpu_sti();
        cpu_work(66'000 * 3);                  // 3 ms at 66 MHz
    }
    --seen.depth;
}

// The same, without sti.
void slow_closed() {
    ++seen.calls;
    ++seen.depth;
    seen.max_depth = std::max(seen.max_depth, seen.depth);
    outp(0x20, 0x20);
    if (seen.calls == 1) cpu_work(66'000 * 3);
    --seen.depth;
}

struct NestCase {
    const char* name;
    void (*handler)();
    int max_depth;
};
class Nesting : public Core, public ::testing::WithParamInterface<NestCase> {};

TEST_P(Nesting, OnlyAHandlerThatEnablesInterruptsIsInterrupted) {
    cpu_cli();
    set_rate(1193);
    dos_set_vector(8, isr_address(GetParam().handler));
    cpu_sti();
    m.run_for_ms(1.2);
    EXPECT_EQ(seen.max_depth, GetParam().max_depth);
    EXPECT_EQ(seen.depth, 0);
    EXPECT_TRUE(m.interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(Flag, Nesting,
                         ::testing::Values(NestCase{"sti_in_handler", slow_reentrant, 2},
                                           NestCase{"no_sti", slow_closed, 1}),
                         case_names::readable);

// ---- vectors and software interrupts ---------------------------------------------------------

void proc_a() { ++seen.calls; seen.if_at_entry = pc::Machine::current()->interrupts_enabled(); }
void proc_b() {}

TEST_F(Core, IsrAddressesAreStableDistinctAndInTheProgramSegment) {
    FarAddr a = isr_address(proc_a);
    FarAddr b = isr_address(proc_b);
    EXPECT_EQ(isr_address(proc_a), a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.seg, pc::Vectors::kProgramCodeSeg);
    EXPECT_EQ(a.off % 4, 0);
    EXPECT_NE(a, (FarAddr{0, 0}));
}

TEST_F(Core, SoftIntRunsTheVectorWithInterruptsOffAndRestoresThem) {
    dos_set_vector(0x60, isr_address(proc_a));
    soft_int(0x60);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.if_at_entry);
    EXPECT_TRUE(m.interrupts_enabled());
    cpu_cli();
    soft_int(0x60);
    EXPECT_FALSE(m.interrupts_enabled());      // iret brings back what was there: off
    dos_set_vector(0x60, FarAddr{0x2345, 0x0010});   // memory with no code we know
    soft_int(0x60);
    EXPECT_EQ(seen.calls, 2);
}

TEST_F(Core, BiosTimerAdvancesTheTimeOfDay) {
    EXPECT_EQ(dos_get_vector(8), pc::Bios::kTimerEntry);
    m.run_for_ms(10'000);
    EXPECT_EQ(m.memory().ticks(), 182u);       // 10 s / 54.9254 ms
    EXPECT_EQ(m.pic().isr(), 0);               // it acknowledged every one
}

TEST_F(Core, BiosTimerRollsOverAtMidnight) {
    m.memory().write32(pc::Memory::kBdaTicks, pc::Memory::kTicksPerDay - 1);
    m.run_for_ms(60);
    EXPECT_EQ(m.memory().ticks(), 0u);
    EXPECT_EQ(m.memory().read8(pc::Memory::kBdaMidnight), 1);
    Regs r;
    r.ax = 0x0000;
    int86(0x1A, r);
    EXPECT_EQ(r.ax & 0xFF, 1);                 // read and cleared
    EXPECT_EQ(m.memory().read8(pc::Memory::kBdaMidnight), 0);
}

void user_tick() { ++seen.calls; }

TEST_F(Core, BiosTimerCallsTheUserTickHook) {
    dos_set_vector(0x1C, isr_address(user_tick));
    m.run_for_ms(1000);
    EXPECT_EQ(seen.calls, 18);
}

// A program handler at 71 Hz that passes every 4th tick to the previous handler, moved to
// vector 0x71, and acknowledges the other ticks itself.
int chain_countdown = 4;
void chaining_tick() {
    ++seen.calls;
    if (--chain_countdown == 0) {
        chain_countdown = 4;
        soft_int(0x71);
    } else {
        outp(0x20, 0x20);
    }
}

TEST_F(Core, ChainingToTheMovedBiosHandlerKeepsTheClockRunning) {
    chain_countdown = 4;
    const FarAddr old71 = dos_get_vector(0x71);
    cpu_cli();
    set_rate(16805);
    dos_set_vector(0x71, dos_get_vector(8));
    dos_set_vector(8, isr_address(chaining_tick));
    cpu_sti();
    m.run_for_ms(2000);
    EXPECT_EQ(seen.calls, 142);                // 2 s at 71 Hz: nothing blocked
    EXPECT_EQ(m.memory().ticks(), 35u);        // every 4th of them reached the BIOS
    EXPECT_EQ(m.bios().timer_calls(), 35u);
    cpu_cli();
    set_rate(0);
    dos_set_vector(8, dos_get_vector(0x71));
    dos_set_vector(0x71, old71);
    cpu_sti();
    m.run_for_ms(1000);
    EXPECT_EQ(m.memory().ticks(), 35u + 18u);
}

}  // namespace
}  // namespace core_test
