// Waiting on a port (inp_until, inp_repeat, the machine's poll with a time to give up) against
// the loop of single reads it stands for: the same last value, the same emulated time at the end, the interrupts at the same times, and with
// the recorder on the same accesses one by one.
#include <string>
#include <vector>

#include "core_fixture.h"
#include "opl2.h"
#include "recorder.h"
#include "vga.h"

namespace {

using core_test::counting_eoi;
using core_test::seen;

struct PollCase {
    std::string name;
    bool chip;
    uint16_t port;
    uint8_t mask, want;
    uint32_t count;                   // 0: until the bits match, else that many reads
    bool from_retrace = false;        // start inside a vertical retrace
    uint64_t give_up_us = 0;          // not 0: give up after the first read this long after the start
};

struct Outcome {
    uint8_t value = 0;
    uint64_t end_ps = 0;
    std::vector<uint64_t> irq_ns;
    std::vector<pc::Access> log;
};

Outcome run(const PollCase& c, bool poll, bool record) {
    pc::MachineConfig cfg = core_test::quiet();
    cfg.opl = c.chip;
    pc::Machine m(cfg);
    pc::CurrentMachine guard(m);
    seen = core_test::Seen{};
    bios_set_mode(0x13);
    dos_set_vector(8, isr_address(counting_eoi));
    outp(0x43, 0x36);                 // a fast timer: interrupts fall between the reads
    outp(0x40, 0x00);
    outp(0x40, 0x02);
    if (c.chip) {                     // timer 1 running: the status changes after 3 x 80 us
        outp(0x388, 0x02);
        outp(0x389, 0xFD);
        outp(0x388, 0x04);
        outp(0x389, 0x01);
    }
    m.run_for_ns(3'000'000);          // somewhere inside a frame
    if (c.from_retrace)
        while (!(inp(0x3DA) & 0x08)) {
        }
    if (record) m.recorder().start();
    const uint64_t give_up = c.give_up_us ? m.now_ps() + c.give_up_us * pc::kPsPerUs : UINT64_MAX;
    Outcome o;
    if (poll && c.give_up_us) {
        o.value = m.port_poll(c.port, c.mask, c.want, UINT64_MAX, give_up);
    } else if (poll) {
        o.value = c.count ? inp_repeat(c.port, c.count) : inp_until(c.port, c.mask, c.want);
    } else if (c.count) {
        for (uint32_t i = 0; i < c.count; ++i) o.value = inp(c.port);
    } else {
        do o.value = inp(c.port);
        while ((o.value & c.mask) != c.want && m.now_ps() <= give_up);
    }
    o.end_ps = m.now_ps();
    o.irq_ns = seen.times_ns;
    o.log = m.recorder().log();
    return o;
}

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class Poll : public ::testing::TestWithParam<PollCase> {};

TEST_P(Poll, GivesWhatTheLoopOfReadsGives) {
    const PollCase& c = GetParam();
    const Outcome loop = run(c, false, true);
    const Outcome fast = run(c, true, false);
    EXPECT_EQ(fast.value, loop.value);
    EXPECT_EQ(fast.end_ps, loop.end_ps);
    EXPECT_EQ(fast.irq_ns, loop.irq_ns);
    EXPECT_GT(loop.irq_ns.size(), 0u);
    const Outcome recorded = run(c, true, true);
    ASSERT_EQ(recorded.log.size(), loop.log.size());
    for (size_t i = 0; i < loop.log.size(); ++i) {
        EXPECT_EQ(recorded.log[i].time_ns, loop.log[i].time_ns) << i;
        EXPECT_EQ(recorded.log[i].value, loop.log[i].value) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, Poll,
    ::testing::Values(PollCase{"RetraceBegins", false, 0x3DA, 0x08, 0x08, 0},
                      PollCase{"RetraceEnds", false, 0x3DA, 0x08, 0x00, 0, true},
                      PollCase{"DisplayEnableBit", false, 0x3DA, 0x01, 0x00, 0},
                      PollCase{"ChipTimerFlag", true, 0x388, 0x40, 0x40, 0},
                      PollCase{"ChipDelayAcrossATimerOverflow", true, 0x388, 0, 0, 300},
                      PollCase{"ChipDelayBetweenOverflows", true, 0x388, 0, 0, 22},
                      PollCase{"UnclaimedPortDelay", false, 0x80, 0, 0, 5000},
                      PollCase{"InputStatusDelayAcrossARetrace", false, 0x3DA, 0, 0, 20000},
                      PollCase{"OneRead", false, 0x3DA, 0, 0, 1},
                      PollCase{"GivesUpBeforeTheRetrace", false, 0x3DA, 0x08, 0x08, 0, false, 2000},
                      PollCase{"GivesUpOnTheFirstRead", false, 0x3DA, 0x08, 0x08, 0, false, 1},
                      PollCase{"RetraceBeforeGivingUp", false, 0x3DA, 0x08, 0x08, 0, false, 40000},
                      PollCase{"ChipTimerGivesUp", true, 0x388, 0x40, 0x40, 0, false, 100}),
    [](const ::testing::TestParamInfo<PollCase>& i) { return i.param.name; });

// A wait for the retrace that has begun ends at once after one read; the next wait for its
// end then takes the retrace's length.
TEST(PollRetrace, WaitsForTheEndOfTheRetraceItIsIn) {
    pc::Machine m(core_test::quiet());
    pc::CurrentMachine guard(m);
    bios_set_mode(0x13);
    inp_until(0x3DA, 0x08, 0x08);
    const uint64_t begin = m.now_ps();
    EXPECT_EQ(inp_until(0x3DA, 0x08, 0x08) & 0x08, 0x08);
    EXPECT_EQ(m.now_ps(), begin + pc::cost::kPortAccessPs);
    inp_until(0x3DA, 0x08, 0x00);
    // The first read in the retrace came within one read of its start, the first one after it
    // within one read of its end.
    const pc::VgaTiming& t = m.vga().timing();
    const uint64_t length = t.v_retrace_lines * t.line_ps;
    EXPECT_GT(m.now_ps() - begin, length - 2 * pc::cost::kPortAccessPs);
    EXPECT_LE(m.now_ps() - begin, length + pc::cost::kPortAccessPs);
}

}  // namespace
