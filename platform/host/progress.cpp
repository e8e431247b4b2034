/*
 * Draws a single status line that overwrites itself on a terminal. update() limits how often it
 * draws, works out the speed and has format() fit the text to the terminal's width; clear() wipes
 * the line, also on destruction. The first update() only sets the starting point, so the speed
 * covers the time since that call.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace host {

namespace {

uint64_t steady_ns() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string fixed1(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

// A null `out` turns the line off, so the drawing code needs no check of its own; an empty clock
// means the steady clock.
ProgressLine::ProgressLine(std::string name, bool enabled, std::FILE* out, Clock clock)
    : name_(std::move(name)),
      enabled_(enabled && out),
      out_(out),
      clock_(clock ? std::move(clock) : Clock(steady_ns)) {}

ProgressLine::~ProgressLine() { clear(); }

bool ProgressLine::wanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

// Units step by 1024: 1536 gives "1.5 KB". The unit is chosen before rounding, so 1048575 gives
// "1024.0 KB".
std::string ProgressLine::size(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024) return fixed1(double(bytes) / 1024) + " KB";
    if (bytes < 1024ull * 1024 * 1024) return fixed1(double(bytes) / (1024 * 1024)) + " MB";
    return fixed1(double(bytes) / (1024.0 * 1024 * 1024)) + " GB";
}

std::string ProgressLine::format(const std::string& name, uint64_t done_ns, uint64_t total_ns, double speed,
                                 const std::vector<std::string>& files, size_t width) {
    // The line's items, most wanted first; a comma and a blank go between them.
    std::vector<std::string> items;
    std::string first = name + ": " + fixed1(double(done_ns) / 1e9);
    if (total_ns > 0) {
        // Divides by a hundredth of the total, as done_ns * 100 could overflow. Totals under 100
        // ns divide by 1. The rounded-down divisor can overshoot: 210 of 250 gives 210 / 2 = 105,
        // hence the cap.
        const uint64_t pct = std::min<uint64_t>(100, done_ns / (total_ns / 100 ? total_ns / 100 : 1));
        first += " of " + fixed1(double(total_ns) / 1e9) + " s (" + std::to_string(pct) + "%)";
    } else {
        first += " s";
    }
    items.push_back(first);
    if (speed > 0) items.push_back(fixed1(speed) + "x real time");
    items.insert(items.end(), files.begin(), files.end());
    // One column less than the terminal: a line that fills it would wrap on some terminals. The
    // items that fit, whole; the first is cut at a blank when even it is too long.
    const size_t room = width > 1 ? width - 1 : std::string::npos;
    std::string line = items[0];
    if (line.size() > room) {
        // With width 20, room is 19: "demo: 12.5 of 60.0 s (20%)" is cut at the blank at index 18,
        // leaving "demo: 12.5 of 60.0".
        const size_t blank = line.rfind(' ', room);
        line.resize(blank != std::string::npos && blank > 0 ? blank : room);
        return line;
    }
    for (size_t i = 1; i < items.size(); ++i) {
        // Stops at the first item that does not fit, so a shorter one after it is not shown
        // either.
        if (line.size() + 2 + items[i].size() > room) break;
        line += ", " + items[i];
    }
    return line;
}

// Asked again for each draw, so a resized terminal is followed; 80 columns when the size is
// unknown.
size_t ProgressLine::width() const {
    winsize ws{};
    if (ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

void ProgressLine::update(uint64_t done_ns, uint64_t total_ns, const std::vector<std::string>& files) {
    if (!enabled_) return;
    const uint64_t now = clock_();
    if (!started_) {
        started_ = true;
        start_host_ns_ = now;
        start_done_ns_ = done_ns;
        last_draw_ns_ = now;
        return;  // nothing to say yet about the speed
    }
    if (now - last_draw_ns_ < redraw_ns) return;
    last_draw_ns_ = now;
    const double host = double(now - start_host_ns_);
    // Nanoseconds over nanoseconds: 3 s emulated in 1.5 s of host time is 2.0. The comparison
    // keeps the unsigned difference from wrapping, and 0 makes format() leave the speed out.
    const double speed = host > 0 && done_ns > start_done_ns_ ? double(done_ns - start_done_ns_) / host : 0;
    const std::string line = format(name_, done_ns, total_ns, speed, files, width());
    // Back to the first column, then erase to the line's end, so a shorter text leaves no remains.
    // There is no newline, so the next draw lands on the same line.
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::clear() {
    // Without a drawn line, no control bytes are written, so repeated calls are harmless.
    if (!shown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

}  // namespace host
