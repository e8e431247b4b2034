// The chip logs read back as a player reads them: VGM 1.51 (YM3812 writes, waits in 1/44100 s)
// and DOSBox raw OPL 2.0 (waits in ms, registers through the code map). Each write comes back
// with the wait unit it falls in, counted from the start of the log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_files {

struct ChipWrite {
    uint8_t reg, value;
    uint64_t unit;
    friend bool operator==(const ChipWrite&, const ChipWrite&) = default;
};

struct ChipLogRead {
    bool ok = false;
    std::string error;
    std::vector<ChipWrite> writes;
    uint64_t end_unit = 0;     // the sum of every wait
    uint64_t header_units = 0;  // VGM: total samples; DRO: length in ms
    uint64_t header_count = 0;  // VGM: EoF offset + 4 (the file size it claims); DRO: pairs
    uint32_t clock = 0;         // VGM: the YM3812 clock
    uint32_t version = 0;
    bool ended = false;  // VGM: the end command was found
};

inline uint32_t chip_le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Reads the commands up to `limit` bytes (the size the header claims, or the whole file).
inline ChipLogRead read_vgm(const std::vector<uint8_t>& b) {
    ChipLogRead r;
    if (b.size() < 0x80 || std::string(b.begin(), b.begin() + 4) != "Vgm ") {
        r.error = "not a VGM";
        return r;
    }
    r.version = chip_le32(b, 0x08);
    r.header_units = chip_le32(b, 0x18);
    r.header_count = uint64_t(chip_le32(b, 0x04)) + 4;
    r.clock = chip_le32(b, 0x50);
    size_t at = 0x34 + chip_le32(b, 0x34);
    const size_t end = std::min<size_t>(b.size(), r.header_count);
    uint64_t unit = 0;
    while (at < end) {
        const uint8_t c = b[at];
        if (c == 0x5A && at + 3 <= end) {
            r.writes.push_back({b[at + 1], b[at + 2], unit});
            at += 3;
        } else if (c == 0x61 && at + 3 <= end) {
            unit += uint32_t(b[at + 1]) | uint32_t(b[at + 2]) << 8;
            at += 3;
        } else if (c == 0x62 || c == 0x63) {
            unit += c == 0x62 ? 735 : 882;
            ++at;
        } else if (c >= 0x70 && c <= 0x7F) {
            unit += c - 0x70 + 1;
            ++at;
        } else if (c == 0x66) {
            r.ended = true;
            ++at;
            break;
        } else {
            r.error = "unknown command " + std::to_string(c) + " at " + std::to_string(at);
            return r;
        }
    }
    r.end_unit = unit;
    r.ok = true;
    return r;
}

inline ChipLogRead read_dro(const std::vector<uint8_t>& b) {
    ChipLogRead r;
    if (b.size() < 26 || std::string(b.begin(), b.begin() + 8) != "DBRAWOPL") {
        r.error = "not a DRO";
        return r;
    }
    r.version = chip_le32(b, 8);  // major word, then minor: 2, 0
    r.header_count = chip_le32(b, 12);
    r.header_units = chip_le32(b, 16);
    if (b[20] != 0 || b[21] != 0 || b[22] != 0) {
        r.error = "not an uncompressed OPL2 log";
        return r;
    }
    const uint8_t short_delay = b[23], long_delay = b[24], codes = b[25];
    if (b.size() < 26u + codes) {
        r.error = "cut inside the code map";
        return r;
    }
    size_t at = 26 + codes;
    uint64_t unit = 0;
    for (uint64_t pair = 0; pair < r.header_count; ++pair, at += 2) {
        if (at + 2 > b.size()) {
            r.error = "the header counts more pairs than the file holds";
            return r;
        }
        const uint8_t c = b[at], v = b[at + 1];
        if (c == short_delay) {
            unit += v + 1u;
        } else if (c == long_delay) {
            unit += (v + 1u) * 256;
        } else if ((c & 0x7F) < codes && !(c & 0x80)) {
            r.writes.push_back({b[26 + c], v, unit});
        } else {
            r.error = "a code outside the map";
            return r;
        }
    }
    r.end_unit = unit;
    r.ok = true;
    return r;
}

}  // namespace test_files
