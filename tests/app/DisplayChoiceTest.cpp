// The display selection after the launcher, on fake driver lists: the "T&L"/"HAL" pass, the "Direct3D
// HAL" pass, the software fallback, the exactly-4:3 mode of the chosen size and depth, and the errors.
#include "app/DisplayChoice.h"
#include "app/ShowApplication.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "support/NullDevice.h"

#include <gtest/gtest.h>

namespace
{
// Name and description get the same text. Tests pass index 2 for the "REF" type and keep the
// default 1 for the others.
CRenderDeviceType Type(const std::string& name, int index = 1)
{
    CRenderDeviceType type;
    type.name = type.description = name;
    type.index = index;
    return type;
}

// expected is a position in types, or -1 when no type is chosen.
struct STypeCase
{
    const char* name;
    std::vector<std::string> types;
    bool allowSoftware;
    int expected;
};

class LauncherDeviceType : public testing::TestWithParam<STypeCase>
{
};

TEST_P(LauncherDeviceType, FollowsTheTwoPasses)
{
    std::vector<CRenderDeviceType> types;
    for (const std::string& name : GetParam().types)
        types.push_back(Type(name, name == "REF" ? 2 : 1));
    EXPECT_EQ(FindLauncherDeviceType(types, GetParam().allowSoftware), GetParam().expected);
}

// The cases show that a "T&L" name wins even when listed second, and that an exact "HAL" beats
// "Direct3D HAL" in the first pass. "HAL Emulation" is not exact, so the second pass picks
// "Direct3D HAL" at position 0. "REF" is taken only when software is allowed, and only after any
// hardware type.
INSTANTIATE_TEST_SUITE_P(
    Table, LauncherDeviceType,
    testing::Values(STypeCase{"TnLWinsEvenSecond", {"Direct3D HAL", "Direct3D HAL (T&L)"}, false, 1},
                    STypeCase{"ExactlyHalInTheFirstPass", {"Direct3D HAL", "HAL"}, false, 1},
                    STypeCase{"HalInsideANameIsNotExact", {"Direct3D HAL", "HAL Emulation"}, false, 0},
                    STypeCase{"SecondPass", {"RGB Emulation", "Direct3D HAL"}, false, 1},
                    STypeCase{"NoneFound", {"RGB Emulation", "Reference Rasterizer"}, false, -1},
                    STypeCase{"SoftwareOnlyWhenAllowed", {"REF"}, false, -1},
                    STypeCase{"SoftwareFallback", {"REF"}, true, 0},
                    STypeCase{"HardwareBeforeSoftware", {"REF", "HAL"}, true, 1},
                    STypeCase{"Empty", {}, true, -1}),
    [](const testing::TestParamInfo<STypeCase>& info) { return info.param.name; });

TEST(LauncherVideoMode, OnlyExactlyFourByThreeOfTheChosenSizeAndDepth)
{
    CRenderDeviceType type = Type("HAL");
    // Each mode is {width, height, bits, index}.
    type.modes = {
        {640, 480, 16, 0}, {800, 600, 16, 1}, {800, 600, 32, 2}, {1024, 768, 32, 3}, {1024, 600, 32, 4}};
    EXPECT_EQ(FindLauncherVideoMode(type, 800, LauncherHeight(800), 32), 2);
    EXPECT_EQ(FindLauncherVideoMode(type, 640, LauncherHeight(640), 16), 0);
    EXPECT_EQ(FindLauncherVideoMode(type, 640, LauncherHeight(640), 32), -1);
    // The mode 1024x600x32 exists, yet asking for it directly still gives -1, so the 4:3 check is
    // made on the request itself.
    EXPECT_EQ(FindLauncherVideoMode(type, 1024, 600, 32), -1); // not 4:3
    EXPECT_EQ(LauncherHeight(1024), 768);
    // 1280 gets height 0, which no listed mode can match.
    EXPECT_EQ(LauncherHeight(1280), 0);
}

class CSelectionDevice : public CNullDevice
{
public:
    explicit CSelectionDevice(std::vector<CRenderDeviceType> types)
    {
        // An empty list adds no driver at all, which is how the "{}" error case gets a device with
        // no drivers.
        if (types.empty()) return;
        CRenderDriver driver;
        driver.name = "Fake";
        driver.types = std::move(types);
        AddDriver(driver);
    }
};

// Returns the CUserException text, or an empty string when nothing is thrown, which then fails the
// comparison. Captured stderr is read and discarded to end the capture. ClearErrorPending runs
// after every call, as it does after the throw in the classic test.
std::string SelectionError(CRenderDevice& device, int width, int depth)
{
    testing::internal::CaptureStderr();
    std::string message;
    try
    {
        SelectLauncherDisplay(device, width, depth);
    }
    catch (const CUserException& error)
    {
        message = error.what();
    }
    testing::internal::GetCapturedStderr();
    ClearErrorPending();
    return message;
}

// Software is listed first and a 16-bit 1024x768 mode also exists, yet the hardware type and mode
// index 2 must be chosen. The returned pointer must also be the one the device keeps as selected.
TEST(LauncherDisplaySelection, SelectsDriverTypeAndMode)
{
    CRenderDeviceType software = Type("REF", 2);
    CRenderDeviceType hardware = Type("Direct3D HAL (T&L)");
    hardware.modes = {{640, 480, 32, 0}, {1024, 768, 16, 1}, {1024, 768, 32, 2}};
    CSelectionDevice device({software, hardware});
    CVideoMode* mode = SelectLauncherDisplay(device, 1024, 32);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(device.GetSelectedVideoMode(), mode);
    EXPECT_EQ(mode->width, 1024);
    EXPECT_EQ(mode->height, 768);
    EXPECT_EQ(mode->bits, 32);
    EXPECT_EQ(mode->index, 2);
}

TEST(LauncherDisplaySelection, Errors)
{
    CRenderDeviceType hardware = Type("HAL");
    hardware.modes = {{640, 480, 32, 0}, {800, 600, 32, 1}};
    struct
    {
        std::vector<CRenderDeviceType> types;
        int width, depth;
        const char* message;
    } cases[] = {
        {{}, 640, 32, "Cannot find any 3D Hardware accelerator."},
        {{Type("RGB Emulation")}, 640, 32, "Cannot find any 3D Hardware accelerator."},
        {{hardware}, 1024, 32, "Cound not find any matching VideoMode... Try a lower Resolution/Depth."},
        {{hardware}, 640, 16, "Cound not find any matching VideoMode... Try a lower Resolution/Depth."},
    };
    for (auto& c : cases)
    {
        CSelectionDevice device(c.types);
        EXPECT_EQ(SelectionError(device, c.width, c.depth), c.message) << c.width << "x" << c.depth;
    }
}

TEST(LauncherDisplaySelection, DialogsOnlyWithADisplayAndNoDisplayOnTheCommandLine)
{
    SCommandLine plain;
    EXPECT_TRUE(CShowApplication::UsesDisplayDialog(plain, false));
    // With the second argument true there is never a dialog. A video file, a size or a depth on
    // the command line also suppresses it, while the VideoOut switch alone does not.
    EXPECT_FALSE(CShowApplication::UsesDisplayDialog(plain, true));
    SCommandLine video;
    video.videoFile = "x.avi";
    EXPECT_FALSE(CShowApplication::UsesDisplayDialog(video, false));
    SCommandLine size;
    size.width = 800;
    size.height = 600;
    EXPECT_FALSE(CShowApplication::UsesDisplayDialog(size, false));
    SCommandLine bits;
    bits.bits = 16;
    EXPECT_FALSE(CShowApplication::UsesDisplayDialog(bits, false));
    SCommandLine videoOut;
    videoOut.videoOut = true;
    EXPECT_TRUE(CShowApplication::UsesDisplayDialog(videoOut, false));
}
} // namespace

namespace
{
TEST(ClassicDisplayChoice, ListsTheDevicesDriversAndSelectsTheChoice)
{
    CRenderDeviceType hardware = Type("HAL");
    hardware.modes = {{640, 480, 32, 0}, {800, 600, 16, 1}};
    CRenderDeviceType software = Type("REF", 2);
    software.modes = {{1024, 768, 32, 0}};
    CSelectionDevice device({hardware, software});
    // One fake driver lists both types in their given order, with each type's modes carried over.
    const std::vector<Platform::SClassicDriver> drivers = ClassicDialogDrivers(device);
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(drivers[0].types.size(), 2u);
    EXPECT_EQ(drivers[0].types[1].name, "REF");
    ASSERT_EQ(drivers[0].types[0].modes.size(), 2u);
    EXPECT_EQ(drivers[0].types[0].modes[1].height, 600);

    Platform::SClassicResult choice;
    choice.type = 1;
    choice.mode = 0;
    // Type 1 with mode 0 is the software type's only mode, 1024 wide.
    SelectClassicChoice(device, choice);
    ASSERT_NE(device.GetSelectedVideoMode(), nullptr);
    EXPECT_EQ(device.GetSelectedVideoMode()->width, 1024);

    // Mode 5 is past the end of that type's single mode, so selection throws.
    choice.mode = 5;
    testing::internal::CaptureStderr();
    EXPECT_THROW(SelectClassicChoice(device, choice), CUserException);
    testing::internal::GetCapturedStderr();
    ClearErrorPending();
}
} // namespace
