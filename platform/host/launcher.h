// The launcher: the Linux main of every program that runs on the emulated PC. It reads the
// command line, builds the machine, runs the program's entry on it in a window (or with audio
// only, or headless), writes the pictures and the sound asked for, and returns the exit status.
//
// Options (anything else, or everything after a lone "--", is the DOS command line):
//   --headless          no window, no audio device; the clock runs as fast as the host allows
//   --until MS          switch the machine off at MS ms of emulated time (status 124)
//   --keys LIST         scripted key presses: @MS:KEY, KEY, KEY*N, comma-separated
//   --shot MS[,MS...]   8-bit indexed PNG of the picture at the first retrace at or after MS
//   --shot-dir DIR      where the shots go (default .), named shot-MS.png
//   --wav FILE          everything the OPL2 sounded, as 16-bit mono PCM WAV (or FLAC)
//   --opl NAME|none     emulator of the FM chip, or a machine without it
//   --no-mouse, --memory KB, --speed X, --help, --version
//
// Exit status: the program's own exit code; 2 for a bad option; 124 when --until switched the
// machine off; 125 when a headless program waited for a key that no --keys entry could give;
// 130 after Ctrl+C; 0 when the window was closed; 1 when the host could not do what was asked
// (no display, a file that cannot be written).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pc {
class Machine;
}

struct ProgramInfo {
    const char* name = "program";
    const char* version = nullptr;          // nullptr: the version of the whole project
    const char* summary = "";               // one line for --help
    int (*entry)() = nullptr;               // the program's main, run on the emulated PC
    bool window = true;                     // false: no window, audio only (still paced)

    // Options of the program itself. Called for every argument (before a lone "--") that is not
    // a launcher option, with the whole argument list and the index of that argument. Returns
    // how many arguments it takes (0: not its own; the argument then goes to the DOS command
    // line, or is an unknown option if it starts with "--"), or -1 with `error` set for a bad
    // value or a missing one.
    std::function<int(const std::vector<std::string>& args, size_t i, std::string& error)> extra_option;
    // Lines for --help about those options (and positional arguments), each ending in "\n".
    std::string extra_usage;
    // Called with the machine once it is built, before the program runs (recorders, traces).
    std::function<void(pc::Machine&)> prepare;
    // Called after the program ended (whatever the reason) with the machine still there; may
    // write reports. Its non-zero result replaces the exit status.
    std::function<int(pc::Machine&)> finish;
};

int launcher_main(int argc, char** argv, const ProgramInfo& info);
