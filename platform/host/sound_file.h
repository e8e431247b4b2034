// The sound of a run as a file, through libsndfile: 16-bit mono PCM at the given rate, as FLAC
// when the name ends in ".flac", else as WAV. A WAV that grows past what RIFF's 32-bit sizes
// hold becomes RF64 on the spot (libsndfile writes RF64 with a reserved header and keeps it
// plain RIFF while it fits). The header's sizes are rewritten after every second of sound, so a
// run that is killed without warning still leaves a playable file with all but its last second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace host {

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Creates (or truncates) the file and writes its header; false with one line in `error`.
    bool open(const std::string& path, uint32_t rate, std::string& error);
    // Appends mono samples. After a failed write the file takes no more; failed() tells, and
    // close() reports it.
    void write(const int16_t* samples, size_t count);
    void write_silence(uint64_t count);
    // Writes what is buffered, completes the header and closes; false with one line in `error`
    // (the first failure, with the system's reason) when any of the sound could not be written.
    bool close(std::string& error);

    bool is_open() const { return file_ != nullptr; }
    bool failed() const { return !error_.empty(); }
    uint64_t samples_written() const { return samples_; }

    // Samples kept in memory between writes to the file, and how often the header is made true.
    static constexpr size_t buffer_samples = 8192;

private:
    void flush();
    void fail(const char* what, int err);

    sf_private_tag* file_ = nullptr;  // libsndfile's SNDFILE
    std::string path_;
    uint32_t rate_ = 0;
    std::vector<int16_t> buffer_;
    uint64_t samples_ = 0;
    uint64_t in_file_ = 0;    // handed to libsndfile
    uint64_t in_header_ = 0;  // counted by the header on disk
    std::string error_;
};

}  // namespace host
