/*
 * Collects 16-bit samples in a buffer and hands them to libsndfile in blocks. write() fills the
 * buffer and flush() empties it, also bringing the header up to date about once a second. The
 * first failure is kept in error_ and stops further writes, and close() reports it. open() must
 * succeed before samples are accepted; without a file write() does nothing.
 */
#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace host {

namespace {

// Only ASCII letters are folded, so "A.FLAC" matches whatever the locale.
bool ends_in_flac(std::string_view path) {
    if (path.size() < 5) return false;
    std::string tail(path.substr(path.size() - 5));
    for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".flac";
}

}  // namespace

SoundFile::~SoundFile() {
    std::string ignored;
    close(ignored);
}

bool SoundFile::open(const std::string& path, uint32_t rate, std::string& error) {
    std::string ignored;
    close(ignored);
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 1;
    const bool flac = ends_in_flac(path);
    info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    errno = 0;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        const int err = errno;
        error = "cannot write " + path + ": " + (err ? std::strerror(err) : sf_strerror(nullptr));
        return false;
    }
    if (!flac) sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    file_ = f;
    path_ = path;
    rate_ = rate;
    buffer_.clear();
    buffer_.reserve(buffer_samples);
    samples_ = 0;
    in_file_ = 0;
    in_header_ = 0;
    error_.clear();
    return true;
}

// Keeps only the first failure. The system's reason is preferred, with libsndfile's text used when
// errno is 0.
void SoundFile::fail(const char* what, int err) {
    if (!error_.empty()) return;
    error_ = "cannot write " + path_ + ": " + (err ? std::strerror(err) : what);
}

void SoundFile::flush() {
    if (!file_ || buffer_.empty()) return;
    if (error_.empty()) {
        errno = 0;
        const sf_count_t n = sf_write_short(file_, buffer_.data(), sf_count_t(buffer_.size()));
        if (n != sf_count_t(buffer_.size())) fail(sf_strerror(file_), errno);
    }
    // The buffer is emptied even after a failure: write() counts on free space after a flush and
    // would otherwise loop forever.
    in_file_ += buffer_.size();
    buffer_.clear();
    // At 44100 Hz five blocks make 40960 samples, too few; the sixth makes 49152 and updates the
    // header.
    if (error_.empty() && in_file_ - in_header_ >= rate_) {
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        in_header_ = in_file_;
    }
}

// Between calls the buffer is never full. From empty, 20000 samples cause two flushes and leave
// 3616 buffered.
void SoundFile::write(const int16_t* samples, size_t count) {
    if (!file_) return;
    samples_ += count;
    while (count > 0) {
        const size_t n = std::min(count, buffer_samples - buffer_.size());
        buffer_.insert(buffer_.end(), samples, samples + n);
        samples += n;
        count -= n;
        if (buffer_.size() == buffer_samples) flush();
    }
}

void SoundFile::write_silence(uint64_t count) {
    static const int16_t zeros[1024] = {};
    while (count > 0) {
        const size_t n = size_t(std::min<uint64_t>(count, std::size(zeros)));
        write(zeros, n);
        count -= n;
    }
}

bool SoundFile::close(std::string& error) {
    if (!file_) return true;
    flush();
    errno = 0;
    if (sf_close(file_) != 0) fail("closing failed", errno);
    // Cleared even when closing failed, so the destructor does not close the handle twice. error_
    // stays until the next successful open().
    file_ = nullptr;
    if (!error_.empty()) error = error_;
    return error_.empty();
}

}  // namespace host
