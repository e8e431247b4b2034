/*
 * Routes a run's pictures and sound to a video recording and carries out the window's commands.
 * start() opens a recording if a video was named, and the Record command can open or close one
 * later; frame() and samples() feed whichever is open. With a window, the last frame is kept as
 * the source of snapshots and of the start time of new recordings. finish() closes a recording at
 * the end time, while take_failure() drops one that has failed.
 */
#include "video_capture.h"

#include <SDL_scancode.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "opl2.h"
#include "png_writer.h"
#include "progress.h"

namespace host {

std::optional<WindowCommand> window_command_for(int sdl_scancode, bool ctrl) {
    if (sdl_scancode == SDL_SCANCODE_F12) return ctrl ? WindowCommand::Record : WindowCommand::Snapshot;
    if (sdl_scancode == SDL_SCANCODE_PAUSE) return WindowCommand::Pause;
    return std::nullopt;
}

// A straight line that starts at `from` and stops one step short of `to`: 0 to 100 in 4 samples
// gives 0, 25, 50, 75. The 64-bit arithmetic holds the full difference of two 16-bit values times
// the index.
std::vector<int16_t> sound_ramp(int16_t from, int16_t to, size_t count) {
    std::vector<int16_t> r(count);
    for (size_t i = 0; i < count; ++i) r[i] = int16_t(from + (int64_t(to) - from) * int64_t(i) / int64_t(count));
    return r;
}

Capture::Capture(Settings settings) : s_(std::move(settings)) {}

Capture::~Capture() = default;

bool Capture::wants_frames() const { return s_.window || !s_.video.empty(); }

bool Capture::start(std::string& error) {
    if (s_.video.empty()) return true;
    return open_recording(s_.video, 0, error);
}

// rec_ is replaced only once the new file is open, so a failure leaves the capture's state as it
// was. origin_ns is the emulated time at which the recording begins.
bool Capture::open_recording(const std::string& path, uint64_t origin_ns, std::string& error) {
    std::unique_ptr<VideoRecorder> rec = make_video_recorder(error);
    if (!rec) return false;
    VideoRecorder::Settings vs;
    vs.scale = s_.scale;
    vs.max_rate = s_.rate;
    vs.sample_rate = s_.sample_rate;
    if (!rec->open(path, vs, origin_ns, error)) return false;
    rec_ = std::move(rec);
    rec_origin_ns_ = origin_ns;
    silence_done_ = 0;
    return true;
}

bool Capture::close_recording(uint64_t end_ns) {
    if (!rec_) return true;
    // Silence is filled up to the end before the recorder closes, because nothing can be added
    // afterwards.
    silence_until(end_ns);
    std::string error;
    const bool ok = rec_->close(end_ns, error);
    if (!ok) say(error);
    rec_.reset();
    return ok;
}

// Without the chip the sound of a recording is silence, as long as its pictures.
void Capture::silence_until(uint64_t ns) {
    if (s_.chip || !rec_ || ns <= rec_origin_ns_) return;
    // The target is counted from the recording's origin, not from the last call, so rounding does
    // not add up over many frames. Only the part beyond silence_done_ is added: 10000 missing
    // samples go out as 4096, 4096 and 1808.
    const uint64_t want = pc::Opl2::samples_before((ns - rec_origin_ns_) * 1000, s_.sample_rate);
    static const std::vector<int16_t> zeros(4096, 0);
    while (silence_done_ < want) {
        const size_t n = size_t(std::min<uint64_t>(want - silence_done_, zeros.size()));
        rec_->add_samples(zeros.data(), n);
        silence_done_ += n;
    }
}

void Capture::frame(const pc::Frame& f) {
    if (rec_) {
        silence_until(f.time_ns);
        rec_->add_frame(f);
    }
    // Without a window no frame is kept, so Snapshot does nothing and Record cannot start a
    // recording.
    if (s_.window) {
        last_ = f;
        have_last_ = true;
    }
}

void Capture::samples(const int16_t* s, size_t n) {
    if (rec_) rec_->add_samples(s, n);
}

// Names a file by the last frame's emulated time in whole ms: program "demo" at 12,345,678,901 ns
// gives "demo-12345" plus the extension.
std::string Capture::stamped(const char* extension) const {
    const uint64_t ms = have_last_ ? last_.time_ns / 1'000'000 : 0;
    const std::string base = (std::filesystem::path(s_.shot_dir) / (s_.program + "-" + std::to_string(ms))).string();
    if (std::string(extension) == ".png") return base + extension;  // the same picture again
    // Recordings stopped and started again while paused have the same time: none replaces another.
    std::string path = base + extension;
    std::error_code ec;
    // A name also counts as taken when its ".part" file exists. The error code keeps exists() from
    // throwing; on an error it returns false, which ends the search.
    for (int n = 2; std::filesystem::exists(path, ec) || std::filesystem::exists(path + ".part", ec); ++n)
        path = base + "-" + std::to_string(n) + extension;
    return path;
}

void Capture::say(const std::string& line) const { std::fprintf(stderr, "%s: %s\n", s_.program.c_str(), line.c_str()); }

void Capture::command(WindowCommand c) {
    switch (c) {
    case WindowCommand::Pause: paused_ = !paused_; return;
    case WindowCommand::Snapshot: {
        if (!have_last_) return;
        std::error_code ec;
        // The result is not checked here: if the directory is missing, writing the picture fails
        // and that error is shown.
        std::filesystem::create_directories(s_.shot_dir, ec);
        const std::string path = stamped(".png");
        std::string error;
        if (write_frame_png(path, last_, error))
            say("wrote " + path);
        else
            say(error);
        return;
    }
    case WindowCommand::Record: {
        if (rec_) {
            // Copied first, since close_recording() destroys the recorder that holds the path.
            const std::string path = rec_->path();
            if (close_recording(have_last_ ? last_.time_ns : rec_origin_ns_)) say("wrote " + path);
            return;
        }
        if (!have_last_) return;
        std::error_code ec;
        std::filesystem::create_directories(s_.shot_dir, ec);
        // New recordings take the kind of the video named in the settings, or Mkv when there is
        // none or its kind is not recognised.
        const auto kind = s_.video.empty() ? std::nullopt : video_kind_for(s_.video);
        const std::string path = stamped(video_extension(kind.value_or(VideoKind::Mkv)));
        std::string error;
        // The picture on the screen now is the first of the recording; the sound follows it.
        if (!open_recording(path, last_.time_ns, error)) {
            say(error);
            return;
        }
        rec_->add_frame(last_);
        return;
    }
    }
}

std::string Capture::title() const {
    std::string t = s_.program;
    if (paused_ && rec_)
        t += " - paused, recording " + std::filesystem::path(rec_->path()).filename().string();
    else if (paused_)
        t += " - paused";
    else if (rec_)
        t += " - recording " + std::filesystem::path(rec_->path()).filename().string();
    return t;
}

bool Capture::finish(uint64_t end_ns) { return close_recording(end_ns); }

// Reports a failure once: the recorder is closed for its error text and dropped, so the next call
// returns false and the run can go on without it.
bool Capture::take_failure(std::string& error) {
    if (!rec_ || !rec_->failed()) return false;
    rec_->close(0, error);
    rec_.reset();
    return true;
}

std::string Capture::progress_text() const {
    // ProgressLine leaves out the file part when this is empty.
    if (!rec_) return "";
    return std::filesystem::path(rec_->path()).filename().string() + " " + ProgressLine::size(rec_->bytes_written());
}

}  // namespace host
