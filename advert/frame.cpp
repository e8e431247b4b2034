// The frame buffer, its two clipped drawing primitives and the arithmetic of the rising blur.
#include <cstring>

#include "advert.h"

uint16_t frame_segment = 0;
uint8_t* frame_buffer = nullptr;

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
// its calling convention with AVX, which clang refuses between the two versions below.
__attribute__((always_inline)) inline void load32(Bytes32& v, const uint8_t* p)
{
    std::memcpy(&v, p, sizeof v);
}

// Byte lanes add with the same 8-bit wrap-around and halve with the same truncation as the
// scalar sums, and read the same bytes (the linear neighbours included). Each vector's bytes are
// all read before its result is stored, and a result lands one row above the bytes it came from,
// where no later vector reads; so out may be the rows' own place one row up.
__attribute__((always_inline)) inline void blur_span(const uint8_t* b, uint8_t* out, uint32_t bytes)
{
    for (uint32_t x = 0; x < bytes; x += 32) {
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

void blur_span_default(const uint8_t* b, uint8_t* out, uint32_t bytes)
{
    blur_span(b, out, bytes);
}

using BlurSpan = void (*)(const uint8_t*, uint8_t*, uint32_t);

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
__attribute__((target("avx2"))) void blur_span_avx2(const uint8_t* b, uint8_t* out, uint32_t bytes)
{
    blur_span(b, out, bytes);
}

BlurSpan blur_span_chosen()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? blur_span_avx2 : blur_span_default;
}
#else
BlurSpan blur_span_chosen()
{
    return blur_span_default;
}
#endif

const BlurSpan blur_span_best = blur_span_chosen();
}  // namespace

void blur_rows_wide(const uint8_t* buffer, uint16_t y, uint16_t rows, uint8_t* out)
{
    blur_span_best(buffer + y * frame_width, out, uint32_t(rows) * frame_width);
}

void blur_row_wide(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out)
{
    blur_rows_wide(buffer, y, 1, out);
}
