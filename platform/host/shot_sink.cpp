#include "shot_sink.h"

#include <cstdio>
#include <utility>

namespace host {

ShotSink::ShotSink(std::string program, const std::vector<uint64_t>& shots_ms, Writer write)
    : program_(std::move(program)), write_(std::move(write)) {
    for (uint64_t ms : shots_ms) shots_.push_back({ms});
}

bool ShotSink::wants_picture(uint64_t time_ns) const {
    for (const Shot& s : shots_)
        if (!s.done && time_ns >= s.ms * 1'000'000) return true;
    return false;
}

// Writes every shot that is due at this picture.
void ShotSink::frame(const pc::Frame& f) {
    for (Shot& s : shots_) {
        if (s.done || f.time_ns < s.ms * 1'000'000) continue;
        s.done = true;
        ++done_;
        std::string error;
        if (!write_(s.ms, f, error)) {
            if (!failed_) error_ = error;
            failed_ = true;
        }
    }
}

bool ShotSink::take_failure(std::string& error) {
    if (error_.empty()) return false;
    error = std::move(error_);
    error_.clear();
    return true;
}

bool ShotSink::finish(pc::Machine&, const RunEnd& end, std::string&) {
    for (const Shot& s : shots_)
        if (!s.done && !end.failed)
            std::fprintf(stderr, "%s: no picture for --shot %llu: the machine stopped at %llu ms\n", program_.c_str(),
                         static_cast<unsigned long long>(s.ms),
                         static_cast<unsigned long long>(end.end_ns / 1'000'000));
    return !failed_;
}

std::string ShotSink::progress_text() const {
    if (shots_.empty()) return "";
    return std::to_string(done_) + " of " + std::to_string(shots_.size()) + " shots";
}

}  // namespace host
