// The launcher's command line: every option with good and bad values, the DOS command line that
// is left, the program's own options, and --keys.
#include "options.h"
#include "case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::Options;
using host::Parsed;

// Carries the return value, the filled options and the error text together, so that a test can
// look at one part of a call directly, as in parse({"--help"}).parsed.
struct Outcome {
    Parsed parsed;
    Options opt;
    std::string error;
};

// Starts from a fresh Options and an empty error on each call, so settings from one parse cannot
// leak into the next. The default ProgramInfo has whatever its own initialisers give; tests that
// need a hook or no window pass their own.
Outcome parse(const std::vector<std::string>& args, const ProgramInfo& info = ProgramInfo{}) {
    Outcome o;
    o.parsed = host::parse_options(args, info, o.opt, o.error);
    return o;
}

// "0,1,...,count-1": a --shot list of `count` times.
std::string many_shots(size_t count) {
    // A count of 3 gives "0,1,2", and 0 gives an empty string. The comma goes before an entry and
    // is left out for the first, so the list has no trailing comma, which --shot refuses. The
    // times stay small, so a long list can be refused only for its length.
    std::string list;
    for (size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(i);
    return list;
}

TEST(Options, DefaultsWithoutArguments) {
    const Outcome o = parse({});
    ASSERT_EQ(o.parsed, Parsed::Run);
    EXPECT_FALSE(o.opt.headless);
    EXPECT_FALSE(o.opt.until_ms.has_value());
    EXPECT_EQ(o.opt.shot_dir, ".");
    // The machine's own defaults, not copies of them.
    const pc::MachineConfig defaults;
    EXPECT_EQ(o.opt.machine.opl, defaults.opl);
    EXPECT_EQ(o.opt.machine.opl_emulator, defaults.opl_emulator);
    EXPECT_EQ(o.opt.machine.mouse, defaults.mouse);
    EXPECT_EQ(o.opt.machine.memory_kb, defaults.memory_kb);
    EXPECT_EQ(o.opt.machine.speed, defaults.speed);
    EXPECT_EQ(o.opt.machine.sample_rate, defaults.sample_rate);
    EXPECT_TRUE(o.opt.machine.args.empty());
}

TEST(Options, EveryOptionTakesItsValueInBothSpellings) {
    // The two spellings are mixed on purpose: "--until 20000" takes the next word,
    // "--shot=5000,15000,5" carries its value behind the sign. A word taken as a value must not be
    // looked at again as an option or a DOS argument.
    const Outcome o = parse({"--headless", "--until", "20000", "--shot=5000,15000,5", "--shot-dir", "out",
                             "--wav=a.wav", "--opl", "mame", "--no-mouse", "--memory=64", "--speed", "2.5",
                             "--keys", "esc"});
    ASSERT_EQ(o.parsed, Parsed::Run) << o.error;
    EXPECT_TRUE(o.opt.headless);
    // until_ms is an optional, and an empty one compares unequal to a number, so this checks that
    // it was set as well as its value.
    EXPECT_EQ(o.opt.until_ms, 20000u);
    // The times stay in the order they were typed: 5 comes last and is not sorted to the front.
    EXPECT_EQ(o.opt.shots_ms, (std::vector<uint64_t>{5000, 15000, 5}));
    EXPECT_EQ(o.opt.shot_dir, "out");
    EXPECT_EQ(o.opt.wav, "a.wav");
    EXPECT_EQ(o.opt.machine.opl_emulator, "mame");
    EXPECT_FALSE(o.opt.machine.mouse);
    EXPECT_EQ(o.opt.machine.memory_kb, 64u);
    EXPECT_EQ(o.opt.machine.speed, 2.5);
    ASSERT_EQ(o.opt.keys.size(), 1u);
    // "none" switches the sound chip off through its own flag, where "mame" above was stored as an
    // emulator name.
    EXPECT_FALSE(parse({"--opl", "none"}).opt.machine.opl);
    // The ends of the ranges.
    EXPECT_EQ(parse({"--speed=0.01"}).opt.machine.speed, 0.01);
    // The exponent form is accepted as such: 1e3 is 1000, the upper end. The 1e-9 in the table of
    // bad values therefore fails for its size, not for its spelling.
    EXPECT_EQ(parse({"--speed", "1e3"}).opt.machine.speed, 1000);
    // Zero is inside the range, which runs up to 640; only a sign, a unit or a larger number is
    // refused.
    EXPECT_EQ(parse({"--memory", "0"}).opt.machine.memory_kb, 0u);
    // A time of 0 is a value of its own, different from the empty optional that a command line
    // without --until leaves.
    EXPECT_EQ(parse({"--until", "0"}).opt.until_ms, 0u);
}

// --digest-parts is read into the parts the digest takes; all of them without it.
TEST(Options, DigestPartsAreTheOnesListed) {
    // The arguments are those added after "--digest d.txt"; the three flags are what digest_parts
    // must hold afterwards.
    struct Case {
        std::vector<std::string> args;
        bool bus, frames, sound;
    };
    // The rows show that the order of the names does not matter ("sound,bus"), that a list
    // switches off what it leaves out, and that "none" clears all three.
    for (const Case& c : {
             Case{{}, true, true, true},
             Case{{"--digest-parts", "frames"}, false, true, false},
             Case{{"--digest-parts=sound,bus"}, true, false, true},
             Case{{"--digest-parts", "bus,frames,sound"}, true, true, true},
             Case{{"--digest-parts", "none"}, false, false, false},
         }) {
        // --digest has to be present in each row, because --digest-parts without it is refused as
        // an option that would change nothing.
        std::vector<std::string> args = {"--digest", "d.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const Outcome o = parse(args);
        ASSERT_EQ(o.parsed, Parsed::Run) << o.error;
        EXPECT_EQ(o.opt.digest_parts.bus, c.bus);
        EXPECT_EQ(o.opt.digest_parts.frames, c.frames);
        EXPECT_EQ(o.opt.digest_parts.sound, c.sound);
    }
}

TEST(Options, TheLatestTimesAndTheMostShotsAreTaken) {
    // The two --shot lists are counted together: 9999 times from many_shots and one more make
    // exactly 10000, the most that is taken. The table of bad values has the neighbour, 10001. The
    // time 10000000000 ms is 10^19 picoseconds, still below 2^64, which is about 1.84 * 10^19.
    const Outcome o = parse(
        {"--until", "10000000000", "--keys", "@10000000000:esc", "--shot", many_shots(9999), "--shot=10000000000"});
    ASSERT_EQ(o.parsed, Parsed::Run) << o.error;
    EXPECT_EQ(o.opt.until_ms, 10'000'000'000u);
    ASSERT_EQ(o.opt.keys.size(), 1u);
    EXPECT_EQ(o.opt.keys[0].ms, 10'000'000'000u);
    // A second --shot adds to the first and does not replace it, so the latest time, given last,
    // is at the back.
    EXPECT_EQ(o.opt.shots_ms.size(), 10'000u);
    EXPECT_EQ(o.opt.shots_ms.back(), 10'000'000'000u);
    // The window's Ctrl+F12 records with --video-scale and --video-rate, --video or not.
    ProgramInfo window;
    EXPECT_EQ(parse({"--video-scale", "2", "--video-rate", "10"}, window).parsed, Parsed::Run);
    // Headless there is no window to record from, so here it is --video that gives --video-scale
    // something to act on.
    EXPECT_EQ(parse({"--video-scale", "2", "--headless", "--video", "v.mkv"}).parsed, Parsed::Run);
    ProgramInfo sound_only;
    // Without a window there is no Ctrl+F12 either, so the same option that passed above is now an
    // error, even though --headless is not given.
    sound_only.window = false;
    EXPECT_EQ(parse({"--video-scale", "2"}, sound_only).parsed, Parsed::Error);
    // --help still wins.
    EXPECT_EQ(parse({"--headless", "--video-scale", "2", "--help"}).parsed, Parsed::Help);
}

// The results have a fixed rank whatever the order of the words: an error beats help, help beats
// version, and version beats running.
TEST(Options, HelpAndVersionWinOverRunning) {
    EXPECT_EQ(parse({"--help"}).parsed, Parsed::Help);
    // The "/#" is left for the DOS program and does not keep the later --version from being seen.
    EXPECT_EQ(parse({"/#", "--version"}).parsed, Parsed::Version);
    EXPECT_EQ(parse({"--version", "--help"}).parsed, Parsed::Help);
    // A bad option is still an error, wherever --help is.
    EXPECT_EQ(parse({"--help", "--until", "x"}).parsed, Parsed::Error);
}

TEST(Options, EverythingElseIsTheDosCommandLine) {
    // Traced: "/#", "-x" and "file.txt" are no options of the launcher and pass through, while
    // --headless between them is taken out. The first "--" is dropped and ends the launcher's
    // options; from there on all words are kept as they are, so "--until" needs no value and the
    // second "--" stays.
    const Outcome o = parse({"/#", "-x", "--headless", "file.txt", "--", "--until", "--", "x"});
    ASSERT_EQ(o.parsed, Parsed::Run);
    EXPECT_TRUE(o.opt.headless);
    EXPECT_FALSE(o.opt.until_ms.has_value());
    EXPECT_EQ(o.opt.machine.args, (std::vector<std::string>{"/#", "-x", "file.txt", "--until", "--", "x"}));
}

// One refused command line. message_part is only a piece of the error; where it is just the
// option's name, the wording around it may change without breaking the row.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    std::string message_part;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to show a row.
// Arguments are cut to 20 characters because some rows hold thousands, and escaped because two of
// them hold a line break.
void PrintTo(const BadCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << host::escaped(a.substr(0, 20)) << ' ';
}

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithOneLine) {
    const Outcome o = parse(GetParam().args);
    EXPECT_EQ(o.parsed, Parsed::Error);
    // The search is for a piece of the text at any place in it, since the message may add the bad
    // value and the allowed range.
    EXPECT_NE(o.error.find(GetParam().message_part), std::string::npos) << o.error;
    // This matters for the rows whose argument holds a line break: copied raw into the message, it
    // would split the error in two.
    EXPECT_EQ(o.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(
        BadCase{"unknown_option", {"--xyz"}, "unknown option --xyz"},
        BadCase{"unknown_option_with_value", {"--xyz=3"}, "unknown option --xyz"},
        BadCase{"until_without_value", {"--until"}, "--until needs a value"},
        BadCase{"until_negative", {"--until", "-5"}, "--until"},
        BadCase{"until_with_a_unit", {"--until", "12ms"}, "--until"},
        BadCase{"until_empty", {"--until", ""}, "--until"},
        BadCase{"shot_trailing_comma", {"--shot", "100,"}, "--shot"},
        BadCase{"shot_not_a_number", {"--shot", "1,x"}, "--shot"},
        BadCase{"shot_dir_without_value", {"--shot-dir"}, "--shot-dir needs a value"},
        BadCase{"shot_dir_empty", {"--shot-dir="}, "--shot-dir"},
        BadCase{"wav_without_value", {"--wav"}, "--wav needs a value"},
        BadCase{"opl_unknown_emulator", {"--opl", "opl3"}, "unknown emulator"},
        BadCase{"digest_parts_unknown_part", {"--digest-parts", "bus,pictures"}, "--digest-parts"},
        BadCase{"digest_parts_trailing_comma", {"--digest-parts", "bus,"}, "--digest-parts"},
        BadCase{"memory_above_640", {"--memory", "641"}, "--memory"},
        BadCase{"memory_with_a_unit", {"--memory", "1k"}, "--memory"},
        BadCase{"speed_zero", {"--speed", "0"}, "--speed"},
        // Below the floor one step would carry the clock far past --until.
        BadCase{"speed_below_the_floor", {"--speed", "0.009"}, "--speed: \"0.009\" is not a factor from 0.01 to 1000"},
        BadCase{"speed_exponent", {"--speed", "1e-9"}, "--speed"},
        BadCase{"speed_above_1000", {"--speed", "1001"}, "--speed"},
        // Every number is read the same way: decimal digits, nothing around them.
        BadCase{"speed_hexadecimal", {"--speed", "0x10"}, "--speed"},
        BadCase{"speed_leading_blank", {"--speed", " 5"}, "--speed"},
        BadCase{"speed_plus_sign", {"--speed", "+5"}, "--speed"},
        BadCase{"speed_infinite", {"--speed", "inf"}, "--speed"},
        BadCase{"until_hexadecimal", {"--until", "0x10"}, "--until"},
        BadCase{"until_leading_blank", {"--until", " 5"}, "--until"},
        BadCase{"until_plus_sign", {"--until", "+5"}, "--until"},
        BadCase{"memory_minus_zero", {"--memory", "-0"}, "--memory"},
        BadCase{"until_too_large", {"--until", "99999999999999999999999"}, "--until"},
        // A value is shown escaped and cut, so that the message stays one line.
        BadCase{"until_with_a_new_line", {"--until", "1\n2"}, "--until: \"1\\n2\" is not"},
        BadCase{"opl_very_long_name", {"--opl", std::string(5000, 'x')}, "\"" + std::string(60, 'x') + "...\" (one of"},
        BadCase{"option_with_a_new_line", {"--bad\nname"}, "unknown option --bad\\nname"},
        BadCase{"speed_nan", {"--speed", "nan"}, "--speed"},
        BadCase{"speed_not_a_number", {"--speed", "fast"}, "--speed"},
        BadCase{"headless_with_value", {"--headless=1"}, "--headless takes no value"},
        BadCase{"keys_empty_entry", {"--keys", "esc,,a"}, "empty entry"},
        BadCase{"keys_unknown_key", {"--keys", "escape"}, "unknown key"},
        BadCase{"keys_repeat_too_large", {"--keys", "a*100001"}, "bad repeat count"},
        BadCase{"keys_too_many_presses", {"--keys", "a*100000,b"}, "more than 100000 key presses in all"},
        BadCase{"keys_too_many_presses_over_two_lists",
                {"--keys", "a*60000", "--keys", "b*40001"},
                "more than 100000 key presses"},
        // Times past the machine's clock (picoseconds in 64 bits) would wrap: from
        // 18446744074 ms on, --until 18446744074 stopped at 0.291 ms.
        BadCase{"until_where_picoseconds_wrap",
                {"--until", "18446744074"},
                "--until: \"18446744074\" is not a time in milliseconds from 0 to 10000000000"},
        BadCase{"until_past_the_latest_time", {"--until", "10000000001"}, "from 0 to 10000000000"},
        BadCase{"shot_where_picoseconds_wrap", {"--shot", "5,18446744074"}, "--shot: \"18446744074\" is not a time"},
        BadCase{"keys_where_picoseconds_wrap", {"--keys", "@18446744074:esc"}, "(MS from 0 to 10000000000)"},
        BadCase{"shots_too_many", {"--shot", many_shots(10001)}, "--shot: more than 10000 shots in all"},
        BadCase{"shots_too_many_over_two_lists",
                {"--shot", many_shots(9000), "--shot", many_shots(1001)},
                "more than 10000 shots"},
        // An option that would change nothing is refused, not ignored.
        BadCase{"video_scale_without_video", {"--headless", "--video-scale", "2"}, "--video-scale needs --video"},
        BadCase{"video_rate_without_video", {"--video-rate=10", "--headless"}, "--video-rate needs --video"},
        BadCase{"digest_parts_without_digest", {"--digest-parts", "bus"}, "--digest-parts needs --digest"}),
    case_names::readable);

TEST(Options, ProgramOptionsComeBeforeTheDosCommandLine) {
    // As a tool would add them: a flag, an option with a value and a positional file.
    bool trace = false;
    // The hook below captures these by reference, so they have to live as long as info is used for
    // parsing.
    std::string file, ticks;
    ProgramInfo info;
    // The hook is asked about the word at a[i] and answers with a number: how many words it has
    // used, 0 when the word is not its own, or -1 after setting the error text.
    info.extra_option = [&](const std::vector<std::string>& a, size_t i, std::string& error) -> int {
        // The comma operator does the assignment first and then returns the 1; the other branches
        // use the same form.
        if (a[i] == "--trace") return trace = true, 1;
        if (a[i] == "--ticks") {
            // The value is the next word, so the end of the list is checked before a[i + 1] is
            // read.
            if (i + 1 >= a.size()) return error = "--ticks needs a value", -1;
            return ticks = a[i + 1], 2;
        }
        // Only the first word without a dash becomes the file. In the call below "script.txt" is
        // taken while file is empty; "dosarg" then finds it filled, falls through to 0 and goes to
        // the DOS command line.
        if (file.empty() && a[i][0] != '-') return file = a[i], 1;
        return 0;
    };
    const Outcome o = parse({"--trace", "script.txt", "--ticks", "5", "dosarg", "--headless"}, info);
    ASSERT_EQ(o.parsed, Parsed::Run) << o.error;
    EXPECT_TRUE(trace);
    EXPECT_EQ(file, "script.txt");
    EXPECT_TRUE(o.opt.headless);
    EXPECT_EQ(o.opt.machine.args, (std::vector<std::string>{"dosarg"}));
    const Outcome bad = parse({"--ticks"}, info);
    EXPECT_EQ(bad.parsed, Parsed::Error);
    // The comparison is for the whole text: the hook's message is passed on with nothing added.
    EXPECT_EQ(bad.error, "--ticks needs a value");
    // The hook returns 0 for this word and the launcher does not know it either, so a hook does
    // not turn unknown options into DOS arguments.
    EXPECT_EQ(parse({"--other"}, info).parsed, Parsed::Error);

    // GNU style for the program's options too; a flag says it takes no value.
    trace = false;
    // Needed because the hook takes a file only while this is empty. With "script.txt" still in
    // it, "f" would end up in the DOS arguments and the checks below would fail.
    file.clear();
    // The hook compares whole words and knows nothing of "=", so "--ticks=7" has to reach it
    // already split, with "7" at a[i + 1].
    const Outcome eq = parse({"--ticks=7", "--headless", "f", "--trace"}, info);
    ASSERT_EQ(eq.parsed, Parsed::Run) << eq.error;
    EXPECT_EQ(ticks, "7");
    EXPECT_TRUE(eq.opt.headless);
    EXPECT_EQ(file, "f");
    EXPECT_TRUE(trace);
    EXPECT_TRUE(eq.opt.machine.args.empty());
    // The hook answers 1 for --trace, which leaves the "1" behind the sign unused. The error about
    // it has to come from the launcher, since the hook has no such text.
    const Outcome flag = parse({"--trace=1"}, info);
    EXPECT_EQ(flag.parsed, Parsed::Error);
    EXPECT_EQ(flag.error, "--trace takes no value");
}

TEST(Options, UsageNamesTheProgramAndEveryOption) {
    ProgramInfo info;
    info.name = "noter";
    info.summary = "types a message";
    info.extra_usage = "  --trace             print every access\n";
    const std::string u = host::usage(info);
    // The first, second and fourth pieces depend on the fields set above; "nuked" and "Exit
    // status:" must come from the launcher's own text.
    for (const char* part : {"Usage: noter ", "noter: types a message\n", "nuked", "  --trace ", "Exit status:"})
        EXPECT_NE(u.find(part), std::string::npos) << part;
    // Every option begins a line of its own, as help2man reads them.
    const std::vector<std::string> synopses = host::option_synopses();
    // A lower bound, so that the loop below cannot pass by running over an empty list; adding
    // options does not break it.
    EXPECT_GE(synopses.size(), 14u);
    for (const std::string& o : synopses) {
        // The pattern begins with three characters, a line break and two blanks, so the option
        // itself starts at at + 3. For "--headless", ten characters long, the text must go on at
        // at + 13 with two blanks or a line break; otherwise the help shows a longer form than the
        // synopsis says.
        const size_t at = u.find("\n  " + o);
        ASSERT_NE(at, std::string::npos) << o;
        EXPECT_TRUE(u.compare(at + 3 + o.size(), 2, "  ") == 0 || u[at + 3 + o.size()] == '\n') << o;
    }
    // These are compared as whole entries, value name included, so "--until" alone would not count
    // as "--until MS".
    for (const char* o : {"--headless", "--until MS", "--keys LIST", "--wav FILE", "--speed X", "--help"})
        EXPECT_NE(std::find(synopses.begin(), synopses.end(), o), synopses.end()) << o;
}

// --help fits a terminal of 80 columns, the window's keys with a long program name and a
// program's own items and paragraphs included, and each line ends in a word.
TEST(Options, HelpFitsEightyColumns) {
    // The name is part of the usage text, so a longer one makes the lines that hold it longer.
    for (const char* name : {"program", "a_long_name"}) {
        SCOPED_TRACE(name);
        ProgramInfo info;
        info.name = name;
        info.window = true;
        // This is 78 characters long. Two of them, as used below, are too much for a line of 80
        // even without an indent, so the helpers really have to break the text.
        const std::string words = "a few words to be broken at the blanks of the text before the end of the line,";
        // One option name is long and one short, to try both widths of the left column. The
        // paragraph joins the two copies without a blank, which makes "line,a" a single word at
        // the seam.
        info.extra_usage = host::usage_item("--own-option-of-a-program", words + " " + words) +
                           host::usage_item("--own N", words + " " + words) + host::usage_paragraph(words + words);
        std::istringstream in(host::usage(info));
        int lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            EXPECT_LE(line.size(), 80u) << line;
            if (!line.empty()) {
                // Checked only for lines with text, because back() on an empty string is
                // undefined.
                EXPECT_NE(line.back(), ' ') << line;
            }
        }
        // Guards against passing on an empty or badly shortened text, for which the checks in the
        // loop would have nothing to find.
        EXPECT_GT(lines, 40);
    }
}

// The README's table of options lists the same options, in the same order, as --help.
TEST(Options, ReadmeTableIsTheListOfTheLauncher) {
    std::ifstream in(README_FILE);
    ASSERT_TRUE(in) << README_FILE;
    std::vector<std::string> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        // The exact header line starts the table. After it, rows beginning with a backtick give
        // the text up to the next backtick, so "| `--headless` | ..." gives "--headless"; the
        // ruler line is skipped, and the first other line ends the reading. Changing the header's
        // wording in the README leaves rows empty and fails the test.
        if (line == "| option | meaning |") in_table = true;
        else if (in_table && line.rfind("| `", 0) != 0 && line.rfind("| ---", 0) != 0) break;
        else if (in_table && line.rfind("| `", 0) == 0) rows.push_back(line.substr(3, line.find('`', 3) - 3));
    }
    EXPECT_EQ(rows, host::option_synopses());
}

// The numbers of the first column of the README's exit-status table, and of --help's list.
std::vector<int> statuses_in(const std::string& text, const std::string& row_start, const std::string& first,
                             const std::string& end) {
    std::vector<int> out;
    // An empty end means up to the end of the text. Otherwise the section stops at the first end
    // mark after its heading.
    const size_t from = text.find(first), to = end.empty() ? text.size() : text.find(end, from);
    // Has to come before substr, which throws for a start past the end. A missing heading thus
    // gives an empty list, and the comparison in the test fails with a readable message.
    if (from == std::string::npos || to == std::string::npos) return out;
    std::istringstream in(text.substr(from, to - from));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(row_start, 0) != 0) continue;
        // The cell runs from the row's start to " |" in the README or to two blanks in the help. A
        // help line indented by four or more blanks gives an empty cell, so numbers in such lines
        // are not read as statuses. Without a separator the count becomes huge and substr stops at
        // the end of the line.
        const std::string cell = line.substr(
            row_start.size(), line.find(row_start == "| " ? " |" : "  ", row_start.size()) - row_start.size());
        for (size_t i = 0; i < cell.size();) {
            // The cast is needed because isdigit is undefined for negative values, which bytes
            // outside ASCII have where char is signed.
            if (!std::isdigit(static_cast<unsigned char>(cell[i]))) {
                ++i;
                continue;
            }
            size_t n = 0;
            // stoi reports in n how many characters it used, and i moves on by that much. So "129,
            // 130" gives 129 and 130, and the "29" inside the first is not read again.
            out.push_back(std::stoi(cell.substr(i), &n));
            i += n;
        }
    }
    // Sorting makes the order of the rows irrelevant. Duplicates are kept, so a status listed
    // twice shows up as a difference.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Options, ReadmeAndHelpListTheSameExitStatuses) {
    std::ifstream in(README_FILE);
    // The extra parentheses keep this from being read as a function declaration. If the file does
    // not open, the string is empty and the fixed list below does not match.
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<int> listed = statuses_in(readme, "| ", "| exit status | when |", "\n\n");
    const std::vector<int> help = statuses_in(host::usage(ProgramInfo{}), "  ", "Exit status:", "");
    // Held against a fixed list first, so that a status dropped from both texts is noticed too.
    // 129, 130, 137 and 143 are 128 plus the numbers of SIGHUP, SIGINT, SIGKILL and SIGTERM.
    EXPECT_EQ(listed, (std::vector<int>{0, 1, 2, 124, 125, 129, 130, 137, 143}));
    EXPECT_EQ(help, listed);
}

// ---- --keys --------------------------------------------------------------------------------

struct KeysCase {
    const char* name;
    const char* list;
    std::vector<host::ScriptKey> keys;
};

// The leading false marks a key without a time of its own, and the 0 merely fills the time's
// place. count is not given and keeps its default, which stands for an entry without "*".
host::ScriptKey wait_key(uint8_t ascii, uint8_t scan) { return {false, 0, {ascii, scan}}; }
host::ScriptKey timed_key(uint64_t ms, uint8_t ascii, uint8_t scan) { return {true, ms, {ascii, scan}}; }
// Takes the key by value and returns the changed copy, so it can wrap either of the two makers
// above.
host::ScriptKey repeated(host::ScriptKey k, uint32_t count) {
    k.count = count;
    return k;
}

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.list; }

class KeysList : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeysList, GivesThesePresses) {
    std::vector<host::ScriptKey> keys;
    std::string error;
    ASSERT_TRUE(host::parse_keys(GetParam().list, keys, error)) << error;
    // Compares whole entries in order, so that a time or a repeat count lost in parsing fails
    // here.
    EXPECT_EQ(keys, GetParam().keys);
}

// The expected pairs are ASCII code and scan code. "a" and "A" share scan code 0x1E, as "1" and
// "!" share 0x02, because they are the same physical key; cursor and function keys have ASCII 0.
// "@0:x*2" remains a timed key although its time is 0. "**2" is the star key pressed twice: the
// first star is the key, the second the repeat sign.
INSTANTIATE_TEST_SUITE_P(
    Table, KeysList,
    ::testing::Values(
        KeysCase{"esc", "esc", {wait_key(0x1B, 0x01)}},
        KeysCase{"named_keys", "space,enter,backspace,tab",
                 {wait_key(0x20, 0x39), wait_key(0x0D, 0x1C), wait_key(0x08, 0x0E), wait_key(0x09, 0x0F)}},
        KeysCase{"cursor_keys", "up,down,left,right",
                 {wait_key(0, 0x48), wait_key(0, 0x50), wait_key(0, 0x4B), wait_key(0, 0x4D)}},
        KeysCase{"function_keys", "f1,f10,f11,f12", {wait_key(0, 0x3B), wait_key(0, 0x44), wait_key(0, 0x85), wait_key(0, 0x86)}},
        KeysCase{"printable_characters", "a,A,1,!", {wait_key('a', 0x1E), wait_key('A', 0x1E), wait_key('1', 0x02), wait_key('!', 0x02)}},
        KeysCase{"timed", "@5000:esc", {timed_key(5000, 0x1B, 0x01)}},
        // Repeats are kept as counts.
        KeysCase{"repeated", "space*3", {repeated(wait_key(0x20, 0x39), 3)}},
        KeysCase{"timed_repeated_then_waiting", "@0:x*2,q", {repeated(timed_key(0, 'x', 0x2D), 2), wait_key('q', 0x10)}},
        KeysCase{"repeated_up_to_the_limit", "a*100000", {repeated(wait_key('a', 0x1E), 100000)}},
        // The separators are keys of their own when they stand alone.
        KeysCase{"separators_alone", "*,@,:,**2", {wait_key('*', 0x09), wait_key('@', 0x03), wait_key(':', 0x27),
                               repeated(wait_key('*', 0x09), 2)}}),
    case_names::readable);

TEST(KeysList, BadEntriesChangeNothing) {
    for (const char* list : {"", ",", "esc,", "@:esc", "@12", "@x:esc", "@5:", "a*0", "a*x", "a*", "enterr", "ab"}) {
        // Begins with one key already in the list, to show that a refused list neither clears nor
        // extends it. "esc," is the telling case: its first entry is good and still must not be
        // added.
        std::vector<host::ScriptKey> keys{wait_key(1, 1)};
        std::string error;
        EXPECT_FALSE(host::parse_keys(list, keys, error)) << list;
        EXPECT_FALSE(error.empty()) << list;
        EXPECT_EQ(keys.size(), 1u) << list;
    }
}

}  // namespace
