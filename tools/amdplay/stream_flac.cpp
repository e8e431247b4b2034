/*
 * Pushes 16-bit frames through a libFLAC encoder, whose output comes back through a callback into
 * put() and goes from there to the stream. start() must come first, since it makes the encoder
 * that write() needs, and finish() last, since the encoder may still hold samples. Both directions
 * share failed_: once it is set, write() does nothing and finish() returns false.
 */
#include "stream_flac.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>

#include "launcher.h"

namespace {
FLAC__StreamEncoderWriteStatus write_out(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                         uint32_t, void* data) {
    // The object travels as the client data given to init_stream; the fatal status makes the
    // encoder stop.
    return static_cast<StreamFlac*>(data)->put(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                              : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}
}  // namespace

namespace {
FLAC__StreamEncoder* enc(void* e) { return static_cast<FLAC__StreamEncoder*>(e); }
}  // namespace

StreamFlac::~StreamFlac() {
    if (encoder_) FLAC__stream_encoder_delete(enc(encoder_));
}

bool StreamFlac::put(const uint8_t* p, size_t n) {
    if (failed_) return false;
    if (!stdout_result(std::fwrite(p, 1, n, out_) == n)) failed_ = true;
    return !failed_;
}

bool StreamFlac::start(uint32_t rate, uint64_t total_frames, unsigned channels) {
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    encoder_ = e;
    channels_ = channels;
    // The settings must precede init_stream, as libFLAC refuses them afterwards.
    failed_ =
        !(e && FLAC__stream_encoder_set_channels(e, channels) && FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
          FLAC__stream_encoder_set_sample_rate(e, rate) && FLAC__stream_encoder_set_compression_level(e, 5) &&
          FLAC__stream_encoder_set_total_samples_estimate(e, total_frames) &&
          FLAC__stream_encoder_init_stream(e, write_out, nullptr, nullptr, nullptr, this) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    return !failed_;
}

void StreamFlac::write(const int16_t* s, size_t n) {
    if (failed_ || n == 0) return;
    // libFLAC takes samples as 32-bit values even at 16 bits; 100 stereo frames are 200 values.
    wide_.assign(s, s + n * channels_);
    if (!FLAC__stream_encoder_process_interleaved(enc(encoder_), wide_.data(), static_cast<uint32_t>(n)))
        failed_ = true;
}

void StreamFlac::write_silence(uint64_t n) {
    const std::vector<int16_t> zero(4096, 0);
    while (n > 0 && !failed_) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, zero.size() / channels_));
        write(zero.data(), k);
        n -= k;
    }
}

bool StreamFlac::finish() {
    // Finishing comes before the flush because it sends the last frames through put().
    if (encoder_ && !FLAC__stream_encoder_finish(enc(encoder_))) failed_ = true;
    if (!failed_ && !flush_stdout()) failed_ = true;
    return !failed_;
}
