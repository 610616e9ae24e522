/*
 * Opens a media file with libavformat, picks its best video and audio streams and opens a decoder
 * for each one found. It then reads every packet, routes it by stream index to the matching
 * decoder and drains the decoded frames. Each video frame is converted to RGB24 so that one pixel
 * can be sampled, and each audio frame adds to a sample count and a peak. After the input ends,
 * each open decoder is flushed with a null packet so that buffered frames are counted too.
 * `opened` stays false only when the file cannot be opened or its stream info cannot be read.
 */
#include "video/VideoProbe.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>

namespace
{
// Owns one codec context. `stream` stays -1 until Open gets that far, and packet stream indexes
// are never negative, so an unopened decoder receives no packets.
struct Decoder
{
    AVCodecContext* context = nullptr;
    int stream = -1;
    ~Decoder() { avcodec_free_context(&context); }

    bool Open(AVFormatContext* format, int index)
    {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) return false;
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, parameters) < 0) return false;
        // Lets the decoder read packet timestamps in this stream's time base, which the frame
        // timestamps used below depend on.
        context->pkt_timebase = format->streams[index]->time_base;
        stream = index;
        return avcodec_open2(context, codec, nullptr) >= 0;
    }
};

// Returns one sample scaled to roughly -1..1. Interleaved formats hold every channel in plane 0 at
// i * channels + channel, while planar formats use one plane per channel. An S16 value of 16384
// gives 0.5 and -32768 gives -1.0. Any other format yields 0, so it never raises the peak.
double SampleValue(const AVFrame* frame, int channel, int i)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    switch (format)
    {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + channel] / 32768.0;
    case AV_SAMPLE_FMT_S16P:
        return reinterpret_cast<const int16_t*>(frame->data[channel])[i] / 32768.0;
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(frame->data[0])[i * channels + channel];
    case AV_SAMPLE_FMT_FLTP:
        return reinterpret_cast<const float*>(frame->data[channel])[i];
    default:
        return 0;
    }
}
} // namespace

VideoProbe ProbeVideo(const std::string& path, int x, int y)
{
    VideoProbe probe;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return probe;
    // Holds the address of `format` so that avformat_close_input runs on every return after a
    // successful open.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0) return probe;
    // Set before any decoder opens, so a file with no decodable stream still reports opened with
    // zero frames.
    probe.opened = true;
    probe.container = format->iformat->name;

    Decoder video;
    Decoder audio;
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (videoIndex >= 0 && video.Open(format, videoIndex))
    {
        const AVStream* stream = format->streams[videoIndex];
        probe.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
        probe.width = stream->codecpar->width;
        probe.height = stream->codecpar->height;
        // A zero numerator in avg_frame_rate means unknown, so r_frame_rate is used instead, for
        // example 25/1.
        const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
        probe.rateNum = rate.num;
        probe.rateDen = rate.den;
    }
    if (audioIndex >= 0 && audio.Open(format, audioIndex))
    {
        probe.hasAudio = true;
        probe.audioCodec = avcodec_get_name(format->streams[audioIndex]->codecpar->codec_id);
        probe.sampleRate = audio.context->sample_rate;
        probe.channels = audio.context->ch_layout.nb_channels;
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgb;
    // Drains every frame the decoder has ready and tells video from audio by comparing the
    // decoder's address with `video`.
    auto receive = [&](Decoder& decoder)
    {
        while (avcodec_receive_frame(decoder.context, frame) >= 0)
        {
            if (&decoder == &video)
            {
                // Converts the first counted frame's timestamp from stream ticks to seconds: 512
                // ticks at 1/12800 gives 0.04. If that frame has no timestamp, later frames never
                // set the time, because the frame count is no longer 0.
                if (probe.frames == 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE)
                    probe.firstFrameTime =
                        frame->best_effort_timestamp * av_q2d(format->streams[video.stream]->time_base);
                ++probe.frames;
                // The cached context is reused while size and format stay the same. Source and
                // target sizes are equal, so only the pixel format changes.
                sws = sws_getCachedContext(
                    sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                // The RGB buffer is packed tightly with a stride of width * 3; a 320x240 frame
                // needs 230400 bytes.
                rgb.assign(static_cast<size_t>(frame->width) * frame->height * 3, 0);
                uint8_t* planes[1] = {rgb.data()};
                const int strides[1] = {frame->width * 3};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
                // Byte offset (y * width + x) * 3 assumes 0 <= x < width and 0 <= y < height. The
                // caller must keep that.
                const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * frame->width + x) * 3;
                probe.pixels.push_back({p[0], p[1], p[2]});
            }
            else
            {
                // nb_samples counts sample frames per channel, so stereo is not counted twice.
                probe.audioSamples += frame->nb_samples;
                for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
                    for (int i = 0; i < frame->nb_samples; ++i)
                        probe.audioPeak = std::max(probe.audioPeak, std::fabs(SampleValue(frame, c, i)));
            }
            // Releases the frame's buffers before the next receive reuses the same AVFrame.
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0)
    {
        // Packets from streams without an open decoder are dropped.
        Decoder* decoder = packet->stream_index == video.stream   ? &video
                           : packet->stream_index == audio.stream ? &audio
                                                                  : nullptr;
        // A packet the decoder refuses is skipped without draining.
        if (decoder && decoder->context && avcodec_send_packet(decoder->context, packet) >= 0)
            receive(*decoder);
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining mode, so receive returns the frames it still
    // holds until the end.
    for (Decoder* decoder : {&video, &audio})
        if (decoder->context)
        {
            avcodec_send_packet(decoder->context, nullptr);
            receive(*decoder);
        }
    // The format context is closed later by `closer`, on return.
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return probe;
}
