/*
 * Turns recording settings into a CVideoWriter and feeds it. Frame-rate text becomes an exact
 * fraction, and VideoStreamRate refuses rates outside 1 to 1000. CAviWriter opens the writer,
 * pushes frames and sound, closes it, and keeps a progress line on stderr. CaptureFrame locks the
 * device's back buffer, ConvertToVideoFrame turns it into bottom-up 24-bit BGR, and WriteFrame
 * appends the result. Each writer failure becomes a bare-text error whose first line names its
 * kind; m_failureReported keeps one failure from being reported twice.
 */
#include "app/VideoOutput.h"

#include "app/VideoWriter.h"
#include "core/Log.h"
#include "render/RenderDevice.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace
{
// The messages callers and users know the recorder's failures by; FFmpeg's detail follows on the
// next line.
const char* MessageFor(CVideoWriterError::Kind kind)
{
    // Write, and any value not listed, falls through to the generic write message.
    switch (kind)
    {
    case CVideoWriterError::Kind::OpenFile:
        return "VideoForWindows : Can't open file.";
    case CVideoWriterError::Kind::CreateStream:
        return "VideoForWindows : Can't create video stream.";
    case CVideoWriterError::Kind::Codec:
        return "VideoForWindows : Undefined error while saving options.";
    case CVideoWriterError::Kind::CompressedStream:
        return "VideoForWindows : Can't create compressed stream.";
    case CVideoWriterError::Kind::SetFormat:
        return "VideoForWindows : Can't set stream format.";
    case CVideoWriterError::Kind::Write:
        break;
    }
    return "Can't write AVI file.";
}

[[noreturn]] void Raise(const CVideoWriterError& error)
{
    // Raise is [[noreturn]], so TextError must not return; the writer's own text becomes the
    // second line.
    TextError("%s\n%s", MessageFor(error.GetKind()), error.what());
}

// Per channel: value = ((p >> right) << left) & 0xFF puts the channel's bits at the top of the byte.
struct ChannelShift
{
    unsigned right = 0;
    unsigned left = 8;
};

// Derives the shift from the mask's lowest set bit and its width: the 5-6-5 red mask 0xF800 gives
// right 11 and left 3, so 0xFFFF becomes 0x1F << 3 = 248; green 0x07E0 gives right 5, left 2 and
// 252.
ChannelShift ShiftFor(uint32_t mask)
{
    ChannelShift shift;
    // A zero mask gives right 0 and left 8, so that channel always comes out 0; countr_zero is
    // never asked about it.
    const unsigned low = mask ? static_cast<unsigned>(std::countr_zero(mask)) : 0;
    const unsigned bits = static_cast<unsigned>(std::popcount(mask));
    if (bits > 8)
    {
        // Wider than a byte: keep the channel's top 8 bits.
        shift.right = low + bits - 8;
        shift.left = 0;
    }
    else
    {
        shift.right = low;
        shift.left = 8 - bits;
    }
    return shift;
}

// The usual 32-bit layout (blue in the low byte): the first three bytes of each pixel, as they are.
void CopyRowsXrgb(const uint8_t* source, int pitch, int width, int height, uint8_t* out)
{
    // Little-endian XRGB stores blue, green, red, then an unused byte, which is already the
    // output's order; the fourth byte is dropped.
    for (int i = 0; i < height; ++i)
    {
        const uint8_t* row = source + static_cast<ptrdiff_t>(height - 1 - i) * pitch;
        for (int x = 0; x < width; ++x)
        {
            out[0] = row[4 * x];
            out[1] = row[4 * x + 1];
            out[2] = row[4 * x + 2];
            out += 3;
        }
    }
}

template <typename Pixel>
void ConvertRows(const uint8_t* source, int pitch, int width, int height, ChannelShift red,
                 ChannelShift green, ChannelShift blue, uint8_t* out)
{
    for (int i = 0; i < height; ++i)
    {
        // Output row i is screen row height - 1 - i: the frame is stored bottom-up.
        const uint8_t* row = source + static_cast<ptrdiff_t>(height - 1 - i) * pitch;
        for (int x = 0; x < width; ++x)
        {
            Pixel value;
            // memcpy reads a pixel whatever the row's alignment, since pitch need not be a
            // multiple of the pixel size.
            std::memcpy(&value, row + x * sizeof(Pixel), sizeof(Pixel));
            const uint32_t p = value;
            // Channels are written blue, green, red, the order WriteFrame expects.
            out[0] = static_cast<uint8_t>(((p >> blue.right) << blue.left) & 0xFF);
            out[1] = static_cast<uint8_t>(((p >> green.right) << green.left) & 0xFF);
            out[2] = static_cast<uint8_t>(((p >> red.right) << red.left) & 0xFF);
            out += 3;
        }
    }
}
} // namespace

bool ParseFrameRate(const std::string& text, CFrameRate* framesPerSecond)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    // The number is the longest run of sign, digits, point and fraction bar; what follows is ignored.
    size_t end = start;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    end = std::min(text.find_first_not_of("0123456789./", end), text.size());
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
    {
        // An exponent ("1e3"): read as "%f" would, then as the fraction nearest that value.
        double value = 0;
        const auto result =
            std::from_chars(text.data() + start + (text[start] == '+'), text.data() + text.size(), value);
        if (result.ec != std::errc()) return false;
        *framesPerSecond = FrameRateOfValue(value);
        return true;
    }
    // A number may end with its point ("25."), not with a fraction bar.
    std::string_view number(text.data() + start, end - start);
    while (!number.empty() && number.back() == '/')
        number.remove_suffix(1);
    // With both a point and a bar, only the part before the bar counts: "2.5/3" reads as 2.5, and
    // "25." then loses its final point below.
    if (number.find('/') != std::string_view::npos && number.find('.') != std::string_view::npos)
        number = number.substr(0, number.find('/'));
    if (!number.empty() && number.back() == '.') number.remove_suffix(1);
    const std::optional<CFrameRate> rate = ParseFrameRateText(number);
    if (!rate) return false;
    *framesPerSecond = *rate;
    return true;
}

CFrameRate VideoStreamRate(const CFrameRate& framesPerSecond)
{
    const CFrameRate& r = framesPerSecond;
    // Numerator and denominator are checked against their limits, and the negated test also
    // refuses a value that is not a number.
    if (r.numerator <= 0 || r.denominator <= 0 || r.numerator > kMaxFrameRateNumerator ||
        r.denominator > kMaxFrameRateDenominator || !(r.Value() >= 1.0) || r.Value() > 1000.0)
        TextError(
            "VideoForWindows : Can't create video stream.\nThe frame rate must be from 1 to 1000 frames per "
            "second (%s given).",
            r.Text().c_str());
    return r;
}

CAviWriter::CAviWriter() = default;

CAviWriter::~CAviWriter()
{
    if (!m_writer) return;
    // Close can end in a bare-text error; catching it keeps this noexcept destructor from ending
    // the process.
    try
    {
        Close();
    }
    catch (...)
    {
        // Already unwinding or shutting down: the file is finished as far as it can be.
    }
}

void CAviWriter::Open(int width, int height, int framesPerSecond, const std::string& fileName)
{
    CVideoOutSettings settings;
    settings.FileName = fileName;
    settings.FramesPerSecond = CFrameRate{framesPerSecond, 1};
    settings.Sound = false;
    settings.Progress = false;
    Open(width, height, settings);
}

void CAviWriter::Open(int width, int height, const CVideoOutSettings& settings)
{
    // Opening again closes the previous file first, which can raise that file's error before the
    // new one is made.
    if (m_writer) Close();
    VideoWriterOptions options;
    options.fileName = settings.FileName;
    options.width = width;
    options.height = height;
    // The rate is checked before the writer opens, so a bad rate creates no file.
    options.rate = VideoStreamRate(settings.FramesPerSecond);
    options.codec = settings.Codec;
    options.audio = settings.Sound;
    options.sampleRate = VideoSoundRate;
    options.channels = VideoSoundChannels;
    try
    {
        m_writer = CVideoWriter::Open(options);
    }
    catch (const CVideoWriterError& error)
    {
        // On failure m_writer stays empty and none of the members below change.
        Raise(error);
    }
    m_fileName = settings.FileName;
    m_width = width;
    m_height = height;
    m_rate = options.rate;
    m_frameIndex = 0;
    m_progress = settings.Progress;
    m_failureReported = false;
    m_endReached = false;
    m_start = m_lastReport = std::chrono::steady_clock::now();
    Log("Video output to \"%s\": %dx%d, %s frames per second, %s video in %s%s%s", m_fileName.c_str(), width,
        height, m_rate.Text().c_str(), m_writer->GetVideoCodecName().c_str(),
        m_writer->GetContainerName().c_str(), m_writer->HasAudio() ? ", sound " : "",
        m_writer->GetAudioCodecName().c_str());
    // When sound was asked for but the writer set up no sound track, recording goes on without it
    // and only this warning says so.
    if (settings.Sound && !m_writer->HasAudio())
        Log("Warning : a %s output carries no sound track", m_writer->GetContainerName().c_str());
}

void CAviWriter::WriteFrame(std::span<const uint8_t> pixels)
{
    if (!m_writer) TextError("Can't write AVI file.\nthe file is not open");
    try
    {
        m_writer->PushVideo(pixels);
    }
    catch (const CVideoWriterError& error)
    {
        // Marked before raising, so that Close, which then also sees the failure, does not raise
        // it a second time.
        m_failureReported = true;
        Raise(error);
    }
    // Counts only frames the writer's queue took; PushVideo also refuses a frame whose size is not
    // width × height × 3.
    ++m_frameIndex;
    if (m_progress) ReportProgress(false);
}

void CAviWriter::WriteSound(std::span<const int16_t> samples)
{
    if (!m_writer) TextError("Can't write AVI file.\nthe file is not open");
    try
    {
        m_writer->PushAudio(samples);
    }
    catch (const CVideoWriterError& error)
    {
        m_failureReported = true;
        Raise(error);
    }
}

bool CAviWriter::HasSound() const
{
    return m_writer && m_writer->HasAudio();
}

void CAviWriter::Close()
{
    if (!m_writer) return;
    const bool ok = m_writer->Close();
    const std::string error = m_writer->GetError();
    m_stats.FramesEncoded = m_writer->GetFramesEncoded();
    m_stats.ColourSeconds = m_writer->GetConvertSeconds();
    m_stats.EncodeSeconds = m_writer->GetEncodeSeconds();
    if (m_progress) ReportProgress(true, !ok);
    // Released before any error is raised, so IsOpen is false afterwards and a second Close
    // returns at once.
    m_writer.reset();
    if (!ok && !m_failureReported)
    {
        m_failureReported = true;
        TextError("Can't write AVI file.\n%s", error.c_str());
    }
}

void CAviWriter::ReportProgress(bool final, bool failed)
{
    const auto now = std::chrono::steady_clock::now();
    const bool terminal = isatty(STDERR_FILENO) != 0;
    // A refreshed line on a terminal; occasional whole lines when stderr goes to a file.
    const auto interval = terminal ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    // The final line is always printed; other calls within the interval of the last line print
    // nothing.
    if (!final && now - m_lastReport < interval) return;
    m_lastReport = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    const double rate = elapsed > 0 ? m_frameIndex / elapsed : 0.0;
    // Show time counts from the first recorded show frame: starting at frame 100 with 50 frames
    // written at 25 fps gives 150 / 25 = 6.00 s.
    const double showTime = (m_firstShowFrame + m_frameIndex) / m_rate.Value();
    // On a terminal "\r" rewrites one line and three trailing spaces cover leftover text; the
    // final line always ends with a newline.
    std::fprintf(stderr, "%s%s: frame %d, show time %.2f s, %.1f fps%s", terminal ? "\r" : "",
                 m_fileName.c_str(), m_frameIndex, showTime, rate,
                 final ? (failed         ? ", stopped by a write error.\n"
                          : m_endReached ? ", finished.\n"
                                         : ", stopped.\n")
                       : (terminal ? "   " : "\n"));
    std::fflush(stderr);
}

void ConvertToVideoFrame(const void* pixels, int pitch, int width, int height, int bitsPerPixel,
                         uint32_t redMask, uint32_t greenMask, uint32_t blueMask, std::span<uint8_t> frame)
{
    // Modes of up to 16 bits use 2-byte pixels; every deeper mode, 24 bits included, is read as
    // 4-byte pixels.
    const int pixelBytes = bitsPerPixel <= 16 ? 2 : 4;
    if (width <= 0 || height <= 0) throw std::invalid_argument("empty frame");
    if (!pixels) throw std::invalid_argument("no pixels");
    if (pitch < width * pixelBytes) throw std::invalid_argument("row pitch shorter than a row");
    // 640 × 480 needs 921600 bytes; a larger span is accepted and its rest left untouched.
    if (frame.size() < static_cast<size_t>(width) * height * 3)
        throw std::invalid_argument("frame too small");
    const auto* source = static_cast<const uint8_t*>(pixels);
    if (pixelBytes == 2)
        ConvertRows<uint16_t>(source, pitch, width, height, ShiftFor(redMask), ShiftFor(greenMask),
                              ShiftFor(blueMask), frame.data());
    else if (redMask == 0xFF0000 && greenMask == 0xFF00 && blueMask == 0xFF &&
             std::endian::native == std::endian::little)
        CopyRowsXrgb(source, pitch, width, height, frame.data());
    else
        ConvertRows<uint32_t>(source, pitch, width, height, ShiftFor(redMask), ShiftFor(greenMask),
                              ShiftFor(blueMask), frame.data());
}

void CaptureFrame(CRenderDevice& device, CAviWriter& writer, std::vector<uint8_t>& frame)
{
    if (!writer.IsOpen()) TextError("Can't write AVI file.\nthe file is not open");
    const int width = writer.GetWidth();
    const int height = writer.GetHeight();
    frame.resize(static_cast<size_t>(width) * height * 3);
    int pitch = 0;
    void* pixels = device.LockBackBuffer(&pitch);
    if (!pixels) TextError("Can't write AVI file.\nthe back buffer could not be read");
    try
    {
        ConvertToVideoFrame(pixels, pitch, width, height, device.DisplayBits, device.RedMask,
                            device.GreenMask, device.BlueMask, frame);
    }
    catch (const std::invalid_argument& e)
    {
        // Unlocked here because TextError does not return and the lock would otherwise stay held.
        device.UnlockBackBuffer();
        TextError("Can't write AVI file.\nthe back buffer does not match the video: %s", e.what());
    }
    // Unlocked before WriteFrame, which can wait for room in the writer's queue, so the back
    // buffer is not held meanwhile.
    device.UnlockBackBuffer();
    writer.WriteFrame(frame);
}
