// A program's run on the machine, as both hosts (the launcher and the web page's) start it and
// tell how it ended.
#pragma once

#include <functional>
#include <string>

#include "host_machine.h"
#include "program_info.h"

namespace host {

struct Options;

// The exit statuses of a run (options.cpp lists them for --help).
constexpr int exit_host_failure = 1;
constexpr int exit_bad_option = 2;
constexpr int exit_until = 124;
constexpr int exit_no_more_keys = 125;
constexpr int exit_signal_base = 128;

// How often a run without a window or sound looks at its signals, sinks and stop requests, in
// emulated time (the native headless front end and the page's deterministic mode alike).
constexpr uint64_t headless_tick_ns = 50'000'000;

// --until and --keys as the machine's own events.
void schedule_options(pc::Machine& m, const Options& opt);

struct RunOutcome {
    int status = 0;
    std::string ended;         // why, in a few words (for the stats line)
    bool interrupted = false;  // a signal, the page, an output that failed: the caller's status
};

// Runs info.entry on `m`: `hook` sets the host's hooks, then the program's own prepare() runs,
// then `after_program` (the sinks that tap what the program's hooks pass on). The machine's
// power-off becomes the status: --until 124, closed 0, no more keys 125 (told on stderr); an
// exception is told through `fail` and gives 1.
RunOutcome run_program(pc::Machine& m, const ProgramInfo& info, const std::function<void(pc::Machine&)>& hook,
                       const std::function<void(pc::Machine&)>& after_program,
                       const std::function<void(const std::string&)>& fail);

}  // namespace host
