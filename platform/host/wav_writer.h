// 16-bit PCM WAV files: the sound of --wav. The header is written first with empty sizes and
// completed on close (or when the writer goes away), so a run that is switched off still leaves
// a complete file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, uint32_t rate, uint16_t channels, std::string& error);
    void write(const int16_t* samples, size_t count);   // interleaved when channels > 1
    void write_silence(uint64_t count);
    // Fixes the sizes and closes; false (with `error`) when something could not be written.
    bool close(std::string& error);

    bool is_open() const { return f_ != nullptr; }
    uint64_t samples_written() const { return samples_; }

private:
    FILE* f_ = nullptr;
    std::string path_;
    uint16_t channels_ = 1;
    uint64_t samples_ = 0;     // int16 values
    bool failed_ = false;
};

}  // namespace host
