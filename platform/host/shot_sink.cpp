#include "shot_sink.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace host {

ShotSink::ShotSink(std::string program, const std::vector<uint64_t>& shots_ms, Writer write)
    : program_(std::move(program)), shots_ms_(shots_ms), write_(std::move(write)) {
    // In time order the shots still to come are those from next_ on, and the one at next_ is
    // the next due: a picture is asked about and handed on without a look at the others.
    std::sort(shots_ms_.begin(), shots_ms_.end());
}

bool ShotSink::wants_picture(uint64_t time_ns) const {
    return next_ < shots_ms_.size() && time_ns >= shots_ms_[next_] * 1'000'000;
}

// Writes every shot that is due at this picture.
void ShotSink::frame(const pc::Frame& f) {
    for (; wants_picture(f.time_ns); ++next_) {
        std::string error;
        if (!write_(shots_ms_[next_], f, error)) {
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
    const size_t missed = shots_ms_.size() - next_;
    if (missed > 0 && !end.failed) {
        const auto first = static_cast<unsigned long long>(shots_ms_[next_]);
        const auto stopped = static_cast<unsigned long long>(end.end_ns / 1'000'000);
        if (missed == 1)
            std::fprintf(stderr, "%s: no picture for --shot %llu: the machine stopped at %llu ms\n", program_.c_str(),
                         first, stopped);
        else
            std::fprintf(stderr, "%s: no picture for %zu shots (--shot %llu to %llu): the machine stopped at %llu ms\n",
                         program_.c_str(), missed, first, static_cast<unsigned long long>(shots_ms_.back()), stopped);
    }
    return !failed_;
}

std::string ShotSink::progress_text() const {
    if (shots_ms_.empty()) return "";
    return std::to_string(next_) + " of " + std::to_string(shots_ms_.size()) + " shots";
}

}  // namespace host
