// Small hand-built modules for the player's tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace amdtest {

// One entry of packed rows: an event or a run of empty rows.
struct Entry {
    bool run = false;
    uint8_t rows = 0;  // run: the run byte's count (0..127)
    uint8_t note = 0, octave = 0, instrument = 0, effect = 0, param = 0;
};

inline Entry ev(uint8_t note, uint8_t octave, uint8_t instrument, uint8_t effect = 0,
                uint8_t param = 0) {
    return Entry{false, 0, note, octave, instrument, effect, param};
}
// An event with only an effect.
inline Entry fx(uint8_t effect, uint8_t param) { return ev(0, 0, 0, effect, param); }
inline Entry run(uint8_t rows) { return Entry{true, rows}; }

inline std::vector<uint8_t> pack(std::initializer_list<Entry> entries) {
    std::vector<uint8_t> out;
    for (const Entry& e : entries) {
        if (e.run) {
            out.push_back(static_cast<uint8_t>(0x80 | e.rows));
            continue;
        }
        uint16_t w = static_cast<uint16_t>(e.effect | (e.instrument & 0xF) << 4 |
                                           (e.instrument >> 4) << 8 | e.octave << 9 |
                                           e.note << 12);
        out.push_back(e.param);
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

// The rows of a track: the entries given, then empty rows up to 64.
inline std::vector<uint8_t> rows(std::initializer_list<Entry> entries) {
    auto t = pack(entries);
    size_t n = 0;
    for (const Entry& e : entries) n += e.run ? e.rows : 1;
    if (n < 64) t.push_back(static_cast<uint8_t>(0x80 | (64 - n)));
    return t;
}

using Regs11 = std::array<uint8_t, 11>;

// Two operators, both with distinct register values so that every write can be told apart.
inline Regs11 test_instrument(uint8_t seed, bool additive = false) {
    return Regs11{uint8_t(0x20 | seed), uint8_t(0x40 | 0x10), uint8_t(0xF0 | seed),
                  uint8_t(0x30 | seed), uint8_t(seed & 3),
                  uint8_t(0x00 | seed), uint8_t(0x80 | 0x08), uint8_t(0xE0 | seed),
                  uint8_t(0x50 | seed), uint8_t((seed + 1) & 3), uint8_t(additive ? 0x05 : 0x04)};
}

struct ModuleBuilder {
    std::array<Regs11, 27> instruments{};  // 1..26
    std::vector<uint8_t> order{0};
    int song_length = -1;                  // -1: order.size()
    int max_pattern = -1;                  // -1: patterns.size() - 1
    std::vector<std::array<uint16_t, 9>> patterns;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tracks;
    int track_count = -1;                  // -1: tracks.size()

    ModuleBuilder& instrument(uint8_t n, const Regs11& r) { instruments[n] = r; return *this; }
    ModuleBuilder& pattern(std::array<uint16_t, 9> t) { patterns.push_back(t); return *this; }
    // A pattern whose nine channels all play the same track.
    ModuleBuilder& pattern_all(uint16_t t) { return pattern({t, t, t, t, t, t, t, t, t}); }
    ModuleBuilder& track(uint16_t number, std::vector<uint8_t> bytes) {
        tracks.emplace_back(number, std::move(bytes));
        return *this;
    }

    // Image position of the first packed byte of the i-th stored track.
    uint16_t track_position(size_t i) const {
        size_t pos = 1072 + patterns.size() * 18 + 2;
        for (size_t k = 0; k < i; k++) pos += 2 + tracks[k].second.size();
        return static_cast<uint16_t>(pos + 2);
    }

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> img(1072, 0);
        for (int n = 1; n <= 26; n++) {
            for (int i = 0; i < 11; i++) img[48 + (n - 1) * 34 + 23 + i] = instruments[n][i];
        }
        img[932] = static_cast<uint8_t>(song_length < 0 ? order.size() : song_length);
        img[933] = static_cast<uint8_t>(max_pattern < 0 ? patterns.size() - 1 : max_pattern);
        for (size_t i = 0; i < order.size() && i < 128; i++) img[934 + i] = order[i];
        for (const auto& p : patterns) {
            for (uint16_t t : p) {
                img.push_back(static_cast<uint8_t>(t));
                img.push_back(static_cast<uint8_t>(t >> 8));
            }
        }
        uint16_t count = static_cast<uint16_t>(track_count < 0 ? tracks.size() : track_count);
        img.push_back(static_cast<uint8_t>(count));
        img.push_back(static_cast<uint8_t>(count >> 8));
        for (const auto& [number, bytes] : tracks) {
            img.push_back(static_cast<uint8_t>(number));
            img.push_back(static_cast<uint8_t>(number >> 8));
            img.insert(img.end(), bytes.begin(), bytes.end());
        }
        return img;
    }
};

}  // namespace amdtest
