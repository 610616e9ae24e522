/*
 * Keeps the launcher's logic apart from any window: it loads and size-checks the skin pictures
 * through a caller-given loader, finds each button's rectangle from its key colour in the mapping
 * picture, and holds the nine buttons' on/off and hover state in CLauncherModel. A window feeds
 * pointer positions, clicks and keys into the model, acts on the EClickAction it gets back, and
 * paints with ComposeLauncher. LoadSkin comes first: the model is built from its rectangles, and
 * ComposeLauncher relies on its size checks.
 */
#include "platform/LauncherLogic.h"

#include "core/Log.h"
#include "platform/Window.h"

#include <algorithm>

namespace Launcher
{
namespace
{
// Indexed by EButton, so the entries must stay in that enum's order; FindKeyRect looks the key
// colours up in ButtonMapping.png.
constexpr SButtonEntry kButtons[ButtonCount] = {
    {"Res640", 0x0000FF, EButtonGroup::Resolution},  {"Res800", 0x00FF00, EButtonGroup::Resolution},
    {"Res1024", 0x00FFFF, EButtonGroup::Resolution}, {"Depth16", 0xFF0000, EButtonGroup::Depth},
    {"Depth32", 0xFF00FF, EButtonGroup::Depth},      {"FullScreen", 0xFFFF00, EButtonGroup::Toggle},
    {"Start", 0x7F0000, EButtonGroup::Action},       {"Quit", 0x007F00, EButtonGroup::Action},
    {"ZephoWS", 0x00007F, EButtonGroup::Action},
};

// The picture is returned even when invalid, after the error is reported under the file name that
// was asked for.
SSkinPicture LoadChecked(const SkinLoader& load, const std::string& name)
{
    SSkinPicture picture = load(name);
    if (!picture.Valid()) TextError("Error : Skin picture [%s] is empty or damaged", name.c_str());
    return picture;
}
} // namespace

std::span<const SButtonEntry, ButtonCount> ButtonTable()
{
    return std::span<const SButtonEntry, ButtonCount>(kButtons);
}

bool FindKeyRect(const SSkinPicture& mapping, uint32_t key, SRect& rect)
{
    // Starts inverted, with left and top at the far edges and right and bottom at -1, so the first
    // matching pixel sets all four edges; e.g. matches at (3,2) and (5,4) give {3,2,5,4}, width 3.
    SRect box{mapping.width, mapping.height, -1, -1};
    for (int y = 0; y < mapping.height; ++y)
        for (int x = 0; x < mapping.width; ++x)
            if (mapping.At(x, y) == key)
            {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    // right stays -1 only when no pixel matched, and `rect` is then left untouched.
    if (box.right < 0) return false;
    rect = box;
    return true;
}

std::vector<SRect> ShapeRuns(const SSkinPicture& main)
{
    std::vector<SRect> runs;
    for (int y = 0; y < main.height; ++y)
    {
        int x = 0;
        while (x < main.width)
        {
            // Each pass skips a cut-out stretch, then takes the visible stretch after it; e.g. a
            // row cut, A, A, cut, A yields {1,y,2,y} and {4,y,4,y}. Trailing cut-outs add nothing
            // because x ends equal to start.
            while (x < main.width && main.At(x, y) == CutOutColour)
                ++x;
            const int start = x;
            while (x < main.width && main.At(x, y) != CutOutColour)
                ++x;
            if (x > start) runs.push_back({start, y, x - 1, y});
        }
    }
    return runs;
}

const char* PictureSuffix(EButtonPicture picture)
{
    switch (picture)
    {
    case PictureEnabled:
        return "-Enabled.png";
    case PictureDisabled:
        return "-Disabled.png";
    // PictureHover and any other value get the hover suffix.
    default:
        return "-Hover.png";
    }
}

SLauncherSkin LoadSkin(const SkinLoader& load)
{
    SLauncherSkin skin;
    // The background is loaded first because the other pictures are checked against its size.
    skin.main = LoadChecked(load, "Main.png");
    skin.alpha = LoadChecked(load, "AlphaTest.png");
    if (skin.alpha.width != skin.main.width || skin.alpha.height != skin.main.height)
        TextError("Error : AlphaTest has not a correct size (is %dx%d, should be %dx%d)", skin.alpha.width,
                  skin.alpha.height, skin.main.width, skin.main.height);
    skin.mapping = LoadChecked(load, "ButtonMapping.png");
    if (skin.mapping.width != skin.main.width || skin.mapping.height != skin.main.height)
        TextError("Error : ButtonMapping has not a correct size (is %dx%d, should be %dx%d)",
                  skin.mapping.width, skin.mapping.height, skin.main.width, skin.main.height);

    for (int b = 0; b < ButtonCount; ++b)
    {
        const SButtonEntry& entry = kButtons[b];
        if (!FindKeyRect(skin.mapping, entry.keyColour, skin.rects[b]))
            TextError("Could not find rectangle coordinates for button [%s]", entry.name);
        const SRect& rect = skin.rects[b];
        for (int p = 0; p < PictureCount; ++p)
        {
            SSkinPicture& picture = skin.pictures[b][p];
            picture =
                LoadChecked(load, std::string(entry.name) + PictureSuffix(static_cast<EButtonPicture>(p)));
            // This equality lets ComposeLauncher copy each picture row by row into its rectangle
            // without clipping.
            if (picture.width != rect.Width() || picture.height != rect.Height())
                TextError("Error : ButtonGFX [%s] has not a correct size (is %dx%d, should be %dx%d)",
                          entry.name, picture.width, picture.height, rect.Width(), rect.Height());
        }
    }
    return skin;
}

CLauncherModel::CLauncherModel(const std::array<SRect, ButtonCount>& rects)
{
    for (int b = 0; b < ButtonCount; ++b)
    {
        // The entries point into the static table, so they outlive the model; every button starts
        // off (state 1) until ApplySettings runs.
        m_buttons[b].entry = &kButtons[b];
        m_buttons[b].rect = rects[b];
    }
}

void CLauncherModel::SwitchOnOnly(EButton first, EButton last, EButton on)
{
    // Relies on the enum order: first..last must be one contiguous group, e.g. Res640..Res1024.
    for (int b = first; b <= last; ++b)
        m_buttons[b].state = b == on ? 0 : 1;
}

void CLauncherModel::ApplySettings(const SLauncherSettings& settings)
{
    // Resolution 1 and 2 pick Res800 and Res1024; 0 or any out-of-range value falls back to
    // Res640, so exactly one resolution button is on afterwards.
    SwitchOnOnly(Res640, Res1024,
                 settings.resolution == 1   ? Res800
                 : settings.resolution == 2 ? Res1024
                                            : Res640);
    // Only depth 1 means Depth32; every other value gives Depth16.
    SwitchOnOnly(Depth16, Depth32, settings.pixelDepth == 1 ? Depth32 : Depth16);
    m_buttons[FullScreen].state = settings.fullscreen ? 0 : 1;
}

SLauncherSettings CLauncherModel::CurrentSettings() const
{
    SLauncherSettings settings;
    settings.resolution = IsOn(Res1024) ? 2 : IsOn(Res800) ? 1 : 0;
    settings.pixelDepth = IsOn(Depth32) ? 1 : 0;
    settings.fullscreen = IsOn(FullScreen);
    return settings;
}

SLauncherResult CLauncherModel::Result() const
{
    SLauncherResult result;
    result.width = IsOn(Res1024) ? 1024 : IsOn(Res800) ? 800 : 640;
    result.fullScreen = IsOn(FullScreen);
    result.depth = IsOn(Depth32) ? 32 : 16;
    // Start is switched on only by a click on it or by Enter or Space, so a quit or a plain window
    // close leaves started false.
    result.started = IsOn(Start);
    return result;
}

int CLauncherModel::HitTest(int x, int y) const
{
    // Buttons are tried in EButton order, so where rectangles overlap the earlier button wins;
    // Click ignores the -1 of a miss.
    for (int b = 0; b < ButtonCount; ++b)
        if (m_buttons[b].Contains(x, y)) return b;
    return -1;
}

bool CLauncherModel::UpdateHover(int x, int y)
{
    bool changed = false;
    for (CSkinButton& button : m_buttons)
    {
        const bool inside = button.Contains(x, y);
        // Only the comparison is short-circuited, so the assignment below still updates every
        // button's flag after a change is found.
        changed = changed || inside != button.hover;
        button.hover = inside;
    }
    return changed;
}

// Off: the button goes on; a resolution or depth button switches the rest of its group off; Start and
// Quit close the launcher; ZephoWS goes off again and opens the web page.
// On: resolution and depth buttons stay on (one of each group is always on); the others go off.
EClickAction CLauncherModel::Click(int button)
{
    if (button < 0 || button >= ButtonCount) return EClickAction::None;
    CSkinButton& clicked = m_buttons[button];
    if (clicked.IsOn())
    {
        if (clicked.entry->group != EButtonGroup::Resolution && clicked.entry->group != EButtonGroup::Depth)
            clicked.state = 1;
        return EClickAction::None;
    }
    switch (clicked.entry->group)
    {
    case EButtonGroup::Resolution:
        SwitchOnOnly(Res640, Res1024, static_cast<EButton>(button));
        return EClickAction::None;
    case EButtonGroup::Depth:
        SwitchOnOnly(Depth16, Depth32, static_cast<EButton>(button));
        return EClickAction::None;
    case EButtonGroup::Toggle:
        clicked.state = 0;
        return EClickAction::None;
    case EButtonGroup::Action:
        break;
    }
    if (button == ZephoWS) return EClickAction::OpenWebPage;
    clicked.state = 0;
    return EClickAction::Close;
}

bool CLauncherModel::KeyDown(uint32_t virtualKey)
{
    if (virtualKey == Platform::KeyEnter || virtualKey == Platform::KeySpace)
    {
        // The same state a click on Start gives, so Result reports started.
        m_buttons[Start].state = 0;
        return true;
    }
    if (virtualKey == Platform::KeyEscape)
    {
        m_buttons[Quit].state = 0;
        return true;
    }
    return false;
}

void ComposeLauncher(const SLauncherSkin& skin, const CLauncherModel& model, std::vector<uint32_t>& out)
{
    out = skin.main.pixels;
    const int width = skin.main.width;
    for (int b = 0; b < ButtonCount; ++b)
    {
        const CSkinButton& button = model.Buttons()[b];
        // E.g. with a 640-wide background and a rectangle at left 5, top 7, row y of the picture
        // lands at index (7 + y) * 640 + 5.
        const SSkinPicture& picture = skin.pictures[b][button.Shown()];
        // The checks made the picture exactly the rectangle's size, and the rectangle lies inside the
        // mapping, which has the background's size.
        for (int y = 0; y < picture.height; ++y)
            std::copy_n(&picture.pixels[static_cast<size_t>(y) * picture.width], picture.width,
                        &out[static_cast<size_t>(button.rect.top + y) * width + button.rect.left]);
    }
}

bool IsOpenableWebAddress(const std::string& address)
{
    // rfind at position 0 matches only at the start, which makes this a prefix test for the two
    // schemes.
    const bool scheme = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
    if (!scheme || address.size() > 2048) return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

std::string LauncherWebPage()
{
    const std::string address =
        CSettingsKey(LauncherSubKey, false).ReadTextSetting("WebPage", DefaultWebPage);
    // A saved address that fails the check falls back to the default.
    return IsOpenableWebAddress(address) ? address : DefaultWebPage;
}
} // namespace Launcher
