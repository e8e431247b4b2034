// The read-only view of the song for a front end: progress, layout, and the rows of a pattern
// decoded as the replay decodes them. Nothing here writes the chip or the player's state.
#include "amd_image.h"
#include "amd_player.h"

// Order and row name the row to be played next, played_order and played_row the last one played.
// Without a state the first three fields read 0.
void amd_get_progress(AmdProgress* out) {
    const AmdPlayerState* s = amd_static.state;
    out->order = s ? s->order : 0;
    out->row = s ? s->row : 0;
    out->speed = s ? s->speed : 0;
    out->timer_divisor = amd_static.timer_divisor;
    out->ticks = amd_static.ticks;
    out->rows = amd_static.rows;
    out->played_order = amd_static.played_order;
    out->played_row = amd_static.played_row;
}

void amd_get_layout(AmdLayout* out) {
    uint8_t n = amd_song_length();
    // At least 1 even for an empty song, while song_length passes on the raw byte.
    out->orders = n ? n : 1;
    out->song_length = amd_image_byte(amd_song_length_at);
    out->patterns = static_cast<uint16_t>(amd_image_byte(amd_max_pattern_at) + 1u);
    // Each pattern takes 18 bytes, nine two-byte track numbers, and the track count follows the
    // last one: with 5 patterns it lies 90 bytes in.
    uint32_t at = amd_pattern_table_at + out->patterns * 18u;
    out->track_count = amd_image_word(at);
    out->tracks_indexed = 0;
    if (!amd_static.state) return;
    for (uint16_t t = 0; t < amd_track_count; t++) {
        if (amd_static.state->track_pos[t]) out->tracks_indexed++;
    }
}

// Orders past 127 read the last entry of the list.
uint8_t amd_order_pattern(uint8_t order) { return amd_image_byte(amd_order_list_at + (order < 128 ? order : 127)); }

// Walks the track from its start, adding up rows until the wanted one. Every early return leaves
// the event zeroed, so present = 0 means an empty row.
void amd_peek_event(uint8_t order, uint8_t row, uint8_t ch, AmdEvent* out) {
    *out = AmdEvent{0, 0, 0, 0, 0, 0};
    if (!amd_static.state || ch >= 9 || row >= 64) return;
    uint8_t pattern = amd_order_pattern(order);
    if (pattern > amd_image_byte(amd_max_pattern_at)) return;
    uint16_t track = amd_image_word(amd_pattern_table_at + pattern * 18u + ch * 2u);
    if (track >= amd_track_count) return;
    uint32_t pos = amd_static.state->track_pos[track];
    if (pos == 0) return;
    unsigned r = 0;
    for (;;) {
        AmdEntry e = amd_read_entry(pos);
        if (e.kind == amd_entry_end) return;
        if (e.kind == amd_entry_run) {
            r += e.rows;
            // The row lies inside the run: a run of 4 from row 0 covers row 2, but for row 4 the
            // walk goes on.
            if (r > row) return;
            pos += 1;
            continue;
        }
        if (r == row) {
            uint16_t w = e.word;
            out->present = 1;
            out->param = e.param;
            out->effect = w & 0xF;
            out->instrument = (w >> 4) & 0x1F;
            out->octave = (w >> 9) & 7;
            out->note = static_cast<uint8_t>(w >> 12);
            if (out->note > 12) out->note = 0;
            if (out->instrument > 26) out->instrument = 0;
            return;
        }
        r += 1;
        pos += 3;
    }
}

void amd_seek_order(uint8_t order) {
    AmdPlayerState* s = amd_static.state;
    if (!s) return;
    uint8_t n = amd_song_length();
    if (n == 0) n = 1;
    // Orders past the end wrap: 12 in a song of 10 becomes 2.
    s->order = static_cast<uint8_t>(order % n);
    s->row = 0;
    // The next amd_tick counts this down to 0 and plays the row at once; row 0 makes it load the
    // order first.
    s->tick_count = 1;
}
