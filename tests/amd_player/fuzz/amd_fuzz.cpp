// Feeds arbitrary bytes to the player as a module image and runs a few hundred ticks, checking
// that the position stays in range. Reads outside the image are caught by the address sanitizer
// (libFuzzer hands over a buffer of exactly the input's size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "amd_player.h"

namespace {
AmdPlayerState state;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) return -1;
    amd_check_image(data, size);  // amdplay's test of a file
    amd_reset_static();
    amd_start_sized(data, static_cast<uint16_t>(size), &state, 1);
    for (int t = 0; t < 400; t++) {
        amd_timer_handler();
        if (state.row > 63 || state.order > 127 || state.tick_count == 0 ||
            state.tick_count > 31 || state.speed == 0 || state.speed > 31) {
            std::abort();
        }
        for (const AmdChannel& c : state.chan) {
            if (c.volume > 63 || c.note > 12 || c.octave > 7 || c.instrument > 26) std::abort();
        }
    }
    amd_stop();
    return 0;
}
