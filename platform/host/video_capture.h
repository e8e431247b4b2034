// The recordings of a run: the --video file, recorded from the start, and in the window the
// recordings that Ctrl+F12 starts and stops. Both are one sink (VideoSink). The window's own keys
// (WindowKeys: F12 a snapshot, Ctrl+F12 a recording, Pause holds the machine) and the title that
// tells about them belong to the window's front end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sink.h"
#include "video_recorder.h"

namespace host {

// The window's own keys; they never reach the emulated PC.
enum class WindowCommand { Snapshot, Record, Pause };
std::optional<WindowCommand> window_command_for(int sdl_scancode, bool ctrl);

// `count` samples going evenly from `from` towards `to` (ending one step short of it): laid
// before a silence and after it, they keep a pause from clicking.
std::vector<int16_t> sound_ramp(int16_t from, int16_t to, size_t count);

class VideoSink : public Sink {
public:
    struct Settings {
        std::string program = "program";  // names the recordings and the lines on stderr
        std::string video;                // --video: recorded from the start; empty: none
        int scale = 0;                    // --video-scale (0: the kind's own)
        uint32_t rate = 0;                // --video-rate
        // --video-crf, --video-preset, --video-square, and for --video alone its segment
        // (--video-from, --video-until) and the files its partial file must not be.
        VideoRecorder::Settings recorder;
        std::string shot_dir = ".";  // where Ctrl+F12 puts its files
        uint32_t sample_rate = 49716;
        bool chip = true;     // false: the sound is silence
        bool window = false;  // Ctrl+F12 can start a recording
    };

    explicit VideoSink(Settings settings);
    ~VideoSink() override;

    // Opens the --video file, if any (before the program runs). False with `error`.
    bool start(std::string& error);

    // A recording made from the start takes every picture and all the sound; in the window the
    // front end gives every picture anyway, and the sound is heard while a recording is made.
    Pictures pictures() const override { return s_.video.empty() && !s_.window ? Pictures::None : Pictures::All; }
    Sound sound() const override {
        return !s_.video.empty() ? Sound::Always : s_.window ? Sound::OnDemand : Sound::None;
    }
    bool listening() const override { return recording(); }
    void frame(const pc::Frame& f) override;
    void samples(const int16_t* s, size_t n) override;
    // A recording that could not be written is ended at once (its partial file removed).
    bool take_failure(std::string& error) override;
    // Finishes what is being recorded at the machine's end.
    bool finish(pc::Machine& m, const RunEnd& end, std::string& error) override;
    std::string progress_text() const override;

    // Ctrl+F12 with `shown` on the screen: stops the recording being made, or starts one whose
    // first picture is `shown` (the sound follows it). Files written or failures are told in
    // one line on stderr.
    // False when its file could not be written.
    bool toggle(const pc::Frame& shown);
    bool recording() const { return rec_ && rec_->is_open(); }
    std::string recording_name() const;  // the file's name ("" when none)

private:
    bool open_recording(const std::string& path, uint64_t origin_ns, std::string& error);
    bool close_recording(uint64_t end_ns, std::string& error);
    void silence_until(uint64_t ns);
    void say(const std::string& line) const;

    Settings s_;
    std::unique_ptr<VideoRecorder> rec_;
    uint64_t rec_origin_ns_ = 0;
    uint64_t silence_done_ = 0;  // samples of silence given (no chip)
};

// The window's own keys over what is on the screen: F12 writes it as a PNG (as --shot does),
// Ctrl+F12 hands it to the recordings, Pause holds the machine (the front end does the holding);
// the window's title tells of both.
class WindowKeys {
public:
    WindowKeys(std::string program, std::string shot_dir, VideoSink& video)
        : program_(std::move(program)), shot_dir_(std::move(shot_dir)), video_(video) {}
    void command(WindowCommand c, const pc::Frame& shown);
    bool paused() const { return paused_; }
    std::string title() const;
    // A snapshot or recording of a key that could not be written (told when it failed): the run
    // then ends as a failure.
    bool failed() const { return failed_; }

private:
    std::string stamped(uint64_t time_ns, const char* extension) const;

    std::string program_;
    std::string shot_dir_;
    VideoSink& video_;
    bool paused_ = false;
    bool failed_ = false;
};

// Where a window's recording or snapshot taken at `time_ns` goes: PROGRAM-MS.EXT in `dir`, or
// PROGRAM-MS-N.EXT when such a file (or its partial file) is there already.
std::string recording_path(const std::string& dir, const std::string& program, uint64_t time_ns, const char* extension);

}  // namespace host
