// The replay: row ticks and effect ticks, channel rows with their runs, the skip to a row after a
// pattern break, notes, volumes, pitches and the effect handlers.
#include "amd_image.h"
#include "amd_player.h"

namespace {

// F-numbers of notes 1..12.
constexpr uint16_t fnum_table[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

// Per channel the modulator's 0x20 register; + 3 is the carrier's.
constexpr uint8_t op_base[9] = {0x20, 0x21, 0x22, 0x28, 0x29, 0x2A, 0x30, 0x31, 0x32};

// Total-level scale of a channel volume: a channel at volume v adds 63 - curve[v].
constexpr uint8_t volume_curve[64] = {0,  3,  5,  8,  10, 13, 15, 17, 18, 20, 22, 23, 25, 26, 28, 29,
                                      30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 43, 44, 45,
                                      46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 53, 53, 54, 54, 55, 56,
                                      56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 63};

// Pitch value of note 12 in octave 7: 7 x 344 + 647 - 342 = 2713. Slides and amd_set_pitch stop
// here, which keeps the block number at 7 or below.
constexpr int16_t pitch_max = 2713;

// Dereferences the state pointer without a check; amd_tick returns early while it is null.
AmdPlayerState& st() { return *amd_static.state; }

// First register byte of instrument n (1..26).
uint32_t instrument_regs(uint8_t n) { return amd_instruments_at + 23u + (n - 1u) * 34u; }

// n must be at least 1, so both callers return first when the instrument is 0. Instrument 1 has
// its registers at 48 + 23 = 71, instrument 2 at 105.
uint8_t instrument_reg(uint8_t n, uint8_t i) { return amd_image_byte(instrument_regs(n) + i); }

// Pitch value of the channel's own note and octave; false while it has had no note.
bool channel_base(const AmdChannel& c, int& base) {
    if (c.note == 0) return false;
    base = amd_note_pitch(c.note, c.octave);
    return true;
}

// ---- Effect handlers ------------------------------------------------------------------------

using Handler = void (*)(uint8_t ch, uint8_t p);

void arpeggio_row(uint8_t ch, uint8_t) { st().chan[ch].arp_step = 0; }

// Cycles through the note itself, the note plus the tens digit and the note plus the units digit,
// one step per effect tick. Parameter 47 gives +0, +4, +7 semitones. The channel's stored note is
// left alone, so slides and later ticks still start from it.
void arpeggio_tick(uint8_t ch, uint8_t p) {
    if (p == 0) return;
    AmdChannel& c = st().chan[ch];
    if (c.note == 0) return;
    uint8_t s = c.arp_step;
    c.arp_step = static_cast<uint8_t>((s + 1) % 3);
    uint8_t n = c.note;
    if (s == 1) n += p / 10;
    if (s == 2) n += p % 10;
    uint8_t o = c.octave;
    // An event's parameter is at most 127, so a digit adds at most 12 and n reaches at most 24:
    // taking off one octave is enough. Past octave 7 the result stays at the top note.
    if (n > 12) {
        n -= 12;
        o += 1;
        if (o == 8) {
            o = 7;
            n = 12;
        }
    }
    amd_set_pitch(ch, static_cast<int16_t>(amd_note_pitch(n, o) + c.pitch_offset));
}

// Stands in both handler tables, so it runs on the row tick and on every effect tick of the row:
// at speed 6, parameter 4 raises the pitch by 24.
void slide_up(uint8_t ch, uint8_t p) {
    AmdChannel& c = st().chan[ch];
    int base;
    if (!channel_base(c, base)) return;
    c.pitch_offset = static_cast<int16_t>(c.pitch_offset + p);
    int pitch = base + c.pitch_offset;
    if (pitch >= pitch_max) {
        pitch = pitch_max;
        // The offset is cut back together with the pitch; otherwise it would go on growing past
        // the limit and a later slide down would first have to undo the excess.
        c.pitch_offset = static_cast<int16_t>(pitch_max - base);
    }
    amd_set_pitch(ch, static_cast<int16_t>(pitch));
}

void slide_down(uint8_t ch, uint8_t p) {
    AmdChannel& c = st().chan[ch];
    int base;
    if (!channel_base(c, base)) return;
    c.pitch_offset = static_cast<int16_t>(c.pitch_offset - p);
    int pitch = base + c.pitch_offset;
    if (pitch < 0) {
        pitch = 0;
        c.pitch_offset = static_cast<int16_t>(-base);
    }
    amd_set_pitch(ch, static_cast<int16_t>(pitch));
}

void set_volume(uint8_t ch, uint8_t p) {
    st().chan[ch].volume = p > 63 ? 63 : p;
    amd_update_volume(ch);
}

// Only records the request; row_tick acts on it once all nine channels have been read. When
// several channels ask for a jump or break in one row, the highest channel wins, as each request
// overwrites row and order together.
void position_jump(uint8_t, uint8_t p) {
    amd_static.jump_order = p;
    amd_static.jump_row = 0;
    amd_static.jump_pending = 1;
}

void pattern_break(uint8_t, uint8_t p) {
    amd_static.jump_row = p & 0x3F;
    amd_static.jump_order = static_cast<uint8_t>(st().order + 1);
    amd_static.jump_pending = 1;
}

void speed_or_rate(uint8_t, uint8_t p) {
    // Three ranges: 0 selects the divisor 0xFFFF, 1 to 31 set the ticks per row, and 32 upwards
    // set the tick rate in Hz. Parameter 50 gives 1193180 / 50 = 23863 = 0x5D37, the starting
    // divisor. The smallest rate, 32, gives 37286, which still fits 16 bits. Speed can't become 0
    // here, which matters because amd_tick counts down to zero.
    if (p == 0) {
        amd_static.timer_divisor = 0xFFFF;
        if (amd_static.mode != 1) pit_write_divisor(0xFFFF);
    } else if (p < 32) {
        st().speed = p;
        // amd_tick has already reloaded tick_count with the old speed, so it is set again to make
        // the new speed hold from this very row.
        st().tick_count = p;
    } else {
        amd_static.timer_divisor = static_cast<uint16_t>(1193180u / p);
        if (amd_static.mode != 1) pit_write_divisor(amd_static.timer_divisor);
    }
}

// Moves the pitch toward the target by porta_speed and lands exactly on it instead of
// overshooting. The movement is kept in pitch_offset while the channel's note stays the old one,
// so base + offset is the sounding pitch.
void portamento_step(uint8_t ch) {
    AmdChannel& c = st().chan[ch];
    int base;
    if (!channel_base(c, base)) return;
    int pitch = base + c.pitch_offset;
    int target = c.porta_target;
    if (pitch < target) {
        pitch += c.porta_speed;
        c.pitch_offset = static_cast<int16_t>(c.pitch_offset + c.porta_speed);
        if (pitch > target) {
            pitch = target;
            c.pitch_offset = static_cast<int16_t>(target - base);
        }
    } else if (pitch > target) {
        pitch -= c.porta_speed;
        c.pitch_offset = static_cast<int16_t>(c.pitch_offset - c.porta_speed);
        if (pitch < target) {
            pitch = target;
            c.pitch_offset = static_cast<int16_t>(target - base);
        }
    }
    amd_set_pitch(ch, static_cast<int16_t>(pitch));
}

void portamento_row(uint8_t ch, uint8_t) {
    if (st().row_note != 0) {
        st().chan[ch].porta_target = amd_note_pitch(st().row_note, st().row_octave);
    }
    portamento_step(ch);
}

void portamento_tick(uint8_t ch, uint8_t) { portamento_step(ch); }

// Effect 9: the tens digit selects, the units digit is the argument.
void ext_tremolo_depth(uint8_t, uint8_t units) {
    // Both depth bits share register 0xBD, so the shadow keeps the vibrato bit while this one
    // changes.
    amd_static.reg_bd_shadow = static_cast<uint8_t>((amd_static.reg_bd_shadow & 0x7F) | (units ? 0x80 : 0));
    opl_write(0xBD, amd_static.reg_bd_shadow);
}

void ext_vibrato_depth(uint8_t, uint8_t units) {
    amd_static.reg_bd_shadow = static_cast<uint8_t>((amd_static.reg_bd_shadow & 0xBF) | (units ? 0x40 : 0));
    opl_write(0xBD, amd_static.reg_bd_shadow);
}

void ext_volume_up(uint8_t ch, uint8_t units) {
    AmdChannel& c = st().chan[ch];
    unsigned v = c.volume + units;
    c.volume = static_cast<uint8_t>(v > 63 ? 63 : v);
    amd_update_volume(ch);
}

void ext_volume_down(uint8_t ch, uint8_t units) {
    AmdChannel& c = st().chan[ch];
    c.volume = c.volume > units ? static_cast<uint8_t>(c.volume - units) : 0;
    amd_update_volume(ch);
}

// Tens digits 2 and 3 are in both tables and repeat on each tick; 4 and 5 are in the row table
// alone and act once per row. At speed 6, parameter 23 adds up to 18 to the volume, 43 adds 3.
constexpr Handler ext_row_handlers[10] = {
    ext_tremolo_depth, ext_vibrato_depth, ext_volume_up, ext_volume_down, ext_volume_up,
    ext_volume_down,   nullptr,           nullptr,       nullptr,         nullptr};
constexpr Handler ext_tick_handlers[10] = {nullptr, nullptr, ext_volume_up, ext_volume_down, nullptr,
                                           nullptr, nullptr, nullptr,       nullptr,         nullptr};

void extended_row(uint8_t ch, uint8_t p) {
    uint8_t tens = p / 10;
    if (tens < 10 && ext_row_handlers[tens]) ext_row_handlers[tens](ch, p % 10);
}

void extended_tick(uint8_t ch, uint8_t p) {
    uint8_t tens = p / 10;
    if (tens < 10 && ext_tick_handlers[tens]) ext_tick_handlers[tens](ch, p % 10);
}

// Effect 3 has no handler because amd_play_note applies it while loading the instrument. Effects
// 10 to 15 do nothing.
constexpr Handler row_handlers[16] = {
    arpeggio_row,   slide_up,     slide_down, nullptr, set_volume, position_jump, pattern_break, speed_or_rate,
    portamento_row, extended_row, nullptr,    nullptr, nullptr,    nullptr,       nullptr,       nullptr};
constexpr Handler tick_handlers[16] = {arpeggio_tick, slide_up, slide_down,      nullptr,       nullptr, nullptr,
                                       nullptr,       nullptr,  portamento_tick, extended_tick, nullptr, nullptr,
                                       nullptr,       nullptr,  nullptr,         nullptr};

// ---- Rows ---------------------------------------------------------------------------------------

void channel_row(uint8_t ch) {
    AmdPlayerState& s = st();
    // Bit 7 stays set while the count falls, so effect_tick also skips the last row of a run. A
    // run of 3 stores 0x82 on its first row, then 0x81 and 0x80; the row after that reads the next
    // entry.
    if (s.run_count[ch] & 0x7F) {
        s.run_count[ch]--;
        return;
    }
    s.run_count[ch] = 0;
    AmdEntry e = amd_read_entry(s.chan_pos[ch]);
    if (e.kind == amd_entry_end) {
        s.run_count[ch] = amd_run_silent;
        return;
    }
    if (e.kind == amd_entry_run) {
        s.chan_pos[ch]++;
        s.run_count[ch] = static_cast<uint8_t>(0x80 + e.rows - 1);
        return;
    }
    s.chan_pos[ch] = static_cast<uint16_t>(s.chan_pos[ch] + 3);
    // Bits 0-3 hold the effect, 4-8 the instrument, 9-11 the octave, 12-15 the note. 0x5A30 is
    // note 5, octave 5, instrument 3, effect 0.
    uint16_t w = e.word;
    s.row_param = e.param;
    s.row_effect = w & 0xF;
    s.row_instrument = (w >> 4) & 0x1F;
    s.row_octave = (w >> 9) & 7;
    s.row_note = static_cast<uint8_t>(w >> 12);
    if (s.row_note > 12) s.row_note = 0;
    if (s.row_instrument > 26) s.row_instrument = 0;

    AmdChannel& c = s.chan[ch];
    if (s.row_instrument != 0) {
        c.instrument = s.row_instrument;
        c.volume = 63;
    }
    // With effect 8 the note is a slide target, not a new note, so the old note and offset must
    // survive. The other branch writes the volume, since an instrument alone may just have reset
    // it to 63.
    if (s.row_note != 0 && s.row_effect != 8) {
        c.note = s.row_note;
        c.octave = s.row_octave;
        c.pitch_offset = 0;
    } else {
        amd_update_volume(ch);
    }
    c.effect = s.row_effect;
    c.param = s.row_param;
    // Any effect's non-zero parameter is remembered, so effect 8 with parameter 0 continues at
    // that speed.
    if (s.row_param != 0) c.porta_speed = s.row_param;
    // The handler runs before the note is played, so that a volume set on this row replaces the 63
    // from the instrument and amd_play_note sounds with it.
    if (row_handlers[s.row_effect]) row_handlers[s.row_effect](ch, s.row_param);
    if (s.row_effect != 8 && s.row_note != 0) amd_play_note(ch);
}

// After a pattern break into row r > 0: passes rows 0..r-1 of every channel's track without
// playing them, so that each channel reads on exactly where it would have been.
void skip_to_row(uint8_t r) {
    AmdPlayerState& s = st();
    for (uint8_t ch = 0; ch < 9; ch++) {
        uint16_t pos = s.chan_pos[ch];
        if (pos == 0) {  // no track: empty for the whole pattern
            s.run_count[ch] = amd_run_silent;
            continue;
        }
        uint8_t k = 0;
        // k counts the rows of the current run still to pass. With r = 5 and a track of run 3,
        // event, run 4, the loop ends inside the second run with k = 3, for rows 5 to 7. Skipped
        // events change no note, volume or instrument.
        for (uint8_t i = 0; i < r; i++) {
            if (k > 0) {
                k--;
                continue;
            }
            AmdEntry e = amd_read_entry(pos);
            if (e.kind == amd_entry_event) {
                pos = static_cast<uint16_t>(pos + 3);
            } else if (e.kind == amd_entry_run) {
                pos = static_cast<uint16_t>(pos + 1);
                k = static_cast<uint8_t>(e.rows - 1);
            } else {
                k = 63;  // the image ends: the rest of the track is empty
            }
        }
        s.chan_pos[ch] = pos;
        s.run_count[ch] = static_cast<uint8_t>(0x80 + k);
    }
}

void row_tick() {
    AmdPlayerState& s = st();
    amd_static.rows++;
    amd_static.played_order = s.order;
    amd_static.played_row = s.row;
    if (s.row == 0) amd_load_order();
    // Cleared before the channels are read, so a request found below belongs to this row.
    amd_static.jump_pending = 0;
    for (uint8_t ch = 0; ch < 9; ch++) channel_row(ch);

    uint8_t song_length = amd_song_length();
    if (amd_static.jump_pending) {
        s.order = amd_static.jump_order;
        s.row = amd_static.jump_row;
        if (s.row != 0) {
            if (s.order < song_length) {
                // Row ticks load an order at row 0 only, so a break into a later row must load the
                // tracks here, after s.order is set. The skip leaves bit 7 set on every channel,
                // so no effects run for the remaining ticks of this row.
                amd_load_order();
                skip_to_row(s.row);
            } else {
                for (uint8_t ch = 0; ch < 9; ch++) s.run_count[ch] |= 0x80;
            }
        }
        // Covers a jump past the end as well as a song length of 0, for which each order counts as
        // past the end and order 0 repeats.
        if (s.order >= song_length) {
            s.order = 0;
            s.row = 0;
        }
        return;
    }
    s.row++;
    if (s.row < 64) return;
    s.row = 0;
    s.order++;
    if (s.order >= song_length) s.order = 0;
}

void effect_tick() {
    AmdPlayerState& s = st();
    for (uint8_t ch = 0; ch < 9; ch++) {
        if (s.run_count[ch] & 0x80) continue;
        const AmdChannel& c = s.chan[ch];
        if (tick_handlers[c.effect & 0xF]) tick_handlers[c.effect & 0xF](ch, c.param);
    }
}

}  // namespace

void amd_tick() {
    if (!amd_static.opl_present || !amd_static.state) return;
    AmdPlayerState& s = st();
    amd_static.ticks++;
    // A row lasts `speed` ticks: one row tick and speed - 1 effect ticks. As amd_start_sized sets
    // the count to 6, the first row is played on the sixth tick.
    s.tick_count--;
    if (s.tick_count != 0) {
        effect_tick();
    } else {
        s.tick_count = s.speed;
        row_tick();
    }
}

// Reads the row_ fields that channel_row has just decoded, so it must run before the next channel
// is read. Without an instrument on the row it writes nothing.
void amd_play_note(uint8_t ch) {
    AmdPlayerState& s = st();
    uint8_t ins = s.row_instrument;
    if (ins == 0) return;
    uint8_t r[11];
    for (uint8_t i = 0; i < 11; i++) r[i] = instrument_reg(ins, i);
    s.modulator_level[ch] = r[1] & 0x3F;
    s.carrier_level[ch] = r[6] & 0x3F;
    // Each non-zero digit replaces one level, a zero digit keeps the instrument's. Parameter 52
    // gives carrier 63 - 35 = 28 and modulator 63 - 14 = 49. The stored levels last until the next
    // instrument is loaded.
    if (s.row_effect == 3) {
        uint8_t tens = s.row_param / 10, units = s.row_param % 10;
        if (tens) s.carrier_level[ch] = tens < 9 ? static_cast<uint8_t>(63 - 7 * tens) : 0;
        if (units) s.modulator_level[ch] = static_cast<uint8_t>(63 - 7 * units);
    }
    uint8_t m = op_base[ch];
    opl_write(m, r[0]);
    opl_write(m + 3, r[5]);
    opl_write(m + 0x20, r[1]);
    opl_write(m + 0x23, r[6]);
    opl_write(m + 0x40, r[2]);
    opl_write(m + 0x43, r[7]);
    opl_write(m + 0x60, r[3]);
    opl_write(m + 0x63, r[8]);
    opl_write(m + 0xC0, r[4]);
    opl_write(m + 0xC3, r[9]);
    // Replaces the raw levels written above with volume-scaled ones before the key goes on.
    amd_update_volume(ch);
    opl_write(0xC0 + ch, r[10]);
    uint16_t f = fnum_table[s.row_note >= 1 && s.row_note <= 12 ? s.row_note - 1 : 0];
    opl_write(0xA0 + ch, f & 0xFF);
    // Written without the key-on bit 0x20 first: the chip restarts its envelopes only when the key
    // goes from off to on.
    opl_write(0xB0 + ch, f >> 8);
    opl_write(0xB0 + ch, static_cast<uint8_t>(0x20 + s.row_octave * 4 + (f >> 8)));
}

void amd_update_volume(uint8_t ch) {
    AmdPlayerState& s = st();
    const AmdChannel& c = s.chan[ch];
    if (c.instrument == 0) return;
    uint8_t r1 = instrument_reg(c.instrument, 1);
    uint8_t r6 = instrument_reg(c.instrument, 6);
    uint8_t r10 = instrument_reg(c.instrument, 10);
    // Higher total level means quieter. Volume 32 gives 63 - 46 = 17, so a carrier level of 10
    // becomes 27. Sums are capped at 63 to keep them out of bits 6 and 7, which come from the
    // instrument.
    unsigned a = 63u - volume_curve[c.volume & 63];
    unsigned car = a + s.carrier_level[ch];
    opl_write(op_base[ch] + 0x23, static_cast<uint8_t>((car > 63 ? 63 : car) + (r6 & 0xC0)));
    // With this bit set both operators are heard, so both follow the volume. Otherwise the
    // modulator shapes the timbre and keeps its own level.
    if (r10 & 1) {
        unsigned mod = a + s.modulator_level[ch];
        opl_write(op_base[ch] + 0x20, static_cast<uint8_t>((mod > 63 ? 63 : mod) + (r1 & 0xC0)));
    } else {
        opl_write(op_base[ch] + 0x20, static_cast<uint8_t>(s.modulator_level[ch] + (r1 & 0xC0)));
    }
}

// Maps notes to a linear scale of 344 steps per octave, on which slides can cross octaves. Note 1
// in octave 4 is 4 x 344 + 343 - 342 = 1377.
uint16_t amd_note_pitch(uint8_t note, uint8_t octave) {
    uint8_t i = note >= 1 && note <= 12 ? note - 1 : 0;
    return static_cast<uint16_t>((octave & 7) * 344 + fnum_table[i] - 342);
}

void amd_set_pitch(uint8_t ch, int16_t pitch) {
    if (pitch < 0) pitch = 0;
    if (pitch >= pitch_max) pitch = pitch_max;
    // Inverse of amd_note_pitch: 1377 gives block 4 and F-number 1 + 342 = 343. The key-on bit is
    // set in the write, so a sounding note changes pitch without restarting.
    uint8_t block = static_cast<uint8_t>(pitch / 344);
    uint16_t f = static_cast<uint16_t>(pitch % 344 + 342);
    opl_write(0xA0 + ch, f & 0xFF);
    opl_write(0xB0 + ch, static_cast<uint8_t>(0x20 + block * 4 + (f >> 8)));
}
