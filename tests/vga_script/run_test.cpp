// Carrying scripts out on the emulated PC: the example scripts give the pictures they promise,
// every command reaches the machine as the operation it names, and the waits wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine.h"
#include "runner.h"
#include "script.h"
#include "vga.h"
#include "case_names.h"

namespace {

using vga_script::next_frame;
using vga_script::parse_script;
using vga_script::run_script;

struct Pc {
    pc::Machine m;
    pc::CurrentMachine cur{m};
    Pc() : m(config()) {}
    static pc::MachineConfig config() {
        pc::MachineConfig c;
        c.opl = false;
        c.mouse = false;
        return c;
    }
    // Parses and runs a script text; fails the test on any error.
    void run(const std::string& text) {
        auto p = parse_script(text, "t.vgs");
        ASSERT_TRUE(p.ok) << p.error;
        std::string err = run_script(p.script);
        ASSERT_EQ(err, "");
    }
};

// ---- the example scripts and their pictures -----------------------------------------------------

struct Pixel {
    int x, y;
    uint8_t colour;
};
struct Example {
    const char* file;
    int width, height;
    std::vector<Pixel> pixels;
};

std::ostream& operator<<(std::ostream& o, const Example& e) { return o << e.file; }

class ExampleScript : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleScript, FinalPictureShowsWhatTheScriptSet) {
    const Example& e = GetParam();
    auto p = vga_script::load_script(std::string(VGA_SCRIPT_EXAMPLES) + "/" + e.file);
    ASSERT_TRUE(p.ok) << p.error;
    Pc pc;
    ASSERT_EQ(run_script(p.script), "");
    std::optional<pc::Frame> f = next_frame(pc.m);
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(f->text_mode);
    ASSERT_EQ(f->width, e.width);
    ASSERT_EQ(f->height, e.height);
    for (const Pixel& px : e.pixels) {
        EXPECT_EQ(int(f->pixels[size_t(px.y) * f->width + px.x]), int(px.colour))
            << "pixel (" << px.x << ", " << px.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleScript,
    ::testing::Values(
        // int10 0x13 and single pixels in the chained window
        Example{"mode13h_pixel.vgs", 320, 200,
                {{160, 100, 15}, {161, 100, 4}, {159, 100, 0}, {160, 99, 0}, {0, 0, 0}, {2, 0, 1},
                 {31, 0, 15}, {32, 0, 0}, {0, 1, 0}}},
        // register by register: 360 x 240 planar; plane 1 yellow on top, plane 3 red below
        Example{"planar_360x240.vgs", 360, 240,
                {{0, 0, 1}, {1, 0, 14}, {2, 0, 1}, {3, 0, 1}, {5, 119, 14}, {1, 120, 1},
                 {3, 120, 4}, {359, 239, 4}, {358, 239, 1}, {357, 0, 14}}},
        // start address 900: row 10 at the top, rows 240-249 at the bottom, the square moved up
        Example{"start_address.vgs", 360, 240,
                {{0, 0, 2}, {359, 229, 2}, {0, 230, 1}, {359, 239, 1}, {176, 106, 15},
                 {183, 113, 15}, {175, 106, 2}, {176, 114, 2}}},
        // pel panning 2: one pixel to the left, so column 0 shows plane 1's colour; the last
        // column shows the byte after the row in plane 0: offset 90 in row 0, and in the last
        // row offset 21600, which the script left black
        Example{"pel_panning.vgs", 360, 240,
                {{0, 0, 2}, {1, 0, 3}, {2, 0, 4}, {3, 0, 1}, {4, 0, 2}, {179, 116, 15},
                 {182, 123, 15}, {183, 116, 1}, {178, 116, 4}, {179, 115, 1}, {358, 0, 4},
                 {359, 0, 1}, {359, 239, 0}}},
        // line compare 320, row 160's first scan line: page 1 down to row 160, from row 161 on
        // offset 0 (the yellow top row of page 0)
        Example{"split_screen.vgs", 360, 240,
                {{0, 0, 4}, {359, 160, 4}, {0, 161, 14}, {359, 161, 14}, {0, 162, 1}, {359, 239, 1}}}),
    case_names::readable);

// ---- every picture of a run, as the monitor shows it -------------------------------------------

// A smooth horizontal scroll as a program does it, one pixel per frame: the start address
// (4 pixels per step in mode 13h) written in the visible part of the frame, the pel panning
// (0, 2, 4, 6 for 0-3 pixels) inside the following retrace. Every picture shows both from the
// same step, so the scroll moves by one pixel from picture to picture and never jumps.
TEST(ScriptFrames, StartAddressAndPelPanningOfOneStepShowTogether) {
    Pc pc;
    std::vector<int> first_pixel;   // pixel (0, 0) of each picture: the scroll position
    pc.m.on_frame = [&](const pc::Frame& f) {
        if (!f.text_mode && f.width == 320) first_pixel.push_back(f.pixels[0]);
    };
    // row 0 holds its own x as colour, so pixel (0, 0) tells how far the picture moved
    std::string text = "int10 0x13\nwrite 0";
    for (int x = 0; x < 64; ++x) text.append(" ").append(std::to_string(x));
    text += "\nwait retrace\n";
    const int steps = 13;
    for (int x = 1; x < steps; ++x) {
        const int start = x / 4;
        text += "wait display\n";
        text += "outw 0x3D4 " + std::to_string((start >> 8) << 8 | 0x0C) + "\n";
        text += "outw 0x3D4 " + std::to_string((start & 0xFF) << 8 | 0x0D) + "\n";
        text += "wait retrace\nin 0x3DA\nout 0x3C0 0x33\nout 0x3C0 " + std::to_string(x % 4 * 2) + "\n";
    }
    pc.run(text);
    std::optional<pc::Frame> last = next_frame(pc.m);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->pixels[0], steps - 1) << "the picture after the script";

    // Pictures before the first step show 0; after that each step's picture shows its x.
    std::vector<int> seen;
    for (int v : first_pixel) {
        if (seen.empty() || seen.back() != v) seen.push_back(v);
    }
    std::vector<int> expected;
    for (int x = 0; x < steps; ++x) expected.push_back(x);
    EXPECT_EQ(seen, expected);
}

// ---- each command is the operation it names ---------------------------------------------------

TEST(ScriptRun, PortCommandsReachTheBusAsWritten) {
    Pc pc;
    pc.m.recorder().start();
    pc.run("out 0x3C4 0x02\noutw 0x3D4 0x0F0D\nin 0x3DA\nout 0x3C5 0x0F\n");
    std::vector<pc::Access> ports;
    for (const pc::Access& a : pc.m.recorder().log()) {
        if (a.kind < pc::Access::MemWrite8) ports.push_back(a);
    }
    ASSERT_EQ(ports.size(), 4u);
    const pc::Access::Kind kinds[] = {pc::Access::PortOut8, pc::Access::PortOut16, pc::Access::PortIn8,
                                      pc::Access::PortOut8};
    const uint32_t addrs[] = {0x3C4, 0x3D4, 0x3DA, 0x3C5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ports[i].kind, kinds[i]) << i;
        EXPECT_EQ(ports[i].address, addrs[i]) << i;
    }
    EXPECT_EQ(ports[0].value, 0x02);
    EXPECT_EQ(ports[1].value, 0x0F0D);
    EXPECT_EQ(ports[3].value, 0x0F);
    // one access at a time, each at its own cost
    EXPECT_LT(ports[0].time_ns, ports[1].time_ns);
    EXPECT_LT(ports[2].time_ns, ports[3].time_ns);
    // the 16-bit output set index and data in one access
    EXPECT_EQ(pc.m.vga().crtc(0x0D), 0x0F);
    EXPECT_EQ(pc.m.vga().seq(0x02), 0x0F);
}

TEST(ScriptRun, WritesFillsAndReadsGoThroughTheWindowAndWrap) {
    Pc pc;
    // Unchained, all planes enabled: a write lands in all four planes at the offset.
    pc.run("int10 0x13\nout 0x3C4 4\nout 0x3C5 0x06\noutw 0x3C4 0x0F02\n"
           "fill 0xFFF0 0x20 0x5A\n"
           "fill 0x100 0 0x33\n"
           "outw 0x3C4 0x0402\nwrite 0x200 0xC3\n"   // plane 2 only
           "read 0x200\n");
    const pc::Vga& vga = pc.m.vga();
    for (int p = 0; p < 4; ++p) {
        // the fill ran after the write and covered 0xFFF0..0x000F across the wrap
        EXPECT_EQ(vga.plane(p)[0xFFFE], 0x5A) << p;
        EXPECT_EQ(vga.plane(p)[0x000F], 0x5A) << p;
        EXPECT_EQ(vga.plane(p)[0x0010], 0) << p;
        EXPECT_EQ(vga.plane(p)[0xFFEF], 0) << p;
        EXPECT_EQ(vga.plane(p)[0x0100], 0) << "a fill of 0 bytes writes nothing";
        EXPECT_EQ(vga.latch(p), p == 2 ? 0xC3 : 0) << "read loads the latches, plane " << p;
    }
}

TEST(ScriptRun, WriteWrapsAtTheEndOfTheWindow) {
    Pc pc;
    pc.run("int10 0x13\nout 0x3C4 4\nout 0x3C5 0x06\noutw 0x3C4 0x0F02\nwrite 0xFFFE 7 8 9\n");
    EXPECT_EQ(pc.m.vga().plane(0)[0xFFFE], 7);
    EXPECT_EQ(pc.m.vga().plane(0)[0xFFFF], 8);
    EXPECT_EQ(pc.m.vga().plane(0)[0x0000], 9);
}

TEST(ScriptRun, Int10SetsTheModeNamedInAx) {
    Pc pc;
    pc.run("int10 0x13\n");
    EXPECT_EQ(pc.m.vga().gc(0x05) & 0x40, 0x40) << "mode 13h: 256-colour shift mode";
    pc.run("int10 0x0003\n");
    EXPECT_TRUE(pc.m.vga().scan_out().text_mode);
}

TEST(ScriptRun, WaitsFollowTheRetraceAndTheClock) {
    Pc pc;
    pc.run("int10 0x13\nwait retrace\n");
    EXPECT_NE(inp(0x3DA) & 0x08, 0) << "wait retrace returns inside the retrace";
    pc.run("wait display\n");
    EXPECT_EQ(inp(0x3DA) & 0x08, 0) << "wait display returns outside it";

    // wait display + wait retrace ends at the start of a retrace: within one poll of it
    pc.run("wait retrace\nwait display\nwait retrace\n");
    const uint64_t t = pc.m.now_ns();
    const uint64_t next = pc.m.vga().next_retrace_start((t - 20'000) * 1000) / 1000;
    EXPECT_LE(next, t);
    EXPECT_LT(t - next, 20'000u) << "returned long after the retrace began";

    const uint64_t before = pc.m.now_ns();
    pc.run("wait ms 250\n");
    const uint64_t waited = pc.m.now_ns() - before;
    EXPECT_GE(waited, 250'000'000u);
    EXPECT_LT(waited, 251'000'000u);
}

TEST(ScriptRun, AWaitThatCannotEndGivesUpWithTheLine) {
    // Vertical total 0: the model's retrace never ends, so "wait display" could poll forever.
    Pc pc;
    auto p = parse_script("outw 0x3D4 0x0011\noutw 0x3D4 0x0006\noutw 0x3D4 0x0007\n"
                          "wait retrace\nwait display\noutw 0x3C4 0x0502\n", "vt.vgs");
    ASSERT_TRUE(p.ok);
    const uint64_t before = pc.m.now_ns();
    std::string err = run_script(p.script);
    EXPECT_EQ(err.rfind("vt.vgs:5: wait display: ", 0), 0u) << err;
    const uint64_t spent = pc.m.now_ns() - before;
    EXPECT_GE(spent, vga_script::wait_limit_ns);
    EXPECT_LT(spent, 2 * vga_script::wait_limit_ns);
    EXPECT_NE(pc.m.vga().seq(2), 5) << "the commands after the failed wait do not run";
}

// ---- the trace ---------------------------------------------------------------------------------

TEST(ScriptTrace, OneLinePerPortAccessWithTime) {
    Pc pc;
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    ASSERT_NE(out, nullptr);
    {
        vga_script::PortTrace trace(pc.m, out);
        // the 200 ms let the BIOS timer tick (and acknowledge at the PIC) a few times: those
        // accesses are the handler's, not the script's
        pc.run("out 0x3C4 2\noutw 0x3D4 0x0F0D\nwait ms 200\nout 0x3C5 0x0A\nin 0x3C5\nwrite 0 1 2 3\nread 0\n");
    }
    pc.run("out 0x3C4 4\n");  // after the trace ended: not printed
    EXPECT_GT(pc.m.now_ns(), 200'000'000u);
    std::fclose(out);
    std::string text(buf, len);
    std::free(buf);

    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_NE(lines[0].find(" ms  out  0x3C4 0x02"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" ms  outw 0x3D4 0x0F0D"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" ms  out  0x3C5 0x0A"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" ms  in   0x3C5 0x0A"), std::string::npos) << "the value read: " << lines[3];
}

TEST(ScriptTrace, LineFormat) {
    struct Case {
        pc::Access a;
        const char* line;
    } cases[] = {
        {{0, pc::Access::PortOut8, 0x3C4, 0x02}, "     0.000000 ms  out  0x3C4 0x02"},
        {{16'683'001, pc::Access::PortOut16, 0x3D4, 0x0F0D}, "    16.683001 ms  outw 0x3D4 0x0F0D"},
        {{1'234'567'890'123, pc::Access::PortIn8, 0x3DA, 0x09}, "1234567.890123 ms  in   0x3DA 0x09"},
        {{5, pc::Access::PortIn16, 0x20, 0xBEEF}, "     0.000005 ms  inw  0x020 0xBEEF"},
        {{5, pc::Access::MemWrite8, 0x10, 1}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vga_script::format_access(c.a), c.line);
}

}  // namespace
