// Golden frames of the built-in show (the loose files under show/): chosen moments of each part drawn
// headless at 320x240 and compared with tests/golden/show/<part>_<moment>.png. Each moment is reached with
// the player's seek (as --start does) to two seconds before it, then played frame by frame on the fixed
// 25-frame clock, so that particle clouds, water and flies have filled in as when the show is played. The
// shared random generator gets a fixed seed before each seek, so the frames are the same on every run.
//
// After a change to the show, write the references again and look at every one of them:
//   ZEPHO_UPDATE_GOLDEN=1 build/tests/test_showapp --gtest_filter='Parts/BuiltInShow*'
// (the frames of each run are also saved under <build>/golden-actual/show/).
#include "render/GLTestSupport.h"

#include "core/FrameClock.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const fs::path kShow = fs::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";
constexpr float kFramesPerSecond = 25.0f;
constexpr double kLeadSeconds = 2.0;

struct SMoment
{
    double seconds; // part time
    const char* name;
};

struct SPartMoments
{
    int part; // from 1
    const char* name;
    std::vector<SMoment> moments;
};

// Per part, moments that show its effects well.
const std::vector<SPartMoments> kParts = {
    {1, "opening", {{4.0, "greeting"}, {22.0, "lake"}, {40.5, "lines"}}},
    {2, "build", {{2.0, "glow"}, {28.0, "beat"}, {43.0, "tunnel"}}},
    {3, "drop", {{6.0, "zoom"}, {22.0, "stars"}, {43.0, "group"}}},
    {4, "outro", {{7.0, "cubes"}, {12.0, "garden"}, {17.0, "flower"}, {24.0, "zoom"}}},
    {5, "credits", {{10.0, "music"}, {22.0, "script"}}},
};

class BuiltInShow : public ::testing::TestWithParam<SPartMoments>
{
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        FrameClock::Init();
        CFileSystem::Reset();
        std::string error;
        ASSERT_TRUE(CFileSystem::SetWorkingFolder(kShow.string(), &error)) << error;
        CFileSystem::AddDefaultSearchFolders();
        m_device = OpenHeadlessDevice(320, 240);
        ASSERT_TRUE(m_device) << "no headless GL device";
        m_device->SetClearColorBuffer(true);
        m_device->SetClearColor(0, 0, 0, 0);
        FrameClock::SetFixedStep(true, kFramesPerSecond);
    }

    void TearDown() override
    {
        m_device.reset();
        FrameClock::SetFixedStep(false, 25.0f);
        CFileSystem::Reset();
        fs::current_path(m_previous);
    }

    // The show's frame at `seconds` of part `part`, played from two seconds before it.
    RgbImage FrameAt(int part, double seconds)
    {
        std::srand(7);
        CSequencer sequencer(m_device.get());
        sequencer.Load("Script.txt");
        const uint32_t target = sequencer.FrameOf(SSeekTarget{part, seconds});
        const uint32_t lead = static_cast<uint32_t>(kLeadSeconds * kFramesPerSecond);
        const uint32_t partStart = sequencer.PartStartFrame(static_cast<size_t>(part - 1)).value_or(0);
        // The part's start frame still belongs to the part before (it ends there).
        const uint32_t first = std::max(partStart + 1, target > lead ? target - lead : 0u);
        const SSeekResult seek = sequencer.SeekToFrame(first);
        EXPECT_FALSE(seek.ended);
        EXPECT_EQ(sequencer.GetPartNumber(), part);
        sequencer.GetCurrentPart()->EndSkip(0.0);
        RgbImage frame;
        for (uint32_t k = first; k <= target; ++k)
        {
            FrameClock::SetFrameNumber(k);
            m_device->Clear(0);
            m_device->BeginScene();
            EXPECT_TRUE(sequencer.Update()) << "the show ended at frame " << k;
            m_device->EndScene();
            if (k == target) frame = ReadBackBuffer(*m_device);
            m_device->Present(0);
        }
        return frame;
    }

    fs::path m_previous;
    std::unique_ptr<CGLDevice> m_device;
};

// A frame that is all one colour (nothing drawn, or a full-screen flash) shows nothing of the part.
int DistinctGreys(const RgbImage& frame)
{
    std::vector<bool> seen(256);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const uint8_t* p = frame.At(x, y);
            seen[(p[0] * 30 + p[1] * 59 + p[2] * 11) / 100] = true;
        }
    return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

TEST_P(BuiltInShow, ChosenMomentsMatchTheirGoldenFrames)
{
    const SPartMoments& part = GetParam();
    for (const SMoment& moment : part.moments)
    {
        const RgbImage frame = FrameAt(part.part, moment.seconds);
        ASSERT_EQ(frame.width, 320);
        EXPECT_GT(DistinctGreys(frame), 16) << part.name << " at " << moment.seconds << " s is nearly flat";
        EXPECT_EQ(CompareWithGolden(frame, std::string("show/") + part.name + "_" + moment.name, 12), "")
            << part.name << " at " << moment.seconds << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, BuiltInShow, ::testing::ValuesIn(kParts),
                         [](const ::testing::TestParamInfo<SPartMoments>& info)
                         { return std::string(info.param.name); });
} // namespace
