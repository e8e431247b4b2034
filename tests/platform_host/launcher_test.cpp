// Whole runs through the launcher with a tiny program on the emulated PC: exit statuses, scripted
// keys, shots at their times, the WAV, and bit-identical output of two headless runs.
#include "launcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_program.h"
#include "test_sound.h"
#include "machine.h"
#include "pc.h"

#include "leak_check.h"

#include <SDL.h>

namespace {

constexpr uint64_t ms_ns = 1'000'000;

using test_program::idle_until_ms;
using test_program::now_ms;
using test_program::push_key;

void opl(uint8_t r, uint8_t v) {
    outp(0x388, r);
    outp(0x389, v);
}

// Mode 13h, colour 1 red, ten rows of it; a note on the OPL2; a key read; at 300 ms ten more
// rows; ends at 500 ms with 7 when the key was 'a'.
int tiny() {
    bios_set_mode(0x13);
    outp(0x3C8, 1);
    outp(0x3C9, 63);
    outp(0x3C9, 0);
    outp(0x3C9, 0);
    for (uint16_t i = 0; i < 320 * 10; ++i) vmem_write8(i, 1);
    const uint8_t note[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                               {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (auto& rv : note) opl(rv[0], rv[1]);
    const uint8_t key = rt_read_key();
    idle_until_ms(300);
    for (uint16_t i = 320 * 10; i < 320 * 20; ++i) vmem_write8(i, 1);
    idle_until_ms(500);
    return key == 'a' ? 7 : 8;
}

// A stop signal at 100 ms of a run that would last 10 s.
int g_stop_signal = SIGINT;
int signalled_program() {
    idle_until_ms(100);
    std::raise(g_stop_signal);
    idle_until_ms(10000);
    return 0;
}

// The DOS command line it was given: count * 10 + length of the first argument.
int args_program() { return rt_arg_count() * 10 + (rt_arg_count() > 0 ? int(std::strlen(rt_arg(1))) : 0); }

ProgramInfo tiny_info(int (*entry)() = tiny) {
    ProgramInfo info;
    info.name = "tiny";
    info.version = "1.2";
    info.summary = "a test program";
    info.entry = entry;
    return info;
}

struct Outcome {
    int status;
    std::string out, err;
};

Outcome launch(std::vector<std::string> args, const ProgramInfo& info = tiny_info()) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = test_program::run_launcher(std::move(args), info);
    Outcome r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

// A run that starts SDL's video drivers: the libraries below SDL (D-Bus, the GL drivers) keep
// some memory until the process ends, which is theirs and not the launcher's.
Outcome launch_with_video_libraries(std::vector<std::string> args, const ProgramInfo& info = tiny_info()) {
    NOT_OUR_LEAKS;
    return launch(std::move(args), info);
}

int rows_of_colour_1(const test_files::Png& png) {
    int rows = 0;
    for (int y = 0; y < png.height; ++y)
        if (png.pixels[size_t(y) * size_t(png.width)] == 1 && png.pixels[size_t(y) * size_t(png.width) + 319] == 1) ++rows;
    return rows;
}

TEST(Launcher, HeadlessRunLeavesShotsAtTheirTimesAndTheWholeSound) {
    test_files::TempDir dir;
    const Outcome r = launch({"--headless", "--keys", "a", "--shot", "100,400", "--shot-dir", dir.path("shots"),
                          "--wav", dir.path("s.wav")});
    ASSERT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.err, "");

    const test_files::Png early = test_files::read_png(dir.path("shots/shot-100.png"));
    const test_files::Png late = test_files::read_png(dir.path("shots/shot-400.png"));
    ASSERT_TRUE(early.ok && late.ok);
    EXPECT_EQ(early.width, 320);
    EXPECT_EQ(early.height, 200);
    EXPECT_EQ(rows_of_colour_1(early), 10);
    EXPECT_EQ(rows_of_colour_1(late), 20);
    ASSERT_EQ(early.palette.size(), 256u);
    EXPECT_EQ(early.palette[1], (std::array<uint8_t, 3>{255, 0, 0}));

    const test_files::Sound wav = test_files::read_sound(dir.path("s.wav"));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 49716);
    // The run ends at 500 ms (plus the last steps of the program).
    EXPECT_GE(wav.samples.size(), 49716u / 2);
    EXPECT_LT(wav.samples.size(), 49716u / 2 + 500);
    int loudest = 0;
    for (int16_t v : wav.samples) loudest = std::max(loudest, std::abs(int(v)));
    EXPECT_GT(loudest, 1000);
}

TEST(Launcher, TwoHeadlessRunsGiveTheSameBytes) {
    test_files::TempDir a, b;
    for (auto* d : {&a, &b}) {
        const Outcome r = launch({"--headless", "--keys", "@50:a", "--shot", "60,450", "--shot-dir", d->dir(),
                              "--wav", d->path("s.wav")});
        ASSERT_EQ(r.status, 7) << r.err;
    }
    for (const char* f : {"shot-60.png", "shot-450.png", "s.wav"}) {
        const auto x = test_files::read_bytes(a.path(f));
        EXPECT_FALSE(x.empty()) << f;
        EXPECT_EQ(x, test_files::read_bytes(b.path(f))) << f;
    }
}

TEST(Launcher, UntilSwitchesOffAndStillCompletesTheFiles) {
    test_files::TempDir dir;
    const Outcome r = launch({"--headless", "--keys", "a", "--until", "200", "--shot", "100,400", "--shot-dir",
                          dir.dir(), "--wav", dir.path("s.wav")});
    EXPECT_EQ(r.status, 124);
    EXPECT_TRUE(std::filesystem::exists(dir.path("shot-100.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("shot-400.png")));
    EXPECT_NE(r.err.find("no picture for --shot 400"), std::string::npos) << r.err;
    const test_files::Sound wav = test_files::read_sound(dir.path("s.wav"));
    ASSERT_TRUE(wav.ok);
    EXPECT_NEAR(double(wav.samples.size()), 49716 * 0.2, 60);
}

TEST(Launcher, WaitingForAKeyThatNoScriptGivesEndsWithOneLine) {
    const Outcome r = launch({"--headless"});
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.err, "tiny: waiting for a key, but no more keys were given (--keys)\n");
    // With --until the machine simply runs on to its switch-off.
    EXPECT_EQ(launch({"--headless", "--until", "50"}).status, 124);
}

TEST(Launcher, WithoutTheChipTheWavHoldsTheRunsSilence) {
    test_files::TempDir dir;
    const Outcome r = launch({"--headless", "--opl", "none", "--keys", "b", "--wav", dir.path("s.wav")});
    EXPECT_EQ(r.status, 8);
    const test_files::Sound wav = test_files::read_sound(dir.path("s.wav"));
    ASSERT_TRUE(wav.ok);
    EXPECT_NEAR(double(wav.samples.size()), 49716 * 0.5, 500);
    EXPECT_EQ(wav.samples, std::vector<int16_t>(wav.samples.size(), 0));
}

TEST(Launcher, StopSignalsSwitchOffSoonAndCompleteTheWav) {
    struct Case {
        int sig;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, 130, "Ctrl+C"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(c.sig);
        g_stop_signal = c.sig;
        test_files::TempDir dir;
        const Outcome r = launch({"--headless", "--wav", dir.path("s.wav")}, tiny_info(signalled_program));
        EXPECT_EQ(r.status, c.status);
        // One line says that the run was cut, when, and what it wrote.
        EXPECT_EQ(r.err, std::string("tiny: stopped early by ") + c.name +
                             " at 0.100 s of emulated time; complete up to there: " + dir.path("s.wav") + "\n");
        const test_files::Sound wav = test_files::read_sound(dir.path("s.wav"));
        ASSERT_TRUE(wav.ok);
        EXPECT_GE(wav.samples.size(), 49716u / 10);
        EXPECT_LE(wav.samples.size(), 49716u / 5);  // within 100 ms of emulated time
    }
}

// A program that ends by itself with the status a signal would give is not said to be stopped.
int exits_130() {
    idle_until_ms(100);
    return 130;
}

TEST(Launcher, AProgramsOwnStatusOf130IsNoSignal) {
    test_files::TempDir dir;
    const Outcome r = launch({"--headless", "--wav", dir.path("s.wav")}, tiny_info(exits_130));
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "");
}

// A program that reads `g_input` (as a tool reads its module or script).
std::string g_input;
ProgramInfo reading_info() {
    ProgramInfo info = tiny_info();
    info.inputs = [] { return std::vector<std::string>{g_input}; };
    return info;
}

TEST(Launcher, NoOutputMayBeAnInputOrAnotherOutput) {
    test_files::TempDir dir;
    g_input = dir.path("tune.amd");
    std::ofstream(g_input) << "module";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--wav", g_input}, "--wav " + g_input + " would overwrite the input " + g_input},
        {{"--wav", dir.dir() + "/./tune.amd"}, "would overwrite the input"},
        {{"--digest", g_input}, "--digest " + g_input + " would overwrite"},
        {{"--shot", "100", "--shot-dir", dir.dir()}, ""},  // shot-100.png is not the input
        {{"--wav", dir.path("a"), "--digest", dir.path("a")}, "--digest " + dir.path("a") + " is the same file as --wav"},
        {{"--wav", dir.path("a.mkv"), "--video", dir.path("a.mkv")}, "--video " + dir.path("a.mkv") + " is the same file as --wav"},
    };
    std::filesystem::rename(g_input, dir.path("shot-100.png"));
    g_input = dir.path("shot-100.png");
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a == dir.path("tune.amd") || a == dir.dir() + "/./tune.amd") a = g_input;
        std::vector<std::string> full = {"--headless", "--keys", "a", "--until", "200"};
        full.insert(full.end(), args.begin(), args.end());
        const Outcome r = launch(full, reading_info());
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("; nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(test_files::read_bytes(g_input), std::vector<uint8_t>({'m', 'o', 'd', 'u', 'l', 'e'}));
        EXPECT_FALSE(std::filesystem::exists(dir.path("a")));
        EXPECT_FALSE(std::filesystem::exists(dir.path("a.mkv")));
    }
}

TEST(Launcher, CommandLineRefusedByTheProgramOpensNoOutput) {
    test_files::TempDir dir;
    ProgramInfo info = tiny_info();
    info.check = [](std::string& error) { return error = "no module file given", false; };
    const Outcome r = launch({"--headless", "--until", "200", "--wav", dir.path("s.wav"), "--shot", "1", "--shot-dir",
                              dir.path("shots")}, info);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tiny: no module file given\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("s.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("shots")));
}

int out_of_memory_program() { throw std::bad_alloc(); }

TEST(Launcher, RunningOutOfMemoryIsOneLine) {
    const Outcome r = launch({"--headless"}, tiny_info(out_of_memory_program));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tiny: out of memory\n");
}

TEST(Launcher, UntilHoldsAtTheSlowestSpeed) {
    // Every operation costs 100 times as much: no step may carry the clock far past --until
    // (one step of the program, here 20000 cycles, may still end beyond it).
    uint64_t end_ns = 0;
    ProgramInfo info = tiny_info();
    info.finish = [&end_ns](pc::Machine& m) { return end_ns = m.now_ns(), 0; };
    const Outcome r = launch({"--headless", "--keys", "a", "--until", "300", "--speed", "0.01"}, info);
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_GE(end_ns, 300 * ms_ns);
    EXPECT_LT(end_ns, 330 * ms_ns);
}

TEST(Launcher, StatsSayWhyTheRunEnded) {
    struct Case {
        const char* value;
        std::vector<std::string> args;
        const char* says;      // nullptr: no stats line
    };
    const Case cases[] = {
        {"1", {"--headless", "--keys", "a"}, "ended: the program ended with 7"},
        {"1", {"--headless", "--until", "100"}, "ended: --until"},
        {"1", {"--headless"}, "ended: no more keys"},
        {"0", {"--headless", "--until", "100"}, nullptr},
        {"", {"--headless", "--until", "100"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("DOS_HOST_STATS", c.value, 1);
        const Outcome r = launch(c.args);
        unsetenv("DOS_HOST_STATS");
        if (c.says) EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("emulated"), std::string::npos) << r.err;
    }
}

// Prints a line through DOS, as noter prints its "/#" line.
int printing_program() {
    dos_print_string("0123456789 one line of the program\r\n$");
    idle_until_ms(100);
    return 0;
}

// Writes a report to standard output itself, as a tool does, then goes on with work that sets
// errno again.
int reporting_program() {
    stdout_result(std::fputs("a report of the run\n", stdout) != EOF);
    flush_stdout();
    errno = 0;
    std::FILE* none = std::fopen("/nonexistent/directory/file", "r");
    if (none) std::fclose(none);
    return 0;
}

// Runs `args` in a child whose standard output is `out` (-1: closed); the child ends with the
// launcher's status. Leaves stdout alone in the test itself.
[[noreturn]] void run_with_stdout(int out, std::vector<std::string> args, int (*program)() = printing_program) {
    if (out < 0) ::close(1);
    else ::dup2(out, 1);
    std::_Exit(test_program::run_launcher(std::move(args), tiny_info(program)));
}

TEST(LauncherDeathTest, StandardOutputThatFailsIsAFailure) {
    EXPECT_EXIT(run_with_stdout(::open("/dev/full", O_WRONLY), {"--headless"}), testing::ExitedWithCode(1),
                "^tiny: cannot write to standard output: No space left on device\n$");
    // The same reason for a tool's own report, and for --help.
    EXPECT_EXIT(run_with_stdout(::open("/dev/full", O_WRONLY), {"--headless"}, reporting_program),
                testing::ExitedWithCode(1), "^tiny: cannot write to standard output: No space left on device\n$");
    EXPECT_EXIT(run_with_stdout(::open("/dev/full", O_WRONLY), {"--help"}), testing::ExitedWithCode(1),
                "^tiny: cannot write to standard output: No space left on device\n$");
    // A closed standard output is not taken by the sound file: the line does not land in it.
    test_files::TempDir dir;
    EXPECT_EXIT(run_with_stdout(-1, {"--headless", "--wav", dir.path("s.wav")}), testing::ExitedWithCode(1),
                "^tiny: cannot write to standard output: Bad file descriptor\n$");
    // The run stopped at the failed write, and the sound file is whole.
    const test_files::Sound wav = test_files::read_sound(dir.path("s.wav"));
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.rate, 49716);
}

// Writes the files of a run with --until under a file size limit that stands in for a full disk.
[[noreturn]] void run_into_a_full_disk(std::vector<std::string> args, rlim_t limit_bytes) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = limit_bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    std::_Exit(test_program::run_launcher(std::move(args), tiny_info()));
}

TEST(LauncherDeathTest, AnOutputThatCannotBeWrittenFailsTheRunEvenAtUntil) {
    test_files::TempDir dir;
    const std::string until[] = {"--headless", "--keys", "a", "--until", "400"};
    std::vector<std::string> wav(std::begin(until), std::end(until));
    wav.insert(wav.end(), {"--wav", dir.path("s.wav")});
    EXPECT_EXIT(run_into_a_full_disk(wav, 16 * 1024), testing::ExitedWithCode(1),
                "^tiny: cannot write .*s\\.wav: File too large\n$");
    std::vector<std::string> shot(std::begin(until), std::end(until));
    shot.insert(shot.end(), {"--shot", "100,200,300", "--shot-dir", dir.dir()});
    // Above the length of the message, which goes to a file too.
    EXPECT_EXIT(run_into_a_full_disk(shot, 200), testing::ExitedWithCode(1),
                "^tiny: cannot write .*shot-100\\.png: File too large\n$");
    // Written at the end: a full device.
    const Outcome r = launch({"--headless", "--keys", "a", "--until", "100", "--digest", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tiny: cannot write /dev/full: No space left on device\n");
    // A name with a newline in it still makes one line.
    const Outcome nl = launch({"--headless", "--until", "100", "--wav", "/nonexistent\ndir/s.wav"});
    EXPECT_EQ(nl.status, 1);
    EXPECT_EQ(nl.err, "tiny: cannot write /nonexistent\\ndir/s.wav: No such file or directory\n");
}

TEST(Launcher, ProgramSeesTheDosCommandLine) {
    const ProgramInfo info = tiny_info(args_program);
    EXPECT_EQ(launch({"--headless"}, info).status, 0);
    EXPECT_EQ(launch({"--headless", "/#"}, info).status, 12);
    EXPECT_EQ(launch({"abc", "--headless", "--", "--until", "5"}, info).status, 33);
}

TEST(Launcher, BadOptionsHelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out_part;
        const char* err;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "", "tiny: unknown option --bogus (see --help)\n"},
        {{"--headless", "--until"}, 2, "", "tiny: --until needs a value\n"},
        {{"--keys", "nokey"}, 2, "", "tiny: --keys: unknown key \"nokey\"\n"},
        {{"--help"}, 0, "--shot MS", ""},
        {{"--version"}, 0, "tiny 1.2\n", ""},
    };
    for (const Case& c : cases) {
        const Outcome r = launch(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
        EXPECT_EQ(r.err, c.err);
    }
}

// Sets environment variables for a scope and puts the old values back.
class EnvScope {
public:
    EnvScope(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? old : "", old != nullptr});
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
    }
    ~EnvScope() {
        for (auto& s : saved_) {
            if (s.set) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved_;
};

TEST(Launcher, WindowWithoutADisplaySuggestsHeadless) {
    const EnvScope env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}};
    const Outcome r = launch({"--keys", "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--headless"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// What SDL's disk audio driver wrote: every sample the device played, after the lead-in.
std::vector<int16_t> played(const std::string& path) {
    const std::vector<uint8_t> bytes = test_files::read_bytes(path);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// The run's sound reached the device as it went: nearly all of tiny's 500 ms of it was played,
// and loud (the drain at the end plays a quarter of a second at most).
void expect_the_whole_sound_played(const std::vector<int16_t>& s) {
    EXPECT_GE(s.size(), 49716u * 45 / 100);
    int loudest = 0;
    size_t loud = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        loudest = std::max(loudest, std::abs(int(s[i])));
        if (std::abs(int(s[i])) > 1000) loud = i;
    }
    EXPECT_GT(loudest, 1000);
    EXPECT_GE(loud, 49716u * 4 / 10);
}

TEST(Launcher, SoundOnlyFrontEndNeedsNoDisplayAndPlaysTheSound) {
    // Paced to real time: a short run, with SDL's disk audio device.
    test_files::TempDir dir;
    const EnvScope env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr},
                       {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.path("played.raw").c_str()}};
    ProgramInfo info = tiny_info();
    info.window = false;
    const Outcome r = launch({"--keys", "a"}, info);
    EXPECT_EQ(r.status, 7) << r.err;
    expect_the_whole_sound_played(played(dir.path("played.raw")));
}

TEST(Launcher, SoundDeviceThatCannotBeOpenedIsAtMostOneLine) {
    // Through ALSA, as on a Linux machine without a sound server: a missing card is reported
    // once, by the launcher, and the run goes on.
    const EnvScope env{{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "no-such-card"}};
    ProgramInfo info = tiny_info();
    info.window = false;
    const Outcome r = launch({"--until", "50"}, info);
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(Launcher, WindowFrontEndRunsOnSdlsDummyDevices) {
    // Paced to real time: a short run. Shots come from the same retraces as headless, and the
    // sound goes to the device frame by frame.
    test_files::TempDir dir;
    const EnvScope env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "disk"},
                       {"SDL_DISKAUDIOFILE", dir.path("played.raw").c_str()}};
    const Outcome r = launch({"--keys", "a", "--shot", "100", "--shot-dir", dir.dir()});
    EXPECT_EQ(r.status, 7) << r.err;
    const test_files::Png png = test_files::read_png(dir.path("shot-100.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(rows_of_colour_1(png), 10);
    expect_the_whole_sound_played(played(dir.path("played.raw")));
}

TEST(Launcher, WindowFrontEndEndsCleanlyOnARenderingVideoDriver) {
    // SDL's offscreen driver renders as a real display does; the window, its renderer and the
    // audio device must all be gone before SDL is shut down.
    const EnvScope env{{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}};
    const Outcome r = launch_with_video_libraries({"--keys", "a", "--until", "60"});
    if (r.status == 1 && r.err.find("cannot open a window") != std::string::npos)
        GTEST_SKIP() << "no offscreen rendering here: " << r.err;
    EXPECT_EQ(r.status, 124) << r.err;
}

TEST(Launcher, UnreachableDisplayIsNoDisplayAndLeavesNoFiles) {
    // DISPLAY names a server that is not there: SDL would fall back to drawing nowhere.
    test_files::TempDir runtime;
    const EnvScope env{{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr},
                       {"XDG_RUNTIME_DIR", runtime.dir().c_str()}, {"SDL_AUDIODRIVER", "dummy"}};
    const Outcome r = launch_with_video_libraries({"--keys", "a", "--until", "60", "--wav", runtime.path("s.wav"),
                                                   "--shot", "10", "--shot-dir", runtime.path("shots")});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(runtime.path("s.wav")));
    EXPECT_FALSE(std::filesystem::exists(runtime.path("shots")));
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The window's F12 (or, with Ctrl, Ctrl+F12) at 50 ms, once the shot directory has become a
// file; the program then ends by itself at 150 ms.
std::string g_broken_dir;
uint16_t g_key_mod = KMOD_NONE;
int window_key_into_a_file() {
    bios_set_mode(0x13);
    idle_until_ms(50);
    std::filesystem::remove_all(g_broken_dir);
    std::ofstream(g_broken_dir) << "in the way";
    push_key(SDL_SCANCODE_F12, g_key_mod);
    idle_until_ms(150);
    return 0;
}

TEST(Launcher, WindowKeyWhoseFileCannotBeWrittenFailsTheRun) {
    const EnvScope env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    for (const uint16_t mod : {uint16_t(KMOD_NONE), uint16_t(KMOD_LCTRL)}) {
        SCOPED_TRACE(mod);
        test_files::TempDir dir;
        g_broken_dir = dir.path("shots");
        g_key_mod = mod;
        const Outcome r = launch_with_video_libraries({"--shot-dir", g_broken_dir}, tiny_info(window_key_into_a_file));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(g_broken_dir + "/tiny-"), std::string::npos) << r.err;
    }
}

}  // namespace
