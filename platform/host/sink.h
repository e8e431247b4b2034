// The outputs of a run as sinks: the shots, the sound file, the digest, a recording, the window
// or the page, the progress line. Each takes what it needs of the pictures and the sound the
// machine makes, writes its own output and says when that failed. The host hands both to the
// list of sinks (Sinks), which sets the machine's hooks once for all of them: a picture is
// scanned out only when a sink takes it, and the chip synthesises only while one listens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_machine.h"

namespace pc {
class Machine;
}

namespace host {

// How a run ended, for the sinks that complete their output there.
struct RunEnd {
    uint64_t end_ns = 0;  // the machine's time at the end
    bool failed = false;  // an output failed and stopped the run (it was told already)
};

class Sink {
public:
    virtual ~Sink() = default;

    // Which pictures the sink takes: none, those wants_picture() asks for, or every one.
    enum class Pictures { None, Some, All };
    virtual Pictures pictures() const { return Pictures::None; }
    virtual bool wants_picture(uint64_t time_ns) const {
        (void)time_ns;
        return false;
    }
    // Whether it hears the sound: never, for the whole run, or only while listening() says so
    // (a recording that comes and goes).
    enum class Sound { None, Always, OnDemand };
    virtual Sound sound() const { return Sound::None; }
    virtual bool listening() const { return sound() == Sound::Always; }
    // True: the chip's own samples, before a program's hook on them (ProgramInfo::prepare) has
    // changed them (the digest); otherwise what that hook passes on.
    virtual bool chip_sound() const { return false; }

    // A picture, valid for the call only: a sink that keeps it copies it.
    virtual void frame(const pc::Frame& f) { (void)f; }
    virtual void samples(const int16_t* s, size_t n) {
        (void)s;
        (void)n;
    }
    // At the front end's steady tick of emulated time (not in a window, where frames pace).
    virtual void tick(uint64_t now_ns) { (void)now_ns; }
    // Called after the program's own hooks were set, for a sink that taps more of the machine
    // (the digest's bus accesses).
    virtual void attach(pc::Machine& m) { (void)m; }
    // An output that could not be written: true once, with the one line to tell (the run then
    // stops).
    virtual bool take_failure(std::string& error) {
        (void)error;
        return false;
    }
    // The machine stopped: completes the output. False with the one line in `error` when it
    // could not be completed (the run then fails).
    virtual bool finish(pc::Machine& m, const RunEnd& end, std::string& error) {
        (void)m;
        (void)end;
        (void)error;
        return true;
    }
    // What it has written so far, for a progress line ("out.wav 3.1 MB"); "" for nothing.
    virtual std::string progress_text() const { return ""; }
};

// The sinks of one run, in the order they were added; not owned.
class Sinks {
public:
    void add(Sink& s) { sinks_.push_back(&s); }
    const std::vector<Sink*>& all() const { return sinks_; }

    // Sets the machine's on_frame and wants_picture when a sink takes pictures (or `after_frame`
    // is given: the front end's own work at each frame, after the sinks took it), and the chip's
    // on_samples when a sink hears the sound. Before the program's own hooks.
    void attach(pc::Machine& m, std::function<void(const pc::Frame&)> after_frame = {});
    // After the program's own hooks: the chip's own samples for the sinks that want them, and
    // each sink's attach().
    void attach_after_program(pc::Machine& m);
    // The chip synthesises while a sink listens; with only sinks that listen on demand, only
    // while one of them does. Called again when one starts or stops.
    void update_listening(pc::Machine& m) const;

    void frame(const pc::Frame& f);
    void tick(uint64_t now_ns);
    // The first failure of a sink, once (see Sink::take_failure).
    bool take_failure(std::string& error);
    // Finishes every sink; each failure is handed to `report`. False when any failed.
    bool finish(pc::Machine& m, const RunEnd& end, const std::function<void(const std::string&)>& report);
    // The sinks' progress texts that are not empty, one item each.
    std::vector<std::string> progress_items() const;

    // Called (with the failure's one line) when a sink's output fails during a frame.
    std::function<void(const std::string&)> on_failure;

private:
    std::vector<Sink*> sinks_;
    std::vector<Sink*> frame_sinks_, picking_sinks_, sound_sinks_, chip_sinks_;
    std::function<void(const pc::Frame&)> after_frame_;
};

}  // namespace host
