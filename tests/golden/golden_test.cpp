// Golden runs: a handful of fixed headless runs of the real programs, each reduced by the
// launcher's --digest to hashes of every bus access with its time, every picture, every OPL
// sample, the end time and the state left behind; the test adds the exit status and stdout.
//
// Each case runs three times: with everything (the bus recorded access by access), with the
// pictures and the sound only, and with nothing but the end. All three must agree with each other
// and with the record in records/<case>.txt, so a path that runs only when nothing watches (a
// fast path, a skipped picture, sound nobody hears) is held to the same result.
//
// After a change that is meant to change behaviour:
//   GOLDEN_RECORD=1 ctest --test-dir build -R golden
// rewrites the records; their diff shows in review what moved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xxhash.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
};

const Case kCases[] = {
    {"noter_pages", NOTER_BIN, {"--until", "45000", "--keys", "space*40"}},
    {"noter_switch", NOTER_BIN, {"--until", "4000", "/#"}},
    {"advert_20s", ADVERT_BIN, {"--until", "20000"}},
    {"advert_no_chip", ADVERT_BIN, {"--until", "20000", "--opl", "none"}},
    {"advert_early_esc", ADVERT_BIN, {"--keys", "@3000:esc", "--until", "20000"}},
    {"amdplay_dump", AMDPLAY_BIN, {"--dump-writes", "--ticks", "3000", ADVERT_TUNE_FILE}},
    {"planar_demo", PLANAR_DEMO_BIN, {"--until", "8000"}},
    {"vga_script_split", VGA_SCRIPT_BIN, {"--trace", EXAMPLES_DIR "/split_screen.vgs"}},
};

// In test names and messages a case is its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The lines of a digest, by their first word.
std::map<std::string, std::string> fields(const std::string& text) {
    std::map<std::string, std::string> f;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        if (sp != std::string::npos) f[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return f;
}

// One run in a directory of its own; the digest with the exit status and stdout added.
std::string run(const Case& c, const std::string& parts, const fs::path& dir) {
    fs::create_directories(dir);
    std::string cmd = "cd ";
    cmd += quote(dir.string());
    cmd += " && ";
    cmd += quote(c.program);
    cmd += " --headless";
    for (const std::string& a : c.args) {
        cmd += ' ';
        cmd += quote(a);
    }
    cmd += " --digest digest.txt --digest-parts ";
    cmd += parts;
    cmd += " >stdout.bin 2>stderr.txt";
    const int rc = std::system(cmd.c_str());
    const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const std::string out = read_file(dir / "stdout.bin");
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(XXH3_64bits(out.data(), out.size())));
    return "exit " + std::to_string(status) + "\n" + "stdout " + std::to_string(out.size()) + " " + hash + "\n" +
           read_file(dir / "digest.txt");
}

class Golden : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("golden-" + std::string(GetParam().name) + "-" + std::to_string(getpid()));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_P(Golden, MatchesTheRecord) {
    const Case& c = GetParam();
    const std::string full = run(c, "bus,frames,sound", dir_ / "full");
    const auto f = fields(full);
    ASSERT_TRUE(f.count("state")) << "no digest was written; the run said:\n" << read_file(dir_ / "full" / "stderr.txt");

    // The same run, watched less, ends the same.
    for (const char* parts : {"frames,sound", "none"}) {
        const auto g = fields(run(c, parts, dir_ / parts));
        for (const auto& [key, value] : g) EXPECT_EQ(value, f.at(key)) << key << " differs with --digest-parts " << parts;
    }

    const fs::path record = fs::path(GOLDEN_RECORDS) / (std::string(c.name) + ".txt");
    const std::string header = "# " + std::string(fs::path(c.program).filename()) + " --headless" + [&c] {
        std::string s;
        for (const std::string& a : c.args) s += " " + (fs::path(a).is_absolute() && fs::exists(a) ? fs::path(a).filename().string() : a);
        return s;
    }() + "\n";
    if (const char* rec = std::getenv("GOLDEN_RECORD"); rec && std::string(rec) == "1") {
        std::ofstream(record, std::ios::binary) << header << full;
        GTEST_SKIP() << "recorded " << record;
    }
    const std::string expected = read_file(record);
    ASSERT_FALSE(expected.empty()) << "no record " << record << " (GOLDEN_RECORD=1 makes it)";
    EXPECT_EQ(header + full, expected) << "the run differs from " << record
                                       << "; if the change is meant, re-record with GOLDEN_RECORD=1";
}

INSTANTIATE_TEST_SUITE_P(golden, Golden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
