// What the window tells about its recordings and snapshots, on SDL's dummy driver: the title
// names a --video recording from the start, a recording that the end of the run stops is named
// on stderr however the run ended, and a snapshot never replaces a file. And the progress line
// fitted to a terminal's width.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher.h"
#include "machine.h"
#include "pc.h"
#include "progress.h"
#include "test_files.h"
#include "test_program.h"

#include "leak_check.h"

namespace {

using test_program::idle_until_ms;
using test_program::push_key;

struct Outcome {
    int status;
    std::string err;
};

// A run of `entry` in a window on SDL's dummy drivers.
Outcome launch_in_window(std::vector<std::string> args, int (*entry)()) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ProgramInfo info;
    info.name = "tiny";
    info.entry = entry;
    Outcome r;
    testing::internal::CaptureStderr();
    {
        NOT_OUR_LEAKS;  // the libraries below SDL keep some memory until the end
        r.status = test_program::run_launcher(std::move(args), info);
    }
    r.err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    return r;
}

std::vector<std::string> files_like(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ext) out.push_back(e.path().filename().string());
    return out;
}

// The title of the program's window, as the window manager would show it.
std::string g_title;
std::string window_title() {
    for (Uint32 id = 1; id < 1000; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id)) return SDL_GetWindowTitle(w);
    return "(no window)";
}

int look_at_the_title() {
    bios_set_mode(0x13);
    idle_until_ms(100);
    g_title = window_title();
    return 0;
}

TEST(WindowMessages, TitleNamesAVideoRecordingFromTheStart) {
    test_files::TempDir dir;
    const Outcome r = launch_in_window({"--video", dir.path("v.mkv")}, look_at_the_title);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(g_title, "tiny - recording v.mkv");
    EXPECT_NE(r.err.find("tiny: wrote " + dir.path("v.mkv") + "\n"), std::string::npos) << r.err;
}

// Ctrl+F12 at 100 ms; at 200 ms the run ends as g_ending says.
enum class Ending { Until, WindowClosed, CtrlC, Sigterm };
Ending g_ending = Ending::Until;
int record_then_end() {
    bios_set_mode(0x13);
    idle_until_ms(100);
    push_key(SDL_SCANCODE_F12, KMOD_LCTRL);
    idle_until_ms(200);
    if (g_ending == Ending::WindowClosed) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    if (g_ending == Ending::CtrlC) std::raise(SIGINT);
    if (g_ending == Ending::Sigterm) std::raise(SIGTERM);
    idle_until_ms(1000);
    return 0;
}

TEST(WindowMessages, ARecordingEndedWithTheRunIsNamed) {
    struct Case {
        const char* name;
        Ending ending;
        int status;
    };
    for (const Case& c : {Case{"until", Ending::Until, 124}, Case{"closed", Ending::WindowClosed, 0},
                          Case{"ctrl_c", Ending::CtrlC, 130}, Case{"sigterm", Ending::Sigterm, 143}}) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        g_ending = c.ending;
        const Outcome r = launch_in_window({"--shot-dir", dir.dir(), "--until", "300"}, record_then_end);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::vector<std::string> mkvs = files_like(dir.dir(), ".mkv");
        ASSERT_EQ(mkvs.size(), 1u) << r.err;
        EXPECT_EQ(r.err, "tiny: wrote " + dir.path(mkvs[0]) + "\n");
    }
}

// Pause, F12 twice on the same held picture, Pause again, all at 100 ms.
int two_snapshots_of_one_picture() {
    bios_set_mode(0x13);
    for (uint16_t i = 0; i < 320 * 20; ++i) vmem_write8(i, 1);
    idle_until_ms(100);
    push_key(SDL_SCANCODE_PAUSE);
    push_key(SDL_SCANCODE_F12);
    push_key(SDL_SCANCODE_F12);
    push_key(SDL_SCANCODE_PAUSE);
    idle_until_ms(200);
    return 0;
}

TEST(WindowMessages, SnapshotNeverReplacesAFile) {
    test_files::TempDir dir;
    const Outcome r = launch_in_window({"--shot-dir", dir.dir()}, two_snapshots_of_one_picture);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> pngs = files_like(dir.dir(), ".png");
    std::sort(pngs.begin(), pngs.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    ASSERT_EQ(pngs.size(), 2u) << r.err;
    const std::string first = pngs[0].substr(0, pngs[0].size() - 4);
    EXPECT_EQ(pngs[1], first + "-2.png");
    EXPECT_EQ(r.err, "tiny: wrote " + dir.path(pngs[0]) + "\ntiny: wrote " + dir.path(pngs[1]) + "\n");
}

TEST(ProgressWidth, TheLineHoldsWholeItemsOnly) {
    using host::ProgressLine;
    const std::vector<std::string> files = {"out-advert-long-name.wav 10.7 MB", "advert.mkv 12.4 MB", "3 of 10 shots"};
    const std::string full =
        "advert: 12.0 of 60.0 s (20%), 14.1x real time, out-advert-long-name.wav 10.7 MB, advert.mkv 12.4 MB, 3 of 10 "
        "shots";
    EXPECT_EQ(ProgressLine::format("advert", 12'000'000'000, 60'000'000'000, 14.06, files, 200), full);
    struct Case {
        size_t width;
        const char* line;
    };
    for (const Case& c : {
             Case{80, "advert: 12.0 of 60.0 s (20%), 14.1x real time, out-advert-long-name.wav 10.7 MB"},
             Case{79, "advert: 12.0 of 60.0 s (20%), 14.1x real time"},
             Case{46, "advert: 12.0 of 60.0 s (20%), 14.1x real time"},
             Case{45, "advert: 12.0 of 60.0 s (20%)"},
             Case{21, "advert: 12.0 of 60.0"},  // even the first item is too long: cut at a blank
             Case{10, "advert:"},
         }) {
        SCOPED_TRACE(c.width);
        const std::string line = ProgressLine::format("advert", 12'000'000'000, 60'000'000'000, 14.06, files, c.width);
        EXPECT_EQ(line, c.line);
        EXPECT_LT(line.size(), c.width);
    }
}

// A file name may hold ", " itself: it stays one item, shown whole or not at all.
TEST(ProgressWidth, ANameWithACommaIsOneItem) {
    using host::ProgressLine;
    const std::vector<std::string> files = {"take 1, take 2.wav 1.0 MB", "a.mkv 2.0 MB"};
    struct Case {
        size_t width;
        const char* line;
    };
    for (const Case& c : {
             Case{200, "advert: 12.0 s, take 1, take 2.wav 1.0 MB, a.mkv 2.0 MB"},
             Case{50, "advert: 12.0 s, take 1, take 2.wav 1.0 MB"},
             Case{40, "advert: 12.0 s"},  // not "advert: 12.0 s, take 1"
         }) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ProgressLine::format("advert", 12'000'000'000, 0, 0, files, c.width), c.line);
    }
}

}  // namespace
