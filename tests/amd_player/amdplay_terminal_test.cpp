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
#include <string>
#include <vector>

namespace {

class Pty {
public:
    // file_limit: the largest file the program may write (0: no limit); past it a write fails.
    // as_job: the program runs as a shell runs a job, in a process group of its own in the
    // foreground, its parent the session's leader (so that Ctrl+Z can stop it).
    explicit Pty(std::vector<std::string> args, rlim_t file_limit = 0, bool as_job = false) {
        struct winsize ws {};
        ws.ws_col = 160;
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
