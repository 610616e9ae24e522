#pragma once
// Video output: the recording settings, the AVI writer that the show application records with, and
// the capture of the device's back buffer into 24-bit frames. The encoding itself is CVideoWriter's.
#include "core/FrameRate.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CRenderDevice;
class CVideoWriter;

// The video-out session settings, from the settings dialog or from --video, --fps and --codec.
struct CVideoOutSettings
{
    std::string FileName = "Video.avi";
    // An exact fraction: 29.97 typed is 30000/1001 (see ParseFrameRateText).
    CFrameRate FramesPerSecond{25, 1};
    // FFmpeg encoder name; empty: the container's default (Motion JPEG for AVI, H.264 for MP4/MKV).
    std::string Codec;
    // Record a sound track fed with WriteSound (interleaved 16-bit stereo at 44100 Hz).
    bool Sound = true;
    // Progress line (frame, show time, frames per second) on stderr while recording.
    bool Progress = true;
};

// Reads the dialog's frame-rate text the way "%f" does (spaces before, anything after the number), as an
// exact fraction (ParseFrameRateText); false when it starts with no number.
bool ParseFrameRate(const std::string& text, CFrameRate* framesPerSecond);

// The stream's frames per second: the frame rate itself, as its exact fraction (29.97 gives 30000/1001).
// A rate below 1 or above 1000 (0, negative, not a number) is refused with a bare-text error before
// anything opens.
CFrameRate VideoStreamRate(const CFrameRate& framesPerSecond);

// The sound format WriteSound expects.
constexpr int VideoSoundRate = 44100;
constexpr int VideoSoundChannels = 2;

// Where the encoder thread spent its time in the last recording (filled by Close).
struct CVideoOutStats
{
    int64_t FramesEncoded = 0;
    double ColourSeconds = 0; // conversion to the encoder's pixel format
    double EncodeSeconds = 0; // encoding and writing
};

class CAviWriter
{
public:
    CAviWriter();
    // Finishes a file still open (for example while an error unwinds), without throwing.
    ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Creates the file for width × height frames at a whole frame rate, default compressor, no sound.
    void Open(int width, int height, int framesPerSecond, const std::string& fileName);
    // Same from the session settings: the exact frame rate, the chosen codec and an optional sound
    // track. All checks happen here, before any
    // frame exists; failures are bare-text errors.
    void Open(int width, int height, const CVideoOutSettings& settings);
    // Appends one frame: width × height × 3 bytes, blue, green, red, bottom row first.
    void WriteFrame(std::span<const uint8_t> pixels);
    // Appends the sound that belongs to the frame span just written (interleaved stereo samples).
    void WriteSound(std::span<const int16_t> samples);
    // Finishes the file so that it plays to the last frame written. Throws "Can't write AVI file."
    // when writing failed and the failure has not been reported yet.
    void Close();
    // The show reached its end (or the frame count asked for): the last progress line says "finished".
    // A recording closed without it (stopped by a signal or Escape, or by an error) says "stopped".
    void SetEndReached() { m_endReached = true; }

    bool IsOpen() const { return m_writer != nullptr; }
    // Number of the next frame (frames written so far).
    int GetFrameIndex() const { return m_frameIndex; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The file's frame rate, which is also the show clock's while recording.
    const CFrameRate& GetRate() const { return m_rate; }
    bool HasSound() const;
    // The writer behind this file (codec names); nullptr when closed.
    const CVideoWriter* GetWriter() const { return m_writer.get(); }
    const CVideoOutStats& GetStats() const { return m_stats; }
    // The show frame the file's first frame shows (a slice recorded from --start): the progress line
    // gives show time from there.
    void SetFirstShowFrame(int frame) { m_firstShowFrame = frame; }

private:
    // The last line (final) says whether the recording was finished, stopped before the show's end, or
    // stopped by a write error.
    void ReportProgress(bool final, bool failed = false);

    std::unique_ptr<CVideoWriter> m_writer;
    std::string m_fileName;
    int m_width = 0;
    int m_height = 0;
    CFrameRate m_rate;
    int m_frameIndex = 0;
    int m_firstShowFrame = 0;
    bool m_progress = false;
    bool m_failureReported = false;
    bool m_endReached = false;
    CVideoOutStats m_stats;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastReport;
};

// Converts a back buffer (rows top first, `pitch` bytes apart, 16-bit pixels for modes of up to 16
// bits, else 32-bit, channels given by the masks) into a video frame: 24-bit blue, green, red, bottom
// row first. Each channel keeps its own bits at the top of the byte: a white 5-6-5 pixel gives
// 248, 252, 248. Throws std::invalid_argument when the sizes don't fit.
void ConvertToVideoFrame(const void* pixels, int pitch, int width, int height, int bitsPerPixel,
                         uint32_t redMask, uint32_t greenMask, uint32_t blueMask, std::span<uint8_t> frame);

// Reads the device's back buffer into `frame` (sized by the writer) and appends it to the writer.
void CaptureFrame(CRenderDevice& device, CAviWriter& writer, std::vector<uint8_t>& frame);
