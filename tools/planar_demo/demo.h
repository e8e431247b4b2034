// The scenes of the planar library's demonstration (plain procedures, as a DOS program has them).
#pragma once

#include <cstdint>

// Each scene runs for about `frames` retraces and returns false when ESC was pressed.
bool scene_pages(uint16_t frames);
bool scene_xor_and_blits(uint16_t frames);
bool scene_wide_screen(uint16_t frames);
bool scene_font(uint16_t frames);

// True when ESC waits; other keys are taken and ignored.
bool escape_pressed();
