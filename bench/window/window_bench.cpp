// The window without a GPU: the nearest-neighbour scaler, and whole presents through the window
// surface (on SDL's dummy driver, so that only our own work is timed), each beside a memcpy of
// the window's bytes (960 x 720 pixels of 4 bytes) in the same run.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "window.h"

namespace {

constexpr int win_w = 960, win_h = 720;

std::vector<uint8_t> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

void BM_Memcpy_WindowBytes(benchmark::State& state) {
    std::vector<uint32_t> a(size_t(win_w) * win_h, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 4);
}
BENCHMARK(BM_Memcpy_WindowBytes);

uint32_t colours[256];

// The whole picture scaled into the window: args are the picture's width and height.
void BM_Scale(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x010101u;
    const std::vector<uint8_t> pixels = noise(size_t(w) * size_t(h), 1);
    std::vector<uint32_t> out(size_t(win_w) * win_h);
    host::NearestScaler scaler;
    scaler.resize(w, h, win_w, win_h);
    for (auto _ : state) {
        scaler.draw(pixels.data(), colours, host::Rect{0, 0, w, h}, out.data(), win_w);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 4);
}
BENCHMARK(BM_Scale)->Args({320, 200})->Args({360, 240});

// The same with one lookup per output pixel (each output row made once, repeated rows copied):
// what the scaler's runs of four-pixel stores are measured against.
void BM_Scale_PixelByPixel(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> pixels = noise(size_t(w) * size_t(h), 1);
    std::vector<uint32_t> out(size_t(win_w) * win_h);
    std::vector<int> sx(win_w);
    for (int x = 0; x < win_w; ++x) sx[size_t(x)] = int(int64_t(x) * w / win_w);
    for (auto _ : state) {
        int made = -1;
        for (int y = 0; y < win_h; ++y) {
            const int sy = int(int64_t(y) * h / win_h);
            uint32_t* row = out.data() + size_t(y) * win_w;
            if (sy == made) {
                std::memcpy(row, row - win_w, win_w * 4);
                continue;
            }
            const uint8_t* src = pixels.data() + size_t(sy) * size_t(w);
            for (int x = 0; x < win_w; ++x) row[x] = colours[src[sx[size_t(x)]]];
            made = sy;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 4);
}
BENCHMARK(BM_Scale_PixelByPixel)->Args({320, 200})->Args({360, 240});

// The other way to scale without a GPU: SDL's software renderer stretching a streaming texture
// of the picture into the window (dummy driver: the window surface in memory), a whole picture
// each time, as it would for the advert. What our scaler (BM_Scale) is measured against before
// handing the scaling to SDL.
void BM_Scale_SdlSoftwareRenderer(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, win_w, win_h, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h) : nullptr;
    if (!texture) {
        state.SkipWithError(SDL_GetError());
    } else {
        for (uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x010101u;
        const std::vector<uint8_t> pixels = noise(size_t(w) * size_t(h), 1);
        std::vector<uint32_t> argb(pixels.size());
        const SDL_Rect dst{0, 0, win_w, win_h};
        for (auto _ : state) {
            for (size_t i = 0; i < pixels.size(); ++i) argb[i] = colours[pixels[i]];
            SDL_UpdateTexture(texture, nullptr, argb.data(), w * 4);
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
            SDL_RenderPresent(renderer);
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(win_w) * win_h * 4);
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Scale_SdlSoftwareRenderer)->Args({320, 200});

// Window::show on the dummy driver, two pictures in turn. Arg 0: every pixel differs (the
// advert's blur); 1: one glyph of 8 x 8 differs (the noter typing); 2: the same picture again.
void BM_Present(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    host::Window win;
    std::string error;
    if (!win.open("bench", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    pc::Frame a;
    a.width = 360;
    a.height = 240;
    a.pixels = noise(360 * 240, 2);
    for (int i = 0; i < 256; ++i) a.palette[size_t(i)] = {uint8_t(i & 63), uint8_t(i >> 2), uint8_t(63 - (i & 63))};
    pc::Frame b = a;
    if (state.range(0) == 0) b.pixels = noise(b.pixels.size(), 3);
    if (state.range(0) == 1)
        for (int y = 100; y < 108; ++y)
            for (int x = 200; x < 208; ++x) b.pixels[size_t(y) * 360 + size_t(x)] ^= 0x55;
    win.show(a);
    bool odd = false;
    for (auto _ : state) {
        win.show(odd ? a : b);
        odd = !odd;
    }
    state.counters["presents"] = double(win.presents());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Present)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
