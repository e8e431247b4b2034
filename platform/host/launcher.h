// The launcher: the Linux main of every program that runs on the emulated PC. It reads the
// command line, builds the machine, runs the program's entry on it in a window (or with audio
// only, or headless), writes the pictures and the sound asked for, and returns the exit status.
// The options and the exit statuses are listed once, in options.cpp (and so in --help).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_files.h"

namespace pc {
class Machine;
}

struct ProgramInfo {
    const char* name = "program";
    const char* version = nullptr;  // nullptr: the version of the whole project
    const char* summary = "";       // one line for --help
    int (*entry)() = nullptr;       // the program's main, run on the emulated PC
    bool window = true;             // false: no window, audio only (still paced)

    // Options of the program itself. Called for every argument (before a lone "--") that is not
    // a launcher option, with the whole argument list and the index of that argument
    // ("--name=value" is handed over as "--name" followed by "value"). Returns how many
    // arguments it takes (0: not its own; the argument then goes to the DOS command line, or is
    // an unknown option if it starts with "--"), or -1 with `error` set for a bad value or a
    // missing one.
    std::function<int(const std::vector<std::string>& args, size_t i, std::string& error)> extra_option;
    // Called once the whole command line is read, before any file is opened: false with `error`
    // set refuses the command line (exit status 2).
    std::function<bool(std::string& error)> check;
    // The files the program reads; no output of the run may be one of them.
    std::function<std::vector<std::string>()> inputs;
    // The files the program writes itself (amdplay's --render), each with the option that names
    // it: checked with the launcher's outputs, before anything is written, so that none is an
    // input or another output.
    std::function<std::vector<host::NamedPath>()> outputs;
    // Lines for --help about those options (and positional arguments), each ending in "\n".
    std::string extra_usage;
    // Called with the machine once it is built, before the program runs (recorders, traces).
    std::function<void(pc::Machine&)> prepare;
    // Called after the program ended (whatever the reason) with the machine still there; may
    // write reports. Its non-zero result replaces the exit status.
    std::function<int(pc::Machine&)> finish;
};

int launcher_main(int argc, char** argv, const ProgramInfo& info);

// For what a program writes to standard output itself (reports, traces): pass the result of a
// write or flush; the errno of the first failure is kept for the run's one line about it.
// Returns `ok`.
bool stdout_result(bool ok);
// fflush(stdout), through stdout_result.
bool flush_stdout();
