// The classic display dialog: its list rules without a display, and its keys on a real display (Xvfb in
// the test command), driven by synthetic key events.
#include "platform/ClassicDialog.h"
#include "platform/ImGuiWindow.h"
#include "platform/Window.h"

#include <SDL.h>
#include <cstdlib>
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

#define REQUIRE_DISPLAY()                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!HasDisplay())                                                                                   \
        {                                                                                                    \
            if (std::getenv("ZEPHO_REQUIRE_DISPLAY")) FAIL() << "no display";                                \
            GTEST_SKIP() << "no display";                                                                    \
        }                                                                                                    \
    } while (false)

void PushKey(uint32_t windowId, SDL_Scancode scancode)
{
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP})
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = windowId;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
}

void PushClose(uint32_t windowId)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Enter (either key) is Start, Escape is Quit, as in the system's dialogs; Enter starts nothing while no
// mode is listed. A key that did nothing leaves the window to the close request or the key sent after it.
TEST(ClassicDialog, EnterStartsAndEscapeQuits)
{
    REQUIRE_DISPLAY();
    // One driver with one device type of the given modes.
    const auto offering = [](std::vector<SClassicMode> modes)
    { return std::vector<SClassicDriver>{{"Offscreen", {{"REF", std::move(modes)}}}}; };
    // The Hardware type is chosen, and it offers no 4:3 mode.
    const std::vector<SClassicDriver> noMode = {
        {"Offscreen", {{"REF", {{640, 480, 32}}}, {"Hardware", {{1280, 720, 32}}}}}};
    const SDL_Scancode kClose = SDL_SCANCODE_UNKNOWN; // a close request instead of a key
    const struct
    {
        const char* name;
        std::vector<SDL_Scancode> keys;
        std::vector<SClassicDriver> drivers;
        bool started;
    } cases[] = {
        {"Enter", {SDL_SCANCODE_RETURN, kClose}, offering({{800, 600, 32}, {640, 480, 32}}), true},
        {"keypad Enter", {SDL_SCANCODE_KP_ENTER, kClose}, offering({{640, 480, 32}}), true},
        {"Escape", {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN, kClose}, offering({{640, 480, 32}}), false},
        {"Enter without a mode", {SDL_SCANCODE_RETURN, kClose}, noMode, false},
    };
    for (const auto& c : cases)
    {
        auto window = MakeClassicWindow("Zepho classic dialog test");
        for (SDL_Scancode key : c.keys)
        {
            if (key == kClose)
                PushClose(window->GetId());
            else
                PushKey(window->GetId(), key);
        }
        const std::optional<SClassicResult> result = RunClassicDialog(*window, c.drivers, {});
        ASSERT_EQ(result.has_value(), c.started) << c.name;
        if (!result) continue;
        // The choice is the selection the dialog opened with: 640x480x32, the boxes cleared.
        const SClassicDeviceType& type = c.drivers[0].types[static_cast<size_t>(result->type)];
        const SClassicMode& mode = type.modes[static_cast<size_t>(result->mode)];
        EXPECT_EQ(ClassicModeLabel(mode), "640x480x32") << c.name;
        EXPECT_FALSE(result->fullScreen) << c.name;
    }
}
} // namespace
