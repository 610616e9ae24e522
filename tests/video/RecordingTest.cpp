// Recording through the AVI writer into real files, read back through FFmpeg.
#include "app/VideoOutput.h"
#include "app/VideoWriter.h"
#include "core/Exceptions.h"
#include "platform/Affinity.h"
#include "sound/FrameSamples.h"
#include "video/VideoProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr double kPi = 3.14159265358979323846;

// Screen colours (red, green, blue): the top-left quadrant is fixed, the bottom-right one changes with
// the frame number so that every frame differs.
constexpr int kTopLeft[3] = {200, 40, 90};
std::array<int, 3> BottomRight(int frame)
{
    return {30, 100 + 10 * frame, 220};
}

// One generated frame in the writer's layout: blue, green, red, bottom row first.
std::vector<uint8_t> MakeFrame(int frame)
{
    std::vector<uint8_t> pixels(kWidth * kHeight * 3);
    for (int screenY = 0; screenY < kHeight; ++screenY)
    {
        const int row = kHeight - 1 - screenY;
        for (int x = 0; x < kWidth; ++x)
        {
            std::array<int, 3> rgb = {10, 10, 10};
            if (screenY < kHeight / 2 && x < kWidth / 2) rgb = {kTopLeft[0], kTopLeft[1], kTopLeft[2]};
            if (screenY >= kHeight / 2 && x >= kWidth / 2) rgb = BottomRight(frame);
            uint8_t* p = &pixels[(row * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>(rgb[2]);
            p[1] = static_cast<uint8_t>(rgb[1]);
            p[2] = static_cast<uint8_t>(rgb[0]);
        }
    }
    return pixels;
}

// The sound of successive frame spans at `rate` frames per second: a 440 Hz tone at half scale,
// continuous from frame to frame.
class CTone
{
public:
    explicit CTone(const CFrameRate& rate)
        : m_counter(VideoSoundRate, static_cast<uint32_t>(rate.numerator),
                    static_cast<uint32_t>(rate.denominator))
    {
    }
    std::vector<int16_t> Next()
    {
        const uint32_t count = m_counter.Next();
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < count; ++i, ++m_position)
        {
            const auto value = static_cast<int16_t>(
                std::lround(16384 * std::sin(2 * kPi * 440 * m_position / VideoSoundRate)));
            samples.push_back(value);
            samples.push_back(value);
        }
        return samples;
    }

private:
    CFrameSampleCounter m_counter;
    int64_t m_position = 0;
};

class Recording : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_folder =
            fs::temp_directory_path() / ("zepho_video_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }

    // Records `frames` frames (and their sound) and closes the writer.
    void Record(const std::string& file, const CVideoOutSettings& base, int frames)
    {
        CVideoOutSettings settings = base;
        settings.FileName = file;
        settings.Progress = false;
        CAviWriter writer;
        writer.Open(kWidth, kHeight, settings);
        CTone tone(settings.FramesPerSecond);
        for (int k = 0; k < frames; ++k)
        {
            writer.WriteFrame(MakeFrame(k));
            writer.WriteSound(tone.Next());
        }
        EXPECT_EQ(writer.GetFrameIndex(), frames);
        writer.Close();
        EXPECT_FALSE(writer.IsOpen());
    }

    fs::path m_folder;
};

struct FormatCase
{
    const char* name;
    const char* file;
    const char* codec;               // "" : default
    const char* videoCodec;          // as FFmpeg names the decoded stream
    const char* audioCodec;          // "" : no sound track
    int tolerance;                   // per channel; 0 for lossless
    double startSlack;               // seconds the first frame may start late (see below)
    int priming = 0;                 // encoder priming samples the container leaves in the decoded track
    int sampleRate = VideoSoundRate; // of the recorded track
};

// Matroska has no way to mark AAC's 1024 priming samples as skipped: the muxer starts the sound
// first and the picture one encoder frame (23 ms) later, which keeps them in sync. MP4 files are written
// in fragments (so that a file cut short plays): their priming samples keep their times before 0, and
// FFmpeg's reader decodes them. Opus in WebM
// marks its 312 priming samples, but the picture still starts after them (rounded to 7 ms).

const FormatCase kFormats[] = {
    {"AviDefault", "show.avi", "", "mjpeg", "pcm_s16le", 8, 0},
    {"Mp4Default", "show.mp4", "", "h264", "aac", 8, 0, 1024},
    {"MkvDefault", "show.mkv", "", "h264", "aac", 8, 1024.0 / VideoSoundRate, 1024},
    {"NoExtensionIsAvi", "show", "", "mjpeg", "pcm_s16le", 8, 0},
    {"PngSequence", "frames/%05d.png", "", "png", "", 0, 0},
    {"AviFfv1", "lossless.avi", "ffv1", "ffv1", "pcm_s16le", 0, 0},
    {"AviUtvideo", "lossless2.avi", "utvideo", "utvideo", "pcm_s16le", 0, 0},
    {"AviRaw", "raw.avi", "rawvideo", "rawvideo", "pcm_s16le", 0, 0},
    {"Mp4Mpeg4", "part2.mp4", "mpeg4", "mpeg4", "aac", 12, 0, 1024},
    // WebM takes only Opus or Vorbis; Opus runs at 48000 Hz, so the sound is resampled.
    {"WebmDefault", "show.webm", "", "vp9", "opus", 12, 0.007, 0, 48000},
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingFormats : public Recording, public testing::WithParamInterface<FormatCase>
{
};

TEST_P(RecordingFormats, GivesEveryFrameTheRateTheColoursAndTheSound)
{
    const FormatCase& c = GetParam();
    const int frames = 10;
    CVideoOutSettings settings;
    settings.Codec = c.codec;
    const std::string file = PathOf(c.file);
    Record(file, settings, frames);

    const VideoProbe probe = ProbeVideo(file, kWidth / 4, kHeight / 4);
    ASSERT_TRUE(probe.opened) << file;
    EXPECT_EQ(probe.videoCodec, c.videoCodec);
    EXPECT_EQ(probe.width, kWidth);
    EXPECT_EQ(probe.height, kHeight);
    EXPECT_EQ(probe.frames, frames);
    EXPECT_EQ(probe.rateNum, 25 * probe.rateDen);
    EXPECT_NEAR(probe.firstFrameTime, c.startSlack, 1e-3);
    ASSERT_EQ(probe.pixels.size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(probe.pixels[k][ch], kTopLeft[ch], c.tolerance) << "frame " << k << " channel " << ch;

    const VideoProbe corner = ProbeVideo(file, kWidth * 3 / 4, kHeight * 3 / 4);
    ASSERT_EQ(corner.pixels.size(), static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(corner.pixels[k][ch], BottomRight(k)[ch], c.tolerance)
                << "frame " << k << " channel " << ch;

    if (*c.audioCodec)
    {
        ASSERT_TRUE(probe.hasAudio);
        EXPECT_EQ(probe.audioCodec, c.audioCodec);
        EXPECT_EQ(probe.sampleRate, c.sampleRate);
        EXPECT_EQ(probe.channels, VideoSoundChannels);
        const int64_t expected = frames * c.sampleRate / 25;
        if (std::string(c.audioCodec) == "pcm_s16le")
        {
            EXPECT_EQ(probe.audioSamples, expected);
            EXPECT_NEAR(probe.audioPeak, 0.5, 0.001);
        }
        else
        {
            // A compressed track ends on a whole encoder frame of 1024 samples, plus the priming frame
            // where the container does not trim it.
            const int64_t priming = c.priming;
            EXPECT_GE(probe.audioSamples, expected + priming);
            EXPECT_LT(probe.audioSamples, expected + priming + 1024);
            EXPECT_NEAR(probe.audioPeak, 0.5, 0.05);
        }
    }
    else
        EXPECT_FALSE(probe.hasAudio);
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordingFormats, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recording, ImageSequenceNumbersFilesFromFrameZero)
{
    Record(PathOf("seq/img%03d.png"), CVideoOutSettings{}, 4);
    for (int k = 0; k < 4; ++k)
    {
        char name[32];
        std::snprintf(name, sizeof name, "seq/img%03d.png", k);
        EXPECT_TRUE(fs::exists(PathOf(name))) << name;
    }
    EXPECT_FALSE(fs::exists(PathOf("seq/img004.png")));
}

// A fractional rate is written as its exact fraction, and the sound made for its frame spans is kept
// sample for sample: 3600 frames at 29.97 are 3600 · 1001 / 30000 s of picture and of sound.
TEST_F(Recording, FractionalRateIsWrittenAsItsExactFractionWithItsSound)
{
    CVideoOutSettings settings;
    settings.FramesPerSecond = CFrameRate{30000, 1001};
    const std::string file = PathOf("ntsc.avi");
    const int frames = 3600;
    Record(file, settings, frames);
    const VideoProbe probe = ProbeVideo(file, 1, 1);
    EXPECT_EQ(probe.frames, frames);
    EXPECT_EQ(probe.rateNum, 30000);
    EXPECT_EQ(probe.rateDen, 1001);
    EXPECT_EQ(probe.audioSamples, 5297292); // round(3600 · 1001 · 44100 / 30000)
}

TEST_F(Recording, StoppedEarlyStillPlaysTheFramesWritten)
{
    // Close after 3 frames (Escape during a recording), and dropping the writer without Close (an error
    // unwinding): both files must be complete.
    for (const bool explicitClose : {true, false})
    {
        const std::string file = PathOf(explicitClose ? "closed.mp4" : "dropped.mp4");
        {
            CVideoOutSettings settings;
            settings.FileName = file;
            settings.Progress = false;
            CAviWriter writer;
            writer.Open(kWidth, kHeight, settings);
            CTone tone(25);
            for (int k = 0; k < 3; ++k)
            {
                writer.WriteFrame(MakeFrame(k));
                writer.WriteSound(tone.Next());
            }
            if (explicitClose) writer.Close();
        }
        const VideoProbe probe = ProbeVideo(file, kWidth / 4, kHeight / 4);
        ASSERT_TRUE(probe.opened) << file;
        EXPECT_EQ(probe.frames, 3) << file;
        EXPECT_TRUE(probe.hasAudio) << file;
    }
}

TEST_F(Recording, SoundTrackWithoutSamplesStillGivesAPlayableFile)
{
    // A recording whose show never produced sound (no sound device, silent part).
    for (const char* name : {"quiet.avi", "quiet.mp4", "quiet.mkv"})
    {
        CVideoOutSettings settings;
        settings.FileName = PathOf(name);
        settings.Progress = false;
        CAviWriter writer;
        writer.Open(kWidth, kHeight, settings);
        for (int k = 0; k < 4; ++k)
            writer.WriteFrame(MakeFrame(k));
        EXPECT_NO_THROW(writer.Close()) << name;
        const VideoProbe probe = ProbeVideo(PathOf(name), 0, 0);
        ASSERT_TRUE(probe.opened) << name;
        EXPECT_EQ(probe.frames, 4) << name;
        EXPECT_EQ(probe.audioSamples, 0) << name;
    }
}

// The last line says "finished" only when the show reached its end; a recording closed before (a stop
// signal, Escape, an error) says "stopped".
TEST_F(Recording, ProgressLineShowsFrameShowTimeAndRate)
{
    for (const bool endReached : {true, false})
    {
        CVideoOutSettings settings;
        settings.FileName = PathOf("progress.avi");
        settings.FramesPerSecond = 20;
        settings.Progress = true;
        CAviWriter writer;
        writer.Open(kWidth, kHeight, settings);
        testing::internal::CaptureStderr();
        for (int k = 0; k < 5; ++k)
            writer.WriteFrame(MakeFrame(k));
        if (endReached) writer.SetEndReached();
        writer.Close();
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find("progress.avi: frame 5, show time 0.25 s, "), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(endReached ? " fps, finished.\n" : " fps, stopped.\n")) << text;
    }
}

TEST_F(Recording, PartSignatureOpensAnAviWithoutSound)
{
    const std::string file = PathOf("plain.avi");
    CAviWriter writer;
    writer.Open(kWidth, kHeight, 30, file);
    EXPECT_FALSE(writer.HasSound());
    for (int k = 0; k < 5; ++k)
        writer.WriteFrame(MakeFrame(k));
    writer.Close();
    const VideoProbe probe = ProbeVideo(file, 0, 0);
    EXPECT_EQ(probe.frames, 5);
    EXPECT_EQ(probe.rateNum, 30 * probe.rateDen);
    EXPECT_FALSE(probe.hasAudio);
}

TEST_F(Recording, WriterKeepsOrderThroughAShortQueue)
{
    // A queue of one frame forces the producer to wait on the encoder at every frame.
    VideoWriterOptions options;
    options.fileName = PathOf("queue.avi");
    options.width = kWidth;
    options.height = kHeight;
    options.codec = "ffv1";
    options.queueFrames = 1;
    auto writer = CVideoWriter::Open(options);
    for (int k = 0; k < 12; ++k)
    {
        // The taken buffer is filled in place, as the player does: a buffer that came back from the
        // encoder too early would be overwritten while it is still encoded.
        std::vector<uint8_t> buffer = writer->TakeBuffer();
        const std::vector<uint8_t> frame = MakeFrame(k);
        ASSERT_EQ(buffer.size(), frame.size());
        std::copy(frame.begin(), frame.end(), buffer.begin());
        writer->PushVideo(std::move(buffer));
    }
    EXPECT_EQ(writer->GetFramesQueued(), 12);
    EXPECT_TRUE(writer->Close());
    EXPECT_EQ(writer->GetFramesEncoded(), 12);
    const VideoProbe probe = ProbeVideo(options.fileName, kWidth * 3 / 4, kHeight * 3 / 4);
    ASSERT_EQ(probe.frames, 12);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(probe.pixels[k][1], BottomRight(k)[1]) << k;
}

// Processors the thread `tid` of this process may run on.
int ProcessorsOf(pid_t tid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

TEST_F(Recording, EncoderThreadsUseEveryProcessorWhileTheMainThreadIsConfined)
{
    const int all = static_cast<int>(Platform::AllowedProcessors().size());
    if (all < 2) GTEST_SKIP() << "one processor";
    Platform::ConfineMainThreadToProcessor0();
    CVideoOutSettings settings;
    settings.FileName = PathOf("threads.mp4");
    settings.Progress = false;
    CAviWriter writer;
    writer.Open(kWidth, kHeight, settings);
    writer.WriteFrame(MakeFrame(0));
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    int others = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
    {
        const pid_t tid = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        if (tid == self) continue;
        ++others;
        std::string name;
        std::ifstream(entry.path() / "comm") >> name;
        EXPECT_EQ(ProcessorsOf(tid), all) << "thread " << tid << " " << name;
    }
    EXPECT_GE(others, 1);
    EXPECT_EQ(ProcessorsOf(self), 1);
    writer.Close();
    Platform::AllowAllProcessors();
}

// ---- errors ----

struct ErrorCase
{
    const char* name;
    const char* file; // relative to the test folder; "<blocker>" is a plain file
    const char* codec;
    CFrameRate rate;
    int width;
    const char* message;
};

const ErrorCase kErrors[] = {
    {"MissingFolder", "no/such/folder/v.avi", "", 25, kWidth, "VideoForWindows : Can't open file."},
    {"FolderIsAFile", "blocker/v.avi", "", 25, kWidth, "VideoForWindows : Can't open file."},
    {"SequenceUnderAFile", "blocker/%05d.png", "", 25, kWidth, "VideoForWindows : Can't open file."},
    {"SequenceWithoutNumber", "still.png", "", 25, kWidth, "VideoForWindows : Can't open file."},
    {"AudioOnlyContainer", "song.wav", "", 25, kWidth, "VideoForWindows : Can't open file."},
    {"UnknownCodec", "v.avi", "nosuchcodec", 25, kWidth,
     "VideoForWindows : Undefined error while saving options."},
    {"AudioCodecAsVideo", "v.avi", "aac", 25, kWidth,
     "VideoForWindows : Undefined error while saving options."},
    {"ZeroRate", "v.avi", "", 0, kWidth, "VideoForWindows : Can't create video stream."},
    {"NegativeRate", "v.avi", "", -25, kWidth, "VideoForWindows : Can't create video stream."},
    {"OddWidthForH264", "v.mp4", "libx264", 25, kWidth + 1,
     "VideoForWindows : Can't create compressed stream."},
    {"ZeroWidth", "v.avi", "", 25, 0, "VideoForWindows : Can't create video stream."},
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingErrors : public Recording, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(RecordingErrors, AreReportedAtOpenAndLeaveNoFile)
{
    const ErrorCase& c = GetParam();
    std::ofstream(PathOf("blocker")) << "x";
    CVideoOutSettings settings;
    settings.FileName = PathOf(c.file);
    settings.Codec = c.codec;
    settings.FramesPerSecond = c.rate;
    settings.Progress = false;
    CAviWriter writer;
    try
    {
        writer.Open(c.width, kHeight, settings);
        ADD_FAILURE() << "opened";
    }
    catch (const CTextException& e)
    {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
        // A second line says what exactly was wrong.
        EXPECT_GT(text.size(), std::string(c.message).size() + 2) << text;
    }
    EXPECT_FALSE(writer.IsOpen());
    // Nothing but the blocker file is left in the folder.
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        if (entry.path().filename() != "blocker") ++entries;
    EXPECT_EQ(entries, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingErrors, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recording, UnknownCodecMessageNamesTheCodec)
{
    CVideoOutSettings settings;
    settings.FileName = PathOf("v.avi");
    settings.Codec = "nosuchcodec";
    CAviWriter writer;
    try
    {
        writer.Open(kWidth, kHeight, settings);
        ADD_FAILURE() << "opened";
    }
    catch (const CTextException& e)
    {
        EXPECT_NE(std::string(e.what()).find("nosuchcodec"), std::string::npos) << e.what();
    }
}

TEST_F(Recording, WriteFailureIsReportedOnceAndTheWriterStillCloses)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CVideoOutSettings settings;
    settings.FileName = "/dev/full";
    settings.Codec = "rawvideo"; // large frames reach the device quickly
    settings.Sound = false;
    settings.Progress = false;
    CAviWriter writer;
    writer.Open(kWidth, kHeight, settings);
    int reports = 0;
    std::string text;
    for (int k = 0; k < 200 && reports == 0; ++k)
    {
        try
        {
            writer.WriteFrame(MakeFrame(k));
        }
        catch (const CTextException& e)
        {
            ++reports;
            text = e.what();
        }
    }
    try
    {
        writer.Close();
    }
    catch (const CTextException& e)
    {
        ++reports;
        text = e.what();
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(text.rfind("Can't write AVI file.", 0), 0u) << text;
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_NO_THROW(writer.Close());
}

TEST_F(Recording, WrongFrameSizeIsAWriteError)
{
    CVideoOutSettings settings;
    settings.FileName = PathOf("v.avi");
    settings.Progress = false;
    CAviWriter writer;
    writer.Open(kWidth, kHeight, settings);
    std::vector<uint8_t> tooSmall(10);
    EXPECT_THROW(writer.WriteFrame(tooSmall), CTextException);
    EXPECT_NO_THROW(writer.WriteFrame(MakeFrame(0)));
    writer.Close();
    EXPECT_EQ(ProbeVideo(PathOf("v.avi"), 0, 0).frames, 1);
}

TEST_F(Recording, WritingAfterCloseIsRefused)
{
    CAviWriter writer;
    EXPECT_THROW(writer.WriteFrame(MakeFrame(0)), CTextException);
    EXPECT_THROW(writer.WriteSound(CTone(25).Next()), CTextException);
    EXPECT_NO_THROW(writer.Close());
}

TEST(VideoEncoders, ListIncludesTheDefaults)
{
    const auto names = CVideoWriter::ListVideoEncoders();
    for (const char* name : {"mjpeg", "png", "mpeg4"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::find(names.begin(), names.end(), "aac"), names.end());
}
} // namespace

namespace
{
TEST_F(Recording, MotionJpegTakesOddSizesWithTheColoursKept)
{
    // Motion JPEG has no even-size rule: the last column and row carry their own chroma.
    const int width = 33, height = 17;
    VideoWriterOptions options;
    options.fileName = PathOf("odd.avi");
    options.width = width;
    options.height = height;
    auto writer = CVideoWriter::Open(options);
    EXPECT_EQ(writer->GetVideoCodecName(), "mjpeg");
    std::vector<uint8_t> frame(width * height * 3);
    for (size_t i = 0; i < frame.size(); i += 3)
    {
        frame[i] = 90;      // blue
        frame[i + 1] = 40;  // green
        frame[i + 2] = 200; // red
    }
    writer->PushVideo(frame);
    ASSERT_TRUE(writer->Close()) << writer->GetError();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, height - 1}})
    {
        const VideoProbe probe = ProbeVideo(options.fileName, x, y);
        ASSERT_EQ(probe.pixels.size(), 1u);
        EXPECT_EQ(probe.width, width);
        EXPECT_NEAR(probe.pixels[0][0], 200, 4) << x;
        EXPECT_NEAR(probe.pixels[0][1], 40, 4) << x;
        EXPECT_NEAR(probe.pixels[0][2], 90, 4) << x;
    }
}
} // namespace
