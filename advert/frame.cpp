// The frame buffer, its two clipped drawing primitives and the arithmetic of the rising blur.
#include <cstring>

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#endif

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
typedef uint8_t Bytes64 __attribute__((vector_size(64)));
static_assert(frame_width % 64 == 0, "a row is whole vectors");

// Through a reference, not as a return value: a vector returned by value would change its
// calling convention with AVX, which clang refuses between the versions below.
template <class Bytes>
__attribute__((always_inline)) inline void load(Bytes& v, const uint8_t* p)
{
    std::memcpy(&v, p, sizeof v);
}

// Byte lanes add with the same 8-bit wrap-around and halve with the same truncation as the
// scalar sums, and read the same bytes (the linear neighbours included). Each vector's bytes are
// all read before its result is stored, and a result lands one row above the bytes it came from,
// where no later vector reads (a vector is at most a row); so out may be the rows' own place one
// row up.
template <class Bytes>
__attribute__((always_inline)) inline void blur_span(const uint8_t* b, uint8_t* out, uint32_t bytes)
{
    for (uint32_t x = 0; x < bytes; x += sizeof(Bytes)) {
        Bytes s, t;
        load(s, b + x - 1);
        load(t, b + x + 1);
        s = (s + t) >> 1;
        load(t, b + x - frame_width);
        s = (s + t) >> 1;
        load(t, b + x + frame_width);
        s = (s + t) >> 1;
        load(t, b + x);
        s = (s + t) >> 1;
        std::memcpy(out + x, &s, sizeof s);
    }
}

void blur_span_default(const uint8_t* b, uint8_t* out, uint32_t bytes)
{
    blur_span<Bytes32>(b, out, bytes);
}

using BlurSpan = void (*)(const uint8_t*, uint8_t*, uint32_t);

// The builds this processor runs, the baseline first and the best last.
struct BlurBuilds {
    BlurSpan span[4] = {blur_span_default};
    int count = 1;
};

#if defined(__x86_64__) && !defined(__EMSCRIPTEN__)
__attribute__((target("avx2"))) void blur_span_avx2(const uint8_t* b, uint8_t* out, uint32_t bytes)
{
    blur_span<Bytes32>(b, out, bytes);
}

__attribute__((target("avx512bw"))) void blur_span_avx512(const uint8_t* b, uint8_t* out,
                                                          uint32_t bytes)
{
    blur_span<Bytes64>(b, out, bytes);
}

// The same 64 bytes at a time with three loads a vector instead of five: the row's own bytes are
// read once, and their neighbours to the left and right are byte permutations of this vector and
// the ones before and after it, which stay in registers. The vector after is read a step ahead
// (at most the first 64 bytes of the row below the last one, which the pass reads anyway); each
// read still comes before the store that lands on its bytes. GFNI halves a byte lane in one step:
// the affine map whose bit matrix moves bit i + 1 to bit i and clears bit 7.
__attribute__((target("avx512bw,avx512f,avx512vbmi,gfni"))) void blur_span_vbmi(const uint8_t* b,
                                                                                uint8_t* out,
                                                                                uint32_t bytes)
{
    // Lanes 0 to 63 pick from the first vector, 64 to 127 from the second: the byte before lane
    // j is lane 63 of the vector before, then lane j - 1; the byte after it is lane j + 1, then
    // lane 0 of the vector after.
    uint8_t left_at[64], right_at[64];
    for (int j = 0; j < 64; j++) {
        left_at[j] = static_cast<uint8_t>(63 + j);
        right_at[j] = static_cast<uint8_t>(j + 1);
    }
    const __m512i left = _mm512_loadu_si512(left_at), right = _mm512_loadu_si512(right_at);
    const __m512i halve = _mm512_set1_epi64(0x0204081020408000);
    auto half = [halve](__m512i s, __m512i t) __attribute__((target("avx512bw,avx512f,gfni")))
    {
        return _mm512_gf2p8affine_epi64_epi8(_mm512_add_epi8(s, t), halve, 0);
    };
    __m512i before = _mm512_loadu_si512(b - 64), here = _mm512_loadu_si512(b);
    for (uint32_t x = 0; x < bytes; x += 64) {
        const __m512i after = _mm512_loadu_si512(b + x + 64);
        __m512i s = half(_mm512_permutex2var_epi8(before, left, here),
                         _mm512_permutex2var_epi8(here, right, after));
        s = half(s, _mm512_loadu_si512(b + x - frame_width));
        s = half(s, _mm512_loadu_si512(b + x + frame_width));
        s = half(s, here);
        _mm512_storeu_si512(out + x, s);
        before = here;
        here = after;
    }
}

BlurBuilds blur_builds_here()
{
    BlurBuilds b;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        b.span[b.count++] = blur_span_avx2;
    if (__builtin_cpu_supports("avx512bw"))
        b.span[b.count++] = blur_span_avx512;
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("gfni"))
        b.span[b.count++] = blur_span_vbmi;
    return b;
}
#else
BlurBuilds blur_builds_here()
{
    return BlurBuilds{};
}
#endif

const BlurBuilds blur_builds = blur_builds_here();
const BlurSpan blur_span_best = blur_builds.span[blur_builds.count - 1];
}  // namespace

void blur_rows_wide(const uint8_t* buffer, uint16_t y, uint16_t rows, uint8_t* out)
{
    blur_span_best(buffer + y * frame_width, out, uint32_t(rows) * frame_width);
}

void blur_row_wide(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out)
{
    blur_rows_wide(buffer, y, 1, out);
}

int blur_build_count()
{
    return blur_builds.count;
}

void blur_row_build(int build, const uint8_t* __restrict buffer, uint16_t y,
                    uint8_t* __restrict out)
{
    if (build >= 0 && build < blur_builds.count)
        blur_builds.span[build](buffer + y * frame_width, out, frame_width);
}
