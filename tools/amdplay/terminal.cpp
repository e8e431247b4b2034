#include "terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace term {

namespace {

struct termios saved;
struct termios raw_mode;
volatile std::sig_atomic_t raw_on = 0;
volatile std::sig_atomic_t signal_seen = 0;
struct sigaction previous[4];
constexpr int handled[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

constexpr char show_cursor[] = "\033[?25h";
constexpr char hide_cursor[] = "\033[?25l";

void write_all(const char* s, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(STDOUT_FILENO, s, n);
        if (k <= 0) return;
        s += k;
        n -= static_cast<size_t>(k);
    }
}

// The terminal goes back at once; the play notices the signal at its next step and ends the
// machine cleanly (the sound files are completed). SIGINT also reaches the launcher's own
// handler. A second signal of the same kind finds the previous action again.
extern "C" void on_signal(int sig) {
    restore();
    if (!signal_seen) signal_seen = sig;
    for (int i = 0; i < 4; i++) {
        if (handled[i] != sig) continue;
        sigaction(sig, &previous[i], nullptr);
        if (previous[i].sa_flags & SA_SIGINFO) {
            if (previous[i].sa_sigaction) previous[i].sa_sigaction(sig, nullptr, nullptr);
        } else if (previous[i].sa_handler != SIG_DFL && previous[i].sa_handler != SIG_IGN) {
            previous[i].sa_handler(sig);
        }
    }
}

// Ctrl+Z: the terminal goes back for the shell while the play is stopped, and to keys without
// Enter again when it goes on.
extern "C" void on_stop(int) {
    const int was_raw = raw_on;
    restore();
    signal(SIGTSTP, SIG_DFL);
    // The signal is blocked inside its own handler: let it through, so that it stops the process
    // here (and is not taken again by this handler once it returns).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued (or never stopped: a process group without a shell does not stop).
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (was_raw && tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) == 0) {
        raw_on = 1;
        write_all(hide_cursor, sizeof hide_cursor - 1);
    }
}

}  // namespace

bool start() {
    if (raw_on) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    raw_mode = saved;
    raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_mode.c_cc[VMIN] = 0;
    raw_mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) != 0) return false;
    raw_on = 1;
    write_all(hide_cursor, sizeof hide_cursor - 1);
    static bool at_exit = false;
    if (!at_exit) {
        at_exit = true;
        std::atexit(restore);
    }
    watch_signals();
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    return true;
}

void watch_signals() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    for (int i = 0; i < 4; i++) {
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(handled[i], &sa, &previous[i]);
    }
}

void restore() {
    if (!raw_on) return;
    raw_on = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    write_all(show_cursor, sizeof show_cursor - 1);
}

bool active() { return raw_on; }

int ending_signal() { return signal_seen; }

Key read_key() {
    if (!raw_on) return Key::None;
    char c;
    if (::read(STDIN_FILENO, &c, 1) != 1) return Key::None;
    switch (c) {
    case ' ': return Key::Pause;
    case 'n':
    case 'N': return Key::Next;
    case 'p':
    case 'P': return Key::Previous;
    case 'q':
    case 'Q': return Key::Quit;
    case ',': return Key::Back5s;
    case '.': return Key::On5s;
    case '<': return Key::Back1min;
    case '>': return Key::On1min;
    case '+':
    case '=': return Key::GainUp;
    case '-': return Key::GainDown;
    case '0': return Key::UnmuteAll;
    case '\033': {
        // Cursor keys: ESC [ C / ESC [ D (or ESC O C / D in the keypad's application mode).
        char seq[2];
        if (::read(STDIN_FILENO, &seq[0], 1) != 1 || (seq[0] != '[' && seq[0] != 'O')) return Key::None;
        if (::read(STDIN_FILENO, &seq[1], 1) != 1) return Key::None;
        if (seq[1] == 'C') return Key::OrderOn;
        if (seq[1] == 'D') return Key::OrderBack;
        if (seq[1] == 'A') return Key::On1min;
        if (seq[1] == 'B') return Key::Back1min;
        return Key::None;
    }
    default:
        if (c >= '1' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Mute1) + (c - '1'));
        return Key::None;
    }
}

int columns() {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void put(const std::string& s) { write_all(s.data(), s.size()); }

}  // namespace term
