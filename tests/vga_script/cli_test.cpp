// The vga_script program as a person runs it: headless capture into final.png, the trace on
// standard output, and scripts that are refused before anything runs.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program through the shell and judges it from outside, by exit status, the two
// output streams and the files it leaves. Each test gets a directory of its own, writes its input
// there with script(), and passes a command line to run(), which hands back an Outcome. The
// statuses expected are 0 for a finished run, 1 for a failed write, 2 for input refused before the
// run, and 124 for a run cut short by --until.
struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class Cli : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() /
              ("vga_script_cli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a directory left by a killed run could still hold an
        // old final.png that would satisfy a check.
        fs::remove_all(dir);
        fs::create_directories(dir / "shots");
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path script(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, so the whole text is on disk
        // before a command reads it.
        std::ofstream(p) << text;
        return p;
    }
    // Only the program's path is quoted here. The arguments go to the shell as they are, so
    // callers put quotes around their own paths.
    Outcome run(const std::string& args) { return run_cmd(std::string("'") + VGA_SCRIPT_EXE + "' " + args); }
    Outcome run_cmd(const std::string& command) {
        // The redirections bind to the last command of a pipeline only, so a test that needs a
        // pipe has to wrap it in a script file. Each call overwrites the out and err of the one
        // before.
        std::string cmd = command + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
        int rc = std::system(cmd.c_str());
        Outcome r;
        // system() returns a wait status, and WEXITSTATUS has a meaning only after a normal exit.
        // Any other end becomes -1, which no test expects.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = slurp(dir / "out");
        r.err = slurp(dir / "err");
        return r;
    }
};

// A PNG read back, or ok = false.
using test_files::Png;
bool read_png(const fs::path& path, Png& out) {
    out = test_files::read_png(path.string());
    return out.ok;
}

TEST_F(Cli, HeadlessRunWritesFinalPngOfTheLastPicture) {
    // Offset 32160 is 100 * 320 + 160, so the two bytes land at x 160 and 161 of row 100. Port
    // 0x3C8 selects DAC entry 4, and the three writes to 0x3C9 are its red, green and blue, 6 bits
    // each.
    fs::path s = script("px.vgs", "int10 0x13\nwrite 32160 15 4\nout 0x3C8 4\nout 0x3C9 63\nout 0x3C9 0\nout 0x3C9 32\n");
    Outcome r = run("--headless --shot-dir '" + (dir / "shots").string() + "' '" + s.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png png;
    ASSERT_TRUE(read_png(dir / "shots" / "final.png", png));
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 8);
    // The size checks are ASSERTs because the lines below index into the pixels and the palette.
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    EXPECT_EQ(png.pixels[100 * 320 + 160], 15);
    EXPECT_EQ(png.pixels[100 * 320 + 161], 4);
    EXPECT_EQ(png.pixels[100 * 320 + 162], 0);
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.palette[15][0], 255);
    EXPECT_EQ(png.palette[4][0], 255) << "the DAC entry the script wrote";
    EXPECT_EQ(png.palette[4][1], 0);
    // 32 * 255 / 63 is 129 in integers; the tolerance accepts either way of rounding 129.5.
    EXPECT_NEAR(png.palette[4][2], 32 * 255 / 63, 1);
}

TEST_F(Cli, SameScriptSameBytes) {
    fs::path s = script("same.vgs", "int10 0x13\nfill 0 64000 9\nwait ms 30\nwrite 0 1 2 3\n");
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    ASSERT_EQ(run("--headless --shot-dir '" + (dir / "a").string() + "' '" + s.string() + "'").status, 0);
    ASSERT_EQ(run("--headless --shot-dir '" + (dir / "b").string() + "' '" + s.string() + "'").status, 0);
    std::string a = slurp(dir / "a" / "final.png");
    // slurp gives an empty string for a file that is not there, so without this check two missing
    // pictures would count as equal.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, slurp(dir / "b" / "final.png"));
}

TEST_F(Cli, LauncherTimesApplyAroundTheScript) {
    fs::path shots = dir / "shots";
    // A shot after the end of the script: the machine runs on until it is taken.
    fs::path s = script("short.vgs", "int10 0x13\nwrite 0 12\n");
    Outcome r = run("--headless --shot 300 --shot-dir '" + shots.string() + "' '" + s.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(shots / "shot-300.png"));
    EXPECT_EQ(slurp(shots / "shot-300.png"), slurp(shots / "final.png")) << "nothing changed in between";

    // A shot while the script runs shows the screen of that moment, final.png the last one.
    fs::remove_all(shots);
    fs::path m = script("middle.vgs", "int10 0x13\nfill 0 64000 4\nwait ms 200\nfill 0 64000 2\n");
    // The shots directory has just been removed, so the program has to make it itself. 100 ms
    // falls in the 200 ms wait, between the fill with 4 and the fill with 2.
    r = run("--headless --shot 100 --shot-dir '" + shots.string() + "' '" + m.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    Png during, after;
    ASSERT_TRUE(read_png(shots / "shot-100.png", during));
    ASSERT_TRUE(read_png(shots / "final.png", after));
    ASSERT_EQ(during.pixels.size(), 320u * 200u);
    ASSERT_EQ(after.pixels.size(), 320u * 200u);
    // Index 63999 is the last byte of the 64000 filled, so its colour shows that the fill reached
    // the end.
    EXPECT_EQ(during.pixels[199 * 320 + 319], 4);
    EXPECT_EQ(after.pixels[199 * 320 + 319], 2);

    // --until inside the script: switched off there, status 124, no final picture.
    fs::remove_all(shots);
    fs::path l = script("long.vgs", "int10 0x13\nwait ms 1000\nwrite 0 12\n");
    r = run("--headless --until 100 --shot-dir '" + shots.string() + "' '" + l.string() + "'");
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_FALSE(fs::exists(shots / "final.png"));
}

TEST_F(Cli, TracePrintsEachPortAccessOnStdout) {
    fs::path s = script("t.vgs", "out 0x3C4 2\nwrite 0 1\noutw 0x3D4 0x0F0D\nin 0x3DA\n");
    Outcome r = run("--headless --trace --shot-dir '" + (dir / "shots").string() + "' '" + s.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> v;
    for (std::string l; std::getline(lines, l);) v.push_back(l);
    // Four commands give three lines: write goes to video memory, not to a port.
    ASSERT_EQ(v.size(), 3u) << r.out;
    EXPECT_NE(v[0].find("out  0x3C4 0x02"), std::string::npos) << v[0];
    EXPECT_NE(v[1].find("outw 0x3D4 0x0F0D"), std::string::npos) << v[1];
    // The value read from 0x3DA changes with the retrace, so only the text up to its digits is
    // compared.
    EXPECT_NE(v[2].find("in   0x3DA 0x"), std::string::npos) << v[2];
}

TEST_F(Cli, BadScriptLineStopsBeforeAnythingRuns) {
    // The third line lacks its value. The two good lines before it must have no effect either,
    // which means parsing the whole text before the first command runs.
    fs::path s = script("bad.vgs", "int10 0x13\nwrite 0 1\nout 0x3C4\nwrite 1 2\n");
    Outcome r = run("--headless --trace --shot-dir '" + (dir / "shots").string() + "' '" + s.string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, s.string() + ":3: out expects PORT VALUE, got 1 argument\n");
    EXPECT_EQ(r.out, "") << "nothing may run";
    EXPECT_FALSE(fs::exists(dir / "shots" / "final.png"));
}

TEST_F(Cli, CommandLineMistakes) {
    struct Case {
        std::string args;
        std::string err_part;
    } cases[] = {
        {"--headless", "script"},
        {"--headless '" + (dir / "missing.vgs").string() + "'",
         "vga_script: " + (dir / "missing.vgs").string() + ": cannot read the script"},
        {"--headless a.vgs b.vgs", "one script"},
    };
    // a.vgs and b.vgs are never created, so the third case also shows that the scripts are counted
    // before they are opened.
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
}

TEST_F(Cli, InputsWithoutLimitsOrOverwrittenAreRefused) {
    const std::string text = "int10 0x13\nwrite 0 1\n";
    const fs::path s = script("s.vgs", text);
    // The script bears the name of the final picture and lies in the directory later given as
    // --shot-dir, so the two paths coincide.
    const fs::path final_png = script("final.png", text);
    // With "out 0x3C4 " in front, the line has 1000010 characters, below the limit of 1048576, so
    // the number is what gets refused and not the line.
    std::string huge_word(1'000'000, '7');
    const fs::path word = script("word.vgs", "out 0x3C4 " + huge_word + "\n");
    // 2 << 20 is 2097152 spaces: over the limit for a line, well under the one for a file.
    const fs::path long_line = script("line.vgs", "write 0" + std::string(2u << 20, ' ') + "1\n");
    struct Case {
        std::string args;
        std::string err_part;
    } cases[] = {
        // The file or the line, not the machine's memory, is what runs out.
        {"--headless /dev/zero", "vga_script: /dev/zero: cannot read the script: larger than 16777216 bytes"},
        {"--headless '" + long_line.string() + "'", "line.vgs:1: the line is longer than 1048576 bytes"},
        // A long word is cut in the message.
        {"--headless '" + word.string() + "'", "out: VALUE '" + std::string(40, '7') + "...' is not a number"},
        // No output may be the script.
        {"--headless --wav '" + s.string() + "' '" + s.string() + "'", "would overwrite the input"},
        {"--headless --shot 10 --shot-dir '" + dir.string() + "' '" + s.string() + "' --digest '" + s.string() + "'",
         "--digest " + s.string() + " would overwrite the input"},
        {"--headless --shot-dir '" + dir.string() + "' '" + final_png.string() + "'",
         final_png.string() + " would overwrite the input"},
        // The tool's own flag says it takes no value.
        {"--headless --trace=1 '" + s.string() + "'", "--trace takes no value"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.substr(0, 200);
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.args.substr(0, 200) << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        // The million digits must not be echoed in the message.
        EXPECT_LT(r.err.size(), 300u);
    }
    // A refusal that came after the output was opened would already have emptied the script.
    EXPECT_EQ(slurp(s), text);
    EXPECT_EQ(slurp(final_png), text);
}

}  // namespace

TEST_F(Cli, AShotDirThatIsAFileStopsBeforeAnythingRuns) {
    // The first command is a port write, so a run that had started would show at least one trace
    // line.
    fs::path s = script("s.vgs", "out 0x3C4 2\nwait ms 900\nout 0x3C4 3\n");
    const fs::path file = script("afile", "x");
    Outcome r = run("--headless --trace --shot-dir '" + file.string() + "' '" + s.string() + "'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "nothing may run";
    EXPECT_NE(r.err.find("cannot make the shot directory " + file.string()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(Cli, AClosedPipeOnTheTraceIsAFailedWrite) {
    std::string text = "int10 0x13\n";
    // At some 34 bytes a line the trace comes to about 170 kB, more than the usual 64 KiB pipe
    // buffer, so the program is still writing after head has gone.
    for (int i = 0; i < 5000; i++) text += "out 0x3C8 1\n";
    fs::path s = script("long.vgs", text);
    // head takes one line and goes; the trace's next writes fail on the closed pipe.
    const fs::path sh = script("pipe.sh", std::string("'") + VGA_SCRIPT_EXE + "' --headless --trace --shot-dir '" +
                                              (dir / "shots").string() + "' '" + s.string() +
                                              "' | head -1 >/dev/null; exit ${PIPESTATUS[0]}\n");
    // PIPESTATUS belongs to bash, while system() uses sh. It passes on the program's own status
    // instead of head's.
    Outcome r = run_cmd("bash '" + sh.string() + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    // The message can appear only if SIGPIPE does not end the process and the write returns its
    // error.
    EXPECT_EQ(r.err, "vga_script: cannot write to standard output: Broken pipe\n");
}
