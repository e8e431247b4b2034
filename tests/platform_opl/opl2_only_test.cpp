// Nuked OPL3 built for the OPL2 half (platform/opl2_only.patch) against the library's Nuked, side
// by side on the same random streams of register writes: every sample must be the same. The
// machine writes only registers 0x00-0xFF (its index latch is a byte), so the streams never reach
// the second bank or the OPL3 mode bit (0x105), as the patch assumes.
#include "case_names.h"

#include <gtest/gtest.h>

#if PC_OPL2_ONLY
#include "opl2_only.h"
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The registers an OPL2 acts on, among which most writes of a stream fall.
std::vector<uint8_t> chip_registers() {
    std::vector<uint8_t> regs = {0x01, 0x02, 0x03, 0x04, 0x08, 0xBD};
    for (int op = 0; op < 0x16; ++op) {
        if ((op & 7) >= 6) continue;  // 0x06, 0x07, 0x0E, 0x0F: no operator
        for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) regs.push_back(uint8_t(base + op));
    }
    for (int ch = 0; ch < 9; ++ch)
        for (int base : {0xA0, 0xB0, 0xC0}) regs.push_back(uint8_t(base + ch));
    return regs;
}

struct Write {
    uint32_t at;  // sample index
    uint8_t reg, value;
};

// All 256 registers once in a random order at sample 0, then writes in bursts and pauses: four
// in five to the chip's registers, the rest to any of the 256; key-ons (B0-B8 with bit 5) and
// rhythm mode (BD bit 5) come and go with the random values.
[[maybe_unused]] std::vector<Write> random_stream(uint32_t seed, uint32_t samples) {
    std::mt19937 rng(seed);
    std::vector<Write> w;
    std::vector<uint8_t> all(256);
    for (int r = 0; r < 256; ++r) all[r] = uint8_t(r);
    std::shuffle(all.begin(), all.end(), rng);
    for (uint8_t r : all) w.push_back({0, r, uint8_t(rng())});
    const auto regs = chip_registers();
    uint32_t t = 0;
    while (t < samples) {
        const uint32_t burst = 1 + rng() % 12;
        for (uint32_t i = 0; i < burst; ++i) {
            const uint8_t r = rng() % 5 ? regs[rng() % regs.size()] : uint8_t(rng());
            w.push_back({t, r, uint8_t(rng())});
        }
        t += rng() % 4 ? rng() % 400 : rng() % 6000;
    }
    return w;
}

struct Rate {
    const char* name;
    uint32_t hz;
};

class Opl2Only : public ::testing::TestWithParam<Rate> {};

TEST_P(Opl2Only, MakesTheSameSamplesAsTheLibrarysNuked) {
#if !PC_OPL2_ONLY
    GTEST_SKIP() << "this build has no OPL2-only Nuked (no source in build-deps/: tools/install-deps.sh)";
#else
    const uint32_t rate = GetParam().hz;
    const bool native = rate == 49716;
    constexpr uint32_t samples = 150'000;  // 3 s
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const auto writes = random_stream(seed, samples);
        opl3_chip lib;
        OPL3_Reset(&lib, rate);
        opl2_only_chip* fast = opl2_only_create(rate);
        ASSERT_NE(fast, nullptr);
        std::vector<int16_t> a(samples), b(samples);
        size_t next = 0;
        for (uint32_t s = 0; s < samples;) {
            for (; next < writes.size() && writes[next].at == s; ++next) {
                OPL3_WriteReg(&lib, writes[next].reg, writes[next].value);
                opl2_only_write(fast, writes[next].reg, writes[next].value);
            }
            // Up to the next write: sample by sample from the library, in one call from ours.
            const uint32_t end = next < writes.size() ? std::min(writes[next].at, samples) : samples;
            for (uint32_t i = s; i < end; ++i) {
                int16_t lr[2];
                if (native)
                    OPL3_Generate(&lib, lr);
                else
                    OPL3_GenerateResampled(&lib, lr);
                a[i] = lr[0];
            }
            opl2_only_generate(fast, &b[s], end - s);
            s = end;
        }
        opl2_only_destroy(fast);
        size_t sounding = 0;
        for (int16_t v : a) sounding += v != 0;
        ASSERT_GT(sounding, samples / 4) << "the stream hardly sounds, so it proves little";
        for (uint32_t s = 0; s < samples; ++s)
            ASSERT_EQ(b[s], a[s]) << "first different sample: " << s;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Rates, Opl2Only,
                         ::testing::Values(Rate{"native_49716", 49716}, Rate{"resampled_48000", 48000},
                                           Rate{"resampled_44100", 44100}),
                         case_names::readable);

}  // namespace
