// Carrying out a register script on the emulated PC through the same operations the programs use
// (pc.h), and what the tool does around it: the port trace and the picture after the script.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "machine.h"
#include "script.h"

namespace vga_script {

// How long a `wait retrace` / `wait display` polls before it gives up: no VGA timing programmed
// through the CRTC makes a frame last this long.
inline constexpr uint64_t wait_limit_ns = 1'000'000'000;

// Runs the commands in order on the current machine. Returns an empty string, or
// "FILE:LINE: reason" for a command that could not finish (a wait for a retrace that never comes).
// A PowerOff from the machine (--until, window closed) passes through.
std::string run_script(const Script& script);

// One line of the port trace: emulated time, then the access as a script would write it
// ("out", "outw", "in", "inw"; for an input the value read). Memory accesses give "".
std::string format_access(const pc::Access& a);

// While it lives, every port access of the main flow (the script's own, not those of interrupt
// handlers) is printed to `out`, one line each. `written` is told whether each line was written
// (a failed write keeps its errno for the caller's report).
class PortTrace {
public:
    PortTrace(pc::Machine& m, std::FILE* out, bool (*written)(bool) = nullptr);
    ~PortTrace();
    PortTrace(const PortTrace&) = delete;
    PortTrace& operator=(const PortTrace&) = delete;

private:
    pc::Machine& m_;
    std::FILE* out_;
    std::function<void(const pc::Access&)> previous_;  // a trace already set keeps seeing everything
};

// Lets the machine run idle until it delivers its next picture and returns it (what --shot
// would write), or nothing if none comes within wait_limit_ns. The picture is taken where the
// frame after a vertical retrace begins (its first scan line): after a script that ends inside
// a retrace it is the frame after that one, and it shows what was written inside it (pel
// panning) together with the start address written before it. The machine's own on_frame keeps being
// called.
std::optional<pc::Frame> next_frame(pc::Machine& m);

}  // namespace vga_script
