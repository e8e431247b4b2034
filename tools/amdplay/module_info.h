// What `amdplay --info` says about a module: the header's text, its shape, its pace and the
// duration of one play-through, as text for a person or as JSON for a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song_run.h"

// A text field of the module, safe to print: trailing padding (0, 0xFF, blanks) left off, every
// byte outside printable ASCII and the backslash written as \xHH and \\.
std::string module_text(const uint8_t* bytes, size_t n);

struct ModuleInfo {
    std::string file;
    std::string song, author;
    struct Instrument {
        int number;
        std::string name;
    };
    std::vector<Instrument> instruments;  // those with a name or any register value
    SongReport song_run;                  // one play-through, measured
    uint32_t rate = 49716;                // the chip's sample rate, for the duration in samples
};

// Reads the header and measures one play-through (image as load_module_file accepted it).
ModuleInfo module_info(const std::string& file, const std::vector<uint8_t>& image, double speed);

std::string info_text(const ModuleInfo& info);
// One JSON object (no trailing newline).
std::string info_json(const ModuleInfo& info);

// Samples at `rate` that belong to a span of emulated time from 0 (sample n at n / rate).
uint64_t samples_in(uint64_t ps, uint32_t rate);
// m:ss.t
std::string clock_text(uint64_t ps);
