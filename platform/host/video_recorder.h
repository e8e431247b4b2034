// Video files of a run, written with FFmpeg's libraries: every picture the display delivers at
// its own emulated time, with the sound. The kind of file follows the name:
//   .mkv  PNG pictures (palette indices and palette, as --shot) and FLAC (the chip's own
//         samples): lossless
//   .mp4  H.264 (yuv420p, x264's constant quality) and AAC at 48 kHz, for browsers and phones;
//         written in fragments of a second while recording (a killed run's partial file plays
//         up to its last fragment), made an ordinary MP4 with its index in front at the end
//   .gif  an animated GIF from the palette indices and the DAC colours, no sound
// The sample aspect ratio in the file makes the picture show at its display aspect (4:3);
// `scale` repeats every pixel N x N so that a player's smoothing does not blur it, `square`
// repeats it by the smallest whole numbers that give square pixels (320 x 200: 5 x 6).
//
// The file is written under a partial name that no file had (NAME.part, else NAME.2.part, ...,
// shortened when NAME is near the longest name the directory takes), created exclusively, and
// renamed to NAME once its container is finished, so a file under its own name is always whole.
// Encoding runs on a worker thread: add_frame and add_samples only copy what they are given.
//
// The recorder lives in a module of its own (noter-advert-video.so, the only part that links
// FFmpeg, whose libraries take longer to load than a short run lasts): make_video_recorder loads
// it the first time a recording starts. The module is looked for beside the installed programs
// (LIBDIR/noter-advert/), then in the build tree; NOTER_ADVERT_VIDEO_MODULE in the environment
// names the one file to use instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_machine.h"

namespace host {

enum class VideoKind { Mkv, Mp4, Gif };

// The kind a file name asks for (by its extension, in any case); nothing for an unknown one.
std::optional<VideoKind> video_kind_for(const std::string& path);
const char* video_extension(VideoKind kind);  // ".mkv", ".mp4", ".gif"

class VideoRecorder {
public:
    struct Settings {
        int scale = 0;                 // 1..max_scale; 0: the kind's own (.mp4 2, else 1)
        bool square = false;           // square pixels (times `scale`, whose own is then 1)
        uint32_t sample_rate = 49716;  // of the samples given to add_samples
        uint32_t max_rate = 0;         // at most this many pictures a second; 0: every one
        uint32_t threads = 0;          // encoder threads; 0: as many as the picture's size uses
        int crf = -1;                  // .mp4: x264's constant rate factor 0..51; -1: default_crf
        std::string preset;            // .mp4: one of x264's presets; "": default_preset
        // Only what the display shows from `from_ns` (emulated time; the picture shown then is
        // the first) until `until_ns` is recorded.
        uint64_t from_ns = 0;
        uint64_t until_ns = UINT64_MAX;
        // Files the partial file must not be (the run's inputs and other outputs).
        std::vector<std::string> avoid;
    };
    static constexpr int max_scale = 8;
    static constexpr uint32_t max_rate_limit = 1000;
    static constexpr int max_crf = 51;
    static constexpr int default_crf = 16;
    static constexpr const char* default_preset = "ultrafast";

    VideoRecorder() = default;
    virtual ~VideoRecorder() = default;  // an unfinished recording is abandoned (see abandon)
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Checks that the installed FFmpeg has the codecs and opens NAME.part for writing. Frames
    // and samples count from emulated time `origin_ns` on. False with `error` (one line).
    virtual bool open(const std::string& path, const Settings& settings, uint64_t origin_ns, std::string& error) = 0;
    // Each picture, in order of time (at or after the origin).
    virtual void add_frame(const pc::Frame& frame) = 0;
    // The sound that follows what was given before (from the origin on), mono 16-bit.
    virtual void add_samples(const int16_t* samples, size_t count) = 0;
    // Finishes the container (the last picture lasts until `end_ns`, at most a frame) and
    // gives the file its name. False with `error` when anything could not be written; the
    // partial file is then removed.
    virtual bool close(uint64_t end_ns, std::string& error) = 0;
    // Stops without finishing: the partial file is removed.
    virtual void abandon() = 0;

    virtual bool is_open() const = 0;
    // True once something could not be written (close() then tells what); from any thread.
    virtual bool failed() const = 0;
    virtual const std::string& path() const = 0;
    // The partial file while it is written.
    virtual const std::string& part_path() const = 0;
    // Bytes in the file so far (for a progress line; read from any thread).
    virtual uint64_t bytes_written() const = 0;
};

// A new recorder from the module, loaded the first time (and kept loaded). Nothing, with
// `error` (one line), when the module cannot be found or loaded. Its recording is finished as
// by close() when the process ends by exit() while it is open (a library that ends the
// process, as Xlib does when the X server goes away).
std::unique_ptr<VideoRecorder> make_video_recorder(std::string& error);

// For a handler of a second signal, which ends the process at once (async-signal-safe): one
// line on stderr for each recording being made, "PROGRAM: stopped at once: the recording so far
// is in PART".
void tell_unfinished_videos(const char* program);

// What the module exports: extern "C" VideoRecorder* noter_advert_video_recorder(uint32_t
// interface), a new recorder (for delete), or null when `interface` is not the one it was built
// with. The number changes with every change of the class above.
constexpr uint32_t video_recorder_interface = 2;
constexpr const char* video_recorder_factory = "noter_advert_video_recorder";

}  // namespace host
