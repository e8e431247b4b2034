/*
 * Gives the program a silent tune: with row fixed at 0, beat_poll reports a single beat.
 */
#include "advert_tune.h"

AdvertMusicArea advert_music_area;

void amd_start(const uint8_t*, AmdPlayerState*, uint8_t) {}
void amd_stop() {}
