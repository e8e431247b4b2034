// --wav FILE: all the sound of the run in a file (SoundFile: WAV, RF64 or FLAC). Without a chip
// the file holds the run's length of silence. A process that ends inside the run through exit()
// (a library giving up on its display) still completes the file.
#pragma once

#include <string>

#include "sink.h"
#include "sound_file.h"

namespace host {

class SoundFileSink : public Sink {
public:
    SoundFileSink() = default;
    ~SoundFileSink() override;
    SoundFileSink(const SoundFileSink&) = delete;
    SoundFileSink& operator=(const SoundFileSink&) = delete;

    // Creates the file; false with the one line in `error`.
    bool open(const std::string& path, uint32_t rate, std::string& error);

    Sound sound() const override { return file_.is_open() ? Sound::Always : Sound::None; }
    void samples(const int16_t* s, size_t n) override { file_.write(s, n); }
    bool take_failure(std::string& error) override;
    bool finish(pc::Machine& m, const RunEnd& end, std::string& error) override;
    std::string progress_text() const override;

private:
    SoundFile file_;
    std::string path_;
    uint32_t rate_ = 0;
};

}  // namespace host
