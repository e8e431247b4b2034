#include "audio.h"

#include <SDL.h>

#include <vector>

#if HOST_QUIET_ALSA
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#endif

namespace host {

namespace {
// About 10 ms at the chip's rate: SDL's audio thread wakes 97 times a second, not 194 as with
// 256 samples (a window's run took 6 % less of the processor, medians of 5: noter 2.51 % of a
// core to 2.35 %, advert 4.01 % to 3.83 %); 1024 would save 4 % more for 10 ms more of delay.
constexpr uint16_t buffer_samples = 512;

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

bool AudioOut::device_names(std::vector<std::string>& names, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no sound: ") + SDL_GetError();
        return false;
    }
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; i++)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

bool AudioOut::open(uint32_t rate, std::string& error, const std::string& device) {
#if HOST_QUIET_ALSA
    // What went wrong reaches the user as SDL's error, in the one line below. ALSA is loaded
    // here, as SDL2 loads it, only for a run that opens the sound (and kept: SDL uses it).
    if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL))
        if (auto set =
                reinterpret_cast<decltype(&snd_lib_error_set_handler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
            set(alsa_says_nothing);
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
    device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("no sound") + (device.empty() ? "" : " on \"" + device + "\"") + ": " + SDL_GetError();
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
