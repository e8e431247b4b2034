#include "sound_file.h"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "file_bytes.h"
#include "file_extension.h"

namespace host {

namespace {

// The WAV layouts: plain RIFF (44 bytes before the sound) and RF64 (80: a ds64 chunk after WAVE).
constexpr uint64_t riff_header = 44;
constexpr uint64_t rf64_header = 80;

// "fmt " with its 16 bytes: PCM (tag 1), 16 bits; a frame (block align) is two bytes a channel.
void put_fmt(uint8_t* p, uint32_t rate, unsigned channels) {
    std::memcpy(p, "fmt ", 4);
    put32(p + 4, 16);
    put16(p + 8, 1);
    put16(p + 10, uint16_t(channels));
    put32(p + 12, rate);
    put32(p + 16, rate * 2 * channels);
    put16(p + 20, uint16_t(2 * channels));
    put16(p + 22, 16);
}

}  // namespace

// libFLAC's encoder writes through these callbacks; after every frame the sample count in
// STREAMINFO (bytes 21-25 of the file: the low nibble of byte 21 and the four after it) is made
// true, so that a file cut off later reads as what it holds. The MD5 and the frame sizes stay 0
// ("unknown", as the format allows) until finish() writes the whole block again.
struct SoundFile::Flac {
    FLAC__StreamEncoder* encoder = nullptr;
    int fd = -1;
    uint64_t pos = 0;
    uint64_t samples_in_frames = 0;
    int err = 0;
    std::array<uint8_t, 42> head{};  // "fLaC" and STREAMINFO as last written
    std::vector<FLAC__int32> wide;

    ~Flac() {
        if (encoder) FLAC__stream_encoder_delete(encoder);
    }

    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t samples, uint32_t, void* self) {
        Flac& f = *static_cast<Flac*>(self);
        if (f.err) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        errno = 0;
        if (!pwrite_all(f.fd, f.pos, buffer, bytes)) {
            f.err = errno ? errno : EIO;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        for (size_t i = 0; i < bytes && f.pos + i < f.head.size(); ++i) f.head[f.pos + i] = buffer[i];
        f.pos += bytes;
        if (samples > 0) {
            f.samples_in_frames += samples;
            uint8_t* t = f.head.data() + 21;
            t[0] = uint8_t((t[0] & 0xF0) | ((f.samples_in_frames >> 32) & 0x0F));
            for (int i = 0; i < 4; ++i) t[1 + i] = uint8_t(f.samples_in_frames >> (24 - 8 * i));
            if (!pwrite_all(f.fd, 21, t, 5)) {
                f.err = errno ? errno : EIO;
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
        static_cast<Flac*>(self)->pos = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
        *offset = static_cast<Flac*>(self)->pos;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
};

SoundFile::SoundFile(uint64_t riff_limit_bytes) : riff_limit_(riff_limit_bytes) {}

SoundFile::~SoundFile() {
    std::string ignored;
    close(ignored);
}

bool SoundFile::open(const std::string& path, uint32_t rate, std::string& error, unsigned channels) {
    std::string ignored;
    close(ignored);
    if (channels < 1 || channels > max_channels) {
        error = "cannot write " + path + ": " + std::to_string(channels) + " channels";
        return false;
    }
    path_ = path;
    rate_ = rate;
    channels_ = channels;
    buffer_.clear();
    buffer_.reserve(buffer_samples * channels);
    samples_ = 0;
    data_bytes_ = 0;
    rf64_ = false;
    error_.clear();
    errno = 0;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    if (file_extension(path) == ".flac") {
        flac_ = std::make_unique<Flac>();
        flac_->fd = fd_;
        FLAC__StreamEncoder* e = flac_->encoder = FLAC__stream_encoder_new();
        ok = e && FLAC__stream_encoder_set_channels(e, channels) && FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
             FLAC__stream_encoder_set_sample_rate(e, rate) && FLAC__stream_encoder_set_compression_level(e, 5) &&
             FLAC__stream_encoder_init_stream(e, Flac::write, Flac::seek, Flac::tell, nullptr, flac_.get()) ==
                 FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        if (!ok) fail("the FLAC encoder did not start", flac_->err);
    } else {
        ok = write_wav_header();
    }
    if (!ok) {
        error = error_;
        flac_.reset();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// Keeps only the first failure. The system's reason is preferred, with libsndfile's text used when
// errno is 0.
void SoundFile::fail(const char* what, int err) {
    if (!error_.empty()) return;
    error_ = "cannot write " + path_ + ": " + (err ? std::strerror(err) : what);
}

bool SoundFile::write_at(uint64_t offset, const void* data, size_t size) {
    errno = 0;
    if (pwrite_all(fd_, offset, data, size)) return true;
    fail("write error", errno);
    return false;
}

// The whole header for the sound written so far.
bool SoundFile::write_wav_header() {
    uint8_t h[rf64_header];
    if (!rf64_) {
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, uint32_t(riff_header - 8 + data_bytes_));
        std::memcpy(h + 8, "WAVE", 4);
        put_fmt(h + 12, rate_, channels_);
        std::memcpy(h + 36, "data", 4);
        put32(h + 40, uint32_t(data_bytes_));
        return write_at(0, h, riff_header);
    }
    std::memcpy(h, "RF64", 4);
    put32(h + 4, 0xFFFFFFFFu);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "ds64", 4);
    put32(h + 16, 28);
    put64(h + 20, rf64_header - 8 + data_bytes_);
    put64(h + 28, data_bytes_);
    put64(h + 36, data_bytes_ / (2 * channels_));
    put32(h + 44, 0);
    put_fmt(h + 48, rate_, channels_);
    std::memcpy(h + 72, "data", 4);
    put32(h + 76, 0xFFFFFFFFu);
    return write_at(0, h, rf64_header);
}

// Past RIFF's sizes: the sound moves on by the ds64 chunk's 36 bytes, from its end backwards, and
// then the RF64 header goes in front. Until that header is written the file still reads as the
// RIFF it was (with the moved stretch 36 bytes late), so even a run killed during the move
// leaves a file that plays.
void SoundFile::become_rf64() {
    std::vector<uint8_t> block(1 << 20);
    uint64_t end = data_bytes_;
    while (end > 0 && error_.empty()) {
        const uint64_t n = std::min<uint64_t>(block.size(), end);
        const uint64_t from = riff_header + end - n;
        ssize_t got = 0;
        for (uint64_t done = 0; done < n; done += uint64_t(got)) {
            do got = ::pread(fd_, block.data() + done, size_t(n - done), off_t(from + done));
            while (got < 0 && errno == EINTR);
            if (got <= 0) {
                fail("a short read while making room for RF64's header", got < 0 ? errno : 0);
                return;
            }
        }
        if (!write_at(from + (rf64_header - riff_header), block.data(), size_t(n))) return;
        end -= n;
    }
    rf64_ = true;
    write_wav_header();
}

void SoundFile::flush() {
    if (fd_ < 0 || buffer_.empty()) return;
    if (error_.empty() && flac_) {
        flac_->wide.assign(buffer_.begin(), buffer_.end());
        if (!FLAC__stream_encoder_process_interleaved(flac_->encoder, flac_->wide.data(),
                                                      unsigned(buffer_.size() / channels_)))
            fail("the FLAC encoder failed", flac_->err);
    } else if (error_.empty()) {
        const uint64_t bytes = 2 * buffer_.size();
        if (!rf64_ && riff_header - 8 + data_bytes_ + bytes > riff_limit_) become_rf64();
        std::vector<uint8_t> le(bytes);
        for (size_t i = 0; i < buffer_.size(); ++i) put16(le.data() + 2 * i, uint16_t(buffer_[i]));
        if (error_.empty() && write_at((rf64_ ? rf64_header : riff_header) + data_bytes_, le.data(), le.size())) {
            data_bytes_ += bytes;
            write_wav_header();
        }
    }
    buffer_.clear();
}

void SoundFile::write(const int16_t* samples, size_t frames) {
    if (fd_ < 0) return;
    samples_ += frames;
    const size_t block = buffer_samples * channels_;
    size_t count = frames * channels_;
    while (count > 0) {
        const size_t n = std::min(count, block - buffer_.size());
        buffer_.insert(buffer_.end(), samples, samples + n);
        samples += n;
        count -= n;
        if (buffer_.size() == block) flush();
    }
}

void SoundFile::write_silence(uint64_t frames) {
    static const int16_t zeros[1024] = {};
    while (frames > 0) {
        const size_t n = size_t(std::min<uint64_t>(frames, std::size(zeros) / channels_));
        write(zeros, n);
        frames -= n;
    }
}

bool SoundFile::close(std::string& error) {
    if (fd_ < 0) return true;
    flush();
    if (flac_) {
        if (error_.empty() && !FLAC__stream_encoder_finish(flac_->encoder)) fail("the FLAC encoder failed", flac_->err);
        flac_.reset();
    } else if (error_.empty()) {
        write_wav_header();
    }
    errno = 0;
    if (::close(fd_) != 0) fail("closing failed", errno);
    fd_ = -1;
    if (!error_.empty()) error = error_;
    return error_.empty();
}

}  // namespace host
