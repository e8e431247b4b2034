// --digest: a run reduced to a few hashes, so that two builds, two machines or a change that is
// meant to leave behaviour alone can be compared exactly. What it covers (each part can be left
// out with --digest-parts, so that the same run can be taken with and without the recording of
// every bus access, the pictures or the sound):
//   bus     every bus access the recorder sees (time in ns, kind, address, value), in order
//   frames  every picture the display delivers (size, mode, time, pixels, the 256 DAC entries)
//   sound   every OPL2 sample
// and always: the emulated time at the end (ps) and the state the run leaves behind (the four
// video planes, the DAC and its mask).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <xxhash.h>

#include "digest_parts.h"
#include "sink.h"

namespace pc {
class Machine;
}

namespace host {

// The digest as a sink: the pictures and the chip's own samples come through the sinks, the bus
// accesses from the machine's recorder (tapped after the program's own hooks, which keep
// working: the digest calls them first).
class Digest : public Sink {
public:
    // Where the text goes at the end: a file natively, the page in the browser. False with the
    // one line in `error`.
    using Writer = std::function<bool(const std::string& text, std::string& error)>;
    explicit Digest(const DigestParts& parts = {}, Writer write = {});
    ~Digest() override;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    Pictures pictures() const override { return parts_.frames ? Pictures::All : Pictures::None; }
    Sound sound() const override { return parts_.sound ? Sound::Always : Sound::None; }
    bool chip_sound() const override { return true; }
    void frame(const pc::Frame& f) override;
    void samples(const int16_t* s, size_t n) override;
    void attach(pc::Machine& m) override;
    bool finish(pc::Machine& m, const RunEnd& end, std::string& error) override;

    // The digest of the run so far, as the lines of the file.
    std::string text(pc::Machine& m) const;

private:
    struct Stream {
        XXH3_state_t* state = nullptr;
        uint64_t count = 0;
    };
    DigestParts parts_;
    Writer write_;
    Stream bus_, frames_, sound_;
};

// A writer for Digest: the text into the file at `path`.
Digest::Writer digest_file(const std::string& path);

}  // namespace host
