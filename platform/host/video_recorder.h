// Video files of a run, written with FFmpeg's libraries: every picture the display delivers at
// its own emulated time, with the sound. The kind of file follows the name:
//   .mkv  PNG pictures (palette indices and palette, as --shot) and FLAC (the chip's own
//         samples): lossless
//   .mp4  H.264 (yuv420p, visually lossless) and AAC at 48 kHz, for browsers and phones
//   .gif  an animated GIF from the palette indices and the DAC colours, no sound
// The sample aspect ratio in the file makes the picture show at its display aspect (4:3);
// `scale` repeats every pixel N x N so that a player's smoothing does not blur it.
//
// The file is written as NAME.part and renamed to NAME once its container is finished, so a
// file under its own name is always whole. Encoding runs on a worker thread: add_frame and
// add_samples only copy what they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "machine.h"

namespace host {

enum class VideoKind { Mkv, Mp4, Gif };

// The kind a file name asks for (by its extension, in any case); nothing for an unknown one.
std::optional<VideoKind> video_kind_for(const std::string& path);
const char* video_extension(VideoKind kind);  // ".mkv", ".mp4", ".gif"

class VideoRecorder {
public:
    struct Settings {
        int scale = 1;                 // 1..max_scale
        uint32_t sample_rate = 49716;  // of the samples given to add_samples
        uint32_t max_rate = 0;         // at most this many pictures a second; 0: every one
        uint32_t threads = 0;          // encoder threads; 0: a few, as the host has cores
    };
    static constexpr int max_scale = 8;
    static constexpr uint32_t max_rate_limit = 1000;

    VideoRecorder();
    ~VideoRecorder();  // an unfinished recording is abandoned (see abandon)
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Checks that the installed FFmpeg has the codecs and opens NAME.part for writing. Frames
    // and samples count from emulated time `origin_ns` on. False with `error` (one line).
    bool open(const std::string& path, const Settings& settings, uint64_t origin_ns, std::string& error);
    // Each picture, in order of time (at or after the origin).
    void add_frame(const pc::Frame& frame);
    // The sound that follows what was given before (from the origin on), mono 16-bit.
    void add_samples(const int16_t* samples, size_t count);
    // Finishes the container (the last picture lasts until `end_ns`, at most a frame) and
    // gives the file its name. False with `error` when anything could not be written; the
    // partial file is then removed.
    bool close(uint64_t end_ns, std::string& error);
    // Stops without finishing: the partial file is removed.
    void abandon();

    bool is_open() const;
    // True once something could not be written (close() then tells what); from any thread.
    bool failed() const;
    const std::string& path() const;
    // Bytes in the file so far (for a progress line; read from any thread).
    uint64_t bytes_written() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
