// Input movies: the window records every key it hands to the PC (--record-keys) as a --keys
// list, and `--keys @FILE --headless` plays the session again to the same digest. Every key the
// keyboard can give has a name that --keys reads back as the same key.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "key_names.h"
#include "keymap.h"
#include "launcher.h"
#include "machine.h"
#include "options.h"
#include "pc.h"
#include "test_files.h"
#include "test_program.h"

#include "leak_check.h"

namespace {

TEST(KeyNames, EveryKeyTheKeyboardGivesReadsBackAsItself) {
    size_t raw = 0;
    for (int code = 0; code < 512; ++code)
        for (int m = 0; m < 16; ++m) {
            const host::Modifiers mods{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0};
            const auto key = host::pc_key_for(code, mods);
            if (!key) continue;
            const std::string name = host::key_name(*key);
            SCOPED_TRACE(name);
            EXPECT_EQ(name.find(','), std::string::npos);
            const auto back = host::key_from_name(name);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, *key);
            raw += name[0] == '#' && name.size() == 5;
        }
    EXPECT_GT(raw, 0u);
    EXPECT_EQ(host::key_name({'a', 0x1E}), "a");
    EXPECT_EQ(host::key_name({0, 0x48}), "up");
    EXPECT_EQ(host::key_name({',', 0x33}), "#332C");   // the comma separates entries
    EXPECT_EQ(host::key_name({1, 0x1E}), "#1E01");     // Ctrl+A
    EXPECT_EQ(host::key_from_name("#4700"), (pc::Key{0, 0x47}));  // Home
    for (const char* bad : {"#47", "#47000", "#G700"}) EXPECT_FALSE(host::key_from_name(bad).has_value()) << bad;
}

TEST(KeyFiles, AtFileReadsTheEntriesOfAFile) {
    test_files::TempDir dir;
    const std::string path = dir.path("keys.txt");
    std::ofstream(path) << "@100:a\n@250:#1E01\r\n\nspace*2,@300:#332C\n";
    std::vector<host::ScriptKey> keys;
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(host::parse_keys("esc,@" + path + ",@400:b", keys, error, &files)) << error;
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[0].key, (pc::Key{27, 0x01}));
    EXPECT_EQ(keys[1].ms, 100u);
    EXPECT_EQ(keys[2].key, (pc::Key{1, 0x1E}));
    EXPECT_EQ(keys[3].count, 2u);
    EXPECT_EQ(keys[4].key, (pc::Key{',', 0x33}));
    EXPECT_EQ(keys[5].ms, 400u);
    EXPECT_EQ(files, std::vector<std::string>{path});

    struct Bad {
        std::string list;
        std::string says;
    };
    std::ofstream(dir.path("nested.txt")) << "@" << path << "\n";
    std::ofstream(dir.path("wrong.txt")) << "@100:nokey\n";
    for (const Bad& b : {Bad{"@" + dir.path("none.txt"), "cannot read"}, Bad{"@" + dir.path("nested.txt"), "is not @MS:KEY"},
                         Bad{"@" + dir.path("wrong.txt"), "unknown key \"nokey\""}, Bad{"@12x:a", "cannot read"},
                         Bad{"a,,b", "empty entry"}}) {
        SCOPED_TRACE(b.list);
        std::vector<host::ScriptKey> k;
        EXPECT_FALSE(host::parse_keys(b.list, k, error, &files));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

constexpr uint64_t ms_ns = 1'000'000;

using test_program::push_key;

// Draws a row for every key it reads, in a colour of the key, as soon as it comes; in the
// window it also types on SDL's queue (the test's keyboard): Ctrl+A, Home, a comma, q, F1.
bool g_type = false;
int key_painter() {
    bios_set_mode(0x13);
    uint16_t row = 0;
    while (pc::Machine::current()->now_ns() < 600 * ms_ns) {
        const uint64_t t = pc::Machine::current()->now_ns() / ms_ns;
        if (g_type && t == 100) push_key(SDL_SCANCODE_A, KMOD_LCTRL);
        if (g_type && t == 230) {
            push_key(SDL_SCANCODE_HOME);
            push_key(SDL_SCANCODE_COMMA);
        }
        if (g_type && t == 400) {
            push_key(SDL_SCANCODE_Q);
            push_key(SDL_SCANCODE_F1);
        }
        while (rt_key_pressed()) {
            const uint16_t k = rt_read_key();
            for (uint16_t x = 0; x < 320; ++x) vmem_write8(uint16_t(row * 320 + x), uint8_t(k + x / 40));
            row = uint16_t((row + 1) % 200);
        }
        // Polled all the time, so that the moment a key comes shows to the microsecond.
        while (pc::Machine::current()->now_ns() / ms_ns == t && !rt_key_pressed()) cpu_work(3000);
    }
    return 0;
}

int launch(std::vector<std::string> args) {
    ProgramInfo info;
    info.name = "tiny";
    info.entry = key_painter;
    return test_program::run_launcher(std::move(args), info);
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = test_files::read_bytes(path);
    return std::string(b.begin(), b.end());
}

TEST(KeyMovie, WindowSessionPlaysAgainHeadlessToTheSameDigest) {
    test_files::TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_type = true;
    int live = 0;
    {
        NOT_OUR_LEAKS;  // the libraries below SDL keep some memory until the end
        live = launch({"--until", "700", "--record-keys", dir.path("movie.keys"), "--digest", dir.path("live.txt")});
    }
    g_type = false;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(live, 0);
    const std::string movie = text_of(dir.path("movie.keys"));
    // Five keys, one a line, at whole milliseconds after they were typed; the comma and the
    // keys without a name by their codes.
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < movie.size();) {
        const size_t nl = movie.find('\n', pos);
        lines.push_back(movie.substr(pos, nl - pos));
        pos = nl == std::string::npos ? movie.size() : nl + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << movie;
    const char* names[] = {":#1E01", ":#4700", ":#332C", ":q", ":f1"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i][0], '@') << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].find(':')), names[i]) << lines[i];
    }

    const int replay = launch({"--headless", "--until", "700", "--keys", "@" + dir.path("movie.keys"), "--digest",
                               dir.path("replay.txt")});
    EXPECT_EQ(replay, 0);
    const std::string live_digest = text_of(dir.path("live.txt"));
    EXPECT_FALSE(live_digest.empty());
    EXPECT_EQ(text_of(dir.path("replay.txt")), live_digest);

    // The same keys given a millisecond late are another session.
    std::string late;
    for (const std::string& l : lines) {
        const size_t colon = l.find(':');
        late += "@" + std::to_string(std::stoull(l.substr(1, colon - 1)) + 1) + l.substr(colon) + "\n";
    }
    std::ofstream(dir.path("late.keys")) << late;
    EXPECT_EQ(launch({"--headless", "--until", "700", "--keys", "@" + dir.path("late.keys"), "--digest",
                      dir.path("late.txt")}),
              0);
    EXPECT_NE(text_of(dir.path("late.txt")), live_digest);
}

int terminated() {
    while (pc::Machine::current()->now_ns() < 50 * ms_ns) cpu_work(3000);
    std::raise(SIGTERM);
    while (pc::Machine::current()->now_ns() < 5000 * ms_ns) cpu_work(3000);
    return 0;
}

TEST(KeyMovie, AStoppedRunNamesItsKeyFileAmongWhatIsComplete) {
    test_files::TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::string> args = {"tiny", "--record-keys", dir.path("k.keys")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProgramInfo info;
    info.name = "tiny";
    info.entry = terminated;
    testing::internal::CaptureStderr();
    int status = 0;
    {
        NOT_OUR_LEAKS;  // the libraries below SDL keep some memory until the end
        status = launcher_main(int(args.size()), argv.data(), info);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(status, 143);
    EXPECT_NE(err.find("stopped early by SIGTERM"), std::string::npos) << err;
    EXPECT_NE(err.find("complete up to there: " + dir.path("k.keys")), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(dir.path("k.keys")));
}

TEST(KeyMovie, RecordKeysNeedsTheWindowAndIsAnOutput) {
    test_files::TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(launch({"--headless", "--until", "10", "--record-keys", dir.path("k.txt")}), 2);
    std::ofstream(dir.path("in.keys")) << "@5:a\n";
    // Recording over the file that --keys reads would destroy it.
    EXPECT_EQ(launch({"--until", "10", "--keys", "@" + dir.path("in.keys"), "--record-keys", dir.path("in.keys")}), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tiny: --record-keys records the window's keys: not without the window\n"), std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("k.txt")));
    EXPECT_EQ(text_of(dir.path("in.keys")), "@5:a\n");
}

}  // namespace
