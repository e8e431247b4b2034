// Reading register scripts: what each command becomes, and the lines that must be refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "script.h"
#include "case_names.h"

using vga_script::Command;
using vga_script::load_script;
using vga_script::Op;
using vga_script::parse_script;

namespace {

// Feeds script text to parse_script and compares the resulting commands field by field, or the
// error message when a line must be refused. The accepting tests cover each command form, loose
// layout and the largest values; a table of BadLine entries drives one parameterised test for the
// refusals. The last test goes through load_script with real files, where messages start with the
// path that was passed in.
TEST(ScriptParse, EveryCommandWithItsArguments) {
    const char* text =
        "# a comment line\n"
        "\n"
        "out 0x3C4 2          # map mask\n"
        "outw 0x3d4 0x0F0D\n"
        "in 986\n"
        "int10 0x13\n"
        "int10 0x1130 0x0300\n"
        "write 0xFFFE 1 2 0xff\n"
        "read 12\n"
        "fill 100 65536 0x0F\n"
        "wait retrace\n"
        "wait display\n"
        "wait ms 250\n";
    auto r = parse_script(text, "s.vgs");
    ASSERT_TRUE(r.ok) << r.error;
    const auto& c = r.script.commands;
    // Thirteen lines of text, less one comment and one blank line, leave eleven commands.
    ASSERT_EQ(c.size(), 11u);

    EXPECT_EQ(c[0].op, Op::Out);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[0].port, 0x3C4);
    EXPECT_EQ(c[0].value, 2);

    EXPECT_EQ(c[1].op, Op::OutW);
    EXPECT_EQ(c[1].port, 0x3D4);
    EXPECT_EQ(c[1].value, 0x0F0D);

    EXPECT_EQ(c[2].op, Op::In);
    // The script gives this port in decimal: 986 is 0x3DA.
    EXPECT_EQ(c[2].port, 0x3DA);

    EXPECT_EQ(c[3].op, Op::Int10);
    EXPECT_EQ(c[3].ax, 0x13);
    // An omitted BX is stored as 0.
    EXPECT_EQ(c[3].bx, 0);
    EXPECT_EQ(c[4].ax, 0x1130);
    EXPECT_EQ(c[4].bx, 0x0300);

    EXPECT_EQ(c[5].op, Op::Write);
    // Three bytes from 0xFFFE run past the end of the 64 KB window. The parser accepts that, since
    // it limits the offset and not where the data ends.
    EXPECT_EQ(c[5].offset, 0xFFFE);
    EXPECT_EQ(c[5].bytes, (std::vector<uint8_t>{1, 2, 0xFF}));

    EXPECT_EQ(c[6].op, Op::Read);
    EXPECT_EQ(c[6].offset, 12);

    EXPECT_EQ(c[7].op, Op::Fill);
    EXPECT_EQ(c[7].offset, 100);
    // A count may be 65536, the full window, which is one more than 16 bits can hold; the field
    // must therefore be wider than an offset.
    EXPECT_EQ(c[7].count, 65536u);
    EXPECT_EQ(c[7].value, 0x0F);

    EXPECT_EQ(c[8].op, Op::WaitRetrace);
    EXPECT_EQ(c[9].op, Op::WaitDisplay);
    EXPECT_EQ(c[10].op, Op::WaitMs);
    EXPECT_EQ(c[10].count, 250u);
    EXPECT_EQ(c[10].line, 13);
}

TEST(ScriptParse, LayoutThatIsNotACommand) {
    // Tabs, CRLF line ends, upper-case words, a comment glued to a number, no final newline.
    auto r = parse_script("\tOUT\t0X3C4  0x0F#all planes\r\n   \r\n#only a comment\r\nWait Retrace", "s");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.script.commands.size(), 2u);
    EXPECT_EQ(r.script.commands[0].op, Op::Out);
    EXPECT_EQ(r.script.commands[0].port, 0x3C4);
    EXPECT_EQ(r.script.commands[0].value, 0x0F);
    EXPECT_EQ(r.script.commands[1].op, Op::WaitRetrace);
    // The blank and comment-only lines are 2 and 3, and the last line counts although no newline
    // ends it.
    EXPECT_EQ(r.script.commands[1].line, 4);

    // An empty script is valid and simply has no commands.
    auto empty = parse_script("", "e");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.script.commands.empty());
}

// The values here sit on the limits, and the table of bad lines holds the first ones beyond: 65536
// is accepted as a COUNT and 65537 refused, 3600000 ms accepted and 3600001 refused.
TEST(ScriptParse, LargestValuesAccepted) {
    auto r = parse_script(
        "out 0xFFFF 255\noutw 65535 0xFFFF\nfill 0xFFFF 65536 255\nwait ms 3600000\nwrite 0 0 0 0\n", "s");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.script.commands[0].value, 255);
    EXPECT_EQ(r.script.commands[1].value, 0xFFFF);
    EXPECT_EQ(r.script.commands[3].count, 3600000u);
}

struct BadLine {
    const char* text;
    // The line the message must name, counted from 1 within text.
    int line;
    const char* reason;   // a part of the reason that names the fault
};

// GoogleTest finds this by its name and uses it to print the parameter of a failing case;
// otherwise it would show the raw bytes of the struct.
void PrintTo(const BadLine& b, std::ostream* os) { *os << "line " << b.line << ": " << b.reason; }

class ScriptParseError : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptParseError, NamesFileLineAndReasonAndKeepsNothing) {
    const BadLine& b = GetParam();
    auto r = parse_script(b.text, "dir/bad.vgs");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.script.commands.empty()) << "nothing may be kept of a script with a bad line";
    std::string prefix = "dir/bad.vgs:" + std::to_string(b.line) + ": ";
    // rfind with position 0 matches at the start or not at all, so this tests that the message
    // begins with the prefix.
    EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
    EXPECT_NE(r.error.find(b.reason), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line: " << r.error;
}

// The first group has wrong words or argument counts, the second wrong numbers. A number too large
// for its field is reported with the limit, but 99999999999, which exceeds 32 bits, counts as not
// a number. The last entry expects a control character to appear as '?' in the message.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptParseError,
    ::testing::Values(
        BadLine{"outb 0x3C4 2\n", 1, "unknown command 'outb'"},
        BadLine{"out 0x3C4 2\n\n# fine so far\nmov ax, 13h\n", 4, "unknown command 'mov'"},
        BadLine{"out 0x3C4\n", 1, "out expects PORT VALUE, got 1 argument"},
        BadLine{"out 0x3C4 2 3\n", 1, "got 3 arguments"},
        BadLine{"outw 0x3D4\n", 1, "outw expects PORT VALUE"},
        BadLine{"in\n", 1, "in expects PORT"},
        BadLine{"in 0x3DA 0x3DA\n", 1, "in expects PORT"},
        BadLine{"int10\n", 1, "int10 expects AX [BX]"},
        BadLine{"int10 1 2 3\n", 1, "int10 expects AX [BX]"},
        BadLine{"write 0\n", 1, "write expects OFFSET VALUE"},
        BadLine{"read\n", 1, "read expects OFFSET"},
        BadLine{"fill 0 10\n", 1, "fill expects OFFSET COUNT VALUE"},
        BadLine{"wait\n", 1, "wait expects retrace | display | ms N"},
        BadLine{"wait vblank\n", 1, "unknown wait 'vblank'"},
        BadLine{"wait ms\n", 1, "wait ms expects N"},
        BadLine{"wait retrace 2\n", 1, "wait expects"},
        // numbers
        BadLine{"out 0x3C4 0x100\n", 1, "VALUE 0x100 is out of range (at most 0xFF)"},
        BadLine{"out 0x10000 1\n", 1, "PORT 0x10000 is out of range (at most 0xFFFF)"},
        BadLine{"outw 0x3D4 65536\n", 1, "VALUE 65536 is out of range"},
        BadLine{"write 0 1 2 256\n", 1, "VALUE 256 is out of range"},
        BadLine{"write 65536 1\n", 1, "OFFSET 65536 is out of range"},
        BadLine{"fill 0 65537 1\n", 1, "COUNT 65537 is out of range (at most 65536)"},
        BadLine{"wait ms 3600001\n", 1, "N 3600001 is out of range"},
        BadLine{"int10 0x13 0x10000\n", 1, "BX 0x10000 is out of range"},
        BadLine{"out 0x3G4 1\n", 1, "PORT '0x3G4' is not a number"},
        BadLine{"out 0x 1\n", 1, "PORT '0x' is not a number"},
        BadLine{"out -1 1\n", 1, "PORT '-1' is not a number"},
        BadLine{"out 3c4h 1\n", 1, "PORT '3c4h' is not a number"},
        BadLine{"out 0x3C4 99999999999\n", 1, "VALUE '99999999999' is not a number"},
        BadLine{"read 1,\n", 1, "OFFSET '1,' is not a number"},
        BadLine{"out 0x3C4 2\r\nfoo\x01\r\n", 2, "unknown command 'foo?'"}),
    // Named after the faulty line and the script.
    [](const ::testing::TestParamInfo<BadLine>& info) {
        return "line" + std::to_string(info.param.line) + "_" + case_names::identifier(info.param.text);
    });

// Reading from a file: the message then carries the path as given.
TEST(ScriptLoad, FileErrorsAndSuccess) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vga_script_load_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string good = (dir / "ok.vgs").string();
    std::string bad = (dir / "bad.vgs").string();
    std::ofstream(good) << "int10 0x13\nwrite 0 15\n";
    std::ofstream(bad) << "int10 0x13\nwrite 0 1000\n";

    auto ok = load_script(good);
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.script.commands.size(), 2u);
    EXPECT_EQ(ok.script.file, good);

    auto b = load_script(bad);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.error.rfind(bad + ":2: ", 0), 0u) << b.error;

    // On Linux a directory can be opened for reading and fails only when read, so the two paths
    // exercise different failures that must give the same message.
    for (const std::string& path : {(dir / "missing.vgs").string(), dir.string()}) {
        auto m = load_script(path);
        EXPECT_FALSE(m.ok);
        EXPECT_EQ(m.error.rfind(path + ": cannot read the script", 0), 0u) << m.error;
    }
    fs::remove_all(dir);
}

}  // namespace
