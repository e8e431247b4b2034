// amdplay: the lines of --dump-writes, the check of module files, and the program run end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "module_builder.h"
#include "module_file.h"
#include "write_dump.h"

using namespace amdtest;

namespace {

// Tests a module player at two levels. The first tests hand port accesses straight to a WriteDump
// and file images to load_module_file; the later ones start the binary at AMDPLAY_PATH through a
// shell and judge its exit status, its text and the sound files it leaves. Modules are built with
// ModuleBuilder or taken from ADVERT_TUNE_FILE. Files in the temporary directory carry the process
// id, so two test processes keep apart, but the runs of one process reuse names and must go one
// after another. Expected sound lengths come from the program's own --info --json.
pc::Access out(uint16_t port, uint8_t v) { return pc::Access{0, pc::Access::PortOut8, port, v}; }
// The value is a plain 0, since the tests expect a read to leave no line whatever it returned.
pc::Access in(uint16_t port) { return pc::Access{0, pc::Access::PortIn8, port, 0}; }

// Joins what each feed returns, which may be nothing. The half-finished pairs live in d and not
// here, so a test can spread one log over several calls.
std::string feed_all(WriteDump& d, std::initializer_list<pc::Access> log) {
    std::string s;
    for (const auto& a : log) s += d.feed(a);
    return s;
}

// The stream is a temporary that closes at the end of its statement, so the file is complete when
// the path is returned; the caller removes it. Names with a space suit direct calls such as
// load_module_file, but not run_amdplay, which pastes the path into a shell command without
// quotes.
std::filesystem::path temp_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto p = std::filesystem::temp_directory_path() / ("amdplay_test_" + std::to_string(getpid()) + "_" + name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
}

}  // namespace

TEST(WriteDump, PairsIndexAndDataAndTheDivisorBytes) {
    WriteDump d;
    // The two reads between index and data must not break the pair. Before the first set_tick,
    // lines carry tick 0.
    EXPECT_EQ(feed_all(d, {out(0x388, 0x01), in(0x388), in(0x388), out(0x389, 0x20)}), "0 opl 01 20\n");
    d.set_tick(12);
    // The write to port 0x20 falls between the two divisor bytes, as it can in a real log, and
    // must neither print nor disturb the pair that is half done.
    EXPECT_EQ(feed_all(d, {out(0x40, 0xFF), out(0x20, 0x20), out(0x40, 0xFF)}), "12 pit ffff\n");
    // The tick goes back from 12 to 6: the dump prints the tick it was given last and asks for no
    // rising order.
    d.set_tick(6);
    // The low divisor byte comes first, so 37 then 5D reads 5d37. The second write to 0x389 has no
    // new index before it and still gives a line for b8, because the chip keeps its index until
    // the next write to 0x388.
    EXPECT_EQ(feed_all(d, {out(0x40, 0x37), out(0x40, 0x5D), out(0x388, 0xB8), out(0x389, 0x3A),
                           out(0x389, 0x0A)}),
              "6 pit 5d37\n6 opl b8 3a\n6 opl b8 0a\n");
    // Other ports (the interrupt controller, the VGA) leave no line.
    EXPECT_EQ(feed_all(d, {out(0x20, 0x20), out(0x3C8, 1), in(0x40)}), "");
}

TEST(ModuleFile, RejectsWhatIsNotAModule) {
    ModuleBuilder good;
    good.pattern_all(0).track(0, {0xC0});
    auto ok = good.build();

    // The file is cut right after its track count. With one pattern, 1072 bytes of header are
    // followed by 18 bytes, a 2-byte track number for each of nine channels, and then by the
    // 2-byte count that is set to 0 here.
    auto no_tracks = ok;
    no_tracks.resize(1072 + 18 + 2);
    no_tracks[1072 + 18] = no_tracks[1072 + 19] = 0;
    auto long_song = ok;
    // Byte 932 holds the song length; 129 is the first value above the limit of 128.
    long_song[932] = 129;
    auto big_pattern_table = ok;
    big_pattern_table[933] = 40;
    auto bad_first_track = ok;
    // The first stored track's number follows the count, low byte first: 40 then 02 is 0x240, or
    // 576. The error must quote that number.
    bad_first_track[1072 + 18 + 2] = 0x40;
    bad_first_track[1072 + 18 + 3] = 0x02;  // track 576
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;  // part of the message, or nullptr for a module
    } cases[] = {
        {"module", ok, nullptr},
        {"empty", {}, "too short"},
        {"text", std::vector<uint8_t>(500, 'a'), "too short"},
        {"too large", std::vector<uint8_t>(70000, 0), "too large"},
        // Damaged but playable: no stored tracks plays silence, a song length above 128
        // plays 128 positions.
        {"no tracks", no_tracks, nullptr},
        {"song length", long_song, nullptr},
        {"pattern table", big_pattern_table, "pattern table"},
        {"first track", bad_first_track, "576"},
    };
    // The cases call load_module_file directly, without a process, so the message can be checked
    // apart from how the program prints it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = temp_file(c.name, c.bytes);
        std::vector<uint8_t> img;
        std::string error;
        // One comparison covers both kinds of case: loading must succeed exactly where no error
        // text is given.
        EXPECT_EQ(load_module_file(p.string(), img, error), c.error == nullptr);
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos);
            // rfind with position 0 looks at the start of the string alone, so this asks that the
            // message begins with the path.
            EXPECT_EQ(error.rfind(p.string(), 0), 0u) << error;
        } else {
            // The damaged but playable images must come back byte for byte too: loading accepts
            // them and does not repair them.
            EXPECT_EQ(img, c.bytes);
        }
        std::filesystem::remove(p);
    }
    // Paths that are no readable file, or one without end: one line, no exception, no hang.
    const struct {
        const char* path;
        const char* error;
    } paths[] = {
        {"/nonexistent/x.amd", "No such file"},
        {"/", "Is a directory"},
        {"/dev/zero", "too large"},
    };
    // /dev/zero has no end and no useful size, so the loader has to stop reading at its own limit;
    // a loader that read to the end first would hang here.
    for (const auto& c : paths) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> img;
        std::string error;
        EXPECT_FALSE(load_module_file(c.path, img, error));
        EXPECT_EQ(error.rfind(std::string(c.path) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

namespace {

// status is the exit code, or -1 when the shell that ran the command did not exit normally. out
// and err hold everything that was written to the two streams.
struct ToolRun {
    int status;
    std::string out, err;
};

// args is pasted into the command as it stands, so the shell splits it at spaces and a caller has
// to quote unusual names itself. Standard input is /dev/null, so a run cannot wait for keys. The
// two output files have one name per process and are removed once read, which is why runs must not
// overlap.
ToolRun run_amdplay(const std::string& args) {
    auto dir = std::filesystem::temp_directory_path();
    auto o = dir / ("amdplay_out_" + std::to_string(getpid()));
    auto e = dir / ("amdplay_err_" + std::to_string(getpid()));
    std::string cmd = std::string(AMDPLAY_PATH) + " " + args + " >" + o.string() + " 2>" + e.string() + " </dev/null";
    int rc = std::system(cmd.c_str());
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(o), slurp(e)};
    std::filesystem::remove(o);
    std::filesystem::remove(e);
    return r;
}

// A newline at the end adds no empty entry, and an empty string gives no entries, so the size can
// be compared directly with an expected number of lines.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::stringstream ss(s);
    for (std::string l; std::getline(ss, l);) v.push_back(l);
    return v;
}

}  // namespace

TEST(Amdplay, DumpsEveryWriteWithItsTick) {
    ModuleBuilder b;
    b.instrument(1, test_instrument(1));
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0});
    // Effect 7 with 2 sets the speed to 2, so row 1 comes two ticks after row 0, at tick 8. The
    // two events and run(62) fill the 64 rows of the pattern.
    b.track(1, pack({ev(10, 4, 1, 7, 2), ev(0, 0, 0, 7, 0), run(62)}));
    auto p = temp_file("dump.amd", b.build());
    ToolRun r = run_amdplay("--dump-writes --ticks 9 " + p.string());
    std::filesystem::remove(p);
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected total is 535: 258 lines at tick 0, 16 for the first row at tick 6, three at
    // tick 8, and at tick 9 the timer line followed by 257 chip writes.
    auto l = lines(r.out);
    // The probe and the reset, the timer take-over, then the first row on the sixth tick.
    ASSERT_EQ(l.size(), 258u + 16u + 1u + 2u + 1u + 257u);
    EXPECT_EQ(l[0], "0 opl 02 01");
    EXPECT_EQ(l[1], "0 opl 01 00");
    EXPECT_EQ(l[0x40], "0 opl 40 3f");
    EXPECT_EQ(l[256], "0 opl 01 20");
    EXPECT_EQ(l[257], "0 pit 5d37");
    EXPECT_EQ(l[258], "6 opl 20 21");
    // 32 is the key-on bit 20, plus 10 for block 4 in bits 2 to 4, plus 2 for the top two bits of
    // the F-number. 2 * 256 and a low byte of 65 make 577.
    EXPECT_EQ(l[258 + 15], "6 opl b0 32");  // key on: block 4, F-number 577
    EXPECT_EQ(l[274], "8 opl 43 88");        // row 1: no note, the volume is written again
    EXPECT_EQ(l[275], "8 opl 40 50");
    EXPECT_EQ(l[276], "8 pit ffff");
    EXPECT_EQ(l[277], "9 pit ffff");         // amd_stop after the ninth interrupt
    EXPECT_EQ(l[278], "9 opl 02 01");
    EXPECT_EQ(l.back(), "9 opl 01 20");
}

TEST(Amdplay, DumpWithoutChipShowsOnlyTheProbesAndTheTimer) {
    ModuleBuilder b;
    b.pattern_all(0).track(0, {0xC0});
    auto p = temp_file("nochip.amd", b.build());
    ToolRun r = run_amdplay("--dump-writes --ticks 30 --opl none " + p.string());
    std::filesystem::remove(p);
    ASSERT_EQ(r.status, 0) << r.err;
    // The probe finds no chip, so neither the reset nor a note follows it, while the timer still
    // runs for the 30 ticks. Stopping probes once more, which gives the last line. The whole
    // output is compared, so one stray chip write fails the test.
    EXPECT_EQ(r.out, "0 opl 02 01\n0 pit 5d37\n30 pit ffff\n30 opl 02 01\n");
}

TEST(Amdplay, ErrorsGetOneLineAndAFailingStatus) {
    // 3000 bytes get past the length check that turns away the 500 bytes of text in the ModuleFile
    // test, so the message is about the content.
    auto text = temp_file("text.txt", std::vector<uint8_t>(3000, 'x'));
    // This file is named as input and as --render target in one case. Its size is checked after
    // the loop to show that the refusal came before the file was opened for writing.
    auto in_wav = temp_file("in.wav", std::vector<uint8_t>(3000, 'x'));
    const std::string tune = ADVERT_TUNE_FILE;
    // message is a part of the one line expected. Some entries hold two faults and so pin the
    // order of the checks: with --ticks x and a text file the complaint must be about --ticks, so
    // the options are judged before the module.
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"--headless " + text.string(), "not an AMD module"},
        {"--headless /nonexistent/file.amd", "/nonexistent/file.amd"},
        {"--dump-writes --ticks 1 " + text.string(), "not an AMD module"},
        {"--headless --until 100", "no module file"},
        {"--headless --loops 0 " + tune, "--until"},  // it would play for ever
        {"--headless --repeat " + tune, "--until"},
        {"--headless --loops=0 " + tune, "--until"},
        {"--headless --loops 00 " + tune, "--until"},  // the number, not the text
        {"--render x.wav --loops 0 " + tune, "for ever"},
        {"--render x.wav " + tune + " " + tune, "one module file"},
        // The render is one of the run's outputs: never an input or another output.
        {"--render " + in_wav.string() + " " + in_wav.string(), "would overwrite the input"},
        {"--render d.wav --digest d.wav " + tune, "d.wav"},
        {"--render x.wav --wav x.wav " + tune, "x.wav"},
        {"--json " + tune, "--json goes with --info"},
        {"--fade x " + tune, "--fade"},
        {"--loops -1 " + tune, "--loops"},
        {"--render /nonexistent/x.wav " + tune, "/nonexistent/x.wav"},
        {"--dump-writes --ticks x " + text.string(), "--ticks"},
        // Options that would do nothing.
        {"--info --loops 2 " + tune, "--loops does nothing with --info"},
        {"--info --fade 2 " + tune, "--fade does nothing with --info"},
        {"--info --patterns " + tune, "--patterns does nothing with --info"},
        {"--render x.wav --shuffle " + tune, "--shuffle does nothing with --render"},
        {"--dump-writes --ticks 5 --mute 2 " + tune, "--mute does nothing with --dump-writes"},
        {"--headless --seed 3 " + tune, "--seed goes with --shuffle"},
        {"--headless --until 100 --shot 50 " + tune, "--shot is not for amdplay"},
        {"--headless --until 100 --video v.mkv " + tune, "--video is not for amdplay"},
        {"--headless --until 100 --keys a " + tune, "--keys is not for amdplay"},
        // A sound file of a kind that is not written is refused, not written as WAV.
        {"--render x.mp3 " + tune, "writes .wav or .flac"},
        {"--render x.ogg " + tune, "writes .wav or .flac"},
        {"--headless --mute 0 " + tune, "channels 1 to 9"},
        {"--headless --solo 2,x " + tune, "channels 1 to 9"},
        {"--headless --mute 1 --solo 2 " + tune, "one at a time"},
        {"--headless --start 1:75 " + tune, "--start needs a time"},
        {"--headless --start 20 --end 10 " + tune, "after --start"},
        {"--headless --gain 30 " + tune, "--gain"},
        {"--render x.wav --format flac " + tune, "--format goes with --render -"},
        {"--render - --format mp3 " + tune, "--format needs wav or flac"},
        {"--render x.wav --rate 100 " + tune, "--rate needs a rate"},
        {"--render x.wav --start 2:00 " + tune, "past the end of the render (0:56.3); nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ToolRun r = run_amdplay(c.args);
        EXPECT_NE(r.status, 0);
        auto l = lines(r.err);
        // An assertion and not an expectation, because the checks below read l[0].
        ASSERT_EQ(l.size(), 1u) << r.err;
        EXPECT_EQ(l[0].rfind("amdplay: ", 0), 0u) << l[0];
        EXPECT_NE(l[0].find(c.message), std::string::npos) << l[0];
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The commands run in the test's own working directory, so a bare name like x.wav would turn
    // up here if a refused command had opened its output.
    EXPECT_FALSE(std::filesystem::exists("x.mp3"));
    EXPECT_FALSE(std::filesystem::exists("x.wav"));
    EXPECT_FALSE(std::filesystem::exists("x.ogg"));
    // Every status a user can see is in --help, 131 (SIGQUIT) too.
    ToolRun help = run_amdplay("--help");
    // 131 is 128 plus 3, the number of SIGQUIT, in the way a shell reports a death by signal.
    EXPECT_NE(help.out.find("131"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(in_wav), 3000u);
    std::filesystem::remove(text);
    std::filesystem::remove(in_wav);
}

TEST(Amdplay, PlaysHeadlessUntilSwitchedOffAndWritesTheSound) {
    ModuleBuilder b;
    b.instrument(1, test_instrument(1));
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0});
    // No effect 7 here, so the song keeps its starting speed and loops until --until ends the run.
    b.track(1, pack({ev(10, 4, 1), run(63)}));
    auto p = temp_file("play.amd", b.build());
    auto wav = std::filesystem::temp_directory_path() / ("amdplay_test_" + std::to_string(getpid()) + ".wav");
    ToolRun r = run_amdplay("--headless --until 1000 --wav " + wav.string() + " " + p.string());
    std::filesystem::remove(p);
    // 124 is the status of a run that --until ended, as against 0 for a song that ends by itself.
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;  // the status line only goes to a terminal
    ASSERT_TRUE(std::filesystem::exists(wav));
    // One second at 49716 samples of 2 bytes is 99432 bytes; nine tenths of it is 89488, and the
    // 44 bytes are the header. The missing tenth is slack for where the run stops.
    EXPECT_GT(std::filesystem::file_size(wav), 44u + 2u * 49716u * 9u / 10u);
    std::filesystem::remove(wav);
}

namespace {

// The samples of a 16-bit mono WAV (plain or extensible).
std::vector<int16_t> wav_data(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The walk starts at 12, behind RIFF, the file size and WAVE. It goes on while a chunk's 8
    // bytes of name and size still fit, so a cut file ends the loop and is not read past its end.
    for (size_t i = 12; i + 8 <= d.size();) {
        // Sizes are little-endian. The top byte is widened to unsigned before its shift, since a
        // byte of 128 or more moved up by 24 would not fit a signed int.
        const uint32_t n = d[i + 4] | d[i + 5] << 8 | d[i + 6] << 16 | uint32_t(d[i + 7]) << 24;
        if (std::equal(d.begin() + i, d.begin() + i + 4, "data")) {
            // The size in the header is cut down to the bytes really there, so a header that
            // claims too much yields the samples present and no read past the buffer.
            std::vector<int16_t> out(std::min<size_t>(n, d.size() - i - 8) / 2);
            // The copy takes the samples as they lie in the file, which relies on a little-endian
            // machine.
            std::memcpy(out.data(), d.data() + i + 8, out.size() * 2);
            return out;
        }
        // Chunks are padded to an even length and the size does not count the pad byte: a chunk of
        // 5 bytes moves i on by 8 + 5 + 1 = 14.
        i += 8 + n + (n & 1);
    }
    // No data chunk gives an empty vector, the same result as a file that could not be opened.
    return {};
}

// Counts 16-bit values, which equals the number of frames for mono alone; a stereo file would
// count double.
uint64_t wav_samples(const std::filesystem::path& p) { return wav_data(p).size(); }

// Takes the first place where the key occurs and reads whole digits, stopping at a decimal point.
// A missing key gives 0, so callers check for more than 0 before they use the number. The 4 skips
// the two quotes, the colon and the space.
uint64_t json_number(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return 0;
    return std::strtoull(json.c_str() + at + key.size() + 4, nullptr, 10);
}

}  // namespace

TEST(Amdplay, RenderHoldsTheMeasuredDurationToTheSample) {
    // A song with a new speed and a new timer rate on its way, and the tune.
    ModuleBuilder b;
    b.instrument(1, test_instrument(1));
    b.order = {0, 1};
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).pattern({2, 0, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0});
    // Effect 7 serves twice: 3 is a speed, 90 a timer rate. The rate changes in row 21, in the
    // middle of the pattern, so a length worked out from the starting tempo alone would be wrong.
    b.track(1, rows({ev(1, 4, 1, 7, 3), run(20), ev(5, 4, 1, 7, 90)}));
    b.track(2, rows({ev(8, 3, 1, 7, 1), run(40), fx(6, 12)}));
    auto song = temp_file("render.amd", b.build());
    const std::string files[] = {song.string(), ADVERT_TUNE_FILE};
    auto wav = std::filesystem::temp_directory_path() / ("amdplay_render_" + std::to_string(getpid()) + ".wav");
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        ToolRun info = run_amdplay("--info --json " + f);
        ASSERT_EQ(info.status, 0) << info.err;
        const uint64_t one = json_number(info.out, "duration_samples");
        ASSERT_GT(one, 0u) << info.out;
        ToolRun r = run_amdplay("--render=" + wav.string() + " " + f);  // either form of a value
        ASSERT_EQ(r.status, 0) << r.err;
        // Standard error goes to a file here, so a word on it would be something other than
        // progress.
        EXPECT_TRUE(r.err.empty()) << r.err;  // no progress line when stderr is no terminal
        EXPECT_EQ(wav_samples(wav), one);
        // Two play-throughs: the loop once more.
        r = run_amdplay("--render " + wav.string() + " --loops 2 --fade 1 " + f);
        ASSERT_EQ(r.status, 0) << r.err;
        // 10 is the length of the key with its quotes, colon and space. The first time_s in the
        // output is taken as the moment the loop goes back to.
        const double loop_s = std::strtod(info.out.c_str() + info.out.find("\"time_s\": ") + 10, nullptr);
        // What repeats is the song without the part before the loop point: 60 s with a loop from
        // 10 s would give a lap of 50 s and 110 s for two loops.
        const double lap_s = double(one) / 49716 - loop_s;
        // Two samples of slack, because the loop time was read from decimal text. The fade lies
        // inside this length and adds nothing to it.
        EXPECT_NEAR(double(wav_samples(wav)), double(one) + lap_s * 49716, 2.0);
    }
    std::filesystem::remove(wav);
    std::filesystem::remove(song);
}

TEST(Amdplay, AFadeEndsTheSongInSilenceAndLeavesTheRestAsItWas) {
    auto dir = std::filesystem::temp_directory_path();
    auto plain = dir / ("amdplay_plain_" + std::to_string(getpid()) + ".wav");
    auto faded = dir / ("amdplay_faded_" + std::to_string(getpid()) + ".wav");
    // Both runs name the same emulator, since their samples are compared one by one.
    ASSERT_EQ(run_amdplay("--opl woody --render " + plain.string() + " " + ADVERT_TUNE_FILE).status, 0);
    ASSERT_EQ(run_amdplay("--opl woody --fade 2 --render " + faded.string() + " " + ADVERT_TUNE_FILE).status, 0);
    const auto a = wav_data(plain), b = wav_data(faded);
    ASSERT_EQ(a.size(), b.size());
    // Two seconds of mono sound at 49716 a second, or 99432 samples. The tune has to be longer
    // than that, or the subtraction would wrap round.
    const size_t fade_from = a.size() - 2 * 49716;
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + fade_from, b.begin()));
    // The level falls in a straight line to silence at the end.
    for (size_t i = fade_from; i < a.size(); i += 997) {
        // The gain is the share of the fade still to come: 1 at its first sample, 0.5 after one
        // second, 1/99432 at the last sample. The check allows a difference of 1 for rounding.
        const double gain = double(a.size() - i) / (2 * 49716);
        EXPECT_NEAR(b[i], a[i] * gain, 1.0) << i;
    }
    EXPECT_EQ(b.back(), 0);
    std::filesystem::remove(plain);
    std::filesystem::remove(faded);
}

TEST(Amdplay, PlaysAListOneAfterAnotherAndEndsByItself) {
    // Two one-pattern songs that tell themselves apart by their first row.
    std::vector<std::filesystem::path> songs;
    // Note numbers 1, 2 and 3 in octave 4 are printed as C-4, C#4 and D-4, which tells the songs
    // apart in the output.
    for (uint8_t n : {1, 2, 3}) {
        ModuleBuilder b;
        b.instrument(1, test_instrument(1));
        b.pattern_all(1).track(1, rows({ev(n, 4, 1, 7, 1)}));  // speed 1: 64 ticks a play-through
        songs.push_back(temp_file("list" + std::to_string(n) + ".amd", b.build()));
    }
    const std::string list = songs[0].string() + " " + songs[1].string() + " " + songs[2].string();
    // Picks the lines for row 0 of position 0 and takes three characters behind the bar, the note
    // of the first channel. Each play-through adds one such name, so the result is the order of
    // play.
    auto firsts = [](const std::string& out) {
        std::string s;
        for (const std::string& l : lines(out)) {
            if (l.rfind("00:00|", 0) == 0) s += l.substr(6, 3) + " ";
        }
        return s;
    };
    ToolRun r = run_amdplay("--headless --patterns " + list);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(firsts(r.out), "C-4 C#4 D-4 ");
    // 64 rows for each of the three songs, and no other line on standard output between them.
    EXPECT_EQ(lines(r.out).size(), 3u * 64u);
    r = run_amdplay("--headless --patterns --loops 2 " + songs[0].string());
    EXPECT_EQ(firsts(r.out), "C-4 C-4 ");
    // A seed gives the same order every time; the order is some order of the three.
    ToolRun a = run_amdplay("--headless --patterns --shuffle --seed 7 " + list);
    ToolRun b = run_amdplay("--headless --patterns --shuffle --seed 7 " + list);
    EXPECT_EQ(firsts(a.out), firsts(b.out));
    std::string sorted = firsts(a.out);
    // Three names of four characters each, counting the space. Together with the search below this
    // shows that each song was played once; the string itself is not sorted.
    EXPECT_EQ(sorted.size(), 12u);
    for (const char* n : {"C-4", "C#4", "D-4"}) EXPECT_NE(sorted.find(n), std::string::npos);
    for (const auto& p : songs) std::filesystem::remove(p);
}

namespace {

// Runs a bash command line (for pipes), with its standard output and error.
ToolRun run_shell(const std::string& cmd) {
    auto dir = std::filesystem::temp_directory_path();
    auto script = dir / ("amdplay_sh_" + std::to_string(getpid()));
    auto o = dir / ("amdplay_sh_out_" + std::to_string(getpid()));
    auto e = dir / ("amdplay_sh_err_" + std::to_string(getpid()));
    // The command goes through a script file, so its quotes reach bash untouched. bash is named
    // because std::system uses sh, where PIPESTATUS and pipefail need not exist. The script's
    // status is that of its last command, so a pipeline reports its last program unless the
    // command asks for another.
    std::ofstream(script) << cmd << "\n";
    const int rc =
        std::system(("bash " + script.string() + " >" + o.string() + " 2>" + e.string() + " </dev/null").c_str());
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(o), slurp(e)};
    for (const auto& p : {script, o, e}) std::filesystem::remove(p);
    return r;
}

// A std::string, so that tests can join further text to the path with +.
std::string amdplay() { return AMDPLAY_PATH; }

// A module that plays a note of its own on each of the first two channels.
std::vector<uint8_t> two_channel_song() {
    ModuleBuilder b;
    b.instrument(1, test_instrument(1));
    b.pattern({1, 2, 0, 0, 0, 0, 0, 0, 0}).track(0, {0xC0});
    b.track(1, rows({ev(1, 4, 1, 7, 1)}));
    // No speed effect here: the one on the first channel holds for the whole song.
    b.track(2, rows({ev(8, 5, 1)}));
    return b.build();
}

// An empty vector counts as silent too, so a caller that needs sound to be present has to look at
// the size as well.
bool silent(const std::vector<int16_t>& s) {
    return std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
}

}  // namespace

TEST(AmdplayLists, ABadEntryIsToldAndPassedOverAndTheRunEndsWithStatus2) {
    auto dir = std::filesystem::temp_directory_path() / ("amdplay_lists_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    // Writes a one-pattern song whose first note tells it apart in the output. The name may hold a
    // directory, which must exist already.
    auto song = [&](const std::string& name, uint8_t note) {
        ModuleBuilder b;
        b.instrument(1, test_instrument(1));
        b.pattern_all(1).track(1, rows({ev(note, 4, 1, 7, 1)}));
        const auto img = b.build();
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size());
        return (dir / name).string();
    };
    const std::string a = song("a.amd", 1), b = song("sub/b.amd", 2);
    const std::string missing = (dir / "missing.amd").string();
    // A list with a header, an entry's note, a blank line, a path relative to the list, a
    // missing entry and CR LF line ends.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.m3u");
    std::ofstream(dir / "list.m3u") << "#EXTM3U\r\n#EXTINF:12,first\r\na.amd\r\n\r\nmissing.amd\r\nsub/b.amd\r\n";
    auto firsts = [](const std::string& out) {
        std::string s;
        for (const std::string& l : lines(out))
            if (l.rfind("00:00|", 0) == 0) s += l.substr(6, 3) + " ";
        return s;
    };
    const struct {
        std::string args;
        const char* played;
    } plays[] = {
        {"--headless --patterns " + a + " " + missing + " " + b, "C-4 C#4 "},
        {"--headless --patterns " + (dir / "list.m3u").string(), "C-4 C#4 "},
        {"--headless --patterns " + (dir / "none.m3u").string() + " " + b, "C#4 "},
        {"--headless --patterns - <" + a, "C-4 "},  // a module on standard input
        {"--headless --patterns " + (dir / "zero.m3u").string() + " " + a, "C-4 "},  // a list without end
    };
    // These go through run_shell because one case redirects a module into standard input.
    for (const auto& c : plays) {
        SCOPED_TRACE(c.args);
        ToolRun r = run_shell(amdplay() + " " + c.args);
        EXPECT_EQ(firsts(r.out), c.played);
        // The expectation is read off the command itself. Each of the three .m3u cases meets
        // something bad: an entry that is missing, a list that is missing, or a list without end.
        const bool bad = c.args.find("missing") != std::string::npos || c.args.find(".m3u") != std::string::npos;
        const char* why = c.args.find("zero") != std::string::npos ? "too large for a playlist" : "No such file";
        // The good songs are played all the same, as checked above; the bad entry shows up in the
        // status and in one line on standard error.
        EXPECT_EQ(r.status, bad ? 2 : 0) << r.err;
        EXPECT_EQ(lines(r.err).size(), bad ? 1u : 0u) << r.err;
        if (bad) {
            EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        }
    }
    // --info goes on too: both modules, one line about the third, status 2.
    ToolRun r = run_amdplay("--info " + a + " " + missing + " " + b);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("file        " + a), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("file        " + b), std::string::npos) << r.out;
    EXPECT_EQ(lines(r.err), std::vector<std::string>{"amdplay: " + missing + ": No such file or directory"});
    // Everything after a lone -- is a module, whatever its name.
    r = run_amdplay("--info -- " + a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("file        " + a), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

TEST(AmdplayLists, NamesReachTheTerminalEscapedAndJsonStaysValid) {
    auto dir = std::filesystem::temp_directory_path() / ("amdplay_names_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> tune = [] {
        std::ifstream in(ADVERT_TUNE_FILE, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    // A terminal's clear screen, a newline and a byte that is not UTF-8 in the names.
    const std::string names[] = {"a\033[2Jb.amd", "two\nlines.amd", "caf\xE9.amd"};
    // Single quotes carry the newline and the control byte of these names through the shell.
    std::string args;
    for (const std::string& n : names) {
        std::ofstream(dir / n, std::ios::binary).write(reinterpret_cast<const char*>(tune.data()), tune.size());
        args += " '" + (dir / n).string() + "'";
    }
    ToolRun r = run_amdplay("--info" + args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Neither raw byte may appear in the text output. The checks after it ask for the visible form
    // instead, a backslash, x and two hex digits.
    EXPECT_EQ(r.out.find('\033'), std::string::npos);
    EXPECT_EQ(r.out.find("\xE9"), std::string::npos);
    EXPECT_NE(r.out.find("a\\x1b[2Jb.amd"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("two\\x0alines.amd"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("caf\\xe9.amd"), std::string::npos) << r.out;
    // JSON that Python reads, with the bytes of the name that is not UTF-8.
    const auto json = dir / "info.json";
    r = run_shell(amdplay() + " --info --json" + args + " >" + json.string());
    ASSERT_EQ(r.status, 0) << r.err;
    // The doubled backslashes reach Python as its own escapes, so it compares with the real bytes:
    // the JSON must hold the true name, not the escaped text made for the terminal. file_bytes is
    // a list of byte values, which carries the name that is not UTF-8.
    ToolRun py = run_shell(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "print(len(d), bytes(d[2][\"file_bytes\"]).endswith(b\"caf\\xe9.amd\"), "
        "d[0][\"file\"].endswith(\"a\\x1b[2Jb.amd\"))' " +
        json.string());
    EXPECT_EQ(py.out, "3 True True\n") << py.err;
    std::filesystem::remove_all(dir);
}

TEST(AmdplayRender, StreamsWavToAPipe) {
    ToolRun info = run_amdplay(std::string("--info --json ") + ADVERT_TUNE_FILE);
    const uint64_t one = json_number(info.out, "duration_samples");
    ASSERT_GT(one, 0u);
    auto wav = std::filesystem::temp_directory_path() / ("amdplay_pipe_" + std::to_string(getpid()) + ".wav");
    // Through a pipe into sox.
    ToolRun r = run_shell(amdplay() + " --render - " + ADVERT_TUNE_FILE + " | cat | sox -t wav - " + wav.string());
    // Without pipefail this is the status of sox, the last program in the pipe, so the count of
    // samples below is what vouches for amdplay's part.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wav_samples(wav), one);
    // FLAC through a pipe: its header counts the samples the render holds.
    r = run_shell(amdplay() + " --render - --format flac " + ADVERT_TUNE_FILE + " | cat | sox -t flac - " +
                  wav.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wav_samples(wav), one);
    // A reader that goes away: one line, status 1, for either kind.
    for (const char* kind : {"wav", "flac"}) {
        r = run_shell(amdplay() + " --render - --format " + kind + " " + ADVERT_TUNE_FILE +
                      " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}");
        // head leaves after 100 bytes, and PIPESTATUS[0] is amdplay's own status and not head's.
        // The 1 and the message show that the broken pipe came back as a failed write; a death by
        // SIGPIPE would give 141 and no message.
        EXPECT_EQ(r.status, 1) << kind;
        EXPECT_EQ(lines(r.err), std::vector<std::string>{"amdplay: cannot write to standard output: Broken pipe"});
    }
    // Python's wave reads it from a pipe: the header gives the render's length.
    r = run_shell(amdplay() + " --render - " + ADVERT_TUNE_FILE +
                  " | python3 -c 'import sys, wave; w = wave.open(sys.stdin.buffer); "
                  "print(w.getframerate(), w.getnframes(), len(w.readframes(1 << 30)) // 2)'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The second number is the length the header claims, the third counts the samples that could
    // be read, asking for far more than there are. Both must equal the measured length.
    EXPECT_EQ(r.out, "49716 " + std::to_string(one) + " " + std::to_string(one) + "\n");
    // Into a file, which gets its true sizes.
    r = run_shell(amdplay() + " --render - " + ADVERT_TUNE_FILE + " >" + wav.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wav_samples(wav), one);
    // A header of 44 bytes and 2 bytes for each mono sample.
    EXPECT_EQ(std::filesystem::file_size(wav), 44 + 2 * one);
    std::filesystem::remove(wav);
}

TEST(AmdplayRender, ChannelsMutedSoloedAndTheGain) {
    auto song = temp_file("channels.amd", two_channel_song());
    auto dir = std::filesystem::temp_directory_path();
    // Each call writes to the same file name, reads the samples into memory and removes the file,
    // so the results can be compared afterwards. The emulator is named so that it is the same for
    // all of them.
    auto render = [&](const std::string& opts) {
        auto wav = dir / ("amdplay_ch_" + std::to_string(getpid()) + ".wav");
        ToolRun r = run_amdplay("--opl woody --render " + wav.string() + " " + opts + " " + song.string());
        EXPECT_EQ(r.status, 0) << opts << ": " << r.err;
        auto d = wav_data(wav);
        std::filesystem::remove(wav);
        return d;
    };
    const auto all = render(""), no1 = render("--mute 1"), only2 = render("--solo 2"), none = render("--mute 1,2");
    const auto only1 = render("--solo 1"), quiet = render("--gain -6.0206"), loud = render("--gain 20");
    // Muting changes what is heard, not how long the song lasts.
    ASSERT_EQ(all.size(), no1.size());
    EXPECT_FALSE(silent(all));
    EXPECT_NE(all, no1);
    EXPECT_EQ(no1, only2);  // the same channels heard
    EXPECT_FALSE(silent(only1));
    EXPECT_FALSE(silent(only2));
    EXPECT_TRUE(silent(none));  // nothing of a muted channel is heard, from its first note on
    // Each channel's part on its own adds up to the whole (the chip mixes them linearly).
    size_t off = 0;
    // Looks at one sample in 101 and counts those where the sum is off by more than 8. The
    // addition is done in int, so two loud parts cannot overflow 16 bits.
    for (size_t i = 0; i < all.size(); i += 101) off += std::abs(all[i] - (only1[i] + only2[i])) > 8;
    // Fewer than one in a hundred of the samples looked at may be off.
    EXPECT_LT(off, all.size() / 101 / 100) << off;
    // -6 dB is half the level; +20 dB is clipped, never wrapped round.
    for (size_t i = 0; i < all.size(); i += 97) {
        // -6.0206 dB is a factor of 10^(-6.0206/20), or 0.5.
        EXPECT_NEAR(quiet[i], all[i] / 2.0, 1.0) << i;
        // 20 dB is a factor of 10: a sample of 4000 would be 40000 and has to come out as 32767,
        // while one of -300 comes out as -3000.
        const long want = std::clamp<long>(std::lround(all[i] * 10.0), -32768, 32767);
        EXPECT_EQ(loud[i], want) << i;
    }
    std::filesystem::remove(song);
}

TEST(AmdplayRender, StartAndEndCutTheSongAndTheFadeEndsAtTheEnd) {
    ToolRun info = run_amdplay(std::string("--info --json ") + ADVERT_TUNE_FILE);
    const uint64_t one = json_number(info.out, "duration_samples");
    auto dir = std::filesystem::temp_directory_path();
    auto cut = dir / ("amdplay_cut_" + std::to_string(getpid()) + ".wav");
    // The two negative values of to_s differ: -1 is the end of the first play-through, -2 the end
    // of the second.
    const struct {
        std::string opts;
        double from_s, to_s;  // of the song, to_s < 0: its end
    } cases[] = {
        {"--start 50", 50, -1},
        {"--start 0:10 --end 0:20.5", 10, 20.5},
        {"--end 1:30", 0, 90},  // past one play-through: the loop plays on
        {"--start 50 --loops 2", 50, -2},
    };
    const double loop_s = std::strtod(info.out.c_str() + info.out.find("\"time_s\": ") + 10, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opts);
        ASSERT_EQ(
            run_amdplay("--opl woody --fade 2 --render " + cut.string() + " " + c.opts + " " + ADVERT_TUNE_FILE).status,
            0);
        const auto b = wav_data(cut);
        // Two play-throughs last twice the measured length less the part before the loop point,
        // which is not played again.
        const double end_s = c.to_s == -1 ? double(one) / 49716 : c.to_s == -2 ? 2.0 * one / 49716 - loop_s : c.to_s;
        EXPECT_NEAR(double(b.size()), (end_s - c.from_s) * 49716, 2.0);
        // The check below looks back three seconds from the end. The shortest case, from 50 s to
        // the end of a tune of about 56 s, leaves enough.
        ASSERT_GT(b.size(), 3u * 49716);
        EXPECT_EQ(b.back(), 0);  // the fade reaches silence at the end
        // The second just before the two-second fade must still be heard, so a fade that began too
        // early would fail here.
        EXPECT_FALSE(silent(std::vector<int16_t>(b.end() - 3 * 49716, b.end() - 2 * 49716)));
    }
    std::filesystem::remove(cut);
}

TEST(AmdplayLimits, ManyLoopsStillHonourUntilAndAClosedPipe) {
    // With a million loops, work done per loop before the start would show here, since the run is
    // to end after 200 ms of play.
    ToolRun r = run_amdplay(std::string("--headless --until 200 --loops 1000000 ") + ADVERT_TUNE_FILE);
    EXPECT_EQ(r.status, 124) << r.err;
    // A closed pipe is a failed write: one line, status 1, not SIGPIPE.
    for (const std::string args : {"--headless --patterns", "--dump-writes --ticks 100000"}) {
        // head leaves after one line, and the runs are long enough that amdplay still has output
        // to write by then.
        r = run_shell(amdplay() + " " + args + " " + ADVERT_TUNE_FILE + " | head -1 >/dev/null; exit ${PIPESTATUS[0]}");
        EXPECT_EQ(r.status, 1) << args << r.err;
        EXPECT_EQ(lines(r.err), std::vector<std::string>{"amdplay: cannot write to standard output: Broken pipe"});
    }
}

TEST(AmdplayDevices, WithoutAnAudioDeviceItStopsUnlessItWritesAFile) {
    const std::string tune = ADVERT_TUNE_FILE;
    // Set in front of the command, these point SDL at a card that does not exist, so the result
    // does not depend on the sound hardware of the machine.
    const std::string no_card = "SDL_AUDIODRIVER=alsa AUDIODEV=no-such-card ";
    auto wav = std::filesystem::temp_directory_path() / ("amdplay_nodev_" + std::to_string(getpid()) + ".wav");
    const struct {
        std::string cmd;
        int status;
        const char* err;  // the one line, or nullptr for none
    } cases[] = {
        {no_card + amdplay() + " " + tune, 1, "nothing to play on"},
        {"SDL_AUDIODRIVER=dummy " + amdplay() + " --audio-device no-such-device " + tune, 1,
         "no sound on \"no-such-device\""},
        // Writing the sound, the play goes on without a device.
        {no_card + amdplay() + " --until 200 --wav " + wav.string() + " " + tune, 124, "going on without"},
        {"SDL_AUDIODRIVER=dummy " + amdplay() + " --list-audio-devices", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        ToolRun r = run_shell(c.cmd);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err) {
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        } else {
            // Listing devices is a normal answer: it goes to standard output and leaves standard
            // error empty.
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(r.out.empty());
        }
    }
    std::filesystem::remove(wav);
}

TEST(AmdplayRender, AtAnotherRateResampled) {
    ToolRun info = run_amdplay(std::string("--info --json ") + ADVERT_TUNE_FILE);
    const uint64_t one = json_number(info.out, "duration_samples");
    auto dir = std::filesystem::temp_directory_path();
    auto a = dir / ("amdplay_rate_a_" + std::to_string(getpid()) + ".wav");
    auto b = dir / ("amdplay_rate_b_" + std::to_string(getpid()) + ".wav");
    ASSERT_EQ(run_amdplay("--opl woody --render " + a.string() + " " + ADVERT_TUNE_FILE).status, 0);
    ToolRun r = run_amdplay("--opl woody --rate 44100 --render " + b.string() + " " + ADVERT_TUNE_FILE);
    ASSERT_EQ(r.status, 0) << r.err;
    // sox reads the rate from the header; the span holds as many samples as it lasts.
    ToolRun sox = run_shell("sox --i -r " + b.string());
    EXPECT_EQ(sox.out, "44100\n") << sox.err;
    const auto x = wav_data(a), y = wav_data(b);
    // The length in the new rate, rounded to the nearest sample by adding half the divisor: 49716
    // samples give exactly 44100, and 100 give 88.7 and so 89.
    EXPECT_EQ(y.size(), (one * 44100 + 49716 / 2) / 49716);
    // The same sound: the level a second at a time agrees within a few per cent.
    auto rms = [](const std::vector<int16_t>& s, size_t from, size_t n) {
        double e = 0;
        for (size_t i = from; i < from + n; i++) e += double(s[i]) * s[i];
        return std::sqrt(e / double(n));
    };
    for (int sec : {1, 10, 30, 50}) {
        // Each window is the same second of the song, counted in the samples of its own rate. The
        // last one ends at 51 s, inside the tune.
        const double p = rms(x, size_t(sec) * 49716, 49716), q = rms(y, size_t(sec) * 44100, 44100);
        EXPECT_NEAR(q / p, 1.0, 0.05) << sec;
    }
    r = run_amdplay(std::string("--headless --rate 44100 ") + ADVERT_TUNE_FILE);
    // The option is refused and not ignored, since a play without --render would not use it.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--rate goes with --render"), std::string::npos) << r.err;
    std::filesystem::remove(a);
    std::filesystem::remove(b);
}

TEST(AmdplayRender, StereoIsTheMonoSoundOnBothChannels) {
    ToolRun info = run_amdplay(std::string("--info --json ") + ADVERT_TUNE_FILE);
    const uint64_t one = json_number(info.out, "duration_samples");
    ASSERT_GT(one, 0u);
    const std::string tune = ADVERT_TUNE_FILE;
    const auto dir = std::filesystem::temp_directory_path() / ("amdplay_stereo_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string() + "/";
    // The mono renders to compare with, at the chip's rate and resampled.
    ASSERT_EQ(run_amdplay("--render " + d + "mono.wav " + tune).status, 0);
    ASSERT_EQ(run_amdplay("--rate 44100 --render " + d + "mono44.wav " + tune).status, 0);
    // Python's wave reads a stereo WAV (FLAC decoded by sox first) and compares each channel
    // with the mono render.
    const std::string compare = d + "compare.py";
    // The script prints channels, bytes per sample, rate and frames, and then whether the left and
    // the right samples equal the mono ones. Stereo samples alternate, so s[0::2] is the left
    // channel and s[1::2] the right.
    std::ofstream(compare) << "import array, io, subprocess, sys, wave\n"
                              "m = wave.open(sys.argv[1]); mono = array.array('h', m.readframes(m.getnframes()))\n"
                              "src = sys.argv[2]\n"
                              "if src == '-': w = wave.open(sys.stdin.buffer)\n"
                              "elif src.endswith('.flac'): w = wave.open(io.BytesIO(subprocess.run(\n"
                              "    ['sox', src, '-t', 'wav', '-'], capture_output=True, check=True).stdout))\n"
                              "else: w = wave.open(src)\n"
                              "s = array.array('h', w.readframes(w.getnframes()))\n"
                              "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(),\n"
                              "      s[0::2] == mono, s[1::2] == mono)\n";
    const uint64_t at44 = (one * 44100 + 49716 / 2) / 49716;
    // file is what sox and ffprobe inspect; read_from is what the Python script reads. They differ
    // for the WAV on a pipe, where "-" stands for standard input and tee keeps a copy for the
    // other checks.
    struct Case {
        const char* name;
        std::string command;  // leaves the stereo sound in `file`
        std::string file, read_from, mono;
        uint32_t rate;
        uint64_t frames;
    } cases[] = {
        {"WAV file", amdplay() + " --render " + d + "s.wav --channels 2 " + tune, d + "s.wav", d + "s.wav",
         d + "mono.wav", 49716, one},
        {"WAV on a pipe", amdplay() + " --render - --channels=2 " + tune + " | tee " + d + "p.wav", d + "p.wav", "-",
         d + "mono.wav", 49716, one},
        {"FLAC file", amdplay() + " --render " + d + "s.flac --channels 2 " + tune, d + "s.flac", d + "s.flac",
         d + "mono.wav", 49716, one},
        {"FLAC on a pipe", amdplay() + " --render - --format flac --channels 2 " + tune + " | cat >" + d + "p.flac",
         d + "p.flac", d + "p.flac", d + "mono.wav", 49716, one},
        {"resampled WAV", amdplay() + " --rate 44100 --channels 2 --render " + d + "r.wav " + tune, d + "r.wav",
         d + "r.wav", d + "mono44.wav", 44100, at44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string py = "python3 " + compare + " " + c.mono + " " + c.read_from;
        // With "-" the script is the last program of the pipeline, otherwise it runs after the
        // command. pipefail and -e make a failed render fail the whole run, which would otherwise
        // report the status of Python.
        ToolRun r = run_shell("set -eo pipefail; " + (c.read_from == "-" ? c.command + " | " + py : c.command + "; " + py));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "2 2 " + std::to_string(c.rate) + " " + std::to_string(c.frames) + " True True\n");
        EXPECT_EQ(run_shell("sox --i -c " + c.file).out, "2\n");
        EXPECT_EQ(run_shell("sox --i -s " + c.file).out, std::to_string(c.frames) + "\n");
        // A further reader of the same three facts; duration_ts is here the length in frames.
        EXPECT_EQ(run_shell("ffprobe -v error -count_packets -show_entries stream=sample_rate,channels,duration_ts "
                            "-of csv=p=0 " +
                            c.file)
                      .out,
                  std::to_string(c.rate) + ",2," + std::to_string(c.frames) + "\n");
        if (c.file.ends_with(".wav")) {
            // The plain PCM header: a frame of 4 bytes, 4 * rate bytes a second, every frame there.
            std::ifstream in(c.file, std::ios::binary);
            uint8_t h[44] = {};
            in.read(reinterpret_cast<char*>(h), sizeof h);
            // Reads n bytes from the highest down, as the header is little-endian: 44 AC 00 00
            // gives 0xAC44, or 44100.
            auto le = [&](int at, int n) {
                uint32_t v = 0;
                for (int i = n - 1; i >= 0; i--) v = v << 8 | h[at + i];
                return v;
            };
            EXPECT_EQ(le(20, 2), 1u);  // PCM
            EXPECT_EQ(le(22, 2), 2u);
            // Bytes a second: two channels of 2 bytes make 4 a frame, so 44100 frames a second are
            // 176400 bytes.
            EXPECT_EQ(le(28, 4), 4 * c.rate);
            EXPECT_EQ(le(32, 2), 4u);
            // The case through a pipe passes here too, so the header's size must be right from the
            // first bytes on, when it can no longer be corrected.
            EXPECT_EQ(le(40, 4), 4 * c.frames);
            EXPECT_EQ(std::filesystem::file_size(c.file), 44 + 4 * c.frames);
        }
    }
    // --channels goes with --render, and takes 1 or 2: one line, status 2, nothing written.
    for (const std::string& args : {"--headless --channels 2 " + tune, "--info --channels 2 " + tune,
                                    "--render " + d + "x.wav --channels 3 " + tune,
                                    "--render " + d + "x.wav --channels 0 " + tune,
                                    "--render " + d + "x.wav --channels two " + tune, "--render " + d + "x.wav " + tune + " --channels"}) {
        SCOPED_TRACE(args);
        ToolRun r = run_amdplay(args);
        // The last case ends with --channels and no value behind it; it must be refused like a
        // wrong value.
        EXPECT_EQ(r.status, 2);
        const auto l = lines(r.err);
        ASSERT_EQ(l.size(), 1u) << r.err;
        EXPECT_NE(l[0].find("amdplay: --channels"), std::string::npos) << l[0];
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // x.wav is the name used by each of the refused render commands.
    EXPECT_FALSE(std::filesystem::exists(d + "x.wav"));
    std::filesystem::remove_all(dir);
}

TEST(AmdplayLimits, ASignalEndsALongRenderAtOnceWithItsFileComplete) {
    // A thousand play-throughs: measured once, so the signal finds the render under way.
    auto wav = std::filesystem::temp_directory_path() / ("amdplay_cut_" + std::to_string(getpid()) + ".wav");
    // The render runs in the background so that the script can signal it; wait then hands on its
    // status as the script's own.
    ToolRun r = run_shell(amdplay() + " --render " + wav.string() + " --loops 1000 " + ADVERT_TUNE_FILE +
                          " & p=$!; sleep 0.5; kill -TERM $p; wait $p");
    // 143 is 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(lines(r.err), std::vector<std::string>{"amdplay: stopped early by SIGTERM; " + wav.string() +
                                                     " holds the render up to there"});
    ToolRun sox = run_shell("sox --i -s " + wav.string());
    // Half a second of work has to yield more than one second of sound, which also shows that the
    // signal did not arrive before the render had begun.
    EXPECT_GT(std::strtoull(sox.out.c_str(), nullptr, 10), 49716u) << sox.err;
    // sox takes the length from the header, while wav_samples is limited to the data present, so a
    // header left with the length of the whole render would show up here.
    EXPECT_EQ(std::strtoull(sox.out.c_str(), nullptr, 10), wav_samples(wav));
    std::filesystem::remove(wav);
}
