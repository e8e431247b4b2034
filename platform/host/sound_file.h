// The sound of a run as a file: 16-bit PCM at the given rate, mono or with more channels
// (interleaved frames), as FLAC (through libFLAC) when the name ends in ".flac", else as WAV. A
// WAV has the plain 44-byte PCM header (format tag 1) that every reader knows; one that grows past
// what RIFF's 32-bit sizes hold becomes RF64 on the spot (its sound moves 36 bytes on, once, to
// make room for the ds64 chunk). Both kinds keep their header true while the file grows: after
// every block of sound written (buffer_samples frames, a sixth of a second at the chip's rate) the
// WAV's sizes and the FLAC's sample count are rewritten, so a run that is killed without warning
// leaves a file that plays all it holds up to that block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class SoundFile {
public:
    // The most a RIFF WAV's size field may count before the file becomes RF64 (tests give less).
    static constexpr uint64_t riff_limit = 0xFFFFFFFFu;

    explicit SoundFile(uint64_t riff_limit_bytes = riff_limit);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Creates (or truncates) the file and writes its header for `channels` (1 to max_channels);
    // false with one line in `error`.
    bool open(const std::string& path, uint32_t rate, std::string& error, unsigned channels = 1);
    // Appends `frames` frames: a sample for each channel, interleaved (frames * channels values).
    // After a failed write the file takes no more; failed() tells, and close() reports it.
    void write(const int16_t* samples, size_t frames);
    void write_silence(uint64_t frames);
    // Writes what is buffered, completes the header and closes; false with one line in `error`
    // (the first failure, with the system's reason) when any of the sound could not be written.
    bool close(std::string& error);

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return !error_.empty(); }
    // Frames so far (samples, in a mono file).
    uint64_t samples_written() const { return samples_; }
    unsigned channels() const { return channels_; }

    // Frames kept in memory between writes to the file; the header is made true after each.
    static constexpr size_t buffer_samples = 8192;
    static constexpr unsigned max_channels = 8;

    struct Flac;  // the FLAC encoder's state

private:
    void flush();
    void fail(const char* what, int err);
    bool write_at(uint64_t offset, const void* data, size_t size);
    bool write_wav_header();
    void become_rf64();

    uint64_t riff_limit_;
    int fd_ = -1;
    std::string path_;
    uint32_t rate_ = 0;
    unsigned channels_ = 1;
    std::vector<int16_t> buffer_;  // interleaved, up to buffer_samples frames
    uint64_t samples_ = 0;         // frames
    uint64_t data_bytes_ = 0;      // WAV: the sound's bytes in the file
    bool rf64_ = false;
    std::unique_ptr<Flac> flac_;
    std::string error_;
};

}  // namespace host
