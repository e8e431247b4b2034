// Sound files read back through libsndfile: their format and every sample.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_files {

struct Sound {
    bool ok = false;
    int format = 0;       // SF_FORMAT_* container | subtype
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

inline Sound read_sound(const std::string& path) {
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return s;
    s.format = info.format;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.samples.resize(size_t(info.frames) * size_t(info.channels));
    s.ok = sf_read_short(f, s.samples.data(), sf_count_t(s.samples.size())) == sf_count_t(s.samples.size());
    sf_close(f);
    return s;
}

}  // namespace test_files
