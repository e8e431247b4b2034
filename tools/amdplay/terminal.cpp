#include "terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace term {

namespace {

struct termios saved;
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

}  // namespace

bool start() {
    if (raw_on) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    raw_on = 1;
    write_all(hide_cursor, sizeof hide_cursor - 1);
    static bool at_exit = false;
    if (!at_exit) {
        at_exit = true;
        std::atexit(restore);
    }
    for (int i = 0; i < 4; i++) {
        struct sigaction sa{};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(handled[i], &sa, &previous[i]);
    }
    return true;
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
    case 'n': case 'N': return Key::Next;
    case 'p': case 'P': return Key::Previous;
    case 'q': case 'Q': return Key::Quit;
    case '\033': {
        // Cursor keys: ESC [ C / ESC [ D (or ESC O C / D in the keypad's application mode).
        char seq[2];
        if (::read(STDIN_FILENO, &seq[0], 1) != 1 || (seq[0] != '[' && seq[0] != 'O')) return Key::None;
        if (::read(STDIN_FILENO, &seq[1], 1) != 1) return Key::None;
        if (seq[1] == 'C') return Key::OrderOn;
        if (seq[1] == 'D') return Key::OrderBack;
        return Key::None;
    }
    default: return Key::None;
    }
}

int columns() {
    struct winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void put(const std::string& s) { write_all(s.data(), s.size()); }

}  // namespace term
