// The progress line of a headless run up to --until: at each tick, how far the run got and what
// the other sinks have written (ProgressLine draws it); cleared when the run ends.
#pragma once

#include <memory>
#include <string>

#include "progress.h"
#include "sink.h"

namespace host {

class ProgressSink : public Sink {
public:
    // `others` are the sinks whose progress texts the line shows.
    ProgressSink(std::unique_ptr<ProgressLine> line, uint64_t total_ns, const Sinks& others)
        : line_(std::move(line)), total_ns_(total_ns), others_(others) {}
    void tick(uint64_t now_ns) override { line_->update(now_ns, total_ns_, others_.progress_items()); }
    bool finish(pc::Machine&, const RunEnd&, std::string&) override {
        line_->clear();
        return true;
    }

private:
    std::unique_ptr<ProgressLine> line_;
    uint64_t total_ns_;
    const Sinks& others_;
};

}  // namespace host
