// The picture that the monitor shows: what the VGA scans out and the host puts on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// One picture as the monitor shows it after a frame: palette indices at the mode's own
// resolution, and the 256 DAC entries (6-bit components) at that moment.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;                        // width * height, row by row
    std::array<std::array<uint8_t, 3>, 256> palette{};  // red, green, blue, 0..63
    bool text_mode = false;                             // a text mode is shown (the picture is black)
    double aspect = 4.0 / 3.0;                          // display aspect of the whole picture
    uint64_t time_ns = 0;                               // emulated time of the retrace that produced it
};

}  // namespace pc
