// --opl-log on the built programs: noter, advert and amdplay leave a VGM and a DRO of the same
// writes, each at its own quantised time, lasting as long as the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <cstdlib>
#include <string>
#include <vector>

#include "chip_log.h"
#include "chip_log_reader.h"
#include "test_files.h"

namespace {

struct ProgramCase {
    const char* name;
    std::vector<std::string> args;  // the log's option is added
    uint64_t end_ms;                // how long the run lasts
};

int run(const std::vector<std::string>& args, const std::string& log, const test_files::TempDir& dir) {
    std::string cmd;
    for (const std::string& a : args) cmd += "'" + a + "' ";
    cmd += "--opl-log '" + log + "' >'" + dir.path("out") + "' 2>'" + dir.path("err") + "'";
    const int ws = std::system(cmd.c_str());
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

TEST(ChipLogPrograms, VgmAndDroOfARunHoldTheSameWrites) {
    const ProgramCase cases[] = {
        {"noter", {NOTER_EXE, "--headless", "--until", "4000"}, 4000},
        {"advert", {ADVERT_EXE, "--headless", "--until", "4000"}, 4000},
        {"amdplay", {AMDPLAY_EXE, "--headless", "--until", "4000", ADVERT_TUNE_FILE}, 4000},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::TempDir dir;
        const int vs = run(c.args, dir.path("a.vgm"), dir);
        const int ds = run(c.args, dir.path("a.dro"), dir);
        EXPECT_EQ(vs, 124);
        EXPECT_EQ(ds, 124);
        const test_files::ChipLogRead v = test_files::read_vgm(test_files::read_bytes(dir.path("a.vgm")));
        const test_files::ChipLogRead d = test_files::read_dro(test_files::read_bytes(dir.path("a.dro")));
        ASSERT_TRUE(v.ok) << v.error;
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_GT(v.writes.size(), 50u);
        // The DRO leaves out register numbers the chip does not have.
        std::vector<test_files::ChipWrite> chip;
        for (const test_files::ChipWrite& w : v.writes)
            if (host::ChipLog::opl2_has_register(w.reg)) chip.push_back(w);
        ASSERT_EQ(chip.size(), d.writes.size());
        for (size_t i = 0; i < chip.size(); ++i) {
            ASSERT_EQ(chip[i].reg, d.writes[i].reg) << i;
            ASSERT_EQ(chip[i].value, d.writes[i].value) << i;
            // One moment in both units: its 1/44100 s and its ms must overlap.
            const uint64_t vu = chip[i].unit, du = d.writes[i].unit;
            ASSERT_TRUE(vu * 1000 < (du + 1) * 44100 && du * 44100 < (vu + 1) * 1000) << i << ": " << vu << " " << du;
        }
        EXPECT_EQ(v.end_unit, c.end_ms * 44100 / 1000);
        EXPECT_EQ(v.header_units, v.end_unit);
        EXPECT_EQ(d.end_unit, c.end_ms);
        EXPECT_EQ(d.header_units, d.end_unit);
    }
}

// amdplay's render goes through the same sound file: a plain PCM WAV that Python's wave module
// opens, holding the song to the sample; its chip log lasts as long.
TEST(ChipLogPrograms, AmdplayRenderIsAPlainWavAndItsLogAsLong) {
    test_files::TempDir dir;
    EXPECT_EQ(run({AMDPLAY_EXE, "--render", dir.path("r.wav"), ADVERT_TUNE_FILE}, dir.path("r.vgm"), dir), 0);
    const std::string cmd = std::string(PYTHON_EXE) +
                            " -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes(), w.getframerate())' " +
                            dir.path("r.wav") + " >" + dir.path("py") + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> py = test_files::read_bytes(dir.path("py"));
    EXPECT_EQ(std::string(py.begin(), py.end()), "2802131 49716\n");  // 56.363 s, as --info says
    const test_files::ChipLogRead v = test_files::read_vgm(test_files::read_bytes(dir.path("r.vgm")));
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_GT(v.writes.size(), 1000u);
    // The render starts a little after power-on; the log counts from there.
    EXPECT_GE(v.end_unit, 2802131ull * 44100 / 49716);
    EXPECT_LT(v.end_unit, 2802131ull * 44100 / 49716 + 44100);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A run killed outright: the WAV's sizes, read as bytes, count the sound up to the last block
// written (not a second behind, and never 0 once a block is there).
TEST(ChipLogPrograms, KilledRunLeavesAWavHeaderTrueToTheBytes) {
    test_files::TempDir dir;
    const std::string wav = dir.path("k.wav");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int n = ::open("/dev/null", O_WRONLY);
        ::dup2(n, 1);
        ::dup2(n, 2);
        ::execl(NOTER_EXE, NOTER_EXE, "--headless", "--until", "3600000", "--wav", wav.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    auto size = [&wav] {
        std::error_code ec;
        const uintmax_t n = std::filesystem::file_size(wav, ec);
        return ec ? 0 : n;
    };
    for (int i = 0; i < 2000 && size() < 100'000; ++i) ::usleep(5000);
    ::kill(pid, SIGKILL);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFSIGNALED(ws));
    const std::vector<uint8_t> b = test_files::read_bytes(wav);
    ASSERT_GE(b.size(), 100'000u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    const uint32_t riff = le32(b, 4), data = le32(b, 40);
    EXPECT_EQ(riff, 36 + data);
    EXPECT_LE(44 + uint64_t(data), b.size());
    EXPECT_LT(b.size() - 44 - data, 2u * 8192 + 1);  // at most the block being written
    EXPECT_EQ(data % (2 * 8192), 0u);
}

TEST(ChipLogPrograms, LogNameIsCheckedBeforeTheRun) {
    test_files::TempDir dir;
    EXPECT_EQ(run({NOTER_EXE, "--headless", "--until", "10"}, dir.path("a.wav"), dir), 2);
    const std::vector<uint8_t> err = test_files::read_bytes(dir.path("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "noter: --opl-log: \"" + dir.path("a.wav") + "\" is not a .vgm or .dro file\n");
    // Another output of the same name is refused before anything is written.
    EXPECT_EQ(run({NOTER_EXE, "--headless", "--until", "10", "--wav", dir.path("x.vgm")}, dir.path("x.vgm"), dir), 2);
}

}  // namespace
