// How a run of the machine ends early: the exceptions that unwind a program to its caller.
#pragma once

namespace pc {

// Thrown from a safe point when the machine is switched off (--until, window closed, Ctrl+C,
// or a key read that can never be answered). It unwinds the program to the launcher.
struct PowerOff {
    enum Reason { Until, Closed, Interrupted, NoMoreKeys } reason;
};
// Thrown by rt_exit: the program ended with this exit code.
struct ProgramExit {
    int code;
};

}  // namespace pc
