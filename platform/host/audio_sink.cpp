/*
 * Collects samples until hand_over queues them as one block; last_sample_ outlasts that, for
 * pauses.
 */
#include "audio_sink.h"

#include "audio.h"

namespace host {

void AudioSink::samples(const int16_t* s, size_t n) {
    sound_.insert(sound_.end(), s, s + n);
    if (n) last_sample_ = s[n - 1];
}

void AudioSink::hand_over() {
    out_.queue(sound_.data(), sound_.size());
    sound_.clear();
}

}  // namespace host
