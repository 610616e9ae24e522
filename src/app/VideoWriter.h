#pragma once
// Video file writer on FFmpeg's libraries. Takes 24-bit bottom-up frames (blue, green, red) and
// interleaved 16-bit sound, and encodes them on its own thread into the container that the file
// name's extension chooses (AVI when the extension says nothing). FFmpeg stays inside VideoWriter.cpp.
#include "core/FrameRate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct VideoWriterOptions
{
    std::string fileName;
    int width = 0;
    int height = 0;
    // Frames per second as an exact fraction: the stream's rate and its time base (30000/1001 gives a
    // time base of 1001/30000 s). The sound arrives for the same frame spans and is written as it is.
    CFrameRate rate{25, 1};
    // FFmpeg encoder name ("mjpeg", "libx264", "ffv1", ...); empty: the container's default.
    std::string codec;
    bool audio = false;
    int sampleRate = 44100;
    int channels = 2;
    // Frames that may wait for the encoder before the producer blocks.
    int queueFrames = 6;
};

// Converts a 24-bit bottom-up frame (blue, green, red) into full-range BT.601 4:2:0 planes (Y, U, V;
// top row first), the layout the Motion JPEG encoder takes. Each chroma sample is the mean of its
// 2 × 2 block (centred, as JPEG places it); an odd last row or column stands for its missing neighbour.
// Throws std::invalid_argument when the frame or a plane stride is too small.
void ConvertBgr24ToYuvj420(std::span<const uint8_t> bottomUpBgr24, int width, int height,
                           uint8_t* const planes[3], const int strides[3]);

// One encoder of ListRecordingEncoders.
struct SVideoEncoderInfo
{
    std::string name;        // the --codec value
    std::string extensions;  // the file extensions it can be recorded into, as ".avi .mkv" or ".png"
    std::string description; // FFmpeg's long name
};

class CVideoWriterError : public std::runtime_error
{
public:
    // Which step failed; the caller maps it to its own message.
    enum class Kind
    {
        OpenFile,         // container or file could not be created
        CreateStream,     // bad size or rate, or the stream could not be made
        Codec,            // no such encoder, or the container can't carry it
        CompressedStream, // the encoder refused to open with these settings
        SetFormat,        // the container header could not be written
        Write             // encoding or writing a frame failed
    };
    CVideoWriterError(Kind kind, const std::string& detail) : std::runtime_error(detail), m_kind(kind) {}
    Kind GetKind() const { return m_kind; }

private:
    Kind m_kind;
};

class CVideoWriter
{
public:
    // Validates the options, creates the file and writes the container header. Throws CVideoWriterError.
    static std::unique_ptr<CVideoWriter> Open(const VideoWriterOptions& options);
    // Finishes the file (Close) when that has not been done.
    ~CVideoWriter();
    CVideoWriter(const CVideoWriter&) = delete;
    CVideoWriter& operator=(const CVideoWriter&) = delete;

    // Queues one frame of width × height × 3 bytes, bottom row first. Blocks while the queue is full.
    // Throws CVideoWriterError(Write) once the encoder thread has failed.
    void PushVideo(std::span<const uint8_t> bottomUpBgr24);
    // Same, handing over a buffer (from TakeBuffer) to avoid a copy.
    void PushVideo(std::vector<uint8_t>&& bottomUpBgr24);
    // A recycled frame buffer of the right size (contents undefined).
    std::vector<uint8_t> TakeBuffer();
    // Queues interleaved samples (channels per sample frame). Ignored when the file has no sound track.
    void PushAudio(std::span<const int16_t> interleaved);

    // Drains the queue, flushes the encoders and writes the trailer, so that the file plays up to the
    // last frame accepted. Returns false when anything failed since Open (see GetError). Idempotent.
    bool Close();
    bool IsClosed() const;
    bool HasFailed() const;
    std::string GetError() const;

    bool HasAudio() const;
    std::string GetContainerName() const;
    std::string GetVideoCodecName() const;
    std::string GetAudioCodecName() const;
    int64_t GetFramesQueued() const;
    int64_t GetFramesEncoded() const;
    // Time the encoder thread spent in colour conversion and in encoding + writing (seconds).
    double GetConvertSeconds() const;
    double GetEncodeSeconds() const;

    // Tests of crash reports: the writer's own thread faults (a null write) after its next frame.
    static void FaultOnWriterThreadForTest();

    // Names of the video encoders FFmpeg offers here.
    static std::vector<std::string> ListVideoEncoders();
    // The video encoders a recording can use: neither experimental nor bound to a hardware device, and
    // carried by at least one of the containers chosen by ".avi", ".mp4" and ".mkv" or written as an
    // image sequence. Sorted by name.
    static std::vector<SVideoEncoderInfo> ListRecordingEncoders();

    struct SEncoderInfo
    {
        std::string name;     // the encoder's FFmpeg name
        std::string longName; // its description
    };
    // The encoders that can write the video of the file the name chooses, without special hardware and
    // not experimental: the container's default first, then by name. Empty when the name chooses no
    // container that holds video.
    static std::vector<SEncoderInfo> ListEncodersForFile(const std::string& fileName);

    struct Impl;

private:
    explicit CVideoWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
