#pragma once
// The skinned launcher without a window: the skin pictures and their checks, the nine picture buttons
// with their key colours, groups and click rules, the hit test, the keyboard, the settings it starts
// from and the result it ends with. CLauncherWindow (LauncherWindow.h) puts this on the screen; the
// tests drive it directly.
#include "platform/Settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Launcher
{
// A skin picture: 0x00RRGGBB pixels (red in the high byte), rows top to bottom.
struct SSkinPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu; }
    bool Valid() const
    {
        return width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * height;
    }
};

// Pixels of this colour in "Main.png" are cut out of the window.
inline constexpr uint32_t CutOutColour = 0xFF00FF;

enum class EButtonGroup
{
    Resolution,
    Depth,
    Toggle,
    Action
};

enum EButton
{
    Res640,
    Res800,
    Res1024,
    Depth16,
    Depth32,
    FullScreen,
    Start,
    Quit,
    ZephoWS,
    ButtonCount
};

struct SButtonEntry
{
    const char* name;
    uint32_t keyColour; // in "ButtonMapping.png"
    EButtonGroup group;
};

// The buttons in their fixed order (the order of EButton).
std::span<const SButtonEntry, ButtonCount> ButtonTable();

// A rectangle with inclusive edges.
struct SRect
{
    int left = 0, top = 0, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// The bounding box of the pixels of `key`; false when the colour does not occur.
bool FindKeyRect(const SSkinPicture& mapping, uint32_t key, SRect& rect);

// The visible part of "Main.png": for every row, each run of pixels that are not the cut-out colour.
std::vector<SRect> ShapeRuns(const SSkinPicture& main);

enum EButtonPicture
{
    PictureEnabled,
    PictureDisabled,
    PictureHover,
    PictureCount
};

// File suffixes of the three pictures: "-Enabled.png", "-Disabled.png", "-Hover.png".
const char* PictureSuffix(EButtonPicture picture);

// Every picture of a skin, checked: the mapping and the alpha picture have the background's size, every
// button's colour occurs in the mapping, every button picture has its rectangle's size.
struct SLauncherSkin
{
    SSkinPicture main, alpha, mapping;
    std::array<SRect, ButtonCount> rects;
    std::array<std::array<SSkinPicture, PictureCount>, ButtonCount> pictures;
};

// Reads a picture by file name; a missing or unreadable file is the loader's own error.
using SkinLoader = std::function<SSkinPicture(const std::string& name)>;

// Loads "Main.png", "AlphaTest.png", "ButtonMapping.png" and each button's three pictures, in that
// order, and checks them. Failures are bare-text errors:
//   "Error : ButtonMapping has not a correct size (is %dx%d, should be %dx%d)"
//   "Could not find rectangle coordinates for button [%s]"
//   "Error : ButtonGFX [%s] has not a correct size (is %dx%d, should be %dx%d)"
//   "Error : AlphaTest has not a correct size (is %dx%d, should be %dx%d)"
//   "Error : Skin picture [%s] is empty or damaged"
SLauncherSkin LoadSkin(const SkinLoader& load);

// One picture button.
struct CSkinButton
{
    const SButtonEntry* entry = nullptr;
    SRect rect;
    int state = 1; // 0 = on, 1 = off
    bool hover = false;

    bool IsOn() const { return state == 0; }
    // Strictly inside: left < x < right and top < y < bottom.
    bool Contains(int x, int y) const
    {
        return rect.left < x && x < rect.right && rect.top < y && y < rect.bottom;
    }
    // On: enabled; off and hovered: hover; otherwise disabled.
    EButtonPicture Shown() const
    {
        if (IsOn()) return PictureEnabled;
        return hover ? PictureHover : PictureDisabled;
    }
};

struct SLauncherResult
{
    int width = 640;
    bool fullScreen = false;
    int depth = 16;
    bool started = false;
};

// What a click asks the window to do.
enum class EClickAction
{
    None,
    Close,
    OpenWebPage
};

class CLauncherModel
{
public:
    explicit CLauncherModel(const std::array<SRect, ButtonCount>& rects);

    // Switches on the buttons of the saved choice: the resolution button, the depth button and, when
    // full screen is on, FullScreen.
    void ApplySettings(const SLauncherSettings& settings);
    // The choice as saved settings (resolution 0-2, depth 0-1, full screen).
    SLauncherSettings CurrentSettings() const;
    SLauncherResult Result() const;

    // The first button with the point strictly inside, or -1.
    int HitTest(int x, int y) const;
    // Sets each button's hover flag; true when any flag changed.
    bool UpdateHover(int x, int y);
    // The left button released over `button` (see the click rules in LauncherLogic.cpp).
    EClickAction Click(int button);
    // Enter and Space start, Escape quits; true when the launcher is to close.
    bool KeyDown(uint32_t virtualKey);

    const std::array<CSkinButton, ButtonCount>& Buttons() const { return m_buttons; }
    bool IsOn(EButton button) const { return m_buttons[button].IsOn(); }

private:
    void SwitchOnOnly(EButton first, EButton last, EButton on);

    std::array<CSkinButton, ButtonCount> m_buttons;
};

// The launcher's picture: the background with each button's current picture copied to its rectangle.
// `out` gets the background's size.
void ComposeLauncher(const SLauncherSkin& skin, const CLauncherModel& model, std::vector<uint32_t>& out);

// The address the ZephoWS button opens: the "WebPage" text setting of the launcher's key, else
// DefaultWebPage. Only http and https addresses without spaces or control characters are used.
inline constexpr const char* DefaultWebPage = "http://www.zepho.com/";
std::string LauncherWebPage();
bool IsOpenableWebAddress(const std::string& address);
} // namespace Launcher
