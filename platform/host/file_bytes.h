// What the files that keep their headers true as they grow (the sound file, the chip log) write
// with: little-endian fields laid into a header, and a write at a place in the file that goes on
// until all of it is there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
inline void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// Writes all of it at `offset`; false with errno set when the system took less.
bool pwrite_all(int fd, uint64_t offset, const void* data, size_t size);

}  // namespace host
