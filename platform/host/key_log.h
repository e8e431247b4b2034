// --record-keys FILE: every key the window hands to the emulated PC, with the emulated time at
// which it reaches it, as entries of a --keys list, one a line ("@1250:a", "@1300:#1F00"), so
// that `--keys @FILE` plays the session again, headless or in a window, exactly. Each line goes
// to the file as the key comes, so a killed run keeps every key it had.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sink.h"

namespace host {

class KeyLog : public Sink {
public:
    KeyLog() = default;
    ~KeyLog() override;
    KeyLog(const KeyLog&) = delete;
    KeyLog& operator=(const KeyLog&) = delete;

    // Creates (or truncates) the file; false with the one line in `error`.
    bool open(const std::string& path, std::string& error);
    // A key that reaches the PC at `ms` of emulated time.
    void add(uint64_t ms, pc::Key key);

    bool is_open() const { return file_ != nullptr; }
    bool take_failure(std::string& error) override;
    bool finish(pc::Machine& m, const RunEnd& end, std::string& error) override;

private:
    bool close(std::string& error);
    void fail(int err);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    bool told_ = false;
};

}  // namespace host
