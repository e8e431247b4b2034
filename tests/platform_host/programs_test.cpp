// The built programs as a person (or a script, or a signal) meets them: their files are never
// destroyed, a stopped run leaves a whole sound file, and each program starts at all.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "leak_check.h"
#include "test_files.h"
#include "test_sound.h"
#include "x_server.h"

namespace {

// What is left of a finished program. The status stays -1 if the run could not be set up, which
// matches none of the statuses the tests expect.
struct ProgramRun {
    int status = -1;      // exit status, or 128 + signal
    std::string out, err;
};

// Starts `argv` with stdout and stderr in files of `dir` (stdout closed when `close_stdout`).
pid_t start(const std::vector<std::string>& argv, const test_files::TempDir& dir, bool close_stdout = false) {
    // The two names are fixed, so a later run in the same directory overwrites the output of an
    // earlier one. finish() reads both into strings, and must do so before the next start.
    const std::string out = dir.path("stdout"), err = dir.path("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard input is empty, so a program that reads it gets the end of the file at once and
        // does not wait for the terminal of whoever runs the tests.
        const int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // With descriptor 1 closed, the next file the program opens would get that number, the
        // lowest one free, and text meant for standard output could land in it.
        if (close_stdout) ::close(1);
        // execv wants an array of pointers ended by a null. They point into the strings of argv,
        // which exist until the new program replaces this process.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only when execv fails. _Exit leaves without running exit handlers or flushing
        // buffers copied from the test process, whose output would otherwise appear twice. 127 is
        // also what a shell returns for a command it cannot find.
        std::_Exit(127);
    }
    return pid;
}

// Waits first and reads afterwards, so both files hold everything the program wrote. It takes the
// pid from start() and can be used once for it, since waitpid collects the process.
ProgramRun finish(pid_t pid, const test_files::TempDir& dir) {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ProgramRun r;
    // Follows the shell's convention: a process killed by SIGKILL, signal 9, gives 137. A program
    // that catches SIGTERM and exits with 143 looks the same here as one killed by it, so tests
    // that care also look at standard error.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
    const auto out = test_files::read_bytes(dir.path("stdout")), err = test_files::read_bytes(dir.path("stderr"));
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

ProgramRun run(const std::vector<std::string>& argv, const test_files::TempDir& dir, bool close_stdout = false) {
    return finish(start(argv, dir, close_stdout), dir);
}

// Waits (a few seconds at most) until the file holds at least `bytes`.
bool wait_for_size(const std::string& path, uintmax_t bytes) {
    // A thousand rounds of 10 ms are about ten seconds before it gives up.
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        // On an error, such as a file not made yet, file_size returns the largest possible number,
        // which would pass the comparison. The check of ec is what keeps the loop waiting.
        if (std::filesystem::file_size(path, ec) >= bytes && !ec) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Counts line breaks, so a last line without one is not counted. A test that expects 1 therefore
// also checks that the message ends its line.
size_t count_lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

TEST(AmdplayCommandLine, NeverOverwritesTheModuleItPlays) {
    test_files::TempDir dir;
    const std::string tune = dir.path("tune.amd");
    // Works on a copy, so that a failure of the very thing tested cannot destroy the tune the
    // other tests use.
    std::filesystem::copy_file(ADVERT_TUNE_FILE, tune);
    const auto before = test_files::read_bytes(tune);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // In the first row the one path given is used up as the value of --wav, so no module is left.
    // The others name the module twice, as an output and as the input, in both spellings and for
    // --digest as well.
    const Case cases[] = {
        // The FILE forgotten: --wav takes the module's name.
        {{"--headless", "--until", "200", "--wav", tune}, "no module file given"},
        {{"--headless", "--until", "200", "--wav", tune, tune}, "would overwrite the input"},
        {{"--headless", "--until=200", "--wav=" + tune, tune}, "would overwrite the input"},
        {{"--dump-writes", "--ticks", "3", "--digest", tune, tune}, "would overwrite the input"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{AMDPLAY_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramRun r = run(argv, dir);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Checked after each run, because a refusal with the right message would be worth nothing
        // if the file had been opened for writing first.
        EXPECT_EQ(test_files::read_bytes(tune), before);
    }
}

TEST(AmdplayCommandLine, TakesItsOwnOptionsInBothSpellings) {
    test_files::TempDir dir;
    const ProgramRun a = run({AMDPLAY_EXE, "--dump-writes", "--ticks", "3", ADVERT_TUNE_FILE}, dir);
    const ProgramRun b = run({AMDPLAY_EXE, "--dump-writes", "--ticks=3", ADVERT_TUNE_FILE}, dir);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    // Makes sure there is real output to compare; two empty texts would be equal as well.
    EXPECT_GT(count_lines(a.out), 100u);
    EXPECT_EQ(a.out, b.out);
    const ProgramRun flag = run({AMDPLAY_EXE, "--dump-writes=1", "--ticks", "3", ADVERT_TUNE_FILE}, dir);
    EXPECT_EQ(flag.status, 2);
    EXPECT_EQ(flag.err, "amdplay: --dump-writes takes no value\n");
    // Numbers are read as every option reads them.
    for (const char* bad : {" 5", "+5", "0x10", "5 "}) {
        const ProgramRun r = run({AMDPLAY_EXE, "--dump-writes", "--ticks", bad, ADVERT_TUNE_FILE}, dir);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    }
}

TEST(Programs, ClosedStandardOutputIsAFailureAndTheSoundFileStaysWhole) {
    // noter's "/#" prints one line; with standard output closed the sound file must not get
    // descriptor 1 and the line.
    test_files::TempDir dir;
    const std::string wav = dir.path("n.wav");
    // The last argument closes standard output for the program. The sound file is opened while
    // descriptor 1 is free, which is the situation to be tested.
    const ProgramRun r = run({NOTER_EXE, "--headless", "--wav", wav, "/#"}, dir, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "noter: cannot write to standard output: Bad file descriptor\n");
    // Reading the file back shows that neither the failed line nor the early end has damaged it.
    const test_files::Sound s = test_files::read_sound(wav);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.rate, 49716);
}

// Runs `argv` with standard output on a pipe that nobody reads any more (as `| head -1` leaves
// it once head has gone), SIGPIPE at its default as a shell starts a command.
ProgramRun run_into_a_closed_pipe(const std::vector<std::string>& argv, const test_files::TempDir& dir) {
    int p[2];
    // The empty result has status -1, so the caller's checks fail and no program is started.
    if (::pipe(p) != 0) return {};
    ::close(p[0]);
    // The test's own standard output is kept aside, since descriptor 1 is replaced by the pipe
    // before the fork for the child to inherit. Until it is put back, the test must print nothing:
    // a write would go to a pipe without a reader.
    const int saved = ::dup(1);
    ::dup2(p[1], 1);
    ::close(p[1]);
    // How a signal is handled passes through fork, and default and ignored settings through exec
    // as well. If the tests were started with SIGPIPE ignored, the program would inherit that and
    // the case would be easier than in a shell.
    void (*before)(int) = std::signal(SIGPIPE, SIG_DFL);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(dir.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    // The child has its own copy by now, so the test process can return to its former handling.
    std::signal(SIGPIPE, before);
    ::dup2(saved, 1);
    ::close(saved);
    // Makes an empty stdout file, because finish() reads one and this run writes only stderr. It
    // also clears what an earlier run left under that name.
    std::ofstream(dir.path("stdout")).flush();
    return finish(pid, dir);
}

TEST(Programs, PipeClosedOnStandardOutputIsAFailedWriteWithTheFilesComplete) {
    struct Case {
        std::vector<std::string> argv;
        const char* name;
    };
    test_files::TempDir dir;
    const std::string wav = dir.path("n.wav");
    const Case cases[] = {
        {{NOTER_EXE, "--headless", "--wav", wav, "/#"}, "noter"},  // the program's own line
        {{ADVERT_EXE, "--help"}, "advert"},
        {{PLANAR_DEMO_EXE, "--version"}, "planar_demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run_into_a_closed_pipe(c.argv, dir);
        // A program that let SIGPIPE end it would give 141, which is 128 + 13. Status 1 with a
        // message means that it outlived the signal and handled the failed write itself.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.name) + ": cannot write to standard output: Broken pipe\n");
    }
    const test_files::Sound s = test_files::read_sound(wav);
    ASSERT_TRUE(s.ok);
    // Two bytes for each sample counted by the header are taken from the file's size, and what
    // remains must be no more than a header. If the header claimed more than the file holds, the
    // unsigned difference would wrap to a huge number and fail too.
    EXPECT_LT(std::filesystem::file_size(wav) - uint64_t(s.samples.size()) * 2, 200u);
}

TEST(Programs, CommandLineIsCheckedAsAWholeBeforeAnythingIsMade) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program; {D} is the run's directory
        const char* says;
    };
    // Longer than the 255 bytes that common Linux file systems allow for one name, so making the
    // directory has to fail.
    const std::string long_dir(300, 'd');
    // The first rows name one file in two ways that a comparison of the paths would miss: through
    // a link to a file that does not exist yet, and through two hard links. The rest fail for
    // other reasons, yet each would have something to write if the check came too late.
    const Case cases[] = {
        {"dangling_link_to_the_wav", {"--wav", "{D}/a.wav", "--digest", "{D}/b.txt"}, "is the same file as --wav"},
        {"hard_link_of_the_wav",
         {"--wav", "{D}/h1", "--digest", "{D}/h2"},
         "--digest {D}/h2 is the same file as --wav {D}/h1"},
        {"video_named_as_the_shot_dir",
         {"--video", "{D}/out.mkv", "--shot-dir", "{D}/out.mkv", "--shot", "100"},
         "--shot-dir {D}/out.mkv is the same file as --video {D}/out.mkv"},
        {"shot_dir_in_a_file",
         {"--shot-dir", "{D}/h1/shots", "--shot", "100", "--wav", "{D}/s.wav"},
         "{D}/h1 is not a directory"},
        {"shot_dir_too_long",
         {"--shot-dir", "{D}/" + long_dir, "--shot", "100"},
         "File name too long; nothing written"},
        {"video_scale_without_video", {"--video-scale", "2", "--wav", "{D}/s.wav"}, "--video-scale needs --video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        // The target is relative and so is looked up beside the link. a.wav does not exist, and
        // opening b.txt for writing would create it.
        std::filesystem::create_symlink("a.wav", dir.path("b.txt"));
        std::ofstream(dir.path("h1")) << "keep";
        std::filesystem::create_hard_link(dir.path("h1"), dir.path("h2"));
        auto in_dir = [&dir](std::string s) {
            // Replaces until no mark is left, which ends only because the directory's own path
            // does not contain "{D}".
            for (size_t at; (at = s.find("{D}")) != std::string::npos;) s.replace(at, 3, dir.dir());
            return s;
        };
        std::vector<std::string> argv{ADVERT_EXE, "--headless", "--until", "200"};
        for (const std::string& a : c.args) argv.push_back(in_dir(a));
        test_files::TempDir out;  // stdout and stderr go here, out of the way
        const ProgramRun r = run(argv, out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        // rfind with position 0 tries the start of the text only, so this says that the message
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("advert: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(in_dir(c.says)), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
            left.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        // Just the three entries made above may remain. An a.wav, s.wav or out.mkv here would mean
        // that an output was opened before the whole command line was checked.
        EXPECT_EQ(left, (std::vector<std::string>{"b.txt", "h1", "h2"}));
        EXPECT_EQ(test_files::read_bytes(dir.path("h1")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    }
}

TEST(Programs, StopSignalEndsTheRunCleanly) {
    struct Case {
        int sig;
        int status;
        std::string name;
    };
    // The statuses are 128 plus the signal's number: 15, 1 and 2. The name is the one used in the
    // message, which for SIGINT speaks of the keys.
    for (const Case& c : {Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}, Case{SIGINT, 130, "Ctrl+C"}}) {
        SCOPED_TRACE(c.sig);
        test_files::TempDir dir;
        const std::string wav = dir.path("a.wav");
        // An hour of emulated time is far more than the test needs, so that the signal and not
        // --until ends the run.
        const pid_t pid = start({ADVERT_EXE, "--headless", "--until", "3600000", "--wav", wav}, dir);
        // At 49716 samples of two bytes a second this is about two seconds of sound. Waiting for
        // it makes sure that the signal meets a program in the middle of its work and not one
        // still starting.
        ASSERT_TRUE(wait_for_size(wav, 200'000));
        ::kill(pid, c.sig);
        const ProgramRun r = finish(pid, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        // One line says that the files are complete, but cut.
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        // This line tells a handled signal from a plain death by it, which would give the same
        // status.
        EXPECT_EQ(r.err.rfind("advert: stopped early by " + c.name + " at ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(" s of emulated time; complete up to there: " + wav + "\n"), std::string::npos) << r.err;
        const test_files::Sound s = test_files::read_sound(wav);
        ASSERT_TRUE(s.ok);
        // Complete: every sample in the file is counted in the header (which is below 200 bytes).
        EXPECT_LT(std::filesystem::file_size(wav) - uint64_t(s.samples.size()) * 2, 200u);
    }
}

TEST(Programs, KilledRunStillLeavesAPlayableSoundFile) {
    test_files::TempDir dir;
    const std::string wav = dir.path("a.wav");
    const pid_t pid = start({ADVERT_EXE, "--headless", "--until", "3600000", "--wav", wav}, dir);
    // About six seconds of sound, well over the second or so that may be lost, so that plenty must
    // remain readable.
    ASSERT_TRUE(wait_for_size(wav, 600'000));
    ::kill(pid, SIGKILL);
    const ProgramRun r = finish(pid, dir);
    // SIGKILL cannot be caught, so nothing can be put right at the end; the header must have been
    // brought up to date while the program ran.
    EXPECT_EQ(r.status, 128 + SIGKILL);
    // All but the last second at most.
    const test_files::Sound s = test_files::read_sound(wav);
    ASSERT_TRUE(s.ok);
    // The allowance is the header, one second of sound (99432 bytes) and 8192 further samples
    // (16384 bytes), 116016 bytes together, that the header may not count yet.
    EXPECT_LT(std::filesystem::file_size(wav) - uint64_t(s.samples.size()) * 2, 200u + 2 * 49716 + 2 * 8192);
    EXPECT_GT(s.samples.size(), 49716u);
}

using test_x::XServer;

TEST(Programs, WindowWhoseXServerGoesAwayLeavesACompleteSoundFile) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
    test_files::TempDir dir;
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    // Kept as a copy for the failure message, which is written after the server has been stopped.
    const std::string display = x.display;
    // The variables are set in the test process because the child takes over its environment. They
    // are put back once start() has returned, when the child has a copy of its own.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Xlib ends the process from inside the run; what the system's GL driver holds then is not
    // this test's business (a sanitizer build would report it as lost).
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Copied at once, since the pointer from getenv may no longer be good after the setenv that
    // follows.
    const std::string asan_before = asan ? asan : "";
    setenv("ASAN_OPTIONS", (asan_before + (asan_before.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    const std::string wav = dir.path("n.wav");
    const pid_t pid = start({NOTER_EXE, "--wav", wav}, dir);
    if (asan) setenv("ASAN_OPTIONS", asan_before.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("DISPLAY");
    // The result is only kept here and checked after the server has been stopped, so that the
    // steps run in the same order whether or not the file grew.
    const bool grew = wait_for_size(wav, 200'000);
    x.stop();
    ASSERT_TRUE(grew) << "the window did not run on " << display;
    const ProgramRun r = finish(pid, dir);
    // Only failure is asked for, not a certain number, because it is Xlib that ends the process.
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    const test_files::Sound s = test_files::read_sound(wav);
    ASSERT_TRUE(s.ok);
    EXPECT_LT(std::filesystem::file_size(wav) - uint64_t(s.samples.size()) * 2, 200u);
}

TEST(Programs, SanitizerBuildOfAWindowProgramIsCleanWithoutASuppressionFile) {
#ifndef TEST_WITH_ASAN
    // The skip returns from the test, so in an ordinary build the rest is compiled but not run.
    GTEST_SKIP() << "not a sanitizer build";
#endif
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb here";
    // What the system's libraries below SDL keep until the end is left out by the programs
    // themselves: a developer's run needs no LSAN_OPTIONS.
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string lsan_before = lsan ? lsan : "";
    // Suppressions from the caller's environment would hide the very reports this test looks for,
    // so they are removed for the runs and put back at the end.
    unsetenv("LSAN_OPTIONS");
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const char* exe : {NOTER_EXE, ADVERT_EXE}) {
        SCOPED_TRACE(exe);
        test_files::TempDir dir;
        const ProgramRun r = run({exe, "--until", "300"}, dir);
        // 124 is the status of a run that reached its --until time. A leak report would appear on
        // standard error, which must be empty.
        EXPECT_EQ(r.status, 124);
        EXPECT_EQ(r.err, "");
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("DISPLAY");
    if (lsan) setenv("LSAN_OPTIONS", lsan_before.c_str(), 1);
}

TEST(Programs, TooLittleMemorySaysSoAndFails) {
    struct Case {
        const char* exe;
        int status;
        const char* says;
    };
    // The two programs fail in their own ways. The numbers are the DOS programs' exit codes, which
    // the launcher hands on as its own status.
    for (const Case& c : {Case{NOTER_EXE, 203, "Runtime error 203: heap overflow\r\n"},
                          Case{ADVERT_EXE, 8, "Not enough memory\r\n"}}) {
        SCOPED_TRACE(c.exe);
        test_files::TempDir dir;
        // Set for this run only: the last check reads the line about how the run ended from
        // standard error.
        setenv("DOS_HOST_STATS", "1", 1);
        const ProgramRun r = run({c.exe, "--headless", "--memory", "3", "--until", "1000"}, dir);
        unsetenv("DOS_HOST_STATS");
        EXPECT_EQ(r.status, c.status);
        // Compared as a whole, carriage return included, so DOS line ends must arrive on standard
        // output unchanged.
        EXPECT_EQ(r.out, c.says);
        EXPECT_NE(r.err.find("ended: the program ended with " + std::to_string(c.status)), std::string::npos) << r.err;
    }
}

// The path of a shared object this process has loaded (libc's), for a module that is not ours.
std::string loaded_library(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // The path is the last field of a line in maps, so all from the first slash on is the
        // file's name. Lines for memory without a file have no slash and are passed over.
        const size_t at = line.find('/');
        if (at != std::string::npos && line.find(name, at) != std::string::npos) return line.substr(at);
    }
    // An empty result means not found; the test asserts against it before using the path as a
    // module.
    return "";
}

TEST(Programs, VideoWithoutItsModuleIsOneLineAndAFailure) {
    const std::string libc = loaded_library("libc.so");
    ASSERT_FALSE(libc.empty());
    struct Case {
        std::string module;
        const char* says;
    };
    // The rows fail at successive steps: a file that is not there, a file that is no shared
    // object, and a library that loads but is not the module wanted.
    for (const Case& c : {Case{"/nonexistent/noter-advert-video.so", "is not installed (looked for /nonexistent/"},
                          Case{README_FILE, "cannot be loaded: "}, Case{libc, "is not the video module"}}) {
        SCOPED_TRACE(c.module);
        test_files::TempDir dir;
        setenv("NOTER_ADVERT_VIDEO_MODULE", c.module.c_str(), 1);
        // With other outputs: a run that cannot start leaves none of them.
        const ProgramRun r = run({NOTER_EXE, "--headless", "--until", "1000", "--video", dir.path("v.mkv"), "--wav",
                                  dir.path("s.wav"), "--opl-log", dir.path("l.vgm"), "--shot", "500", "--shot-dir",
                                  dir.path("shots/new")},
                                 dir);
        unsetenv("NOTER_ADVERT_VIDEO_MODULE");
        // Status 1 and not 2: the command line is in order, it is the run that cannot start.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("noter: cannot record video: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv")));
        EXPECT_FALSE(std::filesystem::exists(dir.path("v.mkv.part")));
        // The shots were to go to shots/new, so looking for "shots" shows that not even the parent
        // directory was left behind.
        for (const char* made : {"s.wav", "l.vgm", "shots"}) EXPECT_FALSE(std::filesystem::exists(dir.path(made))) << made;
    }
}

TEST(Programs, PlanarDemoRunsAndDraws) {
    test_files::TempDir dir;
    // The picture is taken at 3000 ms, before the end at 4000, and its time becomes part of the
    // file's name.
    const ProgramRun r = run({PLANAR_DEMO_EXE, "--headless", "--until", "4000", "--shot", "3000", "--shot-dir", dir.dir()}, dir);
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_EQ(r.err, "");
    const test_files::Png png = test_files::read_png(dir.path("shot-3000.png"));
    ASSERT_TRUE(png.ok);
    // One flag for each value a byte can have. An empty screen would set a single one, so more
    // than four different values mean that something was drawn.
    std::vector<bool> seen(256);
    for (uint8_t p : png.pixels) seen[p] = true;
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 4);
}

}  // namespace
