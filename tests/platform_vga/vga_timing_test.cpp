// Frame timing from the registers: refresh rate, the retrace window and its status bit, the
// display-enable bit, and when the timing restarts.
#include <gtest/gtest.h>

#include <memory>

#include "vga_fixture.h"

namespace {

using vgatest::Bus;

// Checks the frame timing a Vga derives from its registers, counted in picoseconds. The tests load
// a mode, read the derived line and frame lengths, and work out from them when the status bits and
// the next retrace are due. Port accesses happen at bus.now, so a test sets that clock before it
// reads the status port or changes a register. A write that alters the timing restarts the frame
// at that time and raises the generation by one; other writes leave both alone.
class VgaTiming : public ::testing::Test {
protected:
    std::unique_ptr<pc::Vga> vga = std::make_unique<pc::Vga>();
    // Has to follow vga: members are built in declaration order and this one dereferences it.
    Bus bus{*vga};
};

struct RateCase {
    const char* name;
    int planar_mode;            // -1: BIOS mode 13h, -2: BIOS mode 3
    double hz_low, hz_high;
    uint32_t lines, retrace_lines;
};

// The refresh rate is the line rate divided by the total lines: 31500 / 449 is about 70.16 Hz and
// 31500 / 527 about 59.8 Hz.
TEST_F(VgaTiming, RefreshRateFollowsClockAndTotals) {
    const RateCase cases[] = {
        {"mode 13h", -1, 70.0, 70.2, 449, 2},
        {"text mode 3", -2, 70.0, 70.2, 449, 2},
        {"planar 320x200", 0, 70.0, 70.2, 449, 2},
        {"planar 360x400", 3, 70.0, 70.5, 449, 2},
        {"planar 320x240", 4, 59.5, 60.5, 527, 2},
        {"planar 360x240", 6, 59.5, 60.5, 527, 2},
        {"planar 360x480", 7, 59.5, 60.5, 527, 2},
    };
    for (const RateCase& c : cases) {
        if (c.planar_mode >= 0) vgatest::set_planar_mode(bus, vgatest::kPlanarModes[c.planar_mode]);
        else vga->load_registers(*pc::vga_standard_registers(c.planar_mode == -1 ? 0x13 : 0x03));
        const pc::VgaTiming t = vga->timing();
        EXPECT_GE(vga->refresh_hz(), c.hz_low) << c.name;
        EXPECT_LE(vga->refresh_hz(), c.hz_high) << c.name;
        EXPECT_EQ(t.v_total, c.lines) << c.name;
        EXPECT_EQ(t.v_retrace_lines, c.retrace_lines) << c.name;
        // About 31.5 kHz lines on every standard timing.
        EXPECT_NEAR(1e12 / double(t.line_ps), 31500.0, 200.0) << c.name;
    }
}

TEST_F(VgaTiming, RetraceBitIsSetExactlyDuringTheRetraceWindow) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    const pc::VgaTiming t = vga->timing();
    const uint64_t start = vga->next_retrace_start(0);
    const uint64_t end = start + t.v_retrace_lines * t.line_ps;
    EXPECT_EQ(start, vga->timing_origin_ps() + t.v_retrace_start * t.line_ps);
    // The window is half open: start itself is inside, end is already outside. The last two probes
    // repeat the rising edge one frame later.
    struct { uint64_t at; bool retrace; } probes[] = {
        {start - 1, false}, {start, true}, {start + t.line_ps, true}, {end - 1, true}, {end, false},
        {start + t.frame_ps - 1, false}, {start + t.frame_ps, true},
    };
    for (auto p : probes) {
        bus.now = p.at;
        EXPECT_EQ((bus.in(0x3DA) & 0x08) != 0, p.retrace) << "at " << p.at - start << " ps from the start";
    }
}

// A query made exactly at a retrace start gives the following one, so a caller that feeds each
// result back in advances frame by frame.
TEST_F(VgaTiming, NextRetraceStartIsStrictlyAfterAndOneFrameApart) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    const uint64_t frame = vga->timing().frame_ps;
    const uint64_t first = vga->next_retrace_start(0);
    EXPECT_EQ(vga->next_retrace_start(first - 1), first);
    EXPECT_EQ(vga->next_retrace_start(first), first + frame);
    EXPECT_EQ(vga->next_retrace_start(first + 5 * frame + 17), first + 6 * frame);
}

TEST_F(VgaTiming, DisplayEnableBitIsSetOutsideTheActivePicture) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    const pc::VgaTiming t = vga->timing();
    const uint64_t o = vga->timing_origin_ps();
    // Length of one character clock. Most probes add half of it or more, to stay clear of the
    // edges where the bit changes.
    const uint64_t ch = t.line_ps / t.h_total_chars;
    struct { uint64_t at; uint8_t bit0; } probes[] = {
        {o + ch / 2, 0},                                   // top left of the picture
        {o + 200 * t.line_ps + 79 * ch + ch / 2, 0},        // last character of a line
        {o + 200 * t.line_ps + 85 * ch, 1},                 // horizontal blanking
        {o + 420 * t.line_ps + ch, 1},                      // below the picture
    };
    for (auto p : probes) EXPECT_EQ(vga->input_status1(p.at) & 0x01, p.bit0) << (p.at - o);
}

TEST_F(VgaTiming, OnlyTimingChangesMoveTheGenerationAndRestartTheFrame) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    // A restart would move the origin to bus.now, so the clock is set before the writes that must
    // not cause one.
    bus.now = 5'000'000'000;
    const uint32_t g0 = vga->timing_generation();
    const uint64_t origin0 = vga->timing_origin_ps();

    // Writing the same value, or registers that do not move the timing, changes nothing.
    bus.out(0x3C2, 0x63);
    bus.crtc(0x13, 0x50);
    bus.crtc(0x0C, 0x12);
    bus.crtc(0x18, 0x40);
    // 0xE3 differs from the 0x63 above in bit 7 alone; the clock select bits 2 and 3 stay 0.
    bus.out(0x3C2, 0x60 | 0x03 | 0x80);        // polarity only
    EXPECT_EQ(vga->timing_generation(), g0);
    EXPECT_EQ(vga->timing_origin_ps(), origin0);

    // The changes pile up, so their order counts. 0xE7 adds only clock bit 2 to 0xE3, and the 0x0C
    // for register 11h has bit 7 clear, which unlocks registers 0 to 7 for the vertical total that
    // follows.
    struct { const char* name; uint16_t port; uint8_t index, value; } changes[] = {
        {"clock select", 0x3C2, 0, 0xE7},
        {"8-dot characters off", 0x3C5, 1, 0x00},
        {"vertical retrace end", 0x3D5, 0x11, 0x0C},
        {"vertical total", 0x3D5, 0x06, 0x0D},
    };
    for (auto c : changes) {
        // Steps 1 ms, so that each restart has an origin of its own.
        bus.now += 1'000'000'000;
        const uint32_t before = vga->timing_generation();
        if (c.port == 0x3C5) bus.seq(c.index, c.value);
        else if (c.port == 0x3D5) bus.crtc(c.index, c.value);
        else bus.out(c.port, c.value);
        EXPECT_EQ(vga->timing_generation(), before + 1) << c.name;
        EXPECT_EQ(vga->timing_origin_ps(), bus.now) << c.name;
        const pc::VgaTiming t = vga->timing();
        EXPECT_EQ(vga->next_retrace_start(bus.now), bus.now + t.v_retrace_start * t.line_ps) << c.name;
    }
}

TEST_F(VgaTiming, RetraceStartBeyondTheTotalStillComesOncePerFrame) {
    vga->load_registers(*pc::vga_standard_registers(0x13));
    // Bit 7 clear lifts the write protection; otherwise register 7 would take only its bit 4.
    bus.crtc(0x11, 0x0E);
    bus.crtc(0x10, 0xF0);
    bus.crtc(0x07, 0x1F | 0x84);               // retrace start bits 8 and 9: line 1008
    const pc::VgaTiming t = vga->timing();
    // 256 + 512 + 0xF0 is 1008, far past the 449 lines of this mode, so the reported start must be
    // brought inside the frame.
    EXPECT_LT(t.v_retrace_start, t.v_total);
    const uint64_t a = vga->next_retrace_start(bus.now);
    EXPECT_EQ(vga->next_retrace_start(a), a + t.frame_ps);
}

}  // namespace
