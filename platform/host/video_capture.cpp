/*
 * Holds at most one recorder at a time and turns the window's keys into actions on it.
 * open_recording() installs the recorder together with the time its sound counts from;
 * close_recording() ends it for both toggle() and finish(), while take_failure() closes it
 * directly. Without a chip, silence is filled in up to each picture's time before frame() hands
 * that picture on. WindowKeys only refers to the VideoSink, which has to outlive it.
 */
#include "video_capture.h"

#include <SDL_scancode.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "host_machine.h"
#include "png_writer.h"
#include "progress.h"

namespace host {

// Ctrl matters for F12 alone: Pause gives the same command with or without it.
std::optional<WindowCommand> window_command_for(int sdl_scancode, bool ctrl) {
    if (sdl_scancode == SDL_SCANCODE_F12) return ctrl ? WindowCommand::Record : WindowCommand::Snapshot;
    if (sdl_scancode == SDL_SCANCODE_PAUSE) return WindowCommand::Pause;
    return std::nullopt;
}

std::vector<int16_t> sound_ramp(int16_t from, int16_t to, size_t count) {
    std::vector<int16_t> r(count);
    // From 0 to 100 in 4 samples gives 0, 25, 50, 75. The product is taken in 64 bits because a
    // full-range step times a large index passes 32; a count of 0 never reaches the division.
    for (size_t i = 0; i < count; ++i) r[i] = int16_t(from + (int64_t(to) - from) * int64_t(i) / int64_t(count));
    return r;
}

std::string recording_path(const std::string& dir, const std::string& program, uint64_t time_ns,
                           const char* extension) {
    const std::string base =
        (std::filesystem::path(dir) / (program + "-" + std::to_string(time_ns / 1'000'000))).string();
    // Recordings stopped and started again while paused have the same time: none replaces another.
    std::string path = base + extension;
    std::error_code ec;
    // At 1,500,000,000 ns the names run PROGRAM-1500.mkv, PROGRAM-1500-2.mkv and so on. The
    // partial name is tested too, since a recording being made has only that one. With `ec`, a
    // failed lookup counts as a free name instead of throwing.
    for (int n = 2; std::filesystem::exists(path, ec) || std::filesystem::exists(path + ".part", ec); ++n)
        path = base + "-" + std::to_string(n) + extension;
    return path;
}

// ---- the recordings ----

VideoSink::VideoSink(Settings settings) : s_(std::move(settings)) {}

// Destroying an open recorder abandons its recording and removes the partial file, so finish() has
// to run first for the recording to be kept.
VideoSink::~VideoSink() = default;

bool VideoSink::start(std::string& error) {
    if (s_.video.empty()) return true;
    return open_recording(s_.video, 0, error);
}

bool VideoSink::open_recording(const std::string& path, uint64_t origin_ns, std::string& error) {
    // Kept local until open() succeeds, so a failure leaves the sink with no recording.
    std::unique_ptr<VideoRecorder> rec = make_video_recorder(error);
    if (!rec) return false;
    VideoRecorder::Settings vs = s_.recorder;
    if (path != s_.video) vs.from_ns = 0, vs.until_ns = UINT64_MAX;  // Ctrl+F12's: as long as it runs
    vs.scale = s_.scale;
    vs.max_rate = s_.rate;
    vs.sample_rate = s_.sample_rate;
    if (!rec->open(path, vs, origin_ns, error)) return false;
    rec_ = std::move(rec);
    rec_origin_ns_ = origin_ns;
    silence_done_ = 0;
    return true;
}

bool VideoSink::close_recording(uint64_t end_ns, std::string& error) {
    if (!rec_) return true;
    // Must come before close(), after which the recorder ignores samples.
    silence_until(end_ns);
    const bool ok = rec_->close(end_ns, error);
    rec_.reset();
    return ok;
}

// Without the chip the sound of a recording is silence, as long as its pictures.
void VideoSink::silence_until(uint64_t ns) {
    // The test against the origin also keeps the unsigned subtraction below from wrapping.
    if (s_.chip || !rec_ || ns <= rec_origin_ns_) return;
    // The total is counted from the origin each time, so rounding does not add up from picture to
    // picture. With 49716 wanted and none given yet, the loop adds twelve chunks of 4096 and one
    // of 564.
    const uint64_t want = sound_samples_before((ns - rec_origin_ns_) * 1000, s_.sample_rate);
    static const std::vector<int16_t> zeros(4096, 0);
    while (silence_done_ < want) {
        const size_t n = size_t(std::min<uint64_t>(want - silence_done_, zeros.size()));
        rec_->add_samples(zeros.data(), n);
        silence_done_ += n;
    }
}

void VideoSink::frame(const pc::Frame& f) {
    if (!rec_) return;
    silence_until(f.time_ns);
    rec_->add_frame(f);
}

void VideoSink::samples(const int16_t* s, size_t n) {
    if (rec_) rec_->add_samples(s, n);
}

void VideoSink::say(const std::string& line) const {
    std::fprintf(stderr, "%s: %s\n", s_.program.c_str(), line.c_str());
}

bool VideoSink::toggle(const pc::Frame& shown) {
    if (rec_) {
        // A copy, because close_recording() destroys the recorder that owns the name.
        const std::string path = rec_->path();
        std::string error;
        const bool closed = close_recording(shown.time_ns, error);
        say(closed ? "wrote " + path : error);
        return closed;
    }
    std::error_code ec;
    std::filesystem::create_directories(s_.shot_dir, ec);
    // A recording started by key takes the kind of the --video file, or Matroska when there is
    // none or its extension is unknown.
    const auto kind = s_.video.empty() ? std::nullopt : video_kind_for(s_.video);
    const std::string path =
        recording_path(s_.shot_dir, s_.program, shown.time_ns, video_extension(kind.value_or(VideoKind::Mkv)));
    std::string error;
    // The picture on the screen now is the first of the recording; the sound follows it.
    if (!open_recording(path, shown.time_ns, error)) {
        say(error);
        return false;
    }
    rec_->add_frame(shown);
    return true;
}

std::string VideoSink::recording_name() const {
    return rec_ ? std::filesystem::path(rec_->path()).filename().string() : "";
}

bool VideoSink::finish(pc::Machine&, const RunEnd& end, std::string& error) {
    const std::string path = rec_ ? rec_->path() : "";
    const bool ok = close_recording(end.end_ns, error);
    // A recording that the end of the run stopped (the window closed, a signal, --until) is
    // named as one that Ctrl+F12 stopped: in the window nothing else tells its name.
    if (ok && s_.window && !path.empty()) say("wrote " + path);
    return ok;
}

bool VideoSink::take_failure(std::string& error) {
    if (!rec_ || !rec_->failed()) return false;
    // Skips close_recording(), as a failed recording needs no more silence; its end time does not
    // matter either, since the file is removed.
    rec_->close(0, error);
    rec_.reset();
    return true;
}

std::string VideoSink::progress_text() const {
    if (!rec_) return "";
    return recording_name() + " " + ProgressLine::size(rec_->bytes_written());
}

// ---- the window's keys ----

void WindowKeys::command(WindowCommand c, const pc::Frame& shown) {
    switch (c) {
    case WindowCommand::Pause: paused_ = !paused_; return;
    case WindowCommand::Record:
        // failed_ is never cleared, so one failure marks the whole run even if later keys succeed.
        if (!video_.toggle(shown)) failed_ = true;
        return;
    case WindowCommand::Snapshot: {
        std::error_code ec;
        std::filesystem::create_directories(shot_dir_, ec);
        // A snapshot never replaces a file: the same moment again (while paused) gets -2, -3, ...
        const std::string path = recording_path(shot_dir_, program_, shown.time_ns, ".png");
        std::string error;
        if (write_frame_png(path, shown, error)) {
            std::fprintf(stderr, "%s: wrote %s\n", program_.c_str(), path.c_str());
        } else {
            failed_ = true;
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), error.c_str());
        }
        return;
    }
    }
}

std::string WindowKeys::title() const {
    std::string t = program_;
    const std::string rec = video_.recording_name();
    if (paused_ && !rec.empty())
        t += " - paused, recording " + rec;
    else if (paused_)
        t += " - paused";
    else if (!rec.empty())
        t += " - recording " + rec;
    return t;
}

}  // namespace host
