/*
 * Writes one line per key to a text file and keeps the first write error. That error is told once,
 * by take_failure during the run or by finish at its end, with told_ linking the two. After an
 * error, add writes nothing more.
 */
#include "key_log.h"

#include <cerrno>
#include <cstring>

#include "key_names.h"

namespace host {

KeyLog::~KeyLog() {
    std::string ignored;
    close(ignored);
}

bool KeyLog::open(const std::string& path, std::string& error) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    error_.clear();
    return true;
}

void KeyLog::fail(int err) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + (err ? std::strerror(err) : "write error");
}

void KeyLog::add(uint64_t ms, pc::Key key) {
    if (!file_ || !error_.empty()) return;
    const std::string line = "@" + std::to_string(ms) + ":" + key_name(key) + "\n";
    // Cleared so that an old errno is not given as the reason; when it stays 0, fail says "write
    // error".
    errno = 0;
    if (std::fputs(line.c_str(), file_) == EOF || std::fflush(file_) != 0) fail(errno);
}

bool KeyLog::take_failure(std::string& error) {
    if (error_.empty() || told_) return false;
    told_ = true;
    error = error_;
    return true;
}

bool KeyLog::close(std::string& error) {
    if (!file_) return error_.empty();
    errno = 0;
    if (std::fclose(file_) != 0) fail(errno);
    file_ = nullptr;
    if (!error_.empty()) error = error_;
    return error_.empty();
}

bool KeyLog::finish(pc::Machine&, const RunEnd&, std::string& error) {
    const bool ok = close(error);
    // A failure already told stops the run; it is not told twice.
    if (!ok && told_) error.clear();
    // False is left for a failure that nobody has been told of, such as one that fclose brings up.
    return ok || told_;
}

}  // namespace host
