// The terminal of a live play: keys without Enter, a hidden cursor, and the terminal put back
// as it was on every way out (the end, an error that unwinds, exit(), Ctrl+C, SIGTERM, SIGHUP,
// SIGQUIT), and while the play is stopped with Ctrl+Z. termios directly: all that is needed is
// the line discipline switched off and on, and the play's lines scroll in the terminal's own
// history, which a full-screen library would take over.
#pragma once

#include <string>

namespace term {

enum class Key {
    None,
    Pause,
    Next,
    Previous,
    OrderBack,
    OrderOn,
    Quit,
    Back5s,
    On5s,
    Back1min,
    On1min,
    GainUp,
    GainDown,
    UnmuteAll,
    Mute1,  // Mute1 + n: the channel n + 1
    Mute9 = Mute1 + 8,
};

// Switches the terminal on standard input to keys without Enter and no echo (the signal keys
// stay on) and hides the cursor. False, and nothing changed, when standard input or output is
// not a terminal.
bool start();
// Puts the terminal back as start() found it; does nothing when it is already back. Safe inside
// a signal handler.
void restore();
bool active();

// The next key waiting (Key::None when none), without waiting.
Key read_key();

// Notes the signals that ask the play to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT), also when no
// terminal is used; each then goes on to the handler that was there before. start() does this.
void watch_signals();
// A signal that asks the play to end since watch_signals(), or 0.
int ending_signal();

// Columns of the terminal on standard output (80 when unknown).
int columns();

// Writes to standard output at once.
void put(const std::string& s);

}  // namespace term
