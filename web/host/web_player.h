// The module player of the page (module_player_program, from tools/amdplay): its song and
// position go to the page.
#pragma once

// Tells the page the song's name and duration (once) and the row played (when it changed).
void web_player_report();
