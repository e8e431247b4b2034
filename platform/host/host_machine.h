// The machine as the host side sees it: the one header of the host (native and web) that
// includes the machine's own -- machine.h for the machine and its hooks, frame.h for its pictures,
// console.h for a key. What else a host needs of a device is asked through the functions here,
// so that no host file includes a device's header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "frame.h"
#include "machine.h"

namespace host {

// A 6-bit DAC component of a picture's palette as 8 bits: v * 255 / 63, rounded to the nearest
// (0 -> 0, 63 -> 255, 32 -> 130). The PNG files, the window, the videos and the page all show
// the colours through it.
constexpr uint8_t dac_to_8bit(uint8_t v) { return uint8_t(((v & 63) * 255 + 31) / 63); }

// The 256 DAC entries of a picture as 8-bit colours.
using Palette8 = std::array<std::array<uint8_t, 3>, 256>;

// A frame as a still picture holds it (a shot, the window's snapshot, the page's): its palette
// indices, with the DAC entries as 8 bits. A frame without pixels (fewer than its size needs) is
// a black 640 x 400 picture with a black palette.
struct StillPicture {
    const uint8_t* pixels;  // valid while the frame is
    int width;
    int height;
    Palette8 palette;
};
StillPicture still_picture(const pc::Frame& f);

// The chip's samples that belong to the time before t_ps at `rate` (sample n is at n / rate).
uint64_t sound_samples_before(uint64_t t_ps, uint32_t rate);

// The chip's emulators by name, and the default one.
std::vector<std::string> chip_emulators();
bool known_chip_emulator(const std::string& name);
const char* default_chip_emulator();

// The state a run leaves in the video card, in this order: the four planes of 64 KB, the 256
// DAC entries (three 6-bit components each) and the pel mask, handed to `take` piece by piece.
void read_video_state(pc::Machine& m, const std::function<void(const void* bytes, size_t size)>& take);

}  // namespace host
