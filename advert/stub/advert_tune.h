// Stand-in for the embedded tune while the player is not part of the build: a state block whose
// row never moves, as on a machine without the FM chip, and a player that does nothing.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct AmdPlayerState {
    uint8_t row;
    uint8_t rest[1313];
};
#pragma pack(pop)

inline constexpr uint16_t advert_tune_size = 2490;

struct AdvertMusicArea {
    uint8_t module[advert_tune_size];
    AmdPlayerState state;
};

extern AdvertMusicArea advert_music_area;

void amd_start(const uint8_t* module, AmdPlayerState* state, uint8_t mode);
void amd_stop();
