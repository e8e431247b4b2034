// The module player as a program for a host without a terminal (the web page): plays the one
// module file of its command line on the OPL2 once through, ending it where amdplay ends it
// (where the song comes back to a row it has played in the same state), and tells the host its
// song, the length of the play-through and each row played.
#pragma once

#include <functional>
#include <string>

#include "program_info.h"

struct ModuleReport {
    // Once, when it starts: the song's name, its orders and one play-through in ms.
    std::function<void(const std::string& song_name, int song_length, double duration_ms)> song;
    // The row last played, and its time since the start in ms (when it changed).
    std::function<void(int order, int pattern, int row, int speed, double ms)> position;
};

ProgramInfo module_player_program();
// Tells `to` what changed since the last call (call it at the host's ticks).
void module_player_report(const ModuleReport& to);
// True when the file is a module the player can play; false with the one line in `error`.
bool check_module_file(const std::string& path, std::string& error);
