// The sound for the audio device, handed over by the front end one frame's (or tick's) worth at
// a time.
#pragma once

#include <cstdint>
#include <vector>

#include "sink.h"

namespace host {

class AudioOut;

// What the chip made since the last hand-over.
class AudioSink : public Sink {
public:
    explicit AudioSink(AudioOut& out) : out_(out) {}
    Sound sound() const override { return Sound::Always; }
    void samples(const int16_t* s, size_t n) override;
    // Queues what was made since the last call on the device.
    void hand_over();
    AudioOut& out() { return out_; }
    int16_t last_sample() const { return last_sample_; }  // where a pause fades from

private:
    AudioOut& out_;
    std::vector<int16_t> sound_;
    int16_t last_sample_ = 0;
};

}  // namespace host
