// The module player as a program for a host without a terminal (the web page): plays the one
// module file of its command line on the OPL2, as amdplay does, until the machine is switched
// off, and tells the host its song and position.
#pragma once

#include <functional>
#include <string>

#include "program_info.h"

struct ModuleReport {
    std::function<void(const std::string& song_name, int song_length)> song;   // once, when it starts
    std::function<void(int order, int pattern, int row, int speed)> position;  // when it changed
};

ProgramInfo module_player_program();
// Tells `to` what changed since the last call (call it at the host's ticks).
void module_player_report(const ModuleReport& to);
// True when the file is a module the player can play; false with the one line in `error`.
bool check_module_file(const std::string& path, std::string& error);
