// The module player of the page: plays a module file (dropped on the page, handed over in the
// page's file system) on the OPL2, as the amdplay tool does, and reports its song and position.
#pragma once

#include <string>
#include <vector>

// The program run on the machine: starts the player and lets it play until switched off.
int web_player_main();
// The launcher's option hook: the one argument that is not an option is the module file; it is
// read and checked here, before the machine starts.
int web_player_option(const std::vector<std::string>& args, size_t i, std::string& error);
// Tells the page the song's name (once) and its position (when it changed).
void web_player_report();
