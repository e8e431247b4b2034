/*
 * Turns pattern events and channel volumes into short strings. row_text fetches a row channel by
 * channel and joins the cells that event_text makes. LevelMeter keeps its own levels: row() sets
 * them from the player's volumes, ticks() lowers them and text() draws them.
 */
#include "tracker.h"

#include <algorithm>
#include <cstdio>

namespace {
const char* const note_names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr int fall_per_tick = 3;
}  // namespace

std::string event_text(const AmdEvent& e) {
    char buf[16];
    char note[8] = "...";
    if (e.present && e.note >= 1 && e.note <= 12) {
        std::snprintf(note, sizeof note, "%s%u", note_names[e.note - 1], unsigned(e.octave & 7));
    }
    char ins[8] = "..";
    if (e.present && e.instrument) std::snprintf(ins, sizeof ins, "%02u", unsigned(e.instrument));
    char fx[8] = "...";
    // The tens go through %X as one number: effect 10 with parameter 107 gives "AA7".
    if (e.present && (e.effect || e.param))
        std::snprintf(fx, sizeof fx, "%X%X%u", unsigned(e.effect & 15), unsigned(e.param / 10), unsigned(e.param % 10));
    std::snprintf(buf, sizeof buf, "%s %s %s", note, ins, fx);
    return buf;
}

std::string row_text(uint8_t order, uint8_t row, int columns) {
    char head[16];
    std::snprintf(head, sizeof head, "%02u:%02u", unsigned(order), unsigned(row));
    std::string out = head;
    for (uint8_t ch = 0; ch < 9; ch++) {
        AmdEvent e;
        amd_peek_event(order, row, ch, &e);
        out += "|" + event_text(e);
    }
    // A full line is normally 5 + 9 * 11 = 104 characters; a width of 0 or less leaves it uncut.
    if (columns > 0 && out.size() > static_cast<size_t>(columns)) out.resize(static_cast<size_t>(columns));
    return out;
}

void LevelMeter::row(uint8_t order, uint8_t row) {
    const AmdPlayerState* s = amd_static.state;
    if (!s) return;
    for (uint8_t ch = 0; ch < 9; ch++) {
        AmdEvent e;
        amd_peek_event(order, row, ch, &e);
        // A note with an instrument is keyed on (tone portamento glides to it instead).
        if (e.present && e.note && e.instrument && e.effect != 8) level_[ch] = s->chan[ch].volume;
        // A lowered volume shows at once, while a raised one waits for the next keyed note.
        level_[ch] = std::min<int>(level_[ch], s->chan[ch].volume);
    }
}

void LevelMeter::ticks(uint32_t n) {
    // The cap keeps the product small and loses nothing, since 21 ticks already empty a level of
    // 63.
    for (int& l : level_) l = std::max(0, l - fall_per_tick * static_cast<int>(std::min<uint32_t>(n, 64)));
}

std::string LevelMeter::text(bool unicode) const {
    static const char* const blocks[9] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                                          "\u2585", "\u2586", "\u2587", "\u2588"};
    static const char ascii[9] = {' ', '.', ':', '-', '=', '+', '*', '#', '@'};
    std::string out;
    for (int l : level_) {
        // Only level 0 is blank: 1 gives step 1, 8 gives step 2 and 63 gives step 8.
        const int step = l <= 0 ? 0 : 1 + std::min(7, l * 8 / 64);
        if (unicode)
            out += blocks[step];
        else
            out += ascii[step];
    }
    return out;
}
