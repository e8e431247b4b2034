// Events and status changes that fall exactly on the time of one access, where the fast path's
// shortcuts (block runs, the reads of a poll or a chip delay, the inline memory accesses) must
// stop short of them: each against the loop of single accesses, or against the time the event
// belongs to.
#include <string>
#include <vector>

#include "case_names.h"
#include "core_fixture.h"
#include "opl2.h"
#include "vga.h"

namespace {

using core_test::counting_eoi;
using core_test::seen;

// ---- a block run whose deadline falls on one of its bytes -----------------------------------

enum class Op { Write, Fill, LatchCopy };

struct EventOnAByte {
    std::string name;
    bool planar;
    Op op;
    uint32_t count;
    uint32_t event_on;  // the access (1-based) at whose time the event falls
};

struct Planes {
    std::vector<uint8_t> bytes;
    uint64_t end_ps = 0;
    bool operator==(const Planes&) const = default;
};

// The event turns planes 1-3 off (Map Mask 1): every byte after it shows where it came.
Planes run_with_event(const EventOnAByte& c, bool block) {
    pc::Machine m(core_test::quiet());
    pc::CurrentMachine guard(m);
    bios_set_mode(0x13);
    if (c.planar) outpw(0x3C4, 0x0604);
    if (c.op == Op::LatchCopy) {
        m.vga().fill_planes(0x0F, 0x5A, 40000, c.count);
        outpw(0x3CE, 0x0105);  // write mode 1: the latches
    }
    m.run_for_ns(2'000'000);
    const uint64_t cost = pc::cost::kVideoMemoryPs;
    const uint64_t event_ps = m.now_ps() + c.event_on * cost;
    EXPECT_EQ(event_ps % pc::kPsPerNs, 0u);  // at() takes whole nanoseconds
    m.at(event_ps / pc::kPsPerNs, [&m] { m.vga().set_seq(2, 0x01); });
    std::vector<uint8_t> bytes(c.count);
    for (uint32_t i = 0; i < c.count; ++i) bytes[i] = uint8_t(i * 13 + 5);
    switch (c.op) {
    case Op::Write:
        if (block)
            vmem_write_block(0, bytes.data(), c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) vmem_write8(uint16_t(i), bytes[i]);
        break;
    case Op::Fill:
        if (block)
            vmem_fill(0, 0xA5, c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) vmem_write8(uint16_t(i), 0xA5);
        break;
    case Op::LatchCopy:
        if (block)
            vmem_latch_copy(0, 40000, c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) {
                (void)vmem_read8(uint16_t(40000 + i));
                vmem_write8(uint16_t(i), 0);
            }
        break;
    }
    Planes out;
    out.bytes.resize(4 * 65536);
    for (int p = 0; p < 4; ++p) m.vga().read_plane(p, &out.bytes[size_t(p) * 65536]);
    out.end_ps = m.now_ps();
    return out;
}

class BlockRun : public ::testing::TestWithParam<EventOnAByte> {};

TEST_P(BlockRun, StopsBeforeTheByteOnWhichAnEventFalls) {
    const Planes loop = run_with_event(GetParam(), false);
    const Planes block = run_with_event(GetParam(), true);
    EXPECT_EQ(block.end_ps, loop.end_ps);
    EXPECT_TRUE(block == loop) << "the event came between other bytes than in the loop";
}

INSTANTIATE_TEST_SUITE_P(Runs, BlockRun,
                         ::testing::Values(EventOnAByte{"chain4_write", false, Op::Write, 4000, 1000},
                                           EventOnAByte{"chain4_fill", false, Op::Fill, 4000, 1000},
                                           EventOnAByte{"planar_write", true, Op::Write, 4000, 1000},
                                           EventOnAByte{"planar_fill", true, Op::Fill, 4000, 1000},
                                           EventOnAByte{"planar_fill_first_byte", true, Op::Fill, 4000, 1},
                                           EventOnAByte{"planar_fill_last_byte", true, Op::Fill, 4000, 4000},
                                           EventOnAByte{"latch_copy_on_a_read", true, Op::LatchCopy, 2000, 999},
                                           EventOnAByte{"latch_copy_on_a_write", true, Op::LatchCopy, 2000, 1000}),
                         case_names::readable);

// ---- reads of the OPL2's status while timer 1 overflows on one of them ---------------------

struct ReadsOverAnOverflow {
    std::string name;
    uint32_t reads;  // inp_repeat of this many reads (0: inp_until the flag is set)
    uint8_t last;    // the status the last read gives
};

struct Reads {
    uint8_t value = 0;
    uint64_t end_ps = 0;
};

// Timer 1 at preset 0xFF overflows 80 us (80 reads) after it is started.
Reads read_status(const ReadsOverAnOverflow& c, bool shortcut) {
    pc::MachineConfig config = core_test::quiet();
    config.opl = true;
    pc::Machine m(config);
    pc::CurrentMachine guard(m);
    m.run_for_ns(2'000'000);
    outp(0x388, 0x04);
    outp(0x389, 0x60);
    outp(0x389, 0x80);
    outp(0x388, 0x02);
    outp(0x389, 0xFF);
    outp(0x388, 0x04);
    outp(0x389, 0x01);
    Reads r;
    if (shortcut) {
        r.value = c.reads ? inp_repeat(0x388, c.reads) : inp_until(0x388, 0x80, 0x80);
    } else if (c.reads) {
        for (uint32_t i = 0; i < c.reads; ++i) r.value = inp(0x388);
    } else {
        do r.value = inp(0x388);
        while (!(r.value & 0x80));
    }
    r.end_ps = m.now_ps();
    return r;
}

class ChipReads : public ::testing::TestWithParam<ReadsOverAnOverflow> {};

TEST_P(ChipReads, SeeTheOverflowOnTheReadAtItsTime) {
    const ReadsOverAnOverflow& c = GetParam();
    const Reads loop = read_status(c, false);
    const Reads fast = read_status(c, true);
    ASSERT_EQ(loop.value, c.last);  // the case is what it says
    EXPECT_EQ(fast.value, loop.value);
    EXPECT_EQ(fast.end_ps, loop.end_ps);
}

INSTANTIATE_TEST_SUITE_P(Delays, ChipReads,
                         ::testing::Values(ReadsOverAnOverflow{"delay_ends_before", 79, 0x06},
                                           ReadsOverAnOverflow{"delay_ends_on_the_overflow", 80, 0xC6},
                                           ReadsOverAnOverflow{"delay_ends_after", 81, 0xC6},
                                           ReadsOverAnOverflow{"wait_for_the_flag", 0, 0xC6}),
                         case_names::readable);

// ---- a timer reprogrammed while the main flow runs on pc.h's inline path --------------------

struct Reprogram {
    std::string name;
    uint32_t at_us;  // where in the BIOS timer's period and in the frame the program starts
};

class TimerReload : public core_test::Core, public ::testing::WithParamInterface<Reprogram> {};

TEST_P(TimerReload, MovesTheNextInterruptEvenForInlineAccesses) {
    m.run_for_ns(uint64_t(GetParam().at_us) * 1000);
    dos_set_vector(8, isr_address(counting_eoi));
    const uint64_t start_ns = m.now_ns();
    set_rate(1193);                                                                 // about 1 ms
    for (int i = 0; i < 40000; ++i) (void)far_read8(FarAddr{0x2000, uint16_t(i)});  // 4 ms
    const std::vector<uint64_t>& t = seen.times_ns;
    ASSERT_GE(t.size(), 3u);
    EXPECT_LE(t[0] - start_ns, 1'010'000u) << "the first interrupt of the new rate came late";
    EXPECT_NEAR(double(t[t.size() - 1] - t[t.size() - 2]), 1e9 * 1193 / pc::Pit::kInputHz, 1000);
}

INSTANTIATE_TEST_SUITE_P(Starts, TimerReload,
                         ::testing::Values(Reprogram{"early", 100}, Reprogram{"in_the_low_half", 30'000},
                                           Reprogram{"late_in_a_frame", 13'000}, Reprogram{"later", 47'500}),
                         case_names::readable);

// ---- the check build stops a fast path that would cross an event ---------------------------

#ifdef PC_CHECK_FAST_PATH
struct CrossingPath {
    std::string name;
    void (*run)();
};

class FastPathCheck : public ::testing::TestWithParam<CrossingPath> {};

// A deadline that lies (far after an event in the queue) sends every shortcut over the event.
TEST_P(FastPathCheck, StopsARunThatWouldPassAnEvent) {
    EXPECT_DEATH(
        {
            pc::Machine m(core_test::quiet());
            pc::CurrentMachine guard(m);
            m.run_for_ns(1'000'000);
            m.at(m.now_ns() + 10'000, [] {});
            m.clock().set_deadline(pc::kNever);
            GetParam().run();
        },
        "fast path check: .* takes the time up to .* as quiet, but");
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPathCheck,
                         ::testing::Values(CrossingPath{"inline_memory",
                                                        [] {
                                                            for (int i = 0; i < 1000; ++i)
                                                                far_write8(FarAddr{0x2000, uint16_t(i)}, 1);
                                                        }},
                                           CrossingPath{"block", [] { vmem_fill(0, 1, 1000); }},
                                           CrossingPath{"chip_delay", [] { (void)inp_repeat(0x80, 100); }},
                                           CrossingPath{"poll", [] { (void)inp_until(0x3DA, 0x08, 0x08); }},
                                           CrossingPath{"safe_point", [] { cpu_work(66 * 100); }}),
                         case_names::readable);
#endif

}  // namespace
