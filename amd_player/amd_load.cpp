// Starting the player: the probe, the state block, the index of the stored tracks, the timer
// take-over; and pointing the channels at the tracks of an order's pattern.
#include <cstring>

#include "amd_image.h"
#include "amd_player.h"

AmdStatic amd_static{};

void amd_reset_static() { amd_static = AmdStatic{}; }

// Enters every stored track in track_pos. Each stored track is a 16-bit track number followed by
// packed rows that end as soon as 64 rows are counted.
static void amd_index_tracks(AmdPlayerState* s) {
    uint32_t pos = amd_pattern_table_at + (amd_image_byte(amd_max_pattern_at) + 1u) * 18u;
    uint16_t count = amd_image_word(pos);
    pos += 2;
    for (uint16_t i = 0; i < count; i++) {
        // The track number and the first packed byte must be inside the image.
        if (pos + 2 >= amd_static.module_size) return;
        uint16_t track = amd_image_word(pos);
        pos += 2;
        if (track < amd_track_count) s->track_pos[track] = static_cast<uint16_t>(pos);
        unsigned rows = 0;
        while (rows < 64) {
            AmdEntry e = amd_read_entry(pos);
            if (e.kind == amd_entry_end) return;  // cut short: nothing can follow it
            if (e.kind == amd_entry_run) {
                rows += e.rows;
                pos += 1;
            } else {
                rows += 1;
                pos += 3;
            }
        }
    }
}

static void amd_take_over_timer() {
    cpu_cli();
    amd_static.saved_timer_vector = dos_get_vector(8);
    dos_set_vector(8, isr_address(amd_timer_handler));
    pit_write_divisor(0x5D37);
    cpu_sti();
}

void amd_start_sized(const uint8_t* module, uint16_t size, AmdPlayerState* state, uint8_t mode) {
    amd_static.module = module;
    amd_static.module_size = module ? size : 0;
    amd_static.state = state;

    opl_detect_reset();

    std::memset(state, 0, sizeof(AmdPlayerState));
    amd_index_tracks(state);
    state->speed = 6;
    state->tick_count = 6;
    amd_static.timer_divisor = 0x5D37;
    amd_static.ticks = 0;
    amd_static.rows = 0;
    amd_static.played_order = 0;
    amd_static.played_row = 0;

    amd_static.mode = mode;
    if (mode == 1) return;
    amd_take_over_timer();
}

void amd_start(const uint8_t* module, AmdPlayerState* state, uint8_t mode) {
    amd_start_sized(module, amd_trusted_size, state, mode);
}

void amd_load_order() {
    AmdPlayerState* s = amd_static.state;
    uint8_t order = s->order < 128 ? s->order : 127;
    uint8_t pattern = amd_image_byte(amd_order_list_at + order);
    bool pattern_known = pattern <= amd_image_byte(amd_max_pattern_at);
    for (uint8_t ch = 0; ch < 9; ch++) {
        uint16_t pos = 0;
        if (pattern_known) {
            uint16_t track = amd_image_word(amd_pattern_table_at + pattern * 18u + ch * 2u);
            if (track < amd_track_count) pos = s->track_pos[track];
        }
        s->chan_pos[ch] = pos;
        // A channel without a stored track is empty for the whole pattern.
        s->run_count[ch] = pos ? 0 : amd_run_silent;
    }
}

const char* amd_check_image(const uint8_t* image, size_t size) {
    if (size < amd_pattern_table_at + 18u + 2u) return "too short to be an AMD module";
    if (size > 65535) return "too large to be an AMD module (at most 65535 bytes)";
    size_t tracks_at = amd_pattern_table_at + (image[amd_max_pattern_at] + 1u) * 18u;
    if (size < tracks_at + 2) return "not an AMD module (the pattern table does not fit)";
    uint16_t count = static_cast<uint16_t>(image[tracks_at] | (image[tracks_at + 1] << 8));
    if (count == 0) return nullptr;  // a module without tracks: it plays silence
    if (size < tracks_at + 5) return "not an AMD module (its first track does not fit)";
    uint16_t first = static_cast<uint16_t>(image[tracks_at + 2] | (image[tracks_at + 3] << 8));
    if (first >= amd_track_count) return "not an AMD module (track number 576 or more)";
    return nullptr;
}
