// The classic display dialog's list rules, without a display.
#include "platform/ClassicDialog.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace
{
SClassicDeviceType Named(const std::string& name)
{
    return {name, {}};
}

TEST(ClassicDialog, DeviceTypeIsTheLastHardwareOneElseTheFirst)
{
    struct
    {
        std::vector<SClassicDeviceType> types;
        int expected;
    } cases[] = {
        {{Named("Direct3D HAL"), Named("Reference Rasterizer")}, 0},
        {{Named("RGB"), Named("Hardware"), Named("Hardware T&L"), Named("REF")}, 2},
        {{Named("REF"), Named("HAL")}, 0},
        {{Named("hardware (lower case)"), Named("Software")}, 0},
        {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassicDeviceChoice(c.types), c.expected);
}

TEST(ClassicDialog, ListsThe16And32BitFourByThreeModes)
{
    SClassicDeviceType type{
        "HAL",
        {{640, 480, 16}, {640, 480, 32}, {1280, 720, 32}, {800, 600, 24}, {1024, 768, 32}, {640, 480, 15}}};
    const std::vector<int> listed = ClassicModeList(type);
    ASSERT_EQ(listed, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(ClassicModeLabel(type.modes[4]), "1024x768x32");
    EXPECT_EQ(ClassicModeChoice(type, listed), 1); // 640x480x32
}

TEST(ClassicDialog, Without640x480x32TheFirstListedModeIsSelected)
{
    SClassicDeviceType type{"HAL", {{1280, 720, 32}, {800, 600, 16}, {1024, 768, 32}}};
    const std::vector<int> listed = ClassicModeList(type);
    ASSERT_EQ(listed, (std::vector<int>{1, 2}));
    EXPECT_EQ(ClassicModeChoice(type, listed), 0);
    EXPECT_TRUE(ClassicModeList(SClassicDeviceType{"HAL", {{1920, 1080, 32}}}).empty());
}
} // namespace
