/*
 * Passes the run's samples to one SoundFile and closes it along one of three ways: finish() at the
 * end of the run, take_failure() after a failed write, or the handler at exit(), which finds the
 * file through g_open_sound.
 */
#include "sound_file_sink.h"

#include <cstdlib>
#include <filesystem>

#include "host_machine.h"
#include "progress.h"

namespace host {

namespace {

// The sound file of the run while it is open, completed at exit().
SoundFile* g_open_sound = nullptr;
extern "C" void complete_sound_at_exit() {
    std::string ignored;
    if (g_open_sound) g_open_sound->close(ignored);
}

}  // namespace

SoundFileSink::~SoundFileSink() {
    // The exit handler must not reach a destroyed file; a pointer that another sink has set since
    // is left alone.
    if (g_open_sound == &file_) g_open_sound = nullptr;
}

bool SoundFileSink::open(const std::string& path, uint32_t rate, std::string& error) {
    if (!file_.open(path, rate, error)) return false;
    path_ = path;
    rate_ = rate;
    static const bool registered = std::atexit(complete_sound_at_exit) == 0;
    if (registered) g_open_sound = &file_;
    return true;
}

bool SoundFileSink::take_failure(std::string& error) {
    if (!file_.is_open() || !file_.failed()) return false;
    file_.close(error);
    return true;
}

bool SoundFileSink::finish(pc::Machine& m, const RunEnd& end, std::string& error) {
    if (!file_.is_open()) return !file_.failed();
    // No chip: the sound of the whole run is silence.
    if (!m.opl()) file_.write_silence(sound_samples_before(end.end_ns * 1000, rate_));
    return file_.close(error);
}

std::string SoundFileSink::progress_text() const {
    if (!file_.is_open()) return "";
    // Two bytes a frame, as open() keeps the file mono: 1000 frames count as 2000 bytes, before
    // any FLAC compression.
    return std::filesystem::path(path_).filename().string() + " " + ProgressLine::size(2 * file_.samples_written());
}

}  // namespace host
