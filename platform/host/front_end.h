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

#include "sink.h"

namespace host {

class AudioOut;
class Pacer;
class Window;
class WindowKeys;

// The sound for the audio device: what the chip made since the last hand-over.
class AudioSink : public Sink {
public:
    explicit AudioSink(AudioOut& out) : out_(out) {}
    Sound sound() const override { return Sound::Always; }
    void samples(const int16_t* s, size_t n) override;
    // Queues what was made since the last call on the device.
    void hand_over();
    AudioOut& out() { return out_; }
    int16_t last_sample() const { return last_sample_; }  // where a pause fades from

private:
    AudioOut& out_;
    std::vector<int16_t> sound_;
    int16_t last_sample_ = 0;
};

// The window as a sink: shows every picture.
class WindowSink : public Sink {
public:
    explicit WindowSink(Window& w) : window_(w) {}
    Pictures pictures() const override { return Pictures::All; }
    void frame(const pc::Frame& f) override;

private:
    Window& window_;
};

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
