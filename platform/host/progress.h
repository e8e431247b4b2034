// One status line on a terminal for long work: how far it got of the whole, how much faster than
// real time it goes, what it has written. Redrawn in place a few times a second, cleared when
// done; nothing at all when the output is not a terminal or the user asked for quiet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace host {

class ProgressLine {
public:
    // Host time in ns, for the speed and the redraw rate (tests give their own).
    using Clock = std::function<uint64_t()>;
    static constexpr uint64_t redraw_ns = 250'000'000;

    // Shows the line on `out` only when `enabled` (see wanted()).
    ProgressLine(std::string name, bool enabled, std::FILE* out = stderr, Clock clock = {});
    ~ProgressLine();  // clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // True when standard error is a terminal and the user did not ask for quiet.
    static bool wanted(bool quiet);

    // Emulated time done of the total, and what has been written, one item a file ("out.mkv
    // 3.1 MB"). May be called as often as wished: the line is redrawn only every redraw_ns of host
    // time.
    void update(uint64_t done_ns, uint64_t total_ns, const std::vector<std::string>& files);
    void clear();
    bool enabled() const { return enabled_; }

    // The line itself, fitted to `width` columns: "NAME: 12.0 of 60.0 s (20%), 14.1x real time,
    // FILES" (FILES: the items joined by ", "), with as many whole items as fit, never one cut
    // short.
    static std::string format(const std::string& name, uint64_t done_ns, uint64_t total_ns, double speed,
                              const std::vector<std::string>& files, size_t width);
    // A size for the line: "512 B", "3.1 KB", "12.4 MB".
    static std::string size(uint64_t bytes);

private:
    size_t width() const;

    std::string name_;
    bool enabled_;
    std::FILE* out_;
    Clock clock_;
    bool started_ = false;
    bool shown_ = false;
    uint64_t start_host_ns_ = 0, start_done_ns_ = 0, last_draw_ns_ = 0;
};

}  // namespace host
