// The front ends: what drives a run besides the program, and when. Without a window a steady tick
// of emulated time (every 50 ms headless, every 10 ms paced with sound only); in the window each
// frame. At each of these safe points the front end asks the run whether to stop (signals,
// outputs that failed), hands the sinks their tick, and paces emulated time to the host's clock
// (not headless). The window's front end also shows the pictures, takes the keys, and holds the
// machine while paused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio_sink.h"
#include "sink.h"

namespace host {

class Pacer;
class Window;
class WindowKeys;

// What a front end needs of the run.
struct FrontEndParts {
    Sinks& sinks;
    Pacer* pacer = nullptr;      // null: headless
    AudioSink* audio = nullptr;  // null: no sound device
    // At each safe point: stops the machine for a signal or an output that failed.
    std::function<void(pc::Machine&)> check;
    // True once a signal asks the run to end (a pause ends too).
    std::function<bool()> stopping;
    // The window: each key handed to the PC, with the ms of emulated time it reaches it at.
    std::function<void(uint64_t ms, pc::Key)> on_key;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Sets the sinks' hooks (through parts.sinks) and the front end's own.
    virtual void attach(pc::Machine& m) = 0;
    // The program ended: the last sound goes out.
    virtual void end();
    uint64_t frames() const { return frames_; }

protected:
    explicit FrontEnd(FrontEndParts parts) : p_(std::move(parts)) {}
    FrontEndParts p_;
    uint64_t frames_ = 0;
};

// Headless, or paced with sound only: the steady tick.
std::unique_ptr<FrontEnd> make_tick_front_end(FrontEndParts parts);
// The window: `keys` are the window's own keys, `window_command` runs one of them.
std::unique_ptr<FrontEnd> make_window_front_end(FrontEndParts parts, Window& window, WindowKeys& keys,
                                                uint32_t sample_rate);

}  // namespace host
