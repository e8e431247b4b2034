// The files of a run before anything is written: two names of one file (links, hard links, a
// link to a file not there yet) are found, the shot directory can be made, and the program's own
// outputs are checked with the launcher's.
#include "host_files.h"
#include "chip_log.h"
#include "file_extension.h"
#include "launcher.h"
#include "options.h"
#include "video_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// a.wav is not there; b.txt and c lead to it; real has a hard link and a symbolic one; alias is
// a link to the directory sub; loop1 and loop2 lead to each other.
struct Tree {
    test_files::TempDir dir;
    Tree() {
        fs::create_symlink("a.wav", dir.path("b.txt"));
        fs::create_symlink(dir.path("b.txt"), dir.path("c"));
        std::ofstream(dir.path("real")) << "data";
        fs::create_hard_link(dir.path("real"), dir.path("hard"));
        fs::create_symlink("real", dir.path("soft"));
        fs::create_directory(dir.path("sub"));
        fs::create_directory_symlink("sub", dir.path("alias"));
        fs::create_symlink("loop2", dir.path("loop1"));
        fs::create_symlink("loop1", dir.path("loop2"));
    }
    std::string operator()(const std::string& name) const { return dir.path(name); }
};

TEST(SameFile, EveryNameOfAFileIsFound) {
    const Tree t;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"b.txt", "a.wav", true},  // a dangling link: writing it creates a.wav
        {"c", "a.wav", true},      // a link to that link
        {"hard", "real", true},
        {"soft", "hard", true},
        {"alias/x.png", "sub/x.png", true},
        {"sub/../a.wav", "./a.wav", true},
        {"a.wav", "other", false},
        {"b.txt", "other", false},
        {"real", "a.wav", false},   // one there, one not
        {"loop1", "a.wav", false},  // a loop of links ends
        {"sub", "alias", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(host::same_file(t(c.a), t(c.b)), c.same);
        EXPECT_EQ(host::same_file(t(c.b), t(c.a)), c.same);
    }
    // A relative name and the absolute one.
    const fs::path before = fs::current_path();
    fs::current_path(t.dir.dir());
    EXPECT_TRUE(host::same_file("b.txt", t("a.wav")));
    EXPECT_TRUE(host::same_file("hard", t("soft")));
    fs::current_path(before);
}

TEST(Clash, NamesTheFirstOutputThatMeetsAnInputOrAnEarlierOutput) {
    const Tree t;
    using host::clash;
    EXPECT_EQ(clash({{"--wav", t("a.wav")}, {"--digest", t("b.txt")}}, {}),
              "--digest " + t("b.txt") + " is the same file as --wav " + t("a.wav"));
    EXPECT_EQ(clash({{"--wav", t("x.wav")}, {"--digest", t("hard")}}, {t("real")}),
              "--digest " + t("hard") + " would overwrite the input " + t("real"));
    EXPECT_EQ(clash({{"", t("alias/final.png")}}, {t("sub/final.png")}),
              t("alias/final.png") + " would overwrite the input " + t("sub/final.png"));
    EXPECT_EQ(clash({{"--wav", t("a.wav")}, {"--digest", t("d.txt")}, {"--video", t("v.mkv")}}, {t("real")}), "");
    // The first of several.
    EXPECT_EQ(clash({{"--wav", t("x")}, {"--digest", t("y")}, {"--video", t("y")}, {"--shot", t("x")}}, {}),
              "--video " + t("y") + " is the same file as --digest " + t("y"));
    // A name with a new line stays one line.
    EXPECT_EQ(clash({{"--wav", t("n\nl")}, {"--digest", t("n\nl")}}, {}),
              "--digest " + t("n\\nl") + " is the same file as --wav " + t("n\\nl"));
}

host::Options headless_shots(const std::string& shot_dir, std::vector<uint64_t> shots) {
    host::Options o;
    o.headless = true;
    o.shot_dir = shot_dir;
    o.shots_ms = std::move(shots);
    return o;
}

TEST(CheckOutputs, TheShotDirectoryCanBeMadeBeforeAnythingIsWritten) {
    const Tree t;
    const ProgramInfo info;
    struct Case {
        std::string dir;
        std::string says;  // "" when fine
    };
    const std::string long_name(300, 'x');
    const Case cases[] = {
        {t("real"), "--shot-dir " + t("real") + ": is not a directory; nothing written"},
        {t("real/shots"), "--shot-dir " + t("real/shots") + ": " + t("real") + " is not a directory; nothing written"},
        {t(long_name), "--shot-dir " + t(long_name) + ": File name too long; nothing written"},
        {t("sub"), ""},
        {t("new/shots"), ""},
        {t("alias"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(host::check_outputs(headless_shots(c.dir, {100}), info), c.says);
        // Without a shot a headless run makes no directory: nothing to check.
        EXPECT_EQ(host::check_outputs(headless_shots(c.dir, {}), info), "");
        // The window's F12 puts its snapshots there.
        host::Options window = headless_shots(c.dir, {});
        window.headless = false;
        EXPECT_EQ(host::check_outputs(window, info), c.says);
    }
    EXPECT_FALSE(fs::exists(t("new")));
}

TEST(CheckOutputs, EveryOutputOfTheCommandLineIsInTheCheck) {
    const Tree t;
    ProgramInfo info;
    info.inputs = [&t] { return std::vector<std::string>{t("real")}; };
    struct Case {
        const char* name;
        host::Options opt;
        std::string says;
    };
    host::Options video_dir = headless_shots(t("out.mkv"), {100});
    video_dir.video = t("out.mkv");
    host::Options twice = headless_shots(t("sub"), {100, 5, 100});
    host::Options shot_input = headless_shots(t("alias"), {7});
    std::ofstream(t("sub/shot-7.png")) << "x";
    info.inputs = [&t] { return std::vector<std::string>{t("real"), t("sub/shot-7.png")}; };
    host::Options digest_wav;
    digest_wav.wav = t("a.wav");
    digest_wav.digest = t("c");
    host::Options wav_input;
    wav_input.wav = t("soft");
    host::Options log_digest;
    log_digest.digest = t("d.txt");
    log_digest.opl_log = t("alias/../d.txt");
    host::Options record_over_replay;  // --keys @FILE is read, --record-keys would write it
    record_over_replay.key_files = {t("session.keys")};
    record_over_replay.record_keys = t("alias/../session.keys");
    const Case cases[] = {
        {"video_is_the_shot_dir", video_dir,
         "--shot-dir " + t("out.mkv") + " is the same file as --video " + t("out.mkv")},
        {"a_shot_twice", twice,
         "--shot " + t("sub/shot-100.png") + " is the same file as --shot " + t("sub/shot-100.png")},
        {"a_shot_over_an_input", shot_input,
         "--shot " + t("alias/shot-7.png") + " would overwrite the input " + t("sub/shot-7.png")},
        {"digest_through_links_to_the_wav", digest_wav,
         "--digest " + t("c") + " is the same file as --wav " + t("a.wav")},
        {"wav_over_an_input", wav_input, "--wav " + t("soft") + " would overwrite the input " + t("real")},
        {"opl_log_as_the_digest", log_digest, "--opl-log " + t("alias/../d.txt") + " is the same file as --digest " + t("d.txt")},
        {"record_keys_over_the_keys_file", record_over_replay,
         "--record-keys " + t("alias/../session.keys") + " would overwrite the input " + t("session.keys")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::check_outputs(c.opt, info), c.says + "; nothing written");
    }
}

TEST(CheckOutputs, TheProgramsOwnOutputsMeetTheLaunchersAndItsInputs) {
    const Tree t;
    ProgramInfo info;
    std::string render;
    info.inputs = [&t] { return std::vector<std::string>{t("real")}; };
    info.outputs = [&render] { return std::vector<host::NamedPath>{{"--render", render}}; };
    host::Options o = headless_shots(t("sub"), {100});
    o.wav = t("x.wav");
    o.video = t("v.mkv");
    o.digest = t("d.txt");
    const std::pair<std::string, std::string> cases[] = {
        {t("x.wav"), "--render " + t("x.wav") + " is the same file as --wav " + t("x.wav")},
        {t("v.mkv"), "--render " + t("v.mkv") + " is the same file as --video " + t("v.mkv")},
        {t("d.txt"), "--render " + t("d.txt") + " is the same file as --digest " + t("d.txt")},
        {t("alias/shot-100.png"),
         "--render " + t("alias/shot-100.png") + " is the same file as --shot " + t("sub/shot-100.png")},
        {t("hard"), "--render " + t("hard") + " would overwrite the input " + t("real")},
    };
    for (const auto& [path, says] : cases) {
        SCOPED_TRACE(path);
        render = path;
        EXPECT_EQ(host::check_outputs(o, info), says + "; nothing written");
    }
    render = t("r.flac");
    EXPECT_EQ(host::check_outputs(o, info), "");
}

TEST(CheckOutputs, TakesTheMostShots) {
    // Each name is looked up once: the longest list allowed is checked at once.
    const Tree t;
    std::vector<uint64_t> shots(host::max_shots);
    for (size_t i = 0; i < shots.size(); ++i) shots[i] = i * 7;
    EXPECT_EQ(host::check_outputs(headless_shots(t("sub"), shots), ProgramInfo{}), "");
    shots.back() = 7;
    EXPECT_EQ(
        host::check_outputs(headless_shots(t("sub"), shots), ProgramInfo{}),
        "--shot " + t("sub/shot-7.png") + " is the same file as --shot " + t("sub/shot-7.png") + "; nothing written");
}

TEST(StoppedEarly, NamesWhatWasWrittenAndWhen) {
    EXPECT_EQ(host::stopped_early("SIGTERM", 1'250'000'000, {"a.wav", "2 of 3 shots"}),
              "stopped early by SIGTERM at 1.250 s of emulated time; complete up to there: a.wav, 2 of 3 shots");
    EXPECT_EQ(host::stopped_early("Ctrl+C", 5, {}), "");
}

// The kind of file an option writes, by its name's extension: any case; a hidden file with no
// extension (".flac" alone) is of no kind; only the last extension counts.
TEST(FileExtension, NamesTheKind) {
    using host::ChipLog;
    using host::VideoKind;
    struct Case {
        const char* path;
        const char* ext;
        std::optional<ChipLog::Kind> log;
        std::optional<VideoKind> video;
    };
    for (const Case& c : {
             Case{"out.vgm", ".vgm", ChipLog::Kind::Vgm, {}},
             Case{"dir/Take.DRO", ".dro", ChipLog::Kind::Dro, {}},
             Case{"x.MkV", ".mkv", {}, VideoKind::Mkv},
             Case{"a.b.gif", ".gif", {}, VideoKind::Gif},
             Case{"run.mp4", ".mp4", {}, VideoKind::Mp4},
             Case{"Song.FLAC", ".flac", {}, {}},
             Case{".flac", "", {}, {}},
             Case{".vgm", "", {}, {}},
             Case{"dir/.mkv", "", {}, {}},
             Case{"x.mkv.tmp", ".tmp", {}, {}},
             Case{"dir.vgm/log", "", {}, {}},
             Case{"vgm", "", {}, {}},
             Case{"x.", ".", {}, {}},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(host::file_extension(c.path), c.ext);
        EXPECT_EQ(ChipLog::kind_for(c.path), c.log);
        EXPECT_EQ(host::video_kind_for(c.path), c.video);
    }
}

}  // namespace
