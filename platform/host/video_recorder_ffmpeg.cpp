// The FFmpeg side of the video files, built as a module of its own that the programs load only
// when a recording starts (video_recorder.h): one worker thread converts the pictures (palette
// indices to RGB, YUV or GIF frames, scaled), encodes pictures and sound and muxes them.
#include "video_recorder.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "png_writer.h"

namespace host {

namespace {

std::string av_message(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

// What each kind of file is made of.
struct Format {
    const char* muxer;
    const char* video_codec;
    const char* audio_codec;  // nullptr: no sound
    AVPixelFormat pix_fmt;
    AVRational video_time_base;
    uint32_t audio_rate;  // 0: the chip's own rate
};

Format format_of(VideoKind kind) {
    switch (kind) {
    case VideoKind::Mkv: return {"matroska", "png", "flac", AV_PIX_FMT_PAL8, {1, 1000}, 0};
    case VideoKind::Mp4: return {"mp4", "libx264", "aac", AV_PIX_FMT_YUV420P, {1, 90000}, 48000};
    case VideoKind::Gif: return {"gif", "gif", nullptr, AV_PIX_FMT_PAL8, {1, 100}, 0};
    }
    return {};
}

// Jobs for the worker, in order.
struct Job {
    enum Kind { Picture, Sound, End } kind = Picture;
    pc::Frame frame;
    std::vector<int16_t> samples;
    uint64_t end_ns = 0;
    bool abandon = false;
};

constexpr size_t max_jobs = 48;  // frames and sound chunks waiting for the worker

// Samples of `rate` a second before `ns` (sample k sounds at k / rate s).
uint64_t samples_before(uint64_t ns, uint32_t rate) {
    const uint64_t s = ns / 1'000'000'000, rest = ns % 1'000'000'000;
    return s * rate + (rest * rate + 999'999'999) / 1'000'000'000;
}

bool same_file(const std::filesystem::path& a, const std::string& b) {
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1), cb = std::filesystem::weakly_canonical(b, ec2);
    return ec1 || ec2 ? a.lexically_normal() == std::filesystem::path(b).lexically_normal() : ca == cb;
}

// Creates, exclusively, a file for `path` to be written under until it is whole: NAME.part, else
// NAME.2.part, NAME.3.part ..., none of them an existing file or one of `avoid`; NAME is cut
// short (at a character) where the directory's longest name would be passed.
bool create_part(const std::string& path, const std::vector<std::string>& avoid, std::string& part,
                 std::string& error) {
    const std::filesystem::path p(path);
    const std::filesystem::path dir = p.parent_path();
    const std::string name = p.filename().string();
    const long name_max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    const size_t longest = name_max > 0 ? size_t(name_max) : 255;
    for (int n = 1; n <= 1000; ++n) {
        const std::string suffix = n > 1 ? std::string(".").append(std::to_string(n)).append(".part") : ".part";
        std::string base = name;
        if (base.size() + suffix.size() > longest) {
            size_t cut = longest > suffix.size() ? longest - suffix.size() : 1;
            while (cut > 1 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
            base.resize(cut);
        }
        const std::filesystem::path candidate = dir / (base + suffix);
        if (std::any_of(avoid.begin(), avoid.end(), [&](const std::string& a) { return same_file(candidate, a); }))
            continue;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            part = candidate.string();
            return true;
        }
        if (errno != EEXIST) {
            error = "cannot write " + path + ": " + std::generic_category().message(errno);
            return false;
        }
    }
    error = "cannot write " + path + ": every name for its partial file is taken";
    return false;
}

// The H.264 levels from 4.1 up (lower ones allow too little for these pictures' bit rates):
// frame size and macroblocks a second that each allows, and the bit rate and buffer (kb) that
// its Baseline and Main profiles do (High allows 1.25 times as much).
struct Level {
    int idc;
    int64_t max_mbps, max_fs, max_br, max_cpb;
};
constexpr Level levels[] = {{41, 245760, 8192, 50000, 62500},      {42, 522240, 8704, 50000, 62500},
                            {50, 589824, 22080, 135000, 135000},   {51, 983040, 36864, 240000, 240000},
                            {52, 2073600, 36864, 240000, 240000},  {60, 4177920, 139264, 240000, 240000},
                            {61, 8355840, 139264, 480000, 480000}, {62, 16711680, 139264, 800000, 800000}};

const Level& level_for(int width, int height, AVRational rate) {
    const int64_t mbs = int64_t((width + 15) / 16) * ((height + 15) / 16);
    const int64_t mbps = (mbs * rate.num + rate.den - 1) / std::max(1, rate.den);
    for (const Level& l : levels)
        if (mbs <= l.max_fs && mbps <= l.max_mbps) return l;
    return levels[std::size(levels) - 1];
}

}  // namespace

// The recorder the module hands out.
class FfmpegRecorder final : public VideoRecorder {
public:
    FfmpegRecorder();
    ~FfmpegRecorder() override;
    bool open(const std::string& path, const Settings& settings, uint64_t origin_ns, std::string& error) override;
    void add_frame(const pc::Frame& frame) override;
    void add_samples(const int16_t* samples, size_t count) override;
    bool close(uint64_t end_ns, std::string& error) override;
    void abandon() override;
    bool is_open() const override;
    bool failed() const override;
    const std::string& path() const override;
    const std::string& part_path() const override;
    uint64_t bytes_written() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct FfmpegRecorder::Impl {
    // ---- fixed by open ----
    VideoKind kind = VideoKind::Mkv;
    Format format{};
    std::string path, part;
    Settings settings;
    uint64_t origin_ns = 0;  // of the recording: the first picture's time
    const AVCodec* vcodec = nullptr;
    const AVCodec* acodec = nullptr;
    AVFormatContext* fmt = nullptr;
    bool open = false;

    // ---- between the caller and the worker ----
    std::thread worker;
    std::mutex mu;
    std::condition_variable has_work, has_room;
    std::deque<Job> jobs;
    struct {
        bool requested = false;  // stop(): the End, which needs no memory to be asked for
        bool abandon = false;
        uint64_t ns = 0;
    } end;
    std::atomic<uint64_t> bytes{0};
    std::vector<int16_t> sound_batch;  // the caller's, handed over with the next picture

    // ---- the caller's, for the part of the run that is recorded ----
    uint64_t given_origin_ns = 0;       // the time the first sample given is at
    uint64_t samples_given = 0;         // since then
    uint64_t skip_samples = 0;          // those before the recording's origin
    uint64_t last_sample = UINT64_MAX;  // the sample at the end of the recording (--until)
    std::optional<pc::Frame> held;      // the picture shown at the origin, before it is given
    bool began = false;                 // a picture of the recording was given

    // ---- the worker's ----
    std::string error;                              // the first failure
    std::atomic<bool> failed{false};                // there is one (the caller may look)
    std::atomic<bool> caller_out_of_memory{false};  // the caller's copy failed: the rest is left out
    bool started = false;                           // encoders open, header written
    AVCodecContext* venc = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* vframe = nullptr;  // what the video encoder gets
    AVFrame* rgb = nullptr;     // the 256 colours as a 16 x 16 BGR0 picture (mp4)
    AVFrame* yuv = nullptr;     // the same as YUV 4:4:4, made by swscale
    std::array<uint8_t, 256> pal_y{}, pal_u{}, pal_v{};
    bool have_yuv = false;
    std::array<std::array<uint8_t, 3>, 256> last_palette{};
    AVFrame* aframe = nullptr;
    AVPacket* pkt = nullptr;
    int stream_w = 0, stream_h = 0;       // the picture's own size (of the first graphics frame)
    int out_w = 0, out_h = 0;             // the encoded size
    int scale_x = 1, scale_y = 1;         // each pixel of the stream repeated this often
    std::array<uint8_t, 256> first_of{};  // .gif: the first palette entry of each entry's colour
    double aspect = 4.0 / 3.0;
    std::vector<pc::Frame> pending;  // pictures before the encoders are open
    std::vector<int16_t> pending_sound;
    int64_t audio_pts = 0;              // samples given to the audio encoder
    int64_t last_pts = INT64_MIN;       // of the last picture encoded
    int64_t video_duration = 1;         // one frame period, in the encoder's time base
    uint64_t next_keep_ns = 0;          // with max_rate: the next picture kept is at or after this
    uint64_t last_ns = 0;               // emulated time of the last picture given
    std::vector<int> col_map, row_map;  // output pixel -> frame pixel, for the last frame size
    int map_w = 0, map_h = 0;
    std::vector<uint8_t> indices;  // one output picture as palette indices

    ~Impl() { release(); }

    // The first failure, in `error`, whose room open() reserved: telling of a lack of memory
    // needs none.
    void fail(const char* what) noexcept {
        failed = true;
        if (!error.empty()) return;
        for (const char* p : {"cannot write ", path.c_str(), ": ", what})
            error.append(p, std::min(std::strlen(p), error.capacity() - error.size()));
    }
    void fail(const std::string& what) noexcept { fail(what.c_str()); }
    void fail(const std::string& what, int err) { fail(what + ": " + av_message(err)); }

    void release() {
        if (venc) avcodec_free_context(&venc);
        if (aenc) avcodec_free_context(&aenc);
        if (sws) sws_freeContext(sws);
        sws = nullptr;
        if (swr) swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&vframe);
        av_frame_free(&rgb);
        av_frame_free(&yuv);
        av_frame_free(&aframe);
        av_packet_free(&pkt);
        if (fmt) {
            if (fmt->pb) avio_closep(&fmt->pb);
            avformat_free_context(fmt);
            fmt = nullptr;
        }
    }

    // ---- the worker ----

    void run() {
        while (true) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mu);
                has_work.wait(lock, [&] { return !jobs.empty() || end.requested; });
                if (end.requested && (jobs.empty() || end.abandon)) {
                    job.kind = Job::End;  // after every job before it (none when abandoned)
                    job.end_ns = end.ns;
                    job.abandon = end.abandon;
                    jobs.clear();
                } else {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
            }
            has_room.notify_one();
            if (job.kind == Job::End) {
                try {
                    finish(job.end_ns, job.abandon);
                } catch (const std::exception& e) {
                    fail(what_of(e));
                    release();
                    ::unlink(part.c_str());
                }
                return;
            }
            if (!error.empty()) continue;
            try {
                if (job.kind == Job::Picture)
                    picture(std::move(job.frame));
                else
                    sound(job.samples);
            } catch (const std::exception& e) {
                fail(what_of(e));
            }
        }
    }

    static const char* what_of(const std::exception& e) {
        return dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what();
    }

    void picture(pc::Frame&& f) {
        if (!started) {
            pending.push_back(std::move(f));
            // The first graphics frame fixes the size, the one after it the frame period.
            auto first = std::find_if(pending.begin(), pending.end(), [](const pc::Frame& p) { return !p.text_mode; });
            if (first != pending.end() && first + 1 != pending.end()) start();
            return;
        }
        encode_picture(f);
        last_ns = f.time_ns;
    }

    void sound(const std::vector<int16_t>& s) {
        if (!acodec) return;
        if (!started) {
            pending_sound.insert(pending_sound.end(), s.begin(), s.end());
            return;
        }
        encode_sound(s.data(), s.size(), false);
    }

    AVCodecContext* new_encoder(const AVCodec* codec) {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (c && (fmt->oformat->flags & AVFMT_GLOBALHEADER)) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return c;
    }

    int threads() const {
        if (settings.threads) return int(settings.threads);
        const unsigned hw = std::thread::hardware_concurrency();
        return int(std::clamp(hw / 2, 1u, 4u));
    }

    // x264's threads: as many as the picture's size keeps busy (from 4 at 320 x 200 to 8 from
    // twice that), whatever the host, so that the same run gives the same file on every machine.
    int x264_threads() const {
        if (settings.threads) return int(settings.threads);
        return out_h <= 200 ? 4 : 8;
    }

    // Opens the encoders with the size of the first graphics frame (or the first frame at all),
    // writes the header and encodes what waited.
    void start() {
        started = true;
        const pc::Frame* def = nullptr;
        for (const pc::Frame& p : pending)
            if (!p.text_mode) {
                def = &p;
                break;
            }
        if (!def && !pending.empty()) def = &pending.front();
        stream_w = def ? def->width : 640;
        stream_h = def ? def->height : 400;
        aspect = def && def->aspect > 0 ? def->aspect : 4.0 / 3.0;
        if (stream_w <= 0 || stream_h <= 0) stream_w = 640, stream_h = 400;
        scale_x = scale_y = settings.scale;
        if (settings.square) {
            // Square pixels: the smallest whole repeats a : b with a / b = aspect * h / w.
            int a = 1, b = 1;
            av_reduce(&a, &b, std::llround(aspect * stream_h * 1000), int64_t(stream_w) * 1000, 16);
            scale_x *= std::max(a, 1);
            scale_y *= std::max(b, 1);
        }
        out_w = stream_w * scale_x;
        out_h = stream_h * scale_y;
        if (kind == VideoKind::Mp4) {  // 4:2:0 needs whole chroma samples
            out_w += out_w & 1;
            out_h += out_h & 1;
        }
        // Frame period from the first two frames after the defining one, else 70 Hz.
        uint64_t period_ns = 14'268'000;
        for (size_t i = 0; def && i + 1 < pending.size(); ++i)
            if (&pending[i] == def) period_ns = std::max<uint64_t>(1, pending[i + 1].time_ns - def->time_ns);
        if (settings.max_rate > 0) period_ns = std::max<uint64_t>(period_ns, 1'000'000'000 / settings.max_rate);
        AVRational rate;
        av_reduce(&rate.num, &rate.den, 1'000'000'000, int64_t(period_ns), 1 << 30);
        video_duration =
            std::max<int64_t>(1, av_rescale_q(int64_t(period_ns), {1, 1'000'000'000}, format.video_time_base));

        venc = new_encoder(vcodec);
        if (!venc) return fail("out of memory");
        venc->width = out_w;
        venc->height = out_h;
        venc->pix_fmt = format.pix_fmt;
        venc->time_base = format.video_time_base;
        venc->framerate = rate;
        AVRational sar{1, 1};
        if (!settings.square)
            av_reduce(&sar.num, &sar.den, int64_t(std::llround(aspect * stream_h * 1000)), int64_t(stream_w) * 1000,
                      1 << 16);
        venc->sample_aspect_ratio = sar;
        AVDictionary* vopts = nullptr;
        if (kind == VideoKind::Mkv) {
            // Every picture a PNG of its palette indices and palette, as the shots are: the
            // smallest and quickest of the lossless codecs for such pictures.
            venc->thread_count = threads();
            venc->thread_type = FF_THREAD_FRAME;
            venc->compression_level = 2;
        } else if (kind == VideoKind::Mp4) {
            // The fastest preset at a low CRF keeps up with the machine at every scale.
            venc->thread_count = x264_threads();
            av_dict_set(&vopts, "preset", settings.preset.empty() ? default_preset : settings.preset.c_str(), 0);
            av_dict_set(&vopts, "crf", std::to_string(settings.crf < 0 ? default_crf : settings.crf).c_str(), 0);
            // The level the picture's size and rate need, 4.1 at least, and x264 keeps the bit
            // rate within what it allows (Baseline's limits: within High's too).
            const Level& level = level_for(out_w, out_h, rate);
            venc->level = level.idc;
            venc->rc_max_rate = level.max_br * 1000;
            venc->rc_buffer_size = int(level.max_cpb * 1000);
            venc->colorspace = AVCOL_SPC_SMPTE170M;
            venc->color_primaries = AVCOL_PRI_SMPTE170M;
            venc->color_trc = AVCOL_TRC_SMPTE170M;
            venc->color_range = AVCOL_RANGE_MPEG;
            venc->gop_size = 250;
        }
        int err = avcodec_open2(venc, vcodec, &vopts);
        av_dict_free(&vopts);
        if (err < 0) return fail(std::string("cannot start the ") + vcodec->name + " encoder", err);
        vst = avformat_new_stream(fmt, nullptr);
        if (!vst) return fail("out of memory");
        vst->time_base = venc->time_base;
        vst->sample_aspect_ratio = sar;
        vst->avg_frame_rate = rate;
        if ((err = avcodec_parameters_from_context(vst->codecpar, venc)) < 0) return fail("video stream", err);

        if (acodec) {
            aenc = new_encoder(acodec);
            if (!aenc) return fail("out of memory");
            const int rate_out = int(format.audio_rate ? format.audio_rate : settings.sample_rate);
            aenc->sample_rate = rate_out;
            aenc->sample_fmt = kind == VideoKind::Mkv ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&aenc->ch_layout, 1);
            aenc->time_base = {1, rate_out};
            if (kind == VideoKind::Mp4) aenc->bit_rate = 128000;
            AVDictionary* aopts = nullptr;
            // The AAC encoder's quick search is many times faster than its default and as clean
            // at this rate for one channel.
            if (kind == VideoKind::Mp4) av_dict_set(&aopts, "aac_coder", "fast", 0);
            err = avcodec_open2(aenc, acodec, &aopts);
            av_dict_free(&aopts);
            if (err < 0) return fail(std::string("cannot start the ") + acodec->name + " encoder", err);
            ast = avformat_new_stream(fmt, nullptr);
            if (!ast) return fail("out of memory");
            ast->time_base = aenc->time_base;
            if ((err = avcodec_parameters_from_context(ast->codecpar, aenc)) < 0) return fail("audio stream", err);
            if (uint32_t(rate_out) != settings.sample_rate) {
                AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
                if (swr_alloc_set_opts2(&swr, &aenc->ch_layout, aenc->sample_fmt, rate_out, &mono, AV_SAMPLE_FMT_S16,
                                        int(settings.sample_rate), 0, nullptr) < 0 ||
                    (err = swr_init(swr)) < 0)
                    return fail("cannot resample the sound", err);
            }
            fifo = av_audio_fifo_alloc(aenc->sample_fmt, 1, 4096);
            aframe = av_frame_alloc();
            if (!fifo || !aframe) return fail("out of memory");
        }

        AVDictionary* mopts = nullptr;
        if (kind == VideoKind::Mp4) {
            // Fragments of a second: what was written before a kill plays. finish() makes it an
            // ordinary file.
            av_dict_set(&mopts, "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
            av_dict_set(&mopts, "frag_duration", "1000000", 0);
            fmt->flush_packets = 1;  // each fragment on the disk once it is cut
        }
        err = avformat_write_header(fmt, &mopts);
        av_dict_free(&mopts);
        if (err < 0) return fail("cannot start the file", err);

        pkt = av_packet_alloc();
        vframe = av_frame_alloc();
        if (!pkt || !vframe) return fail("out of memory");
        vframe->format = format.pix_fmt;
        vframe->width = out_w;
        vframe->height = out_h;
        if ((err = av_frame_get_buffer(vframe, 0)) < 0) return fail("out of memory", err);
        if (kind == VideoKind::Mp4) {
            // A picture has at most 256 colours: swscale converts those, and each picture is
            // made from them (its chroma the mean of each 2 x 2 block).
            rgb = av_frame_alloc();
            yuv = av_frame_alloc();
            if (!rgb || !yuv) return fail("out of memory");
            rgb->format = AV_PIX_FMT_BGR0;
            yuv->format = AV_PIX_FMT_YUV444P;
            rgb->width = rgb->height = yuv->width = yuv->height = 16;
            if ((err = av_frame_get_buffer(rgb, 0)) < 0 || (err = av_frame_get_buffer(yuv, 0)) < 0)
                return fail("out of memory", err);
            sws = sws_getContext(16, 16, AV_PIX_FMT_BGR0, 16, 16, AV_PIX_FMT_YUV444P, SWS_POINT | SWS_ACCURATE_RND,
                                 nullptr, nullptr, nullptr);
            if (!sws) return fail("cannot convert the pictures to YUV");
            // Studio range, BT.601, as the stream says.
            const int* coef = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(sws, coef, 1, coef, 0, 0, 1 << 16, 1 << 16);
        }
        indices.resize(size_t(out_w) * size_t(out_h));

        std::vector<pc::Frame> waiting;
        waiting.swap(pending);
        for (pc::Frame& p : waiting) {
            if (!error.empty()) return;
            encode_picture(p);
            last_ns = p.time_ns;
        }
        if (!pending_sound.empty() && error.empty()) encode_sound(pending_sound.data(), pending_sound.size(), false);
        pending_sound.clear();
    }

    // Nearest-neighbour maps from the output picture to the frame's pixels.
    void make_maps(int w, int h) {
        if (w == map_w && h == map_h) return;
        map_w = w;
        map_h = h;
        auto build = [](std::vector<int>& map, int out, int stream, int scale, int in) {
            map.resize(size_t(out));
            for (int x = 0; x < out; ++x) {
                const int s = std::min(x / scale, stream - 1);   // pixel of the stream
                map[size_t(x)] = int(int64_t(s) * in / stream);  // pixel of this frame
            }
        };
        build(col_map, out_w, stream_w, scale_x, w);
        build(row_map, out_h, stream_h, scale_y, h);
    }

    // The frame as palette indices at the output size (a frame without pixels is all 0).
    void fill_indices(const pc::Frame& f) {
        const bool has = f.width > 0 && f.height > 0 && f.pixels.size() >= size_t(f.width) * size_t(f.height);
        if (!has) {
            std::fill(indices.begin(), indices.end(), 0);
            return;
        }
        make_maps(f.width, f.height);
        for (int y = 0; y < out_h; ++y) {
            const uint8_t* src = f.pixels.data() + size_t(row_map[size_t(y)]) * size_t(f.width);
            uint8_t* dst = indices.data() + size_t(y) * size_t(out_w);
            if (y > 0 && row_map[size_t(y)] == row_map[size_t(y) - 1]) {  // a row repeated
                std::copy_n(dst - out_w, out_w, dst);
            } else if (f.width == out_w) {
                std::copy(src, src + out_w, dst);
            } else {
                for (int x = 0; x < out_w; ++x) dst[x] = src[col_map[size_t(x)]];
            }
        }
    }

    void encode_picture(const pc::Frame& f) {
        const uint64_t rel = f.time_ns > origin_ns ? f.time_ns - origin_ns : 0;
        const int64_t pts = av_rescale_rnd(int64_t(rel), format.video_time_base.den,
                                           int64_t(format.video_time_base.num) * 1'000'000'000, AV_ROUND_NEAR_INF);
        // A GIF frame lasts whole hundredths, and viewers slow down delays under 2/100 s: such
        // frames are left out. Two frames in one tick of any time base keep the first.
        const int64_t min_step = kind == VideoKind::Gif ? 2 : 1;
        if (last_pts != INT64_MIN && pts < last_pts + min_step) return;
        // At most max_rate a second: the first picture in each 1 / max_rate of time.
        if (settings.max_rate > 0) {
            if (rel < next_keep_ns) return;
            next_keep_ns = (rel / 1000 * settings.max_rate / 1'000'000 + 1) * 1'000'000 / settings.max_rate * 1000;
        }
        int err = av_frame_make_writable(vframe);
        if (err < 0) return fail("out of memory", err);
        // The frame's own pixels when they are the picture as it is encoded, else a scaled copy.
        const bool as_is = f.width == out_w && f.height == out_h && f.pixels.size() >= size_t(out_w) * size_t(out_h);
        if (!as_is) fill_indices(f);
        const uint8_t* pixels = as_is ? f.pixels.data() : indices.data();
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i)
            lut[i] = 0xFF000000u | uint32_t(dac_to_8bit(f.palette[size_t(i)][0])) << 16 |
                     uint32_t(dac_to_8bit(f.palette[size_t(i)][1])) << 8 | dac_to_8bit(f.palette[size_t(i)][2]);
        if (kind == VideoKind::Mkv) {
            for (int y = 0; y < out_h; ++y)
                std::copy_n(pixels + size_t(y) * size_t(out_w), out_w,
                            vframe->data[0] + size_t(y) * size_t(vframe->linesize[0]));
            std::copy_n(lut, 256, reinterpret_cast<uint32_t*>(vframe->data[1]));
        } else if (kind == VideoKind::Gif) {
            // The GIF encoder keeps one entry of each colour: every pixel goes to the first entry
            // of its colour.
            for (int i = 0; i < 256; ++i) {
                int first = 0;
                while (lut[first] != lut[i]) ++first;
                first_of[size_t(i)] = uint8_t(first);
            }
            for (int y = 0; y < out_h; ++y) {
                const uint8_t* src = pixels + size_t(y) * size_t(out_w);
                uint8_t* dst = vframe->data[0] + size_t(y) * size_t(vframe->linesize[0]);
                for (int x = 0; x < out_w; ++x) dst[x] = first_of[src[x]];
            }
            std::copy_n(lut, 256, reinterpret_cast<uint32_t*>(vframe->data[1]));
        } else {
            if (!have_yuv || f.palette != last_palette) palette_to_yuv(lut);
            have_yuv = true;
            last_palette = f.palette;
            // Rows that repeat the one above (a scaled picture's) are copied, not converted again.
            const bool mapped = !as_is && row_map.size() == size_t(out_h);
            auto repeats = [&](int y, int above) {
                return mapped && above >= 0 && row_map[size_t(y)] == row_map[size_t(above)];
            };
            const size_t ys = size_t(vframe->linesize[0]), us = size_t(vframe->linesize[1]),
                         vs = size_t(vframe->linesize[2]);
            for (int y = 0; y < out_h; ++y) {
                const uint8_t* src = pixels + size_t(y) * size_t(out_w);
                uint8_t* dst = vframe->data[0] + size_t(y) * ys;
                if (repeats(y, y - 1)) {
                    std::copy_n(dst - ys, out_w, dst);
                    continue;
                }
                for (int x = 0; x < out_w; ++x) dst[x] = pal_y[src[x]];
            }
            for (int y = 0; y < out_h / 2; ++y) {
                const uint8_t* a = pixels + size_t(2 * y) * size_t(out_w);
                const uint8_t* b = a + out_w;
                uint8_t* u = vframe->data[1] + size_t(y) * us;
                uint8_t* v = vframe->data[2] + size_t(y) * vs;
                if (repeats(2 * y, 2 * y - 2) && repeats(2 * y + 1, 2 * y - 1)) {
                    std::copy_n(u - us, out_w / 2, u);
                    std::copy_n(v - vs, out_w / 2, v);
                    continue;
                }
                for (int x = 0; x < out_w / 2; ++x) {
                    const uint8_t p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], t = b[2 * x + 1];
                    u[x] = uint8_t((pal_u[p] + pal_u[q] + pal_u[r] + pal_u[t] + 2) >> 2);
                    v[x] = uint8_t((pal_v[p] + pal_v[q] + pal_v[r] + pal_v[t] + 2) >> 2);
                }
            }
        }
        vframe->pts = pts;
        last_pts = pts;
        send(venc, vst, vframe);
    }

    // The Y, U and V of each palette entry (RGB as 0x00RRGGBB).
    void palette_to_yuv(const uint32_t* lut) {
        for (int i = 0; i < 256; ++i)
            reinterpret_cast<uint32_t*>(rgb->data[0] + size_t(i / 16) * size_t(rgb->linesize[0]))[i % 16] = lut[i];
        sws_scale(sws, rgb->data, rgb->linesize, 0, 16, yuv->data, yuv->linesize);
        for (int i = 0; i < 256; ++i) {
            const size_t y = size_t(i / 16), x = size_t(i % 16);
            pal_y[size_t(i)] = yuv->data[0][y * size_t(yuv->linesize[0]) + x];
            pal_u[size_t(i)] = yuv->data[1][y * size_t(yuv->linesize[1]) + x];
            pal_v[size_t(i)] = yuv->data[2][y * size_t(yuv->linesize[2]) + x];
        }
    }

    // Converts (when the encoder takes another rate or format) and encodes whole frames of sound;
    // at the end (`last`) also what is left.
    void encode_sound(const int16_t* s, size_t n, bool last) {
        if (!aenc) return;
        if (swr) {
            const int room = swr_get_out_samples(swr, int(n)) + 32;
            std::vector<float> out(size_t(std::max(room, 0)));
            uint8_t* outp = reinterpret_cast<uint8_t*>(out.data());
            const uint8_t* inp = reinterpret_cast<const uint8_t*>(s);
            const int got = swr_convert(swr, &outp, room, n ? &inp : nullptr, int(n));
            if (got < 0) return fail("cannot resample the sound", got);
            if (got > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(&outp), got);
        } else if (n) {
            void* data = const_cast<int16_t*>(s);
            av_audio_fifo_write(fifo, &data, int(n));
        }
        const int frame_size = aenc->frame_size > 0 ? aenc->frame_size : 4096;
        while (error.empty() && (av_audio_fifo_size(fifo) >= frame_size || (last && av_audio_fifo_size(fifo) > 0))) {
            const int take = std::min(frame_size, av_audio_fifo_size(fifo));
            av_frame_unref(aframe);
            aframe->nb_samples = take;
            aframe->format = aenc->sample_fmt;
            aframe->sample_rate = aenc->sample_rate;
            av_channel_layout_copy(&aframe->ch_layout, &aenc->ch_layout);
            int err = av_frame_get_buffer(aframe, 0);
            if (err < 0) return fail("out of memory", err);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(aframe->data), take);
            aframe->pts = audio_pts;
            audio_pts += take;
            send(aenc, ast, aframe);
        }
    }

    // Gives a frame (nullptr: the end) to an encoder and writes what comes out.
    void send(AVCodecContext* enc, AVStream* st, AVFrame* frame) {
        int err = avcodec_send_frame(enc, frame);
        if (err < 0) return fail("encoding", err);
        while (true) {
            err = avcodec_receive_packet(enc, pkt);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) return fail("encoding", err);
            if (enc == venc) pkt->duration = video_duration;
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            err = av_interleaved_write_frame(fmt, pkt);
            if (err < 0) return fail("writing", err);
            bytes = uint64_t(std::max<int64_t>(0, avio_tell(fmt->pb)));
        }
    }

    void finish(uint64_t end_ns, bool abandon) {
        if (!abandon && error.empty()) {
            if (!started && pending.empty()) {
                // No picture came at all: one black one, as a shot of no picture is.
                pc::Frame black;
                black.width = 640;
                black.height = 400;
                black.text_mode = true;
                black.time_ns = origin_ns;
                pending.push_back(black);
            }
            if (!started) start();
            if (error.empty() && last_pts != INT64_MIN) {
                // The last picture lasts until the end, at most a frame period.
                const uint64_t rest = std::min<uint64_t>(end_ns > last_ns ? end_ns - last_ns : 0, 1'000'000'000);
                const int64_t d = av_rescale_q(int64_t(rest), {1, 1'000'000'000}, format.video_time_base);
                video_duration = std::clamp<int64_t>(d, 1, video_duration);
            }
            if (error.empty()) send(venc, vst, nullptr);
            if (error.empty() && aenc) {
                encode_sound(nullptr, 0, true);
                if (error.empty()) send(aenc, ast, nullptr);
            }
            if (error.empty()) {
                const int err = av_write_trailer(fmt);
                if (err < 0) fail("finishing the file", err);
            }
            if (fmt && fmt->pb) {
                if (fmt->pb->error < 0) fail("writing", fmt->pb->error);
                avio_flush(fmt->pb);
                bytes = uint64_t(std::max<int64_t>(0, avio_tell(fmt->pb)));
                const int err = avio_closep(&fmt->pb);
                if (err < 0) fail("closing", err);
            }
        }
        release();
        std::error_code ec;
        if (abandon || !error.empty()) {
            std::filesystem::remove(part, ec);
            return;
        }
        std::string whole = part;
        if (kind == VideoKind::Mp4) {
            // The fragments, copied into an ordinary MP4 with its index in front.
            std::string copy;
            std::vector<std::string> not_these = settings.avoid;
            not_these.push_back(part);
            if (!create_part(path, not_these, copy, error)) {
                failed = true;
            } else if (!defragment(part, copy)) {
                std::filesystem::remove(copy, ec);
            } else {
                whole = copy;
            }
            std::filesystem::remove(part, ec);
            if (!error.empty()) return;
        }
        std::filesystem::rename(whole, path, ec);
        if (ec) {
            fail(ec.message());
            std::filesystem::remove(whole, ec);
        }
    }

    // Copies every packet of the fragmented MP4 `from` into an MP4 `to` whose index is written
    // in front of the pictures (once they are all there). False (failed) when it could not.
    bool defragment(const std::string& from, const std::string& to) {
        AVFormatContext* in = nullptr;
        AVFormatContext* out = nullptr;
        AVPacket* p = av_packet_alloc();
        const std::string in_url = "file:" + from, out_url = "file:" + to;
        int err = p ? avformat_open_input(&in, in_url.c_str(), nullptr, nullptr) : AVERROR(ENOMEM);
        if (err >= 0) err = avformat_find_stream_info(in, nullptr);
        if (err >= 0) err = avformat_alloc_output_context2(&out, nullptr, "mp4", out_url.c_str());
        if (err >= 0 && !out) err = AVERROR(ENOMEM);
        for (unsigned i = 0; err >= 0 && i < in->nb_streams; ++i) {
            AVStream* st = avformat_new_stream(out, nullptr);
            if (!st) {
                err = AVERROR(ENOMEM);
                break;
            }
            err = avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
            st->codecpar->codec_tag = 0;
            st->time_base = in->streams[i]->time_base;
            st->sample_aspect_ratio = in->streams[i]->sample_aspect_ratio;
            st->avg_frame_rate = in->streams[i]->avg_frame_rate;
        }
        if (err >= 0) {
            out->flags |= AVFMT_FLAG_BITEXACT;
            err = avio_open(&out->pb, out_url.c_str(), AVIO_FLAG_WRITE);
        }
        AVDictionary* mopts = nullptr;
        av_dict_set(&mopts, "movflags", "+faststart", 0);
        if (err >= 0) err = avformat_write_header(out, &mopts);
        av_dict_free(&mopts);
        bool header = err >= 0;
        while (err >= 0) {
            err = av_read_frame(in, p);
            if (err == AVERROR_EOF) {
                err = 0;
                break;
            }
            if (err < 0) break;
            const AVStream* ist = in->streams[p->stream_index];
            av_packet_rescale_ts(p, ist->time_base, out->streams[p->stream_index]->time_base);
            p->pos = -1;
            err = av_interleaved_write_frame(out, p);
        }
        if (header) {
            const int e = av_write_trailer(out);
            if (err >= 0) err = e;
        }
        if (out && out->pb) {
            if (err >= 0 && out->pb->error < 0) err = out->pb->error;
            const int e = avio_closep(&out->pb);
            if (err >= 0) err = e;
        }
        avformat_free_context(out);
        avformat_close_input(&in);
        av_packet_free(&p);
        if (err < 0) fail("finishing the file", err);
        return err >= 0;
    }

    // ---- the caller ----

    void push(Job&& job) {
        {
            std::unique_lock<std::mutex> lock(mu);
            has_room.wait(lock, [&] { return jobs.size() < max_jobs; });
            jobs.push_back(std::move(job));
        }
        has_work.notify_one();
    }

    void push_sound() {
        if (sound_batch.empty()) return;
        Job j;
        j.kind = Job::Sound;
        j.samples.swap(sound_batch);
        push(std::move(j));
    }

    void stop(uint64_t end_ns, bool abandon) {
        if (!open) return;
        if (!abandon && !caller_out_of_memory) {
            try {
                push_sound();
            } catch (const std::bad_alloc&) {
                caller_out_of_memory = true;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mu);
            end.requested = true;
            end.abandon = abandon || caller_out_of_memory;
            end.ns = end_ns;
        }
        has_work.notify_one();
        worker.join();
        open = false;
    }
};

FfmpegRecorder::FfmpegRecorder() : impl_(std::make_unique<Impl>()) {}

FfmpegRecorder::~FfmpegRecorder() { abandon(); }

bool FfmpegRecorder::open(const std::string& path, const Settings& settings, uint64_t origin_ns, std::string& error) {
    Impl& d = *impl_;
    if (d.open) {
        error = "a recording is already being made";
        return false;
    }
    const auto kind = video_kind_for(path);
    if (!kind) {
        error = "cannot write " + path + ": not a kind of video file that can be written (.mkv, .mp4 or .gif)";
        return false;
    }
    impl_ = std::make_unique<Impl>();
    Impl& r = *impl_;
    r.kind = *kind;
    r.format = format_of(*kind);
    r.path = path;
    r.error.reserve(path.size() + 512);
    r.settings = settings;
    const int own_scale = *kind == VideoKind::Mp4 && !settings.square ? 2 : 1;
    r.settings.scale = settings.scale == 0 ? own_scale : std::clamp(settings.scale, 1, max_scale);
    // The recording begins at --video-from (if later) with the picture shown then; the sound
    // given counts from `origin_ns`.
    r.given_origin_ns = origin_ns;
    r.origin_ns = std::max(origin_ns, settings.from_ns);
    r.skip_samples = samples_before(r.origin_ns - origin_ns, settings.sample_rate);
    if (settings.until_ns != UINT64_MAX)
        r.last_sample = samples_before(std::max(settings.until_ns, r.origin_ns) - origin_ns, settings.sample_rate);
    av_log_set_level(AV_LOG_QUIET);  // every failure is told in one line of our own
    r.vcodec = avcodec_find_encoder_by_name(r.format.video_codec);
    r.acodec = r.format.audio_codec ? avcodec_find_encoder_by_name(r.format.audio_codec) : nullptr;
    if (!r.vcodec || (r.format.audio_codec && !r.acodec)) {
        error = std::string("cannot write ") + path + ": the installed FFmpeg has no " +
                (r.vcodec ? r.format.audio_codec : r.format.video_codec) + " encoder";
        return false;
    }
    if (!create_part(path, settings.avoid, r.part, error)) return false;
    const std::string url = "file:" + r.part;  // whatever the name looks like
    int err = avformat_alloc_output_context2(&r.fmt, nullptr, r.format.muxer, url.c_str());
    if (err < 0 || !r.fmt) {
        error = "cannot write " + path + ": the installed FFmpeg cannot write " + r.format.muxer + " files";
        std::filesystem::remove(r.part);
        return false;
    }
    // The same run gives the same file: no random segment id, no library versions in it.
    r.fmt->flags |= AVFMT_FLAG_BITEXACT;
    if ((err = avio_open(&r.fmt->pb, url.c_str(), AVIO_FLAG_WRITE)) < 0) {
        error = "cannot write " + path + ": " + av_message(err);
        r.release();
        std::filesystem::remove(r.part);
        return false;
    }
    try {
        r.worker = std::thread([&r] { r.run(); });
    } catch (const std::system_error& e) {
        error = "cannot record " + path + ": cannot start a thread: " + e.code().message();
        r.release();
        std::filesystem::remove(r.part);
        return false;
    }
    r.open = true;
    return true;
}

// What the worker gets of a frame (a text mode's picture is all colour 0: its size and palette
// say all of it).
static pc::Frame job_frame(const pc::Frame& frame, uint64_t time_ns) {
    pc::Frame f;
    f.width = frame.width;
    f.height = frame.height;
    f.palette = frame.palette;
    f.text_mode = frame.text_mode;
    f.aspect = frame.aspect;
    f.time_ns = time_ns;
    if (!frame.text_mode) f.pixels = frame.pixels;
    return f;
}

void FfmpegRecorder::add_frame(const pc::Frame& frame) {
    Impl& d = *impl_;
    if (!d.open || d.caller_out_of_memory || frame.time_ns >= d.settings.until_ns) return;
    try {
        if (frame.time_ns < d.origin_ns) {  // before --video-from: the last is the first picture
            d.held = job_frame(frame, d.origin_ns);
            return;
        }
        d.push_sound();
        if (!d.began && d.held && frame.time_ns > d.origin_ns) {
            Job j;
            j.frame = std::move(*d.held);
            d.push(std::move(j));
        }
        d.held.reset();
        d.began = true;
        Job j;
        j.kind = Job::Picture;
        j.frame = job_frame(frame, frame.time_ns);
        d.push(std::move(j));
    } catch (const std::bad_alloc&) {
        d.caller_out_of_memory = true;  // told by close()
    }
}

void FfmpegRecorder::add_samples(const int16_t* samples, size_t count) {
    Impl& d = *impl_;
    if (!d.open || !d.acodec || count == 0) return;
    // Only the samples from the origin to the end of the recording.
    const uint64_t from = d.samples_given, to = d.samples_given + count;
    d.samples_given = to;
    const uint64_t a = std::max(from, d.skip_samples), b = std::min(to, d.last_sample);
    if (a >= b || d.caller_out_of_memory) return;
    try {
        d.sound_batch.insert(d.sound_batch.end(), samples + (a - from), samples + (b - from));
    } catch (const std::bad_alloc&) {
        d.caller_out_of_memory = true;
    }
}

bool FfmpegRecorder::close(uint64_t end_ns, std::string& error) {
    Impl& d = *impl_;
    if (!d.open) return true;
    if (d.caller_out_of_memory) {
        d.stop(0, true);
        error = d.error.empty() ? "cannot write " + d.path + ": out of memory" : d.error;
        return false;
    }
    if (!d.began && d.held) {  // the run ended before a picture after --video-from
        try {
            d.push_sound();
            Job j;
            j.frame = std::move(*d.held);
            d.push(std::move(j));
        } catch (const std::bad_alloc&) {
            d.caller_out_of_memory = true;
        }
        d.held.reset();
    }
    if (d.caller_out_of_memory) {
        d.stop(0, true);
        error = d.error.empty() ? "cannot write " + d.path + ": out of memory" : d.error;
        return false;
    }
    d.stop(std::max(std::min(end_ns, d.settings.until_ns), d.origin_ns), false);
    if (!d.error.empty()) {
        error = d.error;
        return false;
    }
    return true;
}

void FfmpegRecorder::abandon() {
    if (impl_) impl_->stop(0, true);
}

bool FfmpegRecorder::is_open() const { return impl_->open; }
bool FfmpegRecorder::failed() const { return impl_->failed || impl_->caller_out_of_memory; }
const std::string& FfmpegRecorder::path() const { return impl_->path; }
const std::string& FfmpegRecorder::part_path() const { return impl_->part; }
uint64_t FfmpegRecorder::bytes_written() const { return impl_->bytes; }

}  // namespace host

// The module's one entry (see video_recorder.h).
extern "C" __attribute__((visibility("default"))) host::VideoRecorder* noter_advert_video_recorder(uint32_t interface) {
    if (interface != host::video_recorder_interface) return nullptr;
    return new (std::nothrow) host::FfmpegRecorder();
}
