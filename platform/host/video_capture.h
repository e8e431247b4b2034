// What a run records besides its shots and WAV: the --video file, and in the window the keys of
// the host itself -- F12 a snapshot (the same PNG as --shot), Ctrl+F12 starts or stops a
// recording, Pause holds the machine -- and the window's title that tells about them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine.h"
#include "video_recorder.h"

namespace host {

// The window's own keys; they never reach the emulated PC.
enum class WindowCommand { Snapshot, Record, Pause };
std::optional<WindowCommand> window_command_for(int sdl_scancode, bool ctrl);

// `count` samples going evenly from `from` towards `to` (ending one step short of it): laid
// before a silence and after it, they keep a pause from clicking.
std::vector<int16_t> sound_ramp(int16_t from, int16_t to, size_t count);

class Capture {
public:
    struct Settings {
        std::string program = "program";  // names of snapshots and recordings, the title
        std::string video;                // --video: recorded from the start; empty: none
        int scale = 1;                    // --video-scale
        uint32_t rate = 0;                // --video-rate
        std::string shot_dir = ".";       // where F12 and Ctrl+F12 put their files
        uint32_t sample_rate = 49716;
        bool chip = true;     // false: the sound is silence
        bool window = false;  // the keys are in use (keeps the last picture)
    };

    explicit Capture(Settings settings);
    ~Capture();

    // Opens the --video file, if any (before the program runs). False with `error`.
    bool start(std::string& error);
    bool wants_frames() const;  // a recording is made (or may be, in the window)

    // Every picture and all the sound, in order.
    void frame(const pc::Frame& f);
    void samples(const int16_t* s, size_t n);

    // A key of the window; files written or failures are told in one line on stderr.
    void command(WindowCommand c);
    bool paused() const { return paused_; }
    bool recording() const { return rec_ && rec_->is_open(); }
    std::string title() const;

    // A recording that could not be written is ended at once (its partial file removed):
    // true once, with the one line to tell.
    bool take_failure(std::string& error);

    // Finishes what is being recorded at the machine's end. False when a file could not be
    // completed (told in one line).
    bool finish(uint64_t end_ns);

    // The recording's file and its size so far, for a progress line ("" when none).
    std::string progress_text() const;

private:
    bool open_recording(const std::string& path, uint64_t origin_ns, std::string& error);
    bool close_recording(uint64_t end_ns);
    void silence_until(uint64_t ns);
    std::string stamped(const char* extension) const;
    void say(const std::string& line) const;

    Settings s_;
    std::unique_ptr<VideoRecorder> rec_;
    uint64_t rec_origin_ns_ = 0;
    uint64_t silence_done_ = 0;  // samples of silence given (no chip)
    bool paused_ = false;
    bool have_last_ = false;
    pc::Frame last_;  // the picture on the screen (window only)
};

}  // namespace host
