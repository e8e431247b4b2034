// Reads of the module image for the player's own use. Every read is checked against the image's
// size, so a short or damaged module never makes the player read outside it.
#pragma once

#include <cstdint>

#include "amd_player.h"

// A byte of the header, order list or pattern table; 0 past the end of the image.
inline uint8_t amd_image_byte(uint32_t pos) { return pos < amd_static.module_size ? amd_static.module[pos] : 0; }

inline uint16_t amd_image_word(uint32_t pos) {
    return static_cast<uint16_t>(amd_image_byte(pos) | (amd_image_byte(pos + 1) << 8));
}

// song_length as played: at most 128 (the order list's length).
inline uint8_t amd_song_length() {
    uint8_t n = amd_image_byte(amd_song_length_at);
    return n > 128 ? 128 : n;
}

// One entry of packed rows.
enum AmdEntryKind : uint8_t {
    amd_entry_run,    // `rows` empty rows, one byte
    amd_entry_event,  // one row, three bytes, `word` = bytes 1 and 2
    amd_entry_end,    // the image ends here: the rest of the track is empty
};

struct AmdEntry {
    AmdEntryKind kind;
    uint8_t rows;   // for a run: 1..127 (a run byte of 0x80 counts as 1)
    uint8_t param;  // for an event: byte 0
    uint16_t word;  // for an event: byte 1 + 256 x byte 2
};

inline AmdEntry amd_read_entry(uint32_t pos) {
    AmdEntry e{amd_entry_end, 0, 0, 0};
    if (pos >= amd_static.module_size) return e;
    uint8_t b = amd_static.module[pos];
    if (b & 0x80) {
        e.kind = amd_entry_run;
        e.rows = (b & 0x7F) ? (b & 0x7F) : 1;
        return e;
    }
    if (pos + 3 > amd_static.module_size) return e;
    e.kind = amd_entry_event;
    e.param = b;
    e.word = static_cast<uint16_t>(amd_static.module[pos + 1] | (amd_static.module[pos + 2] << 8));
    return e;
}

// run_count of a channel that has nothing to play for the rest of its pattern: inside a run
// longer than any pattern, so the channel is never read again before the next pattern.
inline constexpr uint8_t amd_run_silent = 0x80 + 64;
