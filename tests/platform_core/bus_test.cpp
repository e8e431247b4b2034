// The bus: what each access costs, where ports lead, and what the recorder keeps.
#include <algorithm>

#include "core_fixture.h"

#include "vga.h"
#include "case_names.h"

namespace core_test {
namespace {

using pc::Access;

TEST_F(Core, RecorderKeepsEveryAccessInOrderWithItsTime) {
    m.recorder().start();
    const uint64_t t0 = m.now_ns();
    outp(0x3C8, 5);
    outpw(0x3C4, 0x0F02);
    (void)inp(0x3DA);
    (void)inpw(0x3C4);
    vmem_write8(0xFFFF, 0xAB);
    (void)vmem_read8(0x1234);
    m.recorder().stop();
    outp(0x3C8, 6);                            // not kept
    const auto& log = m.recorder().log();
    ASSERT_EQ(log.size(), 6u);
    const Access::Kind kinds[] = {Access::PortOut8, Access::PortOut16, Access::PortIn8,
                                  Access::PortIn16, Access::MemWrite8, Access::MemRead8};
    const uint32_t addresses[] = {0x3C8, 0x3C4, 0x3DA, 0x3C4, 0xFFFF, 0x1234};
    // Costs: 1 µs a port access (of either width), 0.24 µs a video memory byte.
    const uint64_t times[] = {1000, 2000, 3000, 4000, 4240, 4480};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log[i].kind, kinds[i]) << i;
        EXPECT_EQ(log[i].address, addresses[i]) << i;
        EXPECT_EQ(log[i].time_ns - t0, times[i]) << i;
    }
    EXPECT_EQ(log[1].value, 0x0F02);
    EXPECT_EQ(log[4].value, 0xAB);
    EXPECT_EQ(log[5].value, vmem_read8(0x1234));
    // port_writes keeps the 8- and 16-bit writes only.
    auto writes = m.recorder().port_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].kind, Access::PortOut16);
}

TEST_F(Core, WordWriteIsTwoDeviceWritesLowByteFirst) {
    outpw(0x3C4, 0x0A02);                      // sequencer index 2, map mask 0x0A
    EXPECT_EQ(m.vga().seq(2), 0x0A);
    outpw(0x3CE, 0x5508);                      // graphics controller bit mask
    EXPECT_EQ(m.vga().gc(8), 0x55);
}

TEST_F(Core, PortsOnlyLeavesVideoMemoryOutAndTraceSeesAll) {
    std::vector<Access> traced;
    m.recorder().trace = [&](const Access& a) { traced.push_back(a); };
    m.recorder().ports_only = true;
    m.recorder().start();
    vmem_write8(1, 2);
    outp(0x3C9, 1);
    m.recorder().stop();
    vmem_write8(3, 4);
    ASSERT_EQ(m.recorder().log().size(), 1u);
    EXPECT_EQ(m.recorder().log()[0].address, 0x3C9u);
    EXPECT_EQ(traced.size(), 3u);              // the trace follows the bus, recorder or not
}

struct PortCase {
    uint16_t port;
    uint8_t reads;
};
inline void PrintTo(const PortCase& v, std::ostream* os) { *os << "port " << std::hex << std::uppercase << v.port << "h"; }
class UnclaimedPorts : public Core, public ::testing::WithParamInterface<PortCase> {};

TEST_P(UnclaimedPorts, Read) {
    outp(GetParam().port, 0x12);               // vanishes
    EXPECT_EQ(inp(GetParam().port), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Map, UnclaimedPorts,
                         ::testing::Values(PortCase{0x388, 0xFF},   // no chip in this machine
                                           PortCase{0x389, 0xFF}, PortCase{0x80, 0xFF},
                                           PortCase{0x2F8, 0xFF}, PortCase{0x60, 0x00},
                                           PortCase{0x61, 0x00}),
    case_names::readable);

TEST(Chip, PresentChipAnswersAtItsPorts) {
    pc::MachineConfig c = quiet();
    c.opl = true;
    pc::Machine m(c);
    pc::CurrentMachine guard(m);
    ASSERT_NE(m.opl(), nullptr);
    outp(0x388, 0x04);
    outp(0x389, 0x60);                         // reset both timers' flags
    outp(0x388, 0x04);
    outp(0x389, 0x80);
    EXPECT_EQ(inp(0x388) & 0xE0, 0x00);        // the probe's first look: a chip is there
}

struct SpeedCase {
    double speed;
    uint64_t port_ns;
    uint64_t work_ns;      // cpu_work(66000): 1 ms at speed 1
    uint64_t far_ps;       // a byte of conventional memory
};
inline void PrintTo(const SpeedCase& v, std::ostream* os) { *os << "speed " << v.speed; }
class Speed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speed, CostsAreDividedByTheSpeedFactor) {
    pc::MachineConfig c = quiet();
    c.speed = GetParam().speed;
    pc::Machine m(c);
    pc::CurrentMachine guard(m);
    uint64_t t = m.now_ns();
    outp(0x80, 0);
    EXPECT_EQ(m.now_ns() - t, GetParam().port_ns);
    t = m.now_ns();
    cpu_work(66'000);
    EXPECT_EQ(m.now_ns() - t, GetParam().work_ns);
    uint64_t ps = m.now_ps();
    far_write8(FarAddr{0x2000, 0}, far_read8(FarAddr{0x2000, 1}));
    EXPECT_EQ(m.now_ps() - ps, 2 * GetParam().far_ps);
    t = m.now_ns();
    m.run_for_ms(5);                           // idle time is not a cost
    EXPECT_EQ(m.now_ns() - t, 5'000'000u);
}

INSTANTIATE_TEST_SUITE_P(Factors, Speed,
                         ::testing::Values(SpeedCase{1.0, 1000, 1'000'000, 100'000},
                                           SpeedCase{2.0, 500, 500'000, 50'000},
                                           SpeedCase{0.5, 2000, 2'000'000, 200'000}),
    case_names::readable);

TEST_F(Core, CallbacksRunAtTheFirstSafePointInTimeOrder) {
    std::vector<int> order;
    m.at(3'000, [&] { order.push_back(3); });
    m.at(1'500, [&] { order.push_back(1); });
    m.at(1'500, [&] { order.push_back(2); });  // same time: in the order given
    outp(0x80, 0);                             // t = 1 µs
    EXPECT_TRUE(order.empty());
    outp(0x80, 0);                             // 2 µs
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    m.run_for_ms(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(Core, PowerOffAtUnwindsFromTheNextSafePoint) {
    m.power_off_at(10'000);
    for (int i = 0; i < 9; ++i) outp(0x80, 0);
    EXPECT_THROW(
        {
            for (int i = 0; i < 5; ++i) outp(0x80, 0);
        },
        pc::PowerOff);
    EXPECT_EQ(m.now_ns(), 10'000u);
}

TEST_F(Core, FramesArriveOnceAFrame) {
    std::vector<uint64_t> times;
    m.on_frame = [&](const pc::Frame& f) { times.push_back(f.time_ns); };
    m.run_for_ms(1000);
    ASSERT_GE(times.size(), 50u);
    ASSERT_LE(times.size(), 80u);
    const double hz = 1e9 / double(times.back() - times.front()) * double(times.size() - 1);
    EXPECT_NEAR(hz, m.vga().refresh_hz(), 0.5);
    for (size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]);
}

// Moments that nobody wants pass without a picture; the pictures that are taken are the ones an
// every-frame run takes at those moments (the display start latched in between included).
TEST(Pictures, OnlyTheWantedMomentsAreTakenAndAsInAnEveryFrameRun) {
    auto run = [](bool choosy) {
        pc::Machine m(core_test::quiet());
        pc::CurrentMachine g(m);
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> got;
        m.on_frame = [&](const pc::Frame& f) { got.push_back({f.time_ns, f.pixels}); };
        if (choosy) m.wants_picture = [](uint64_t t) { return t >= 300'000'000 && t < 400'000'000; };
        bios_set_mode(0x13);
        for (uint16_t i = 0; i < 64000; ++i) vmem_write8(i, uint8_t(i / 320));
        m.run_for_ms(100);
        outpw(0x3D4, 0x280C);         // display start 0x2800: the picture moves up
        m.run_for_ms(400);
        return got;
    };
    const auto all = run(false);
    const auto some = run(true);
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> expected;
    for (const auto& f : all)
        if (f.first >= 300'000'000 && f.first < 400'000'000) expected.push_back(f);
    ASSERT_GE(expected.size(), 5u);
    EXPECT_TRUE(some == expected);
}

// A picture handed on again while nothing was written is still the picture of its moment: here
// a start address written inside a retrace shows only from the frame after, with no write
// between the two pictures.
TEST_F(Core, EveryPictureIsTheScanOutOfItsMomentWhenNothingWasWritten) {
    bios_set_mode(0x13);
    for (uint16_t i = 0; i < 64000; ++i) vmem_write8(i, uint8_t(i / 320));
    int checked = 0;
    m.on_frame = [&](const pc::Frame& f) {
        EXPECT_TRUE(f.pixels == m.vga().scan_out(f.time_ns * pc::kPsPerNs).pixels) << f.time_ns;
        ++checked;
    };
    for (int frame = 0; frame < 24; ++frame) {
        inp_until(0x3DA, 0x08, 0x00);
        inp_until(0x3DA, 0x08, 0x08);
        if (frame % 6 == 0) outpw(0x3D4, uint16_t(((frame / 6) % 2 ? 0x10 : 0x00) << 8 | 0x0C));
    }
    EXPECT_GE(checked, 20);
}

// A program paced by the retrace draws as soon as the retrace begins; the display paints the
// picture only after the retrace and the blanking behind it, so every picture shows such a
// drawing whole, never half done.
TEST_F(Core, DrawingRightAfterTheRetraceBeginsShowsWholeInThePicture) {
    bios_set_mode(0x13);
    std::vector<long> shown;
    m.on_frame = [&](const pc::Frame& f) { shown.push_back(std::count(f.pixels.begin(), f.pixels.end(), 7)); };
    for (int frame = 0; frame < 20; ++frame) {
        while (inp(0x3DA) & 0x08) {
        }
        while (!(inp(0x3DA) & 0x08)) {
        }
        // 1000 bytes take about 240 us, longer than the retrace itself.
        const uint8_t colour = frame % 2 ? 7 : 0;
        for (uint16_t i = 0; i < 1000; ++i) vmem_write8(i, colour);
    }
    ASSERT_GE(shown.size(), 15u);
    for (long n : shown) EXPECT_TRUE(n == 0 || n == 1000) << n << " of 1000 pixels";
}

TEST_F(Core, FarMemoryReachesConventionalMemoryTheVideoWindowAndNotTheRom) {
    far_write8(FarAddr{0x2000, 0x0005}, 0x77);
    EXPECT_EQ(m.memory().read8(0x20005), 0x77);
    EXPECT_EQ(far_ptr(FarAddr{0x1FFF, 0x0015})[0], 0x77);   // same linear address
    const uint8_t rom = m.memory().read8(0xFFFF0);
    far_write8(FarAddr{0xF000, 0xFFF0}, uint8_t(rom + 1));
    EXPECT_EQ(far_read8(FarAddr{0xF000, 0xFFF0}), rom);
    vmem_write8(0x0040, 0x5A);
    EXPECT_EQ(far_read8(FarAddr{0xA000, 0x0040}), vmem_read8(0x0040));
}

// A loop over conventional memory takes pc.h's inline path between interrupts and the machine's
// at them: the handler must run after the same bytes, at the same times, as when every access
// goes through the machine.
TEST(FarMemory, InlineAccessesMeetTheInterruptsOfTheMachinesOwn) {
    struct Run {
        std::vector<uint64_t> irq_ns;
        std::vector<uint32_t> irq_after;   // the access that let each interrupt in
        uint64_t end_ps;
        std::vector<uint8_t> bytes;
    };
    auto run = [](bool inline_path) {
        pc::Machine m(quiet());
        pc::CurrentMachine guard(m);
        seen = Seen{};
        dos_set_vector(8, isr_address(counting_eoi));
        outp(0x43, 0x36);              // about 0.4 ms: many interrupts inside the loop
        outp(0x40, 0x00);
        outp(0x40, 0x02);
        std::vector<uint32_t> at_irq;
        for (uint32_t i = 0; i < 40'000; ++i) {
            const FarAddr a{0x2000, uint16_t(i)}, b{0x3000, uint16_t(i * 7)};
            const size_t calls = seen.times_ns.size();
            if (inline_path) far_write8(a, uint8_t(far_read8(b) + i));
            else m.far_write8(a, uint8_t(m.far_read8(b) + i));
            if (seen.times_ns.size() != calls) at_irq.push_back(i);
        }
        Run r{seen.times_ns, at_irq, m.now_ps(), {}};
        r.bytes.assign(m.memory().data() + 0x20000, m.memory().data() + 0x30000);
        return r;
    };
    const Run fast = run(true), machine = run(false);
    EXPECT_GT(machine.irq_ns.size(), 10u);
    EXPECT_EQ(fast.irq_ns, machine.irq_ns);
    EXPECT_EQ(fast.irq_after, machine.irq_after);
    EXPECT_EQ(fast.end_ps, machine.end_ps);
    EXPECT_EQ(fast.bytes, machine.bytes);
}

// The inline path follows the current machine: its memory and its clock, and with none, the
// missing machine is reported rather than touched.
TEST(FarMemory, InlineAccessesGoToTheCurrentMachine) {
    pc::Machine a(quiet()), b(quiet());
    {
        pc::CurrentMachine outer(a);
        {
            pc::CurrentMachine inner(b);
            far_write8(FarAddr{0x2000, 0}, 0x11);
        }
        far_write8(FarAddr{0x2000, 0}, 0x22);
    }
    EXPECT_EQ(a.memory().read8(0x20000), 0x22);
    EXPECT_EQ(b.memory().read8(0x20000), 0x11);
    EXPECT_EQ(a.now_ps(), b.now_ps());
    EXPECT_EQ(a.now_ps(), pc::cost::kFarMemoryPs);
    {
        pc::Machine gone(quiet());
        pc::Machine::set_current(&gone);   // and destroyed while current
    }
    EXPECT_DEATH(far_read8(FarAddr{0x2000, 0}), "no machine running");
}

}  // namespace
}  // namespace core_test
