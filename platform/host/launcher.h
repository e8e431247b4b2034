// The launcher: the Linux main of every program that runs on the emulated PC. It reads the
// command line, builds the machine, runs the program's entry on it in a window (or with audio
// only, or headless), writes the pictures and the sound asked for, and returns the exit status.
// The options and the exit statuses are listed once, in options.cpp (and so in --help).
#pragma once

#include "host_files.h"
#include "program_info.h"

int launcher_main(int argc, char** argv, const ProgramInfo& info);

// For what a program writes to standard output itself (reports, traces): pass the result of a
// write or flush; the errno of the first failure is kept for the run's one line about it.
// Returns `ok`.
bool stdout_result(bool ok);
// fflush(stdout), through stdout_result.
bool flush_stdout();
