#include "audio.h"

#include <SDL.h>

#include <vector>

#if HOST_QUIET_ALSA
#include <alsa/asoundlib.h>
#endif

namespace host {

namespace {
constexpr uint16_t buffer_samples = 256;  // about 5 ms at the chip's rate

#if HOST_QUIET_ALSA
void alsa_says_nothing(const char*, int, const char*, int, const char*, ...) {}
#endif
}  // namespace

AudioOut::~AudioOut() {
    if (device_) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool AudioOut::open(uint32_t rate, std::string& error) {
#if HOST_QUIET_ALSA
    // What went wrong reaches the user as SDL's error, in the one line below.
    snd_lib_error_set_handler(alsa_says_nothing);
#endif
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound: ") + SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = buffer_samples;
    want.callback = nullptr;  // queued
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("no sound: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate_ = rate;
    device_buffer_ = have.samples;
    return true;  // paused until the first samples come
}

void AudioOut::queue(const int16_t* samples, size_t count) {
    if (!device_ || count == 0) return;
    if (started_ && SDL_GetQueuedAudioSize(device_) == 0) ++underruns_;
    if (!started_) {
        // Two device buffers of silence ahead of the first samples, so that the device does not
        // run dry before the pacing has filled the queue; the pacer then lets it drain to its
        // target.
        const std::vector<int16_t> lead(2 * size_t(device_buffer_), 0);
        SDL_QueueAudio(device_, lead.data(), Uint32(lead.size() * sizeof(int16_t)));
        started_ = true;
        SDL_PauseAudioDevice(device_, 0);
    }
    SDL_QueueAudio(device_, samples, Uint32(count * sizeof(int16_t)));
}

void AudioOut::drain() {
    for (int i = 0; i < 50 && device_ && started_ && SDL_GetQueuedAudioSize(device_) > 0; ++i) SDL_Delay(5);
    if (device_ && started_) SDL_Delay(1000 * device_buffer_ / (rate_ ? rate_ : 1));
}

uint32_t AudioOut::queued_samples() const { return device_ ? SDL_GetQueuedAudioSize(device_) / sizeof(int16_t) : 0; }

}  // namespace host
