/*
 * Turns the parsed options into machine events and runs the program, folding each way the run can
 * end into one RunOutcome. The host's hooks, the program's prepare and the run itself share one
 * try block, so a power-off or exception from any of them is reported the same way.
 */
#include "program_run.h"

#include <cstdio>
#include <exception>
#include <new>

#include "options.h"

namespace host {

void schedule_options(pc::Machine& m, const Options& opt) {
    // Milliseconds to nanoseconds: at max_time_ms this gives 10^16, well within 64 bits.
    if (opt.until_ms) m.power_off_at(*opt.until_ms * 1'000'000);
    for (const ScriptKey& k : opt.keys) {
        // A timed entry with a count of 3 queues three presses at the same emulated time.
        for (uint32_t i = 0; i < k.count; ++i) {
            if (k.timed)
                m.key_at(k.ms * 1'000'000, k.key.ascii, k.key.scan);
            else
                m.key_on_wait(k.key.ascii, k.key.scan);
        }
    }
}

RunOutcome run_program(pc::Machine& m, const ProgramInfo& info, const std::function<void(pc::Machine&)>& hook,
                       const std::function<void(pc::Machine&)>& after_program,
                       const std::function<void(const std::string&)>& fail) {
    RunOutcome r;
    try {
        hook(m);
        if (info.prepare) info.prepare(m);
        if (after_program) after_program(m);
        r.status = m.run_program(info.entry);
        r.ended = "the program ended with " + std::to_string(r.status);
    } catch (const pc::PowerOff& off) {
        switch (off.reason) {
        case pc::PowerOff::Until:
            r.status = exit_until;
            r.ended = "--until";
            break;
        case pc::PowerOff::Closed:
            r.status = 0;
            r.ended = "window closed";
            break;
        // The status stays 0 and `ended` empty; the caller must look at `interrupted` before it
        // uses them.
        case pc::PowerOff::Interrupted: r.interrupted = true; break;
        case pc::PowerOff::NoMoreKeys:
            std::fprintf(stderr, "%s: waiting for a key, but no more keys were given (--keys)\n", info.name);
            r.status = exit_no_more_keys;
            r.ended = "no more keys";
            break;
        }
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one.
        fail("out of memory");
        r.status = exit_host_failure;
        r.ended = "out of memory";
    } catch (const std::exception& e) {
        fail(std::string("stopped: ") + e.what());
        r.status = exit_host_failure;
        r.ended = "stopped";
    }
    return r;
}

}  // namespace host
