// --shot MS: the picture on the screen at each of those emulated times (the first picture at or
// after it), handed to a writer: a PNG file natively, the page in the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sink.h"

namespace host {

class ShotSink : public Sink {
public:
    // Writes the shot for `ms`; false with the one line in `error`.
    using Writer = std::function<bool(uint64_t ms, const pc::Frame& f, std::string& error)>;
    // `program` names the lines on stderr about shots that never came.
    ShotSink(std::string program, const std::vector<uint64_t>& shots_ms, Writer write);

    // Only the pictures that a shot waits for are scanned out for the shots.
    Pictures pictures() const override { return shots_ms_.empty() ? Pictures::None : Pictures::Some; }
    bool wants_picture(uint64_t time_ns) const override;
    void frame(const pc::Frame& f) override;
    bool take_failure(std::string& error) override;
    // Tells in one line of the shots whose time the run did not reach (unless it failed).
    bool finish(pc::Machine& m, const RunEnd& end, std::string& error) override;
    std::string progress_text() const override;

private:
    std::string program_;
    std::vector<uint64_t> shots_ms_;  // in time order: those before next_ are written
    Writer write_;
    size_t next_ = 0;
    bool failed_ = false;
    std::string error_;  // a failure not yet told
};

}  // namespace host
