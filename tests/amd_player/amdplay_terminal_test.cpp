// amdplay live on a terminal (a pseudo-terminal here): its keys, and the terminal put back as it
// was on every way out.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Pty {
public:
    // file_limit: the largest file the program may write (0: no limit); past it a write fails.
    // as_job: the program runs as a shell runs a job, in a process group of its own in the
    // foreground, its parent the session's leader (so that Ctrl+Z can stop it).
    explicit Pty(std::vector<std::string> args, rlim_t file_limit = 0, bool as_job = false, unsigned short cols = 160) {
        struct winsize ws {};
        ws.ws_col = cols;
        ws.ws_row = 40;
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (as_job) {
                signal(SIGTTOU, SIG_IGN);
                const pid_t job = fork();
                if (job > 0) {
                    int st = 0;
                    while (waitpid(job, &st, 0) == job && !WIFEXITED(st) && !WIFSIGNALED(st)) {}
                    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
                }
                setpgid(0, 0);
                tcsetpgrp(STDIN_FILENO, getpgrp());
                signal(SIGTTOU, SIG_DFL);
            }
            if (file_limit) {
                struct rlimit r {
                    file_limit, file_limit
                };
                setrlimit(RLIMIT_FSIZE, &r);
                signal(SIGXFSZ, SIG_IGN);
            }
            // SDL's dummy device plays in time and to nobody (without any device amdplay stops).
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            std::vector<char*> argv;
            std::string path = AMDPLAY_PATH;
            argv.push_back(path.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Pty() {
        if (pid_ > 0 && !reaped_) {
            const pid_t job = fd_ >= 0 ? tcgetpgrp(fd_) : -1;  // a job of its own, when as_job
            if (job > 0 && job != pid_) kill(-job, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Reads until `text` has appeared since `from` (or the time is up).
    bool wait_for(const std::string& text, size_t from = 0, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out_.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !pump(50)) return out_.find(text, from) != std::string::npos;
        }
        return true;
    }
    void send(const std::string& s) { (void)!write(fd_, s.data(), s.size()); }
    // The child's exit status (128 + n for a signal), reading what it still writes.
    int finish(int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int st = 0;
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            pump(20);
            if (std::chrono::steady_clock::now() > end) return -1;
        }
        reaped_ = true;
        while (pump(0)) {}
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // The terminal's line discipline as the program left it.
    bool cooked() const {
        struct termios t {};
        if (tcgetattr(fd_, &t) != 0) return false;
        return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
    const std::string& out() const { return out_; }
    // The terminal's foreground process group.
    pid_t foreground() const { return tcgetpgrp(fd_); }

private:
    bool pump(int ms) {
        struct pollfd p {
            fd_, POLLIN, 0
        };
        if (poll(&p, 1, ms) <= 0) return ms > 0;
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
    std::string out_;
};

constexpr char show_cursor[] = "\033[?25h";

}  // namespace

TEST(AmdplayTerminal, EveryWayOutLeavesTheTerminalAsItWas) {
    const std::string wav =
        (std::filesystem::temp_directory_path() / ("amdplay_full_" + std::to_string(getpid()) + ".wav")).string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        int action;  // 0 q, 1 Ctrl+C, 2 SIGTERM, 3 SIGTERM while paused, 4 SIGHUP, 5 nothing
        int status;
        rlim_t file_limit;
    } cases[] = {
        {"q", {ADVERT_TUNE_FILE}, 0, 0, 0},
        {"ctrl+c", {ADVERT_TUNE_FILE}, 1, 130, 0},
        {"sigterm", {"--patterns", ADVERT_TUNE_FILE}, 2, 143, 0},
        {"sigterm while paused", {ADVERT_TUNE_FILE}, 3, 143, 0},
        {"sighup", {ADVERT_TUNE_FILE}, 4, 129, 0},
        // An error: the sound file cannot be written on (as on a full disk), which ends the run.
        {"error", {"--wav", wav, ADVERT_TUNE_FILE}, 5, 1, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty t(c.args, c.file_limit);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for(" / 0:56.3")) << t.out();
        EXPECT_FALSE(t.cooked());  // keys without Enter while it plays
        switch (c.action) {
        case 0: t.send("q"); break;
        case 1: t.send("\x03"); break;
        case 2: kill(t.pid(), SIGTERM); break;
        case 3:
            t.send(" ");
            ASSERT_TRUE(t.wait_for("paused")) << t.out();
            kill(t.pid(), SIGTERM);
            break;
        case 4: kill(t.pid(), SIGHUP); break;
        default: break;
        }
        EXPECT_EQ(t.finish(), c.status) << t.out();
        EXPECT_TRUE(t.cooked());
        EXPECT_NE(t.out().rfind(show_cursor), std::string::npos);
        if (c.status == 1) {
            EXPECT_NE(t.out().find("amdplay: cannot write " + wav), std::string::npos) << t.out();
        }
    }
    std::filesystem::remove(wav);
}

TEST(AmdplayTerminal, CtrlZGivesTheTerminalBackUntilThePlayGoesOn) {
    Pty t({ADVERT_TUNE_FILE}, 0, true);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(" / 0:56.3")) << t.out();
    const pid_t job = t.foreground();
    EXPECT_FALSE(t.cooked());
    t.send("\x1a");
    const auto stopped = [job] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(job));
        FILE* f = std::fopen(path, "r");
        char state = '?';
        if (f) {
            (void)!std::fscanf(f, "%*d %*s %c", &state);
            std::fclose(f);
        }
        return state == 'T';
    };
    for (int i = 0; i < 200 && !stopped(); i++) usleep(10000);
    ASSERT_TRUE(stopped());
    EXPECT_TRUE(t.cooked());
    kill(-job, SIGCONT);
    const size_t at = t.out().size();
    ASSERT_TRUE(t.wait_for(" / 0:56.3", at)) << t.out().substr(at);  // drawing again
    EXPECT_FALSE(t.cooked());
    t.send("q");
    EXPECT_EQ(t.finish(), 0);
    EXPECT_TRUE(t.cooked());
}

TEST(AmdplayTerminal, KeysMoveThroughTheListAndTheSong) {
    Pty t({ADVERT_TUNE_FILE, ADVERT_TUNE_FILE});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("1/2 advert_tune.amd \"smoke rising\"  00/08")) << t.out();
    size_t at = t.out().size();
    t.send("n");
    ASSERT_TRUE(t.wait_for("2/2 advert_tune.amd", at)) << t.out().substr(at);
    at = t.out().size();
    t.send("\033[C\033[C");  // two orders on
    ASSERT_TRUE(t.wait_for("  02/08 row", at)) << t.out().substr(at);
    at = t.out().size();
    t.send("\033[D");
    ASSERT_TRUE(t.wait_for("  01/08 row", at)) << t.out().substr(at);
    at = t.out().size();
    t.send("p");
    ASSERT_TRUE(t.wait_for("1/2 advert_tune.amd", at)) << t.out().substr(at);
    t.send("q");
    EXPECT_EQ(t.finish(), 0);
    EXPECT_TRUE(t.cooked());
}

namespace {

// The redraws of the status line: what follows each "\r\e[K" up to the next one.
std::vector<std::string> redraws(const std::string& out) {
    std::vector<std::string> v;
    for (size_t at = out.find("\r\033[K"); at != std::string::npos;) {
        const size_t next = out.find("\r\033[K", at + 4);
        v.push_back(out.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4));
        at = next;
    }
    return v;
}

size_t columns_of(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("amdplay_term_" + std::to_string(getpid()) + "_" + name))
        .string();
}

std::vector<int16_t> wav_samples_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 44) return {};
    std::vector<int16_t> s((d.size() - 44) / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<int16_t>(d[44 + 2 * i] | d[45 + 2 * i] << 8);
    return s;
}

}  // namespace

TEST(AmdplayTerminal, TheStatusLineFitsANarrowPaneAndShowsNamesEscaped) {
    // A name with a terminal's clear screen in it, in panes from wide to very narrow.
    const std::string file = temp_path("a\033[2Jb.amd");
    std::filesystem::copy_file(ADVERT_TUNE_FILE, file, std::filesystem::copy_options::overwrite_existing);
    for (unsigned short cols : {160, 53, 30, 12}) {
        SCOPED_TRACE(cols);
        Pty t({file}, 0, false, cols);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("0:00.5")) << t.out();
        t.send("q");
        EXPECT_EQ(t.finish(), 0);
        const auto lines = redraws(t.out());
        ASSERT_GT(lines.size(), 2u);
        for (const std::string& l : lines) {
            const std::string drawn = l.substr(0, l.find_first_of("\r\n\033"));
            EXPECT_LT(columns_of(drawn), cols) << drawn;  // never wraps
        }
        if (cols == 160) {
            EXPECT_NE(t.out().find("a\\x1b[2Jb.amd \"smoke rising\""), std::string::npos) << t.out();
        }
        EXPECT_EQ(t.out().find("\033[2J"), std::string::npos);
    }
    std::filesystem::remove(file);
}

TEST(AmdplayTerminal, SeekingMovesTheClockAndKeepsTheTotal) {
    // Two play-throughs: the second repeats the part from the loop point (0:07.1 to 0:56.3).
    Pty t({"--patterns", "--loops", "2", ADVERT_TUNE_FILE});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(" / 1:45.5")) << t.out();
    const struct {
        const char* keys;
        const char* shown;  // in the status line after the keys
    } steps[] = {
        {"\033[C\033[C", "  0:14."},  // order 2, at its time
        {".", "0:19."},               // 5 s on
        {",,", "0:09."},              // 10 s back
        {">", "1:09."},               // a minute on: into the second play
        {"1", "mute 1"},
        {"5", "mute 1,5"},
        {"-", "-1 dB"},
        {"0+", " / 1:45.5  ["},  // all channels on, 0 dB: neither is shown
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        const size_t at = t.out().size();
        t.send(s.keys);
        ASSERT_TRUE(t.wait_for(s.shown, at, 3000)) << t.out().substr(at);
        if (s.keys[0] == '\033') {
            EXPECT_NE(t.out().find("02/08 row 0", at), std::string::npos);
        }
        if (std::string(s.keys) != "0+") {
            EXPECT_NE(t.out().find(" / 1:45.5", at), std::string::npos);
        }
    }
    // The tracker view shows a muted channel's cells as such.
    size_t at = t.out().size();
    t.send("2");
    ASSERT_TRUE(t.wait_for("|-- mute --|", at, 3000)) << t.out().substr(at);
    t.send("q");
    EXPECT_EQ(t.finish(), 0);
}

TEST(AmdplayTerminal, AFadeAfterASeekStillEndsTheSongInSilence) {
    // Seven orders on, to the last one: about seven seconds are left, and the fade ends them.
    const std::string wav = temp_path("fade.wav");
    Pty t({"--fade", "2", "--wav", wav, ADVERT_TUNE_FILE});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(" / 0:56.3")) << t.out();
    t.send("\033[C\033[C\033[C\033[C\033[C\033[C\033[C");
    ASSERT_TRUE(t.wait_for("07/08 row", 0, 3000)) << t.out();
    EXPECT_EQ(t.finish(12000), 0) << t.out();
    const auto s = wav_samples_of(wav);
    const size_t rate = 49716;
    ASSERT_GT(s.size(), 4 * rate);
    EXPECT_LT(s.size(), 9 * rate);  // it ended where the song ends, not where it was planned
    EXPECT_EQ(s.back(), 0);
    // Loud before the fade, and falling to nothing in it.
    auto peak = [&](size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < to; i++) p = std::max(p, std::abs(int(s[i])));
        return p;
    };
    const size_t end = s.size();
    EXPECT_GT(peak(end - 3 * rate, end - 2 * rate), 1000);
    EXPECT_LT(peak(end - rate / 10, end), peak(end - 3 * rate, end - 2 * rate) / 10);
    std::filesystem::remove(wav);
}
