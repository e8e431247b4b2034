// The text of a live play: a row of the pattern in tracker notation, the level meters and the
// status line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "amd_player.h"

// One channel's cell: note and octave ("C-4", "C#4", "..." for none), instrument ("01", ".."),
// effect as a hex digit, then the parameter as its tens and units digits, the tens 10..12 as
// A..C (the format's effects read the parameter by its decimal digits: 9 23 is "923", volume up
// by 3); "..." for effect 0 with parameter 0, which does nothing. An empty row is "... .. ...".
std::string event_text(const AmdEvent& e);

// "oo:rr|cell|cell|...": the row of an order position, its nine channels, cut to `columns`.
std::string row_text(uint8_t order, uint8_t row, int columns);

// Per channel a level 0..63 that jumps to the channel's volume when it keys a note and falls
// away tick by tick.
class LevelMeter {
public:
    void row(uint8_t order, uint8_t row);  // the row just played
    void ticks(uint32_t n);                // ticks since the last call
    // One character per channel, eight steps (Unicode blocks, or ASCII when !unicode).
    std::string text(bool unicode) const;
    const std::array<int, 9>& levels() const { return level_; }

private:
    std::array<int, 9> level_{};
};
