// The frame-rate meter, its overlay texts, the time graph and the display selection without launcher.
#include "app/ShowApplication.h"
#include "core/Exceptions.h"
#include "render/RecordingDevice.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <string>
#include <vector>

namespace
{
// Keeps what a font was asked to print, formatted, with its position.
class CCapturingFont : public CFont
{
public:
    // One record per Print call, kept in call order so a test can pick a text by when it was
    // drawn.
    struct SLine
    {
        int x, y;
        std::string text;
    };
    std::vector<SLine> lines;

    // Formats the variable arguments into a 4096-byte buffer, so vsnprintf cuts any longer text to
    // 4095 characters. The position and the formatted text are then stored together as one line.
    void Print(int x, int y, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        lines.push_back({x, y, buffer});
    }
};

// Both numbers round to two decimals: 24.996 gives 25.00, 12.3449 gives 12.34 and 0.005 gives
// 0.01.
TEST(FrameRateText, FormatsRateAndAverageWithTwoDecimals)
{
    struct
    {
        double rate, average;
        const char* text;
    } cases[] = {
        {0, 0, "0.00 (Avg : 0.00)"},
        {25, 24.996, "25.00 (Avg : 25.00)"},
        {59.941, 12.3449, "59.94 (Avg : 12.34)"},
        {1234.5, 0.005, "1234.50 (Avg : 0.01)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameRateText(c.rate, c.average), c.text);
}

// The star counts are two thirds of the level, rounded down: 2 gives 1, 128 gives 85 and 767 gives
// 511. Any level below 2 gives an empty bar, and 3000 still gives 2000 stars.
TEST(LevelBar, HasTwoThirdsOfTheLevelInStarsAndNoLengthLimit)
{
    struct
    {
        int level;
        size_t stars;
    } cases[] = {{-300, 0}, {-1, 0},   {0, 0},     {1, 0},     {2, 1},
                 {3, 2},    {128, 85}, {767, 511}, {768, 512}, {3000, 2000}};
    for (const auto& c : cases)
    {
        const std::string bar = LevelBar(c.level);
        EXPECT_EQ(bar.size(), c.stars) << c.level;
        // The bar holds only '*' characters.
        EXPECT_EQ(bar.find_first_not_of('*'), std::string::npos) << c.level;
    }
}

TEST(FrameRateOverlay, HiddenDrawsOneBlankText)
{
    CCapturingFont font;
    // Hidden, the overlay prints a single space at (10, 10), whatever rate and levels it is given.
    DrawFrameRateOverlay(font, false, 25, 24, 90, 90);
    ASSERT_EQ(font.lines.size(), 1u);
    EXPECT_EQ(font.lines[0].x, 10);
    EXPECT_EQ(font.lines[0].y, 10);
    EXPECT_EQ(font.lines[0].text, " ");
}

TEST(FrameRateOverlay, ShownDrawsRateAndThreeIndependentBars)
{
    // The mean bar takes the integer mean of the two levels and then two thirds of it: (-6 + 6) /
    // 2 = 0 gives no stars. The right bar alone gets 6 * 2 / 3 = 4.
    struct
    {
        int left, right;
        size_t mean, leftStars, rightStars;
    } cases[] = {
        {0, 0, 0, 0, 0},        {30, 0, 10, 20, 0}, // mean (30 + 0) / 2 = 15 -> 10
        {0, 31, 10, 0, 20},                         // mean 15 (integer) -> 10
        {128, 128, 85, 85, 85}, {-6, 6, 0, 0, 4},
    };
    for (const auto& c : cases)
    {
        CCapturingFont font;
        DrawFrameRateOverlay(font, true, 0, 0, c.left, c.right);
        ASSERT_EQ(font.lines.size(), 4u);
        EXPECT_EQ(font.lines[0].text, "0.00 (Avg : 0.00)");
        // The rate text is at y 10 and the three bars are at 60, 80 and 100, all at x 10.
        const int ys[] = {10, 60, 80, 100};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(font.lines[i].x, 10);
            EXPECT_EQ(font.lines[i].y, ys[i]);
        }
        EXPECT_EQ(font.lines[1].text, std::string(c.mean, '*')) << c.left << " " << c.right;
        EXPECT_EQ(font.lines[2].text, std::string(c.leftStars, '*'));
        EXPECT_EQ(font.lines[3].text, std::string(c.rightStars, '*'));
    }
}

TEST(FrameRateMeter, SamplesOnlyAfterMoreThanTheIntervalAndAverages)
{
    // A new meter reports a rate of 0 and an average of 0 before any sample.
    CFrameRateMeter meter;
    EXPECT_EQ(meter.Rate, 0.0f);
    EXPECT_EQ(meter.Average(), 0.0);
    // 1 s exactly is not more than the interval.
    for (int i = 1; i <= 10; ++i)
        EXPECT_FALSE(meter.Tick(i * 0.1f + 0.0001f * (i == 10 ? -1 : 0)));
    // Eleven frames means the ten earlier ticks plus this one, over the 1.25 s since the start: 11
    // / 1.25 = 8.8 frames per second.
    EXPECT_TRUE(meter.Tick(1.25f)); // 11 frames over 1.25 s
    EXPECT_FLOAT_EQ(meter.Rate, 11 / 1.25f);
    EXPECT_EQ(meter.FramesSinceSample, 0u);
    EXPECT_EQ(meter.SampleCount, 1);
    EXPECT_TRUE(meter.Tick(3.25f)); // 1 frame over 2 s
    EXPECT_FLOAT_EQ(meter.Rate, 0.5f);
    // The average is taken over the two samples: (8.8 + 0.5) / 2 = 4.65.
    EXPECT_NEAR(meter.Average(), (8.8 + 0.5) / 2, 1e-5);
    // Without RecordSamples, the rates are not kept for the time graph.
    EXPECT_TRUE(meter.Samples.empty()); // not recording
}

TEST(FrameRateMeter, RecordsSamplesForTheTimeGraphAtItsInterval)
{
    CFrameRateMeter meter;
    // At a 0.5 s interval, the tick at 0.5 s is not past it. At 0.75 s, 3 frames over 0.75 s give
    // 4. At 1.5 s, 1 frame over 0.75 s gives 1.333.
    meter.SampleInterval = 0.5f;
    meter.RecordSamples = true;
    EXPECT_FALSE(meter.Tick(0.25f));
    EXPECT_FALSE(meter.Tick(0.5f));
    EXPECT_TRUE(meter.Tick(0.75f));
    EXPECT_TRUE(meter.Tick(1.5f));
    ASSERT_EQ(meter.Samples.size(), 2u);
    EXPECT_FLOAT_EQ(meter.Samples[0], 3 / 0.75f);
    EXPECT_FLOAT_EQ(meter.Samples[1], 1 / 0.75f);
}

TEST(TimeGraph, ShortRunGivesTheHeaderOnly)
{
    CFrameRateMeter meter;
    meter.SampleInterval = 0.5f;
    meter.RecordSamples = true;
    meter.Tick(0.1f);
    meter.Tick(0.3f);
    // Two ticks inside the interval record no sample, so only the header line is written.
    EXPECT_EQ(TimeGraphText(meter.Samples, meter.SampleInterval), "Time\tFPS\t\n");
}

TEST(TimeGraph, NominalTimesAndRatesWithDecimalCommasInAnyLocale)
{
    // Row i stands at i times the interval, with three decimals and a comma. 1234.5678 becomes
    // 1234,568 and 0.0004 becomes 0,000.
    const std::vector<float> samples = {60.0f, 59.5f, 1234.5678f, 0.0004f};
    const std::string expected = "Time\tFPS\t\n"
                                 "0,000\t60,000\t\n"
                                 "0,500\t59,500\t\n"
                                 "1,000\t1234,568\t\n"
                                 "1,500\t0,000\t\n";
    // setlocale changes the whole process, so the current setting is copied into a string before
    // the loop and restored after it. A later call may overwrite the returned text, which is why
    // it is copied.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "fr_FR.UTF-8", "de_DE.UTF-8", "C.UTF-8"})
    {
        // A locale that setlocale cannot set is skipped rather than failed.
        if (!std::setlocale(LC_NUMERIC, locale)) continue; // not installed here
        EXPECT_EQ(TimeGraphText(samples, 0.5f), expected) << locale;
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
}

// --- display selection ---

CRenderDeviceType MakeType(const char* name, int index, std::vector<CVideoMode> modes)
{
    CRenderDeviceType type;
    // Name and description hold the same text, so the selected device can be checked by name.
    type.name = type.description = name;
    type.index = index;
    type.modes = std::move(modes);
    return type;
}

// The two equal 1024x768 32-bit modes, with indices 2 and 3, show which of two matches is taken.
const std::vector<CVideoMode> kModes = {
    {640, 480, 16, 0}, {640, 480, 32, 1}, {1024, 768, 32, 2}, {1024, 768, 32, 3}};

TEST(SelectDisplay, TakesDriverZeroItsHardwareTypeAndTheFirstMatchingMode)
{
    struct
    {
        std::vector<CRenderDeviceType> types;
        const char* expectedType;
    } cases[] = {
        {{MakeType("REF", 2, kModes), MakeType("HAL", 1, kModes)}, "HAL"},
        {{MakeType("REF", 2, kModes)}, "REF"},
        {{MakeType("Direct3D HAL", 0, kModes), MakeType("REF", 2, kModes)}, "Direct3D HAL"},
    };
    for (const auto& c : cases)
    {
        CRecordingDevice device;
        CRenderDriver first;
        first.description = "first";
        first.types = c.types;
        device.AddDriver(first);
        // The second driver is a copy of the first. Selection must still land on driver 0.
        CRenderDriver second = first;
        second.description = "second";
        device.AddDriver(second);

        CVideoMode* mode = SelectDisplay(device, 1024, 768, 32);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(device.GetSelectedDriver(), device.GetDriver(0));
        ASSERT_NE(device.GetSelectedDevice(), nullptr);
        EXPECT_EQ(device.GetSelectedDevice()->name, c.expectedType);
        EXPECT_EQ(device.GetSelectedVideoMode(), mode);
        EXPECT_EQ(mode->index, 2); // the first of the two equal modes
        // Selecting again on the same device works, and 640x480 at 16 bits is the mode with index
        // 0.
        EXPECT_EQ(SelectDisplay(device, 640, 480, 16)->index, 0);
    }
}

TEST(SelectDisplay, SizeOrDeviceNotOfferedIsAClearFatalError)
{
    struct
    {
        std::vector<CRenderDeviceType> types;
        int width, height, bits;
        const char* message;
    } cases[] = {
        {{MakeType("HAL", 1, kModes)}, 800, 600, 32, "800x600 at 32 bits is not offered"},
        {{MakeType("HAL", 1, kModes)}, 1024, 768, 16, "Offered at 16 bits: 640x480."},
        {{MakeType("HAL", 1, {})}, 640, 480, 32, "Offered at 32 bits: none."},
        {{MakeType("Mystery", 5, kModes)}, 640, 480, 32, "Cannot find any 3D Hardware accelerator."},
        {{}, 640, 480, 32, "Cannot find any 3D Hardware accelerator."},
    };
    for (const auto& c : cases)
    {
        CRecordingDevice device;
        CRenderDriver driver;
        driver.types = c.types;
        device.AddDriver(driver);
        try
        {
            // The error output is captured so it stays out of the test log. Each path, the throw
            // included, releases the capture.
            testing::internal::CaptureStderr();
            SelectDisplay(device, c.width, c.height, c.bits);
            testing::internal::GetCapturedStderr();
            ADD_FAILURE() << "no error for " << c.width << "x" << c.height;
        }
        catch (const CUserException& error)
        {
            testing::internal::GetCapturedStderr();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // A device with no driver at all also throws.
    CRecordingDevice empty;
    testing::internal::CaptureStderr();
    EXPECT_THROW(SelectDisplay(empty, 640, 480, 32), CUserException);
    testing::internal::GetCapturedStderr();
}
} // namespace
