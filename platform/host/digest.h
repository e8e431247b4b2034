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
#include <string>
#include <string_view>

#include <xxhash.h>

namespace pc {
class Machine;
}

namespace host {

struct DigestParts {
    bool bus = true;
    bool frames = true;
    bool sound = true;
};

// "bus,frames,sound" in any order and subset, or "none". False for anything else.
bool parse_digest_parts(std::string_view list, DigestParts& out);

class Digest {
public:
    Digest();
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // Hooks the parts into the machine, after everything else has set its hooks (the hooks found
    // there keep working: the digest calls them first).
    void attach(pc::Machine& m, const DigestParts& parts);
    // The digest of the run so far, as the lines of the file.
    std::string text(pc::Machine& m) const;

private:
    struct Stream {
        XXH3_state_t* state = nullptr;
        uint64_t count = 0;
    };
    DigestParts parts_;
    Stream bus_, frames_, sound_;
};

}  // namespace host
