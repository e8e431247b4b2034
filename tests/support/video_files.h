// Video files read back with FFmpeg's libraries: the streams, every picture (palette indices and
// palette for the paletted codecs) and the sound, for the tests of what --video wrote.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_files {

// Decodes a media file completely into one value, so tests can compare pictures and sound without
// touching FFmpeg themselves. The paired arrays dec and index hold video in slot 0 and audio in
// slot 1, and the best stream of each kind gets a decoder. Packets are read in file order, sent to
// the decoder of their stream, and the drain lambda then moves the finished frames into the
// result. When the file ends, each decoder is flushed and freed. A file that cannot be opened
// returns early with error set and ok still false.
struct Video {
    bool ok = false;
    std::string error;
    std::string video_codec, audio_codec;  // "" when the stream is not there
    int width = 0, height = 0;
    AVRational sar{0, 1};
    double duration_s = 0;  // of the whole file
    struct Picture {
        double time_s = 0;
        std::vector<uint8_t> indices;  // paletted codecs only
        std::array<std::array<uint8_t, 3>, 256> palette{};
        std::vector<uint8_t> rgb;  // the others: R, G, B of each pixel
    };
    std::vector<Picture> pictures;  // in order of presentation
    int sample_rate = 0;
    // Adds up nb_samples, which FFmpeg counts per channel: a stereo frame of 1024 sample pairs
    // adds 1024.
    size_t sample_count = 0;
    std::vector<int16_t> samples;  // 16-bit codecs only
};

inline Video read_video(const std::string& path) {
    Video v;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        v.error = "cannot open " + path;
        return v;
    }
    // Reads ahead in the file to fill in stream parameters that the container's header may lack.
    avformat_find_stream_info(fmt, nullptr);
    // The container's duration is in units of 1/AV_TIME_BASE second, so 2500000 becomes 2.5. An
    // unknown duration is a negative marker and becomes 0.
    v.duration_s = fmt->duration > 0 ? double(fmt->duration) / AV_TIME_BASE : 0;
    AVCodecContext* dec[2] = {nullptr, nullptr};
    int index[2] = {-1, -1};
    for (int kind = 0; kind < 2; ++kind) {
        const AVMediaType type = kind == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        const int i = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
        // Without a stream of this kind dec stays null, which the loops below test before using
        // it.
        if (i < 0) continue;
        index[kind] = i;
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        (kind == 0 ? v.video_codec : v.audio_codec) = avcodec_get_name(par->codec_id);
        if (kind == 0) {
            v.width = par->width;
            v.height = par->height;
            // A numerator of 0 means the container gives no aspect ratio; the codec's own value is
            // taken then.
            v.sar = fmt->streams[i]->sample_aspect_ratio.num ? fmt->streams[i]->sample_aspect_ratio
                                                             : par->sample_aspect_ratio;
        } else {
            v.sample_rate = par->sample_rate;
        }
        dec[kind] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec[kind], par);
        dec[kind]->pkt_timebase = fmt->streams[i]->time_base;
        avcodec_open2(dec[kind], codec, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet may yield no frame or several, so frames are taken until the decoder asks for
    // more input or reports its end.
    auto drain = [&](int kind) {
        while (avcodec_receive_frame(dec[kind], frame) == 0) {
            if (kind == 0) {
                Video::Picture p;
                const int64_t ts = frame->best_effort_timestamp;
                // Timestamps count in the stream's time base: 40 at 1/1000 gives 0.04 s.
                p.time_s = double(ts) * av_q2d(fmt->streams[index[0]]->time_base);
                if (frame->format == AV_PIX_FMT_PAL8) {
                    // Rows are copied singly because linesize may exceed the width through
                    // padding.
                    for (int y = 0; y < frame->height; ++y)
                        p.indices.insert(p.indices.end(), frame->data[0] + size_t(y) * size_t(frame->linesize[0]),
                                         frame->data[0] + size_t(y) * size_t(frame->linesize[0]) + frame->width);
                    // PAL8 keeps its palette in the second plane as native 32-bit ARGB words;
                    // alpha is dropped, so 0xFFFF5500 becomes {255, 85, 0}.
                    const auto* pal = reinterpret_cast<const uint32_t*>(frame->data[1]);
                    for (int i = 0; i < 256; ++i)
                        p.palette[size_t(i)] = {uint8_t(pal[i] >> 16), uint8_t(pal[i] >> 8), uint8_t(pal[i])};
                } else {
                    // Both sizes are equal, so only the pixel format changes; the output rows are
                    // packed, width * 3 bytes each.
                    SwsContext* sws =
                        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                    p.rgb.resize(size_t(frame->width) * size_t(frame->height) * 3);
                    uint8_t* dst[1] = {p.rgb.data()};
                    const int stride[1] = {frame->width * 3};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                    sws_freeContext(sws);
                }
                v.pictures.push_back(std::move(p));
            } else {
                v.sample_count += size_t(frame->nb_samples);
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                    v.samples.insert(v.samples.end(), s, s + frame->nb_samples);
                }
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int kind = 0; kind < 2; ++kind)
            if (dec[kind] && pkt->stream_index == index[kind]) {
                avcodec_send_packet(dec[kind], pkt);
                drain(kind);
            }
        av_packet_unref(pkt);
    }
    for (int kind = 0; kind < 2; ++kind)
        if (dec[kind]) {
            // A null packet starts the flush: decoders may hold frames back, and the last ones
            // would otherwise be lost.
            avcodec_send_packet(dec[kind], nullptr);
            drain(kind);
            avcodec_free_context(&dec[kind]);
        }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    v.ok = true;
    return v;
}

}  // namespace test_files
