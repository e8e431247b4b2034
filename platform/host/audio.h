// Sound through SDL2: the OPL2's samples go into the device's queue; the queue's fill is what the
// front end paces the emulated clock by, so the sound neither runs dry nor lags far behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// What the pacer reads of a sound device's queue.
class SoundQueue {
public:
    virtual ~SoundQueue() = default;
    virtual bool is_open() const = 0;
    virtual uint32_t rate() const = 0;
    // Samples waiting in the queue (not counting the device's own buffer).
    virtual uint32_t queued_samples() const = 0;
};

class AudioOut : public SoundQueue {
public:
    AudioOut() = default;
    ~AudioOut() override;
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Opens the device of that name (the default for "") for mono 16-bit samples at `rate` (SDL
    // converts to what the device takes). SDL's audio subsystem is started here.
    bool open(uint32_t rate, std::string& error, const std::string& device = "");
    // The names of the output devices SDL knows; false with one line in `error` when there is
    // no sound at all.
    static bool device_names(std::vector<std::string>& names, std::string& error);
    // Adds samples behind those queued (the front end hands over one frame's worth at a time).
    void queue(const int16_t* samples, size_t count);
    // Waits (a little at most) until what is queued has been played.
    void drain();
    // The sound stops here on purpose (the machine is held): the samples that come next start
    // afresh, behind a lead-in of silence as the first ones did, and the gap is no underrun.
    void rest() { started_ = false; }
    uint32_t queued_samples() const override;
    uint32_t rate() const override { return rate_; }
    uint32_t device_buffer_samples() const { return device_buffer_; }
    bool is_open() const override { return device_ != 0; }
    // Times the queue had run dry when new samples came (after the first ones): each is a gap
    // in the sound.
    uint32_t underruns() const { return underruns_; }

private:
    uint32_t device_ = 0;
    uint32_t rate_ = 0;
    uint32_t device_buffer_ = 0;
    uint32_t underruns_ = 0;
    bool started_ = false;
};

}  // namespace host
