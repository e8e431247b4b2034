// The AMD module player: plays a tune in the AMD module format on the OPL2 from the timer
// interrupt.
//
// The caller hands amd_start a module image and the memory for the player's state block; the
// player probes and resets the chip, indexes the stored tracks, and (unless mode is 1) takes over
// interrupt 8 and PIT channel 0. From then on every timer interrupt runs one amd_tick. amd_stop
// gives the timer back and silences the chip.
//
// Modules from outside are untrusted. amd_start_sized takes the size of the image, and every read
// of the player stays inside it. docs/amd_player.md lists what the player does with a module that
// breaks the layout; in short:
//   - bytes of the header, the order list and the pattern table that lie past the end of the
//     image read as 0;
//   - indexing stops at the first stored track whose number and first packed byte do not both fit
//     in the image; a track cut short by the end of the image plays empty from the cut on (an
//     event needs all three bytes);
//   - a stored track number of 576 or more is passed over and never indexed;
//   - a channel whose track number is 576 or more, or names a track that is not stored, and every
//     channel of an order whose pattern is above max_pattern, is empty for the whole pattern;
//   - a run byte of 0x80 counts as one empty row (as 0x81 does), when indexing, playing and
//     skipping alike;
//   - a note of 13..15 reads as no note; an instrument of 27..31 reads as no instrument;
//   - a song_length above 128 plays as 128; a song_length of 0 plays order 0 and wraps as 1;
//   - a track_count of 0 stores no track: every channel is empty, the song still moves on;
//   - pitch effects (0, 1, 2, 8) on a channel that has had no note yet write nothing;
//   - effect 4 with a parameter above 63 sets volume 63; effect 9 with 100..127 does nothing;
//     effect 3 with a tens digit above 9 (100..127) gives carrier level 0, as 9 does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc.h"

#pragma pack(push, 1)

// One instrument of the module: a name (not used) and the 11 register values.
struct AmdInstrument {
    uint8_t name[23];
    uint8_t regs[11];
};

// The replay record of one chip channel.
struct AmdChannel {
    uint8_t note;           // 1..12; 0 until the first note
    uint8_t octave;         // 0..7
    uint8_t instrument;     // 0 until the first instrument
    uint8_t effect;         // effect number of the channel's last event
    uint8_t param;          // effect parameter of the channel's last event
    uint8_t volume;         // 0..63, 63 = full
    uint8_t arp_step;       // arpeggio phase 0..2
    int16_t pitch_offset;   // added to the note's pitch value by slides and tone portamento
    uint16_t porta_target;  // tone-portamento target pitch value
    uint8_t porta_speed;    // last non-zero effect parameter seen on the channel
};

// The player's state block, supplied by the caller and owned by the player from amd_start to
// amd_stop. The main program may read `row` at any time.
struct AmdPlayerState {
    uint16_t track_pos[576];  // image position of each stored track's first packed byte; 0 = not stored
    uint16_t chan_pos[9];     // read position of each channel in its current track
    uint8_t run_count[9];     // bit 7: inside a run of empty rows; bits 6-0: rows of it still to pass
    uint8_t order;
    uint8_t row;
    uint8_t tick_count;
    uint8_t speed;
    uint8_t row_note;
    uint8_t row_octave;
    uint8_t row_instrument;
    uint8_t row_effect;
    uint8_t row_param;
    AmdChannel chan[9];
    uint8_t carrier_level[9];    // base total level of each carrier, 0 (loudest) .. 63
    uint8_t modulator_level[9];  // the same for each modulator
};

#pragma pack(pop)

static_assert(sizeof(AmdInstrument) == 34);
static_assert(sizeof(AmdChannel) == 12);
static_assert(offsetof(AmdChannel, pitch_offset) == 7);
static_assert(offsetof(AmdChannel, porta_target) == 9);
static_assert(offsetof(AmdChannel, porta_speed) == 11);
static_assert(sizeof(AmdPlayerState) == 1314);
static_assert(offsetof(AmdPlayerState, chan_pos) == 1152);
static_assert(offsetof(AmdPlayerState, run_count) == 1170);
static_assert(offsetof(AmdPlayerState, order) == 1179);
static_assert(offsetof(AmdPlayerState, row) == 1180);
static_assert(offsetof(AmdPlayerState, tick_count) == 1181);
static_assert(offsetof(AmdPlayerState, speed) == 1182);
static_assert(offsetof(AmdPlayerState, row_param) == 1187);
static_assert(offsetof(AmdPlayerState, chan) == 1188);
static_assert(offsetof(AmdPlayerState, carrier_level) == 1296);
static_assert(offsetof(AmdPlayerState, modulator_level) == 1305);

// The player's static state: one set per program.
struct AmdStatic {
    uint8_t opl_present;         // set by opl_detect_reset when the chip answers; never cleared
    const uint8_t* module;       // the image amd_start was given
    uint16_t module_size;        // its size in bytes (reads stay below it)
    AmdPlayerState* state;       // the state block amd_start was given
    uint8_t mode;                // 1 = the player leaves the timer alone
    FarAddr saved_timer_vector;  // interrupt 8 before the take-over
    uint8_t reg_bd_shadow;       // last value written to register 0xBD by effect 9
    uint8_t jump_pending;        // position change requested during the current row
    uint8_t jump_row;
    uint8_t jump_order;
    // Kept for the read-only view below; the replay never reads them.
    uint16_t timer_divisor;  // the divisor the song runs at (also in mode 1, unwritten)
    uint32_t ticks;          // ticks run since amd_start (none without a chip)
    uint32_t rows;           // row ticks since amd_start
    uint8_t played_order;    // position of the last row tick
    uint8_t played_row;
};
extern AmdStatic amd_static;

// Size that amd_start assumes for its (trusted) image: the largest a module can be.
inline constexpr uint16_t amd_trusted_size = 65535;

// Image layout.
inline constexpr uint16_t amd_instruments_at = 48;  // 26 AmdInstrument
inline constexpr uint16_t amd_song_length_at = 932;
inline constexpr uint16_t amd_max_pattern_at = 933;
inline constexpr uint16_t amd_order_list_at = 934;  // 128 entries
inline constexpr uint16_t amd_signature_at = 1062;  // 9 bytes, then the version byte
inline constexpr uint16_t amd_version_at = 1071;
inline constexpr uint16_t amd_pattern_table_at = 1072;  // (max_pattern + 1) x 9 words
inline constexpr uint16_t amd_track_count = 576;

// ---- Starting and stopping ---------------------------------------------------------------------
// Starts playback of a trusted image (its size is taken as amd_trusted_size).
void amd_start(const uint8_t* module, AmdPlayerState* state, uint8_t mode);
// Starts playback of an image of `size` bytes (at most 65535); every read stays inside it.
void amd_start_sized(const uint8_t* module, uint16_t size, AmdPlayerState* state, uint8_t mode);
// Ends playback: gives the timer back (unless mode was 1) and resets the chip.
void amd_stop();

// ---- Replay --------------------------------------------------------------------------------------
// One tick of the player. amd_timer_handler runs it on every timer interrupt; with mode 1 the
// caller runs it (or the handler) itself.
void amd_tick();
void amd_load_order();
void amd_play_note(uint8_t ch);
void amd_update_volume(uint8_t ch);
uint16_t amd_note_pitch(uint8_t note, uint8_t octave);
void amd_set_pitch(uint8_t ch, int16_t pitch);

// ---- Hardware ------------------------------------------------------------------------------------
void opl_write(uint8_t reg, uint8_t value);
void opl_detect_reset();
void pit_write_divisor(uint16_t divisor);
// The timer interrupt entry: one amd_tick, then end-of-interrupt. Never chains.
void amd_timer_handler();

// ---- Checking a file before it is played -----------------------------------------------------------
// Null when `size` bytes at `image` look like a module this player can play; otherwise a short
// reason (one line, no trailing full stop) why they are not a module at all. The player itself
// never calls this; amd_start_sized plays any bytes safely.
const char* amd_check_image(const uint8_t* image, size_t size);

// Puts the static state back to its values at program load (the tests, the fuzzer, and a front
// end that plays one module after another, before each).
void amd_reset_static();

// ---- Reading the song (for a front end: these only read) --------------------------------------------
// Where the song stands between two ticks.
struct AmdProgress {
    uint8_t order;  // position of the next row tick
    uint8_t row;
    uint8_t speed;           // ticks per row
    uint16_t timer_divisor;  // PIT channel 0 divisor the song runs at (0x5D37 from amd_start)
    uint32_t ticks;          // ticks run since amd_start
    uint32_t rows;           // row ticks since amd_start
    uint8_t played_order;    // position of the last row tick (valid once rows > 0)
    uint8_t played_row;
};
void amd_get_progress(AmdProgress* out);

// The shape of the started module as the player reads it.
struct AmdLayout {
    uint8_t orders;           // order positions played: song_length, 1..128 (0 plays as 1)
    uint8_t song_length;      // the header's own value
    uint16_t patterns;        // max_pattern + 1
    uint16_t track_count;     // the header's number of stored tracks
    uint16_t tracks_indexed;  // distinct track numbers that amd_start found and indexed
};
void amd_get_layout(AmdLayout* out);

// Pattern number at an order position (from the order list; 0 past the image's end).
uint8_t amd_order_pattern(uint8_t order);

// One row of one channel, decoded as the replay decodes it.
struct AmdEvent {
    uint8_t present;  // 0: an empty row (a run, no stored track, or past the image)
    uint8_t note;     // 0 none, 1..12
    uint8_t octave;
    uint8_t instrument;  // 0 none, 1..26
    uint8_t effect;
    uint8_t param;
};
// The event of channel ch at a row of the pattern that an order position plays.
void amd_peek_event(uint8_t order, uint8_t row, uint8_t ch, AmdEvent* out);

// The one call from outside that moves the song: the next tick plays row 0 of that order
// position (taken modulo the orders played), as a jump would. Call it between two ticks.
void amd_seek_order(uint8_t order);
