// --opl-log FILE: every register write of the chip with its time, in a VGM or DRO (ChipLog).
// Without a chip the log holds no writes and lasts as long as the run.
#pragma once

#include <filesystem>
#include <string>

#include "chip_log.h"
#include "host_machine.h"
#include "progress.h"
#include "sink.h"

namespace host {

class ChipLogSink : public Sink {
public:
    // Creates the file; false with the one line in `error`.
    bool open(const std::string& path, std::string& error) {
        path_ = path;
        return log_.open(path, error);
    }

    void attach(pc::Machine& m) override {
        if (pc::Opl2* opl = m.opl(); opl && log_.is_open())
            opl->on_write = [this](uint8_t r, uint8_t v, uint64_t t) { log_.write(r, v, t); };
    }
    bool take_failure(std::string& error) override {
        if (!log_.is_open() || !log_.failed()) return false;
        log_.close(0, error);
        return true;
    }
    bool finish(pc::Machine& m, const RunEnd& end, std::string& error) override {
        if (pc::Opl2* opl = m.opl()) opl->on_write = nullptr;
        return log_.close(end.end_ns * 1000, error);
    }
    std::string progress_text() const override {
        if (!log_.is_open()) return "";
        return std::filesystem::path(path_).filename().string() + " " + ProgressLine::size(log_.bytes());
    }

private:
    ChipLog log_;
    std::string path_;
};

}  // namespace host
