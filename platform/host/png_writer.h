// 8-bit indexed PNG files: the pictures of --shot.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host_machine.h"

namespace host {

// Writes width x height palette indices with the 256-entry palette. False with `error` set
// (one line) when the file cannot be written.
bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels, const Palette8& palette,
                       std::string& error);

// A frame as the monitor shows it (still_picture): its pixels, and its DAC entries scaled to 8
// bits. A text mode's frame has the mode's own size (720 x 400 in mode 3) with every pixel 0; a
// frame without pixels at all is written as a black 640 x 400 picture.
bool write_frame_png(const std::string& path, const pc::Frame& frame, std::string& error);

}  // namespace host
