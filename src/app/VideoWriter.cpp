#include "app/VideoWriter.h"

#include "platform/Affinity.h"
#include "platform/CrashHandler.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace
{
using Kind = CVideoWriterError::Kind;
namespace fs = std::filesystem;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

[[noreturn]] void Fail(Kind kind, const std::string& detail)
{
    throw CVideoWriterError(kind, detail);
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsFormat(const AVOutputFormat* format, const char* name)
{
    return std::strcmp(format->name, name) == 0;
}

// Containers where H.264 and AAC are the expected pair.
bool IsModernContainer(const AVOutputFormat* format)
{
    return IsFormat(format, "mp4") || IsFormat(format, "mov") || IsFormat(format, "matroska");
}

const AVCodec* DefaultVideoEncoder(const AVOutputFormat* format, const std::string& fileName)
{
    // AVI: Motion JPEG at a fine quantiser. It plays in practically every player (including the
    // system players of Windows and macOS), keeps every frame a key frame and encodes fast.
    if (IsFormat(format, "avi")) return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (IsModernContainer(format))
    {
        if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264")) return x264;
        return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    }
    // Image sequences take the encoder their extension names (.png, .jpg, .bmp, ...).
    return avcodec_find_encoder(
        av_guess_codec(format, nullptr, fileName.c_str(), nullptr, AVMEDIA_TYPE_VIDEO));
}

const AVCodec* DefaultAudioEncoder(const AVOutputFormat* format)
{
    if (IsFormat(format, "avi")) return avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (IsModernContainer(format)) return avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (format->audio_codec == AV_CODEC_ID_NONE) return nullptr;
    return avcodec_find_encoder(format->audio_codec);
}

bool ListsFormat(const AVPixelFormat* list, AVPixelFormat wanted)
{
    for (; list && *list != AV_PIX_FMT_NONE; ++list)
        if (*list == wanted) return true;
    return false;
}

// The frames arrive as 24-bit BGR. Keep them exact when the encoder can; lossy encoders get 4:2:0,
// the layout every player decodes.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec)
{
    const AVPixelFormat* list = codec->pix_fmts;
    if (!list) return codec->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
    if (ListsFormat(list, AV_PIX_FMT_BGR24)) return AV_PIX_FMT_BGR24;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY))
    {
        // JPEG is full range by definition; the video codecs expect studio range.
        if (codec->id == AV_CODEC_ID_MJPEG && ListsFormat(list, AV_PIX_FMT_YUVJ420P))
            return AV_PIX_FMT_YUVJ420P;
        if (ListsFormat(list, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
    }
    return avcodec_find_best_pix_fmt_of_list(list, AV_PIX_FMT_BGR24, 0, nullptr);
}

// The sound's own rate when the encoder takes it, else the nearest rate above it (Opus: 48000 Hz),
// else the highest it offers.
int ChooseSampleRate(const AVCodec* codec, int wanted)
{
    const int* rates = codec->supported_samplerates;
    if (!rates) return wanted;
    int above = 0, highest = 0;
    for (; *rates; ++rates)
    {
        if (*rates == wanted) return wanted;
        if (*rates > wanted && (above == 0 || *rates < above)) above = *rates;
        highest = std::max(highest, *rates);
    }
    return above ? above : highest;
}

// How often a recording is brought up to date in its file: whatever ends the process, the file plays to
// within this fraction of a second (plus the frames still queued) of the last frame recorded.
constexpr int kFlushesPerSecond = 4;

// Containers written so that a file cut short (a crash, a kill, a power cut) still plays up to the cut.
// AVI and Matroska read to their last whole packet as they are; MP4 keeps its index at the end, so it
// is written in fragments, each one closed by FlushToFile.
AVDictionary* ContainerOptions(const AVOutputFormat* format)
{
    AVDictionary* options = nullptr;
    if (IsFormat(format, "mp4") || IsFormat(format, "mov"))
        // The header (moov) waits for the first fragment, so that it knows where the streams start
        // (the encoders' delay, given by edit lists as in an unfragmented file).
        av_dict_set(&options, "movflags", "+frag_custom+delay_moov+default_base_moof", 0);
    return options;
}

// How long the writer's thread sleeps at most between two looks at a crash's request to finish the file.
constexpr auto kCrashPollInterval = std::chrono::milliseconds(50);

std::atomic<bool> g_faultForTest{false};

[[gnu::noinline]] void FaultOnWriterThread()
{
    volatile int* volatile target = nullptr;
    *target = 4;
}

// Timed sections for the writer's own statistics.
class CTimer
{
public:
    explicit CTimer(std::atomic<int64_t>& total) : m_total(total), m_start(NowNs()) {}
    ~CTimer() { m_total += NowNs() - m_start; }

private:
    std::atomic<int64_t>& m_total;
    int64_t m_start;
};
} // namespace

void ConvertBgr24ToYuvj420(std::span<const uint8_t> bottomUpBgr24, int width, int height,
                           uint8_t* const planes[3], const int strides[3])
{
    if (width <= 0 || height <= 0) throw std::invalid_argument("empty frame");
    if (bottomUpBgr24.size() < static_cast<size_t>(width) * height * 3)
        throw std::invalid_argument("frame too small");
    const int chromaWidth = (width + 1) / 2;
    if (strides[0] < width || strides[1] < chromaWidth || strides[2] < chromaWidth)
        throw std::invalid_argument("plane stride shorter than a row");
    // Full-range BT.601 in 16-bit fixed point; the chroma sums four pixels, hence two more bits.
    constexpr int kYr = 19595, kYg = 38470, kYb = 7471;
    constexpr int kUr = -11059, kUg = -21709, kUb = 32768;
    constexpr int kVr = 32768, kVg = -27439, kVb = -5329;
    constexpr int kChromaBias = (128 << 18) + (1 << 17);
    const auto clamp = [](int value) {
        return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; y += 2)
    {
        const bool pair = y + 1 < height;
        // Output row y is stored row height - 1 - y.
        const uint8_t* top = bottomUpBgr24.data() + static_cast<size_t>(height - 1 - y) * stride;
        const uint8_t* bottom = pair ? top - stride : top;
        uint8_t* lumaTop = planes[0] + static_cast<size_t>(y) * strides[0];
        uint8_t* lumaBottom = pair ? lumaTop + strides[0] : lumaTop;
        uint8_t* u = planes[1] + static_cast<size_t>(y / 2) * strides[1];
        uint8_t* v = planes[2] + static_cast<size_t>(y / 2) * strides[2];
        for (int x = 0; x < width; x += 2)
        {
            const int x1 = x + 1 < width ? x + 1 : x;
            int sumR = 0, sumG = 0, sumB = 0;
            const auto luma = [&](const uint8_t* row, int column)
            {
                const int b = row[3 * column], g = row[3 * column + 1], r = row[3 * column + 2];
                sumB += b;
                sumG += g;
                sumR += r;
                return static_cast<uint8_t>((kYr * r + kYg * g + kYb * b + (1 << 15)) >> 16);
            };
            lumaTop[x] = luma(top, x);
            lumaTop[x1] = luma(top, x1);
            lumaBottom[x] = luma(bottom, x);
            lumaBottom[x1] = luma(bottom, x1);
            u[x / 2] = clamp((kUr * sumR + kUg * sumG + kUb * sumB + kChromaBias) >> 18);
            v[x / 2] = clamp((kVr * sumR + kVg * sumG + kVb * sumB + kChromaBias) >> 18);
        }
    }
}

struct CVideoWriter::Impl
{
    struct Item
    {
        bool video = true;
        std::vector<uint8_t> pixels;
        std::vector<int16_t> samples;
    };

    VideoWriterOptions options;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* videoFrame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<uint8_t*> convertedPlanes;
    int convertedCapacity = 0;
    int64_t nextVideoPts = 0;
    int64_t nextAudioPts = 0;
    // The file is brought up to date every this many frames (see FlushToFile).
    int64_t flushFrames = 1;
    int64_t lastFlushPts = 0;
    // Which streams have had a packet: 1 video, 2 sound.
    unsigned streamsWritten = 0;
    size_t frameBytes = 0;
    bool headerWritten = false;
    std::string createdFile; // removed again when Open fails half way
    // The one output file as it was created (not for image sequences): a recording whose file is deleted
    // or moved away goes on into a file nobody can reach, so the writer watches for it.
    bool watchFile = false;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::string containerName;
    std::string videoCodecName;
    std::string audioCodecName;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable space;
    std::deque<Item> queue;
    int videoWaiting = 0;
    bool stopping = false;
    bool failed = false;
    bool closed = false;
    std::string error;
    std::vector<std::vector<uint8_t>> pool;
    std::thread thread;

    // Another thread crashed: the writer's thread finishes the file on its own (the crash handler asks
    // from a signal handler, so only these flags change hands) and the process then ends.
    std::atomic<bool> finishAfterCrash{false};
    std::atomic<bool> finishedAfterCrash{false};

    std::atomic<int64_t> framesQueued{0};
    std::atomic<int64_t> framesEncoded{0};
    std::atomic<int64_t> convertNs{0};
    std::atomic<int64_t> encodeNs{0};

    ~Impl() { Release(); }

    void Release()
    {
        sws_freeContext(sws);
        sws = nullptr;
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        fifo = nullptr;
        if (!convertedPlanes.empty()) av_freep(&convertedPlanes[0]);
        convertedPlanes.clear();
        av_frame_free(&videoFrame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format)
        {
            if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
    }

    void SetFailed(const std::string& text)
    {
        std::lock_guard lock(mutex);
        if (!failed) error = text;
        failed = true;
        space.notify_all();
    }

    void RememberFile()
    {
        struct stat info = {};
        if (::stat(options.fileName.c_str(), &info) != 0) return;
        watchFile = true;
        fileDevice = info.st_dev;
        fileInode = info.st_ino;
    }

    // Fails when the output file is no longer where it was created: whatever is written afterwards
    // would be lost with it.
    void CheckFileStillThere() const
    {
        if (!watchFile) return;
        struct stat info = {};
        if (::stat(options.fileName.c_str(), &info) == 0 && info.st_dev == fileDevice &&
            info.st_ino == fileInode)
            return;
        Fail(Kind::Write,
             "\"" + options.fileName +
                 "\" was deleted or replaced while recording; the frames recorded into it are lost");
    }

    // Hands what the container keeps in memory (a Matroska cluster, an MP4 fragment, the I/O buffer) to
    // the file, so that a process killed now leaves a file that plays up to here.
    void FlushToFile()
    {
        lastFlushPts = nextVideoPts;
        if (!format->pb || (format->oformat->flags & AVFMT_NOFILE)) return;
        // An MP4 writes its header at the first fragment: it waits for every stream's first packet, so
        // that the header knows where each stream starts.
        const unsigned everyStream = audioStream ? 3u : 1u;
        if ((streamsWritten & everyStream) == everyStream)
        {
            const int result = av_write_frame(format, nullptr);
            if (result < 0)
                Fail(Kind::Write, "\"" + options.fileName + "\": writing failed: " + AvError(result));
        }
        avio_flush(format->pb);
        if (format->pb->error < 0)
            Fail(Kind::Write, "\"" + options.fileName + "\": writing failed: " + AvError(format->pb->error));
    }

    // Sends one frame (nullptr: flush) and writes every packet the encoder hands back.
    void Encode(AVCodecContext* context, AVStream* stream, AVFrame* frame)
    {
        CTimer timer(encodeNs);
        int result = avcodec_send_frame(context, frame);
        if (result < 0) Fail(Kind::Write, std::string("encoding failed: ") + AvError(result));
        for (;;)
        {
            result = avcodec_receive_packet(context, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) Fail(Kind::Write, std::string("encoding failed: ") + AvError(result));
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            streamsWritten |= stream == videoStream ? 1u : 2u;
            result = av_interleaved_write_frame(format, packet);
            if (result < 0)
                Fail(Kind::Write, "\"" + options.fileName + "\": writing failed: " + AvError(result));
        }
    }

    void WriteVideo(const std::vector<uint8_t>& pixels)
    {
        {
            CTimer timer(convertNs);
            const int result = av_frame_make_writable(videoFrame);
            if (result < 0) Fail(Kind::Write, "out of memory: " + AvError(result));
            // Bottom-up rows: start at the last stored row and walk backwards.
            if (video->pix_fmt == AV_PIX_FMT_YUVJ420P)
            {
                // The default AVI path: a direct conversion costs well under half of the general scaler's.
                ConvertBgr24ToYuvj420(pixels, options.width, options.height, videoFrame->data,
                                      videoFrame->linesize);
            }
            else
            {
                const int stride = options.width * 3;
                const uint8_t* source[1] = {pixels.data() + static_cast<size_t>(options.height - 1) * stride};
                const int sourceStride[1] = {-stride};
                sws_scale(sws, source, sourceStride, 0, options.height, videoFrame->data,
                          videoFrame->linesize);
            }
        }
        videoFrame->pts = nextVideoPts++;
        if (video->flags & AV_CODEC_FLAG_QSCALE) videoFrame->quality = video->global_quality;
        Encode(video, videoStream, videoFrame);
        ++framesEncoded;
    }

    // Encodes whole encoder frames from the FIFO; with `final` also the short rest.
    void DrainAudio(bool final)
    {
        const int fixedSize = audio->frame_size;
        for (;;)
        {
            const int available = av_audio_fifo_size(fifo);
            if (available == 0) return;
            if (fixedSize > 0 && available < fixedSize && !final) return;
            const int count = fixedSize > 0 ? std::min(available, fixedSize) : available;
            AVFrame* frame = av_frame_alloc();
            if (!frame) Fail(Kind::Write, "out of memory");
            frame->nb_samples = count;
            frame->format = audio->sample_fmt;
            frame->sample_rate = audio->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
            int result = av_frame_get_buffer(frame, 0);
            if (result >= 0) result = av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count);
            if (result < 0)
            {
                av_frame_free(&frame);
                Fail(Kind::Write, "out of memory: " + AvError(result));
            }
            frame->pts = nextAudioPts;
            nextAudioPts += count;
            try
            {
                Encode(audio, audioStream, frame);
            }
            catch (...)
            {
                av_frame_free(&frame);
                throw;
            }
            av_frame_free(&frame);
        }
    }

    // Converts (and, for fractional clock rates, stretches) samples into the FIFO. nullptr flushes
    // the resampler's delay line.
    void WriteAudio(const int16_t* samples, int sampleFrames)
    {
        const int outCapacity = swr_get_out_samples(swr, sampleFrames);
        if (outCapacity < 0) Fail(Kind::Write, "sound conversion failed: " + AvError(outCapacity));
        if (outCapacity > convertedCapacity)
        {
            if (!convertedPlanes.empty()) av_freep(&convertedPlanes[0]);
            convertedPlanes.assign(audio->ch_layout.nb_channels, nullptr);
            const int result = av_samples_alloc(convertedPlanes.data(), nullptr, audio->ch_layout.nb_channels,
                                                outCapacity + 64, audio->sample_fmt, 0);
            if (result < 0)
            {
                convertedPlanes.clear();
                convertedCapacity = 0;
                Fail(Kind::Write, "out of memory: " + AvError(result));
            }
            convertedCapacity = outCapacity + 64;
        }
        const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(samples)};
        const int converted = swr_convert(swr, convertedPlanes.data(), convertedCapacity,
                                          samples ? input : nullptr, sampleFrames);
        if (converted < 0) Fail(Kind::Write, "sound conversion failed: " + AvError(converted));
        if (converted > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(convertedPlanes.data()),
                                                 converted) < converted)
            Fail(Kind::Write, "out of memory");
        DrainAudio(false);
    }

    void Run()
    {
        // The encoder works for the show but must not share processor 0 with the main thread.
        Platform::AllowAllProcessors();
        const Platform::CThreadSignalStack signalStack;
        if (s_active.load() == this)
            Platform::SetCrashFinisher(
                {Platform::CurrentThreadId(), &RequestFinishAfterCrash, &IsFinishedAfterCrash});
        for (;;)
        {
            Item item;
            bool skip = false;
            {
                std::unique_lock lock(mutex);
                while (!stopping && queue.empty() && !finishAfterCrash)
                    wake.wait_for(lock, kCrashPollInterval);
                if (finishAfterCrash)
                {
                    lock.unlock();
                    FinishAfterCrash();
                    return;
                }
                if (queue.empty()) return;
                item = std::move(queue.front());
                queue.pop_front();
                if (item.video) --videoWaiting;
                skip = failed; // after a failure the rest is dropped; Close still finishes the file
            }
            space.notify_all();
            if (!skip)
            {
                try
                {
                    if (item.video)
                    {
                        WriteVideo(item.pixels);
                        CheckFileStillThere();
                        if (nextVideoPts - lastFlushPts >= flushFrames) FlushToFile();
                    }
                    else
                        WriteAudio(item.samples.data(),
                                   static_cast<int>(item.samples.size() / options.channels));
                }
                catch (const std::exception& e)
                {
                    SetFailed(e.what());
                }
            }
            if (item.video)
            {
                std::lock_guard lock(mutex);
                if (pool.size() < static_cast<size_t>(options.queueFrames) + 2)
                    pool.push_back(std::move(item.pixels));
            }
            if (item.video && g_faultForTest.exchange(false)) FaultOnWriterThread();
        }
    }

    // Encodes what is queued, flushes the encoders and writes the trailer, so that the file plays to
    // the last frame the show handed over. The mutex is tried, not waited for: the crashed thread may
    // hold it, and then the frames queued stay out.
    void FinishAfterCrash()
    {
        std::deque<Item> rest;
        if (std::unique_lock lock(mutex, std::try_to_lock); lock.owns_lock()) rest.swap(queue);
        if (!failed)
        {
            try
            {
                for (Item& item : rest)
                    if (item.video)
                        WriteVideo(item.pixels);
                    else
                        WriteAudio(item.samples.data(),
                                   static_cast<int>(item.samples.size() / options.channels));
                FinishEncoding();
            }
            catch (const std::exception&)
            {
                // The trailer still makes what reached the file playable.
            }
        }
        if (headerWritten) av_write_trailer(format);
        if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_flush(format->pb);
        headerWritten = false;
        finishedAfterCrash = true;
    }

    // Sends the encoders' delayed frames and the rest of the sound.
    void FinishEncoding()
    {
        if (audio)
        {
            WriteAudio(nullptr, 0);
            DrainAudio(true);
            Encode(audio, audioStream, nullptr);
        }
        Encode(video, videoStream, nullptr);
    }

    static std::atomic<Impl*> s_active;
    static void RequestFinishAfterCrash()
    {
        if (Impl* writer = s_active.load()) writer->finishAfterCrash = true;
    }
    static bool IsFinishedAfterCrash()
    {
        Impl* writer = s_active.load();
        return !writer || writer->finishedAfterCrash;
    }

    void Push(Item&& item)
    {
        {
            std::unique_lock lock(mutex);
            // The file was finished after another thread's crash; the process is about to end.
            if (finishAfterCrash) return;
            if (closed) Fail(Kind::Write, "the file is already closed");
            if (item.video)
                while (!failed && !finishAfterCrash && videoWaiting >= options.queueFrames)
                    space.wait_for(lock, kCrashPollInterval);
            if (finishAfterCrash) return;
            if (failed) Fail(Kind::Write, error);
            if (item.video)
            {
                ++videoWaiting;
                ++framesQueued;
            }
            queue.push_back(std::move(item));
        }
        wake.notify_one();
    }

    void SetUpVideo(const AVCodec* codec)
    {
        videoStream = avformat_new_stream(format, nullptr);
        video = avcodec_alloc_context3(codec);
        if (!videoStream || !video) Fail(Kind::CreateStream, "out of memory");
        video->width = options.width;
        video->height = options.height;
        const int num = static_cast<int>(options.rate.numerator);
        const int den = static_cast<int>(options.rate.denominator);
        video->time_base = AVRational{den, num};
        video->framerate = AVRational{num, den};
        video->pix_fmt = ChoosePixelFormat(codec);
        video->sample_aspect_ratio = AVRational{1, 1};
        video->thread_count = 0;
        video->gop_size = std::max(1, static_cast<int>(std::lround(options.rate.Value() * 2)));
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
        const bool lossy = descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY);
        if (codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MPEG4)
        {
            // Fixed fine quantiser: high quality whatever the picture.
            video->flags |= AV_CODEC_FLAG_QSCALE;
            video->global_quality = FF_QP2LAMBDA * (codec->id == AV_CODEC_ID_MJPEG ? 2 : 3);
        }
        else if (std::strcmp(codec->name, "libx264") == 0)
        {
            av_opt_set(video->priv_data, "preset", "veryfast", 0);
            av_opt_set(video->priv_data, "crf", "18", 0);
            // The encoder holds few frames back (a short look-ahead, threads on slices of a frame rather
            // than on whole frames): what the show hands over reaches the file within a second, so a
            // recording cut short by a crash or a kill loses at most that.
            av_opt_set(video->priv_data, "x264-params", "rc-lookahead=5:sync-lookahead=0:sliced-threads=1",
                       0);
        }
        else if (lossy)
        {
            // libvpx's defaults are many times slower than the show renders.
            if (std::strncmp(codec->name, "libvpx", 6) == 0)
            {
                av_opt_set(video->priv_data, "cpu-used", "4", 0);
                av_opt_set(video->priv_data, "row-mt", "1", 0);
            }
            // Other lossy encoders: a generous rate rather than their small defaults.
            video->bit_rate = static_cast<int64_t>(options.width) * options.height *
                              static_cast<int64_t>(std::lround(options.rate.Value())) / 3;
        }
        if (video->pix_fmt == AV_PIX_FMT_YUVJ420P)
            video->color_range = AVCOL_RANGE_JPEG;
        else if (video->pix_fmt == AV_PIX_FMT_YUV420P)
        {
            // The converter below uses the standard-definition matrix; say so in the stream.
            video->color_range = AVCOL_RANGE_MPEG;
            video->colorspace = AVCOL_SPC_SMPTE170M;
        }
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Video codecs store subsampled colour in whole blocks; say so plainly rather than let the
        // encoder fail (libx264 also leaks when it refuses).
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(video->pix_fmt);
        if (layout && codec->id != AV_CODEC_ID_MJPEG &&
            (options.width % (1 << layout->log2_chroma_w) != 0 ||
             options.height % (1 << layout->log2_chroma_h) != 0))
            Fail(Kind::CompressedStream,
                 std::string("the ") + codec->name + " encoder needs an even width and height, not " +
                     std::to_string(options.width) + "x" + std::to_string(options.height));
        {
            // Encoders start their worker threads here; they inherit this thread's processors.
            Platform::CWideAffinityScope wide;
            const int result = avcodec_open2(video, codec, nullptr);
            if (result < 0)
                Fail(Kind::CompressedStream, std::string("the ") + codec->name + " encoder refused " +
                                                 std::to_string(options.width) + "x" +
                                                 std::to_string(options.height) + ": " + AvError(result));
        }
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
        videoStream->r_frame_rate = video->framerate;
        if (avcodec_parameters_from_context(videoStream->codecpar, video) < 0)
            Fail(Kind::CreateStream, "out of memory");

        videoFrame = av_frame_alloc();
        if (!videoFrame) Fail(Kind::CreateStream, "out of memory");
        videoFrame->format = video->pix_fmt;
        videoFrame->width = options.width;
        videoFrame->height = options.height;
        if (av_frame_get_buffer(videoFrame, 0) < 0) Fail(Kind::CreateStream, "out of memory");
        sws = sws_getContext(options.width, options.height, AV_PIX_FMT_BGR24, options.width, options.height,
                             video->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) Fail(Kind::CompressedStream, "no colour conversion to the encoder's pixel format");
    }

    void SetUpAudio(const AVCodec* codec)
    {
        audioStream = avformat_new_stream(format, nullptr);
        audio = avcodec_alloc_context3(codec);
        if (!audioStream || !audio) Fail(Kind::CreateStream, "out of memory");
        audio->sample_rate = ChooseSampleRate(codec, options.sampleRate);
        av_channel_layout_default(&audio->ch_layout, options.channels);
        audio->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16) audio->sample_fmt = AV_SAMPLE_FMT_S16;
        audio->time_base = AVRational{1, audio->sample_rate};
        if (codec->id == AV_CODEC_ID_AAC) audio->bit_rate = 192000;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int result = avcodec_open2(audio, codec, nullptr);
        if (result < 0)
            Fail(Kind::CompressedStream,
                 std::string("the ") + codec->name + " sound encoder refused: " + AvError(result));
        audioStream->time_base = audio->time_base;
        if (avcodec_parameters_from_context(audioStream->codecpar, audio) < 0)
            Fail(Kind::CreateStream, "out of memory");

        // The sound arrives for the same frame spans the stream shows, so it is only converted.
        const int inputRate = options.sampleRate;
        AVChannelLayout layout;
        av_channel_layout_default(&layout, options.channels);
        result = swr_alloc_set_opts2(&swr, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &layout,
                                     AV_SAMPLE_FMT_S16, inputRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (result < 0 || swr_init(swr) < 0)
            Fail(Kind::CompressedStream, "no sound conversion for this encoder");
        fifo = av_audio_fifo_alloc(audio->sample_fmt, audio->ch_layout.nb_channels, 4096);
        if (!fifo) Fail(Kind::CreateStream, "out of memory");
    }
};

std::atomic<CVideoWriter::Impl*> CVideoWriter::Impl::s_active{nullptr};

CVideoWriter::CVideoWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CVideoWriter::~CVideoWriter()
{
    Close();
}

std::unique_ptr<CVideoWriter> CVideoWriter::Open(const VideoWriterOptions& options)
{
    av_log_set_level(AV_LOG_ERROR);
    if (options.fileName.empty()) Fail(Kind::OpenFile, "no file name given");
    if (options.width <= 0 || options.height <= 0 || options.width > 16384 || options.height > 16384)
        Fail(Kind::CreateStream,
             "invalid picture size " + std::to_string(options.width) + "x" + std::to_string(options.height));
    if (options.rate.numerator <= 0 || options.rate.denominator <= 0 ||
        options.rate.numerator > kMaxFrameRateNumerator ||
        options.rate.denominator > kMaxFrameRateDenominator || options.rate.Value() < 1.0 ||
        options.rate.Value() > 1000.0)
        Fail(Kind::CreateStream,
             "the frame rate must be from 1 to 1000 frames per second (got " + options.rate.Text() + ")");
    if (options.audio && (options.channels < 1 || options.channels > 8 || options.sampleRate < 8000 ||
                          options.sampleRate > 192000))
        Fail(Kind::CreateStream, "unsupported sound format");
    if (options.queueFrames < 1) Fail(Kind::CreateStream, "the queue must hold at least one frame");

    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->frameBytes = static_cast<size_t>(options.width) * options.height * 3;

    const AVOutputFormat* container = av_guess_format(nullptr, options.fileName.c_str(), nullptr);
    if (!container) container = av_guess_format("avi", nullptr, nullptr);
    if (!container) Fail(Kind::OpenFile, "this FFmpeg build has no AVI writer");
    if (container->video_codec == AV_CODEC_ID_NONE)
        Fail(Kind::OpenFile, std::string("a ") + container->long_name + " file can't hold video");

    const AVCodec* videoCodec = nullptr;
    if (!options.codec.empty())
    {
        videoCodec = avcodec_find_encoder_by_name(options.codec.c_str());
        if (!videoCodec || videoCodec->type != AVMEDIA_TYPE_VIDEO)
            Fail(Kind::Codec, "no video encoder named \"" + options.codec + "\" here");
    }
    else
        videoCodec = DefaultVideoEncoder(container, options.fileName);
    if (!videoCodec)
        Fail(Kind::Codec, std::string("no default video encoder for ") + container->name + " files");
    if (avformat_query_codec(container, videoCodec->id, FF_COMPLIANCE_NORMAL) == 0)
        Fail(Kind::Codec,
             std::string("a ") + container->name + " file can't carry " + videoCodec->name + " video");

    const AVCodec* audioCodec = nullptr;
    const bool imageSequence = (container->flags & AVFMT_NOFILE) != 0;
    if (options.audio && !imageSequence)
    {
        audioCodec = DefaultAudioEncoder(container);
        if (audioCodec && avformat_query_codec(container, audioCodec->id, FF_COMPLIANCE_NORMAL) == 0)
            audioCodec = nullptr;
    }

    if (imageSequence)
    {
        // One file per frame: the name needs a frame number pattern, and its folder must take files.
        char first[4096];
        if (av_get_frame_filename2(first, sizeof first, options.fileName.c_str(), 0, 0) < 0)
            Fail(Kind::OpenFile,
                 "an image sequence needs a frame number in its name, such as frames/%05d.png");
        const fs::path folder = fs::path(first).parent_path();
        std::error_code ec;
        if (!folder.empty()) fs::create_directories(folder, ec);
        if (ec) Fail(Kind::OpenFile, folder.string() + ": " + ec.message());
        std::FILE* probe = std::fopen(first, "wb");
        if (!probe) Fail(Kind::OpenFile, std::string(first) + ": " + std::strerror(errno));
        std::fclose(probe);
        std::remove(first);
    }

    try
    {
        if (avformat_alloc_output_context2(&impl->format, container, nullptr, options.fileName.c_str()) < 0 ||
            !impl->format)
            Fail(Kind::OpenFile, "out of memory");
        impl->packet = av_packet_alloc();
        if (!impl->packet) Fail(Kind::OpenFile, "out of memory");
        impl->SetUpVideo(videoCodec);
        if (audioCodec) impl->SetUpAudio(audioCodec);

        if (!imageSequence)
        {
            const int result = avio_open(&impl->format->pb, options.fileName.c_str(), AVIO_FLAG_WRITE);
            if (result < 0) Fail(Kind::OpenFile, options.fileName + ": " + AvError(result));
            impl->createdFile = options.fileName;
        }
        else
        {
            // Frame k goes to file number k, the same number the show clock counts.
            av_opt_set_int(impl->format->priv_data, "start_number", 0, 0);
        }
        AVDictionary* muxerOptions = ContainerOptions(container);
        const int result = avformat_write_header(impl->format, &muxerOptions);
        av_dict_free(&muxerOptions);
        if (result < 0) Fail(Kind::SetFormat, AvError(result));
        impl->headerWritten = true;
        // The header reaches the file at once: a process ended during the first frames leaves a file
        // that says what it holds, not an empty one.
        impl->flushFrames = std::max(1, static_cast<int>(options.rate.Value()) / kFlushesPerSecond);
        if (impl->format->pb) avio_flush(impl->format->pb);
        if (!imageSequence) impl->RememberFile();
    }
    catch (...)
    {
        const std::string created = impl->createdFile;
        impl.reset();
        if (!created.empty()) std::remove(created.c_str());
        throw;
    }

    impl->containerName = container->name;
    impl->videoCodecName = videoCodec->name;
    if (audioCodec) impl->audioCodecName = audioCodec->name;
    Impl* raw = impl.get();
    // The crash handler finishes one recording: the player records one file at a time.
    Impl* none = nullptr;
    Impl::s_active.compare_exchange_strong(none, raw);
    {
        // Started wide so that no frame is encoded on processor 0 only, even before Run widens itself.
        Platform::CWideAffinityScope wide;
        raw->thread = std::thread([raw] { raw->Run(); });
    }
    return std::unique_ptr<CVideoWriter>(new CVideoWriter(std::move(impl)));
}

void CVideoWriter::PushVideo(std::span<const uint8_t> bottomUpBgr24)
{
    if (bottomUpBgr24.size() != m_impl->frameBytes)
        Fail(Kind::Write, "a frame of " + std::to_string(bottomUpBgr24.size()) + " bytes instead of " +
                              std::to_string(m_impl->frameBytes));
    std::vector<uint8_t> buffer = TakeBuffer();
    std::memcpy(buffer.data(), bottomUpBgr24.data(), buffer.size());
    PushVideo(std::move(buffer));
}

void CVideoWriter::PushVideo(std::vector<uint8_t>&& bottomUpBgr24)
{
    if (bottomUpBgr24.size() != m_impl->frameBytes)
        Fail(Kind::Write, "a frame of " + std::to_string(bottomUpBgr24.size()) + " bytes instead of " +
                              std::to_string(m_impl->frameBytes));
    Impl::Item item;
    item.video = true;
    item.pixels = std::move(bottomUpBgr24);
    m_impl->Push(std::move(item));
}

std::vector<uint8_t> CVideoWriter::TakeBuffer()
{
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->pool.empty())
        {
            std::vector<uint8_t> buffer = std::move(m_impl->pool.back());
            m_impl->pool.pop_back();
            if (buffer.size() == m_impl->frameBytes) return buffer;
        }
    }
    return std::vector<uint8_t>(m_impl->frameBytes);
}

void CVideoWriter::PushAudio(std::span<const int16_t> interleaved)
{
    if (!m_impl->audio || interleaved.empty()) return;
    if (interleaved.size() % m_impl->options.channels != 0)
        Fail(Kind::Write, "sound with a partial sample frame");
    Impl::Item item;
    item.video = false;
    item.samples.assign(interleaved.begin(), interleaved.end());
    m_impl->Push(std::move(item));
}

bool CVideoWriter::Close()
{
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.closed) return !impl.failed;
        impl.closed = true;
        impl.stopping = true;
    }
    impl.wake.notify_all();
    if (impl.thread.joinable()) impl.thread.join();
    Impl* self = &impl;
    if (Impl::s_active.compare_exchange_strong(self, nullptr)) Platform::SetCrashFinisher({});

    try
    {
        if (!HasFailed() && !impl.finishedAfterCrash) impl.FinishEncoding();
    }
    catch (const std::exception& e)
    {
        impl.SetFailed(e.what());
    }
    // The trailer is written after failures too: it makes what already reached the file playable.
    if (impl.headerWritten)
    {
        const int result = av_write_trailer(impl.format);
        if (result < 0) impl.SetFailed(std::string("finishing the file failed: ") + AvError(result));
    }
    if (impl.format && impl.format->pb && !(impl.format->oformat->flags & AVFMT_NOFILE))
    {
        const int result = avio_closep(&impl.format->pb);
        if (result < 0) impl.SetFailed(std::string("closing the file failed: ") + AvError(result));
    }
    try
    {
        impl.CheckFileStillThere();
    }
    catch (const std::exception& e)
    {
        impl.SetFailed(e.what());
    }
    impl.Release();
    return !HasFailed();
}

bool CVideoWriter::IsClosed() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closed;
}

bool CVideoWriter::HasFailed() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->failed;
}

std::string CVideoWriter::GetError() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

bool CVideoWriter::HasAudio() const
{
    return !m_impl->audioCodecName.empty();
}

std::string CVideoWriter::GetContainerName() const
{
    return m_impl->containerName;
}

std::string CVideoWriter::GetVideoCodecName() const
{
    return m_impl->videoCodecName;
}

std::string CVideoWriter::GetAudioCodecName() const
{
    return m_impl->audioCodecName;
}

int64_t CVideoWriter::GetFramesQueued() const
{
    return m_impl->framesQueued;
}

int64_t CVideoWriter::GetFramesEncoded() const
{
    return m_impl->framesEncoded;
}

double CVideoWriter::GetConvertSeconds() const
{
    return m_impl->convertNs * 1e-9;
}

double CVideoWriter::GetEncodeSeconds() const
{
    return m_impl->encodeNs * 1e-9;
}

void CVideoWriter::FaultOnWriterThreadForTest()
{
    g_faultForTest = true;
}

std::vector<std::string> CVideoWriter::ListVideoEncoders()
{
    std::vector<std::string> names;
    void* state = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&state))
        if (av_codec_is_encoder(codec) && codec->type == AVMEDIA_TYPE_VIDEO) names.push_back(codec->name);
    return names;
}

std::vector<CVideoWriter::SEncoderInfo> CVideoWriter::ListEncodersForFile(const std::string& fileName)
{
    std::vector<SEncoderInfo> encoders;
    const AVOutputFormat* container = av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!container) container = av_guess_format("avi", nullptr, nullptr);
    if (!container || container->video_codec == AV_CODEC_ID_NONE) return encoders;
    const AVCodec* preferred = DefaultVideoEncoder(container, fileName);
    auto describe = [](const AVCodec* codec) {
        return SEncoderInfo{codec->name, codec->long_name ? codec->long_name : codec->name};
    };
    if (preferred) encoders.push_back(describe(preferred));

    std::vector<SEncoderInfo> others;
    void* state = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&state))
    {
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO || codec == preferred) continue;
        if (codec->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
            continue;
        // Encoders that need a device (VA-API, V4L2, ...) take hardware frames only.
        if (codec->pix_fmts && av_pix_fmt_desc_get(codec->pix_fmts[0]) &&
            (av_pix_fmt_desc_get(codec->pix_fmts[0])->flags & AV_PIX_FMT_FLAG_HWACCEL))
            continue;
        if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) != 1) continue;
        others.push_back(describe(codec));
    }
    std::sort(others.begin(), others.end(),
              [](const SEncoderInfo& a, const SEncoderInfo& b) { return a.name < b.name; });
    encoders.insert(encoders.end(), others.begin(), others.end());
    return encoders;
}

namespace
{
// Encoders that hand the work to a device (GPU, media block) which a recording machine usually lacks.
bool IsHardwareWrapper(const AVCodec* codec)
{
    // The wrapper's name, or the suffix of the encoder's name ("h264_omx") for those that give none.
    const std::string name = codec->name;
    const size_t underscore = name.rfind('_');
    const std::string wrapper = codec->wrapper_name               ? std::string(codec->wrapper_name)
                                : underscore != std::string::npos ? name.substr(underscore + 1)
                                                                  : std::string();
    for (const char* device : {"qsv", "omx", "vaapi", "nvenc", "amf", "mediacodec", "videotoolbox", "v4l2m2m",
                               "mf", "rkmpp", "vulkan", "cuda"})
        if (wrapper == device) return true;
    return false;
}
} // namespace

std::vector<SVideoEncoderInfo> CVideoWriter::ListRecordingEncoders()
{
    struct Target
    {
        const char* extension;
        const AVOutputFormat* container;
        AVCodecID imageCodec; // for an image sequence: the format its extension names
    };
    std::vector<Target> targets;
    for (const char* extension : {".avi", ".mkv", ".mp4"})
    {
        const std::string name = std::string("x") + extension;
        if (const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr))
            targets.push_back({extension, format, AV_CODEC_ID_NONE});
    }
    if (const AVOutputFormat* images = av_guess_format("image2", nullptr, nullptr))
        for (const char* extension : {".png", ".jpg", ".bmp", ".tiff", ".ppm"})
        {
            const std::string name = std::string("x%05d") + extension;
            targets.push_back({extension, images,
                               av_guess_codec(images, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO)});
        }

    std::vector<SVideoEncoderInfo> encoders;
    void* state = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&state))
    {
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO) continue;
        if (codec->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
            continue;
        if (IsHardwareWrapper(codec)) continue;
        std::string extensions;
        for (const Target& target : targets)
        {
            const bool carried =
                target.imageCodec != AV_CODEC_ID_NONE
                    ? codec->id == target.imageCodec
                    : avformat_query_codec(target.container, codec->id, FF_COMPLIANCE_NORMAL) == 1;
            if (!carried) continue;
            if (!extensions.empty()) extensions += ' ';
            extensions += target.extension;
        }
        if (extensions.empty()) continue;
        encoders.push_back({codec->name, extensions, codec->long_name ? codec->long_name : ""});
    }
    std::sort(encoders.begin(), encoders.end(),
              [](const SVideoEncoderInfo& a, const SVideoEncoderInfo& b) { return a.name < b.name; });
    return encoders;
}
