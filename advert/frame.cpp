// The frame buffer, its two clipped drawing primitives and the arithmetic of the rising blur.
#include <cstring>

#include "advert.h"

uint16_t frame_segment = 0;
uint8_t* frame_buffer = nullptr;

void pixel_plot(uint16_t x, uint16_t y, uint8_t colour, uint8_t* buffer)
{
    if (x < frame_width && y < picture_rows)
        buffer[y * frame_width + x] = colour;
}

void dot_plot(uint16_t x, uint16_t y, uint8_t colour, uint8_t* buffer)
{
    pixel_plot(x, y, colour, buffer);
    pixel_plot(static_cast<uint16_t>(x + 1), y, colour, buffer);
    pixel_plot(x, static_cast<uint16_t>(y + 1), colour, buffer);
    pixel_plot(static_cast<uint16_t>(x + 1), static_cast<uint16_t>(y + 1), colour, buffer);
}

// The new pixel above p: half of p, a quarter of the one below, an eighth of the one above and a
// sixteenth of each side neighbour, every sum kept in 8 bits and every halving truncated. The side
// neighbours are the linear neighbours, so column 0 sees column 319 of the row above and column
// 319 sees column 0 of the row below.
void blur_row(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out)
{
    const uint8_t* b = buffer + y * frame_width;
    for (int x = 0; x < frame_width; x++) {
        uint8_t s = static_cast<uint8_t>(b[x - 1] + b[x + 1]) >> 1;
        s = static_cast<uint8_t>(s + b[x - frame_width]) >> 1;
        s = static_cast<uint8_t>(s + b[x + frame_width]) >> 1;
        s = static_cast<uint8_t>(s + b[x]) >> 1;
        out[x] = s;
    }
}

namespace {
typedef uint8_t Bytes32 __attribute__((vector_size(32)));
static_assert(frame_width % 32 == 0, "a row is whole vectors");

// Through a reference, not as a return value: a 32-byte vector returned by value would change
// its calling convention with AVX, which clang refuses between the two clones below.
inline void load32(Bytes32& v, const uint8_t* p)
{
    std::memcpy(&v, p, sizeof v);
}
}  // namespace

// Byte lanes add with the same 8-bit wrap-around and halve with the same truncation as the
// scalar sums, and read the same bytes (the linear neighbours included).
// GCC picks the clone at start; clang 14 emits no dispatcher for a function that other files
// call through a plain declaration, so it builds the one default version.
#if defined(__x86_64__) && !defined(__EMSCRIPTEN__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void blur_row_wide(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out)
{
    const uint8_t* b = buffer + y * frame_width;
    for (int x = 0; x < frame_width; x += 32) {
        Bytes32 s, t;
        load32(s, b + x - 1);
        load32(t, b + x + 1);
        s = (s + t) >> 1;
        load32(t, b + x - frame_width);
        s = (s + t) >> 1;
        load32(t, b + x + frame_width);
        s = (s + t) >> 1;
        load32(t, b + x);
        s = (s + t) >> 1;
        std::memcpy(out + x, &s, sizeof s);
    }
}
