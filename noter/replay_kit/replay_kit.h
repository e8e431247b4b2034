// The AdLib replay kit: the replay routine that the noter links for its tune. It plays a
// Scream Tracker 3 module with AdLib instruments through AdPlug's player of that format, one
// player step per replay_tick, and writes the OPL2 itself through ports 0x388 and 0x389.
//
// The kit's module format: the module's length in four bytes (low byte first), then the
// module's bytes.
#pragma once

#include <cstdint>

// Kit function 0: the module at `module` becomes the current one; all nine voices are silenced
// and the chip's global registers reset.
void replay_init(const uint8_t* module);
// Kit function 2: sub-song `song` plays from its beginning with the following ticks.
void replay_start_song(uint16_t song);
// Kit function 5: attenuation of the music, the effects and the whole (0 is the loudest; only
// the first is used by the tunes the kit plays, the other two are kept).
void replay_set_volume(uint8_t music, uint8_t effects, uint8_t master);
// Kit function 3: the music advances by one tick. Does nothing before replay_init.
void replay_tick();
// Kit function 1: all voices silent, the playing state cleared.
void replay_reset();
