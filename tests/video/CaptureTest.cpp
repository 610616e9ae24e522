// Capture from a device's back buffer through the writer into a file.
#include "app/VideoOutput.h"
#include "core/Exceptions.h"
#include "render/RecordingDevice.h"
#include "video/VideoProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A device whose back buffer is plain memory: rows top first with some padding, 16 or 32-bit pixels.
class CMemoryDevice : public CRecordingDevice
{
public:
    // At 16 bits the 5-6-5 masks are set; at 32 bits the masks stay as the base class has them.
    // Each row carries 16 padding bytes: 32 pixels at 16 bits give a pitch of 32 * 2 + 16 = 80. A
    // conversion that took the row width as the pitch would therefore read the wrong pixels.
    CMemoryDevice(int width, int height, int bits) : width(width), height(height)
    {
        DisplayBits = bits;
        if (bits == 16)
        {
            RedMask = 0xF800;
            GreenMask = 0x07E0;
            BlueMask = 0x001F;
        }
        pitch = width * (bits == 16 ? 2 : 4) + 16;
        memory.assign(static_cast<size_t>(pitch) * height, 0);
    }
    // Paints rows from top up to but not including bottom, across the whole width; at 16 bits only
    // the low 16 bits of pixel are written.
    void Fill(int top, int bottom, uint32_t pixel)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x)
                if (DisplayBits == 16)
                {
                    const auto p = static_cast<uint16_t>(pixel);
                    std::memcpy(&memory[y * pitch + x * 2], &p, 2);
                }
                else
                    std::memcpy(&memory[y * pitch + x * 4], &pixel, 4);
    }
    // Counts each lock, including a failing one. A nonzero reportedPitch is handed out in place of
    // the real pitch, and failLock returns null after the pitch has already been set.
    void* LockBackBuffer(int* outPitch) override
    {
        ++locks;
        *outPitch = reportedPitch ? reportedPitch : pitch;
        return failLock ? nullptr : memory.data();
    }
    void UnlockBackBuffer() override { ++unlocks; }

    int width, height, pitch;
    int reportedPitch = 0;
    bool failLock = false;
    int locks = 0, unlocks = 0;
    std::vector<uint8_t> memory;
};

class Capture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test name, so concurrent runs and
        // separate tests don't share files; TearDown deletes the folder with all output.
        m_folder =
            fs::temp_directory_path() / ("zepho_capture_" + std::to_string(getpid()) + "_" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    void OpenLossless(CAviWriter& writer, int width, int height, const std::string& name)
    {
        CVideoOutSettings settings;
        settings.FileName = (m_folder / name).string();
        // FFV1 is lossless, so pixels read back from the file match the converted frame exactly.
        settings.Codec = "ffv1";
        settings.Sound = false;
        settings.Progress = false;
        writer.Open(width, height, settings);
    }

    fs::path m_folder;
};

// At 5-6-5 each channel moves to the top of its byte without filling the low bits: 31 << 3 = 248
// and 63 << 2 = 252. Both the captured frame and the decoded file must show these values.
TEST_F(Capture, SixteenBitWhiteRecordsAs248_252_248)
{
    CMemoryDevice device(32, 24, 16);
    device.Fill(0, 24, 0xFFFF);
    CAviWriter writer;
    OpenLossless(writer, 32, 24, "white16.avi");
    std::vector<uint8_t> frame;
    CaptureFrame(device, writer, frame);
    ASSERT_EQ(frame.size(), 32u * 24 * 3);
    EXPECT_EQ(frame[0], 248);
    EXPECT_EQ(frame[1], 252);
    EXPECT_EQ(frame[2], 248);
    writer.Close();
    EXPECT_EQ(device.locks, 1);
    EXPECT_EQ(device.unlocks, 1);
    const VideoProbe probe = ProbeVideo((m_folder / "white16.avi").string(), 5, 5);
    ASSERT_EQ(probe.frames, 1);
    EXPECT_EQ(probe.pixels[0], (std::array<int, 3>{248, 252, 248}));
}

TEST_F(Capture, PictureKeepsItsOrientationThroughTheFile)
{
    // Top half red, bottom half blue on screen must come out the same way up when played.
    CMemoryDevice device(32, 24, 32);
    device.Fill(0, 12, 0x00FF0000);
    device.Fill(12, 24, 0x000000FF);
    CAviWriter writer;
    OpenLossless(writer, 32, 24, "updown.avi");
    std::vector<uint8_t> frame;
    for (int k = 0; k < 3; ++k)
        CaptureFrame(device, writer, frame);
    EXPECT_EQ(writer.GetFrameIndex(), 3);
    writer.Close();
    const std::string file = (m_folder / "updown.avi").string();
    const VideoProbe top = ProbeVideo(file, 16, 2);
    const VideoProbe bottom = ProbeVideo(file, 16, 21);
    ASSERT_EQ(top.frames, 3);
    EXPECT_EQ(top.pixels[0], (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(bottom.pixels[0], (std::array<int, 3>{0, 0, 255}));
}

TEST_F(Capture, FailuresUnlockTheBufferAndReportTheWriteError)
{
    struct Case
    {
        bool failLock;
        int reportedPitch;
    };
    // A lock that returns null is never unlocked. A reported pitch of 8, shorter than the 128-byte
    // row of 32 pixels, comes after a successful lock, which must then be undone. Neither case may
    // count a frame.
    for (const Case c : {Case{true, 0}, Case{false, 8}})
    {
        CMemoryDevice device(32, 24, 32);
        device.failLock = c.failLock;
        device.reportedPitch = c.reportedPitch;
        CAviWriter writer;
        OpenLossless(writer, 32, 24, "fail.avi");
        std::vector<uint8_t> frame;
        try
        {
            CaptureFrame(device, writer, frame);
            ADD_FAILURE() << "captured";
        }
        catch (const CTextException& e)
        {
            EXPECT_EQ(std::string(e.what()).rfind("Can't write AVI file.", 0), 0u) << e.what();
        }
        EXPECT_EQ(device.unlocks, c.failLock ? 0 : 1);
        EXPECT_EQ(writer.GetFrameIndex(), 0);
        writer.Close();
    }
}
TEST_F(Capture, WithoutAnOpenFileIsAWriteErrorAndLeavesTheDeviceAlone)
{
    CMemoryDevice device(32, 24, 32);
    CAviWriter writer;
    std::vector<uint8_t> frame;
    // With no file open, the writer throws before the device is ever locked.
    EXPECT_THROW(CaptureFrame(device, writer, frame), CTextException);
    EXPECT_EQ(device.locks, 0);
}
} // namespace
