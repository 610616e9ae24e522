// The launcher's logic without a window: skin checks on generated skins, rectangles, hit test, click
// rules, keys, picture composition and the settings it starts from and ends with.
#include "core/Exceptions.h"
#include "platform/LauncherLogic.h"
#include "platform/Settings.h"
#include "platform/Window.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace Launcher;
namespace fs = std::filesystem;

namespace
{
// The pixel count is computed in size_t, so a large width times height is not multiplied as int.
SSkinPicture Filled(int width, int height, uint32_t colour)
{
    return {width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, colour)};
}

// The rectangle's bounds are inclusive on both sides, so {0, 0, 19, 9} fills 20 by 10 pixels.
void FillRect(SSkinPicture& picture, const SRect& rect, uint32_t colour)
{
    for (int y = rect.top; y <= rect.bottom; ++y)
        for (int x = rect.left; x <= rect.right; ++x)
            picture.pixels[static_cast<size_t>(y) * picture.width + x] = colour;
}

// A small valid skin: 200x100, the nine buttons side by side, 20x10 each, one row down per button.
struct SGeneratedSkin
{
    std::map<std::string, SSkinPicture> files;
    std::array<SRect, ButtonCount> rects;

    SGeneratedSkin()
    {
        // Main and AlphaTest share the 200x100 size. The AlphaOfAnotherSize case shows the loader
        // checks AlphaTest against Main's size.
        files["Main.png"] = Filled(200, 100, 0x203040);
        files["AlphaTest.png"] = Filled(200, 100, 0xFFFFFF);
        SSkinPicture mapping = Filled(200, 100, 0);
        for (int b = 0; b < ButtonCount; ++b)
        {
            // Button b spans x 22b..22b+19 and y 2b..2b+9. For example, b = 8 gives x 176..195 and
            // y 16..25, which stays inside 200x100, and the 2-pixel gaps keep key colours apart.
            rects[b] = {b * 22, b * 2, b * 22 + 19, b * 2 + 9};
            // The mapping carries each button's key colour from ButtonTable over its area, and
            // LoadSkin derives the rectangles from those colours.
            FillRect(mapping, rects[b], ButtonTable()[b].keyColour);
            const std::string name = ButtonTable()[b].name;
            // Each picture kind has its own base colour with the button index added. A sampled
            // pixel therefore tells which button and which picture were drawn there.
            files[name + "-Enabled.png"] = Filled(20, 10, 0x00E000u + static_cast<uint32_t>(b));
            files[name + "-Disabled.png"] = Filled(20, 10, 0x000E00u + static_cast<uint32_t>(b));
            files[name + "-Hover.png"] = Filled(20, 10, 0x0000E0u + static_cast<uint32_t>(b));
        }
        files["ButtonMapping.png"] = mapping;
    }

    SkinLoader Loader()
    {
        return [this](const std::string& name)
        {
            const auto found = files.find(name);
            // A missing file raises CUserException, which LoadSkin is expected to let through
            // unchanged.
            if (found == files.end()) throw CUserException("missing " + name);
            return found->second;
        };
    }
};

std::string SkinError(SGeneratedSkin& skin)
{
    // Anything written to stderr while loading is captured and dropped at the GetCapturedStderr
    // call.
    testing::internal::CaptureStderr();
    std::string message;
    try
    {
        LoadSkin(skin.Loader());
    }
    catch (const CTextException& error)
    {
        // Only CTextException is caught here. If loading succeeds, the returned message stays
        // empty.
        message = error.what();
    }
    testing::internal::GetCapturedStderr();
    return message;
}

TEST(LauncherSkin, AGoodSkinGivesTheButtonsTheirRectangles)
{
    SGeneratedSkin generated;
    const SLauncherSkin skin = LoadSkin(generated.Loader());
    for (int b = 0; b < ButtonCount; ++b)
    {
        EXPECT_EQ(skin.rects[b].left, generated.rects[b].left) << ButtonTable()[b].name;
        EXPECT_EQ(skin.rects[b].bottom, generated.rects[b].bottom) << ButtonTable()[b].name;
        // Pictures are indexed by button, then by picture kind. Pixel 0 of the hover picture must
        // carry the colour 0x0000E0 + b.
        EXPECT_EQ(skin.pictures[b][PictureHover].pixels[0], 0x0000E0u + static_cast<uint32_t>(b));
    }
}

// Each row of the table holds a case name, a change that breaks a good skin, and the exact message
// LoadSkin must throw.
struct SBadSkin
{
    const char* name;
    std::function<void(SGeneratedSkin&)> damage;
    const char* message;
};

class LauncherBadSkin : public testing::TestWithParam<SBadSkin>
{
};

TEST_P(LauncherBadSkin, StopsWithItsMessage)
{
    SGeneratedSkin skin;
    GetParam().damage(skin);
    EXPECT_EQ(SkinError(skin), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LauncherBadSkin,
    testing::Values(
        SBadSkin{"MappingTooSmall",
                 [](SGeneratedSkin& s) { s.files["ButtonMapping.png"] = Filled(199, 100, 0); },
                 "Error : ButtonMapping has not a correct size (is 199x100, should be 200x100)"},
        SBadSkin{"ButtonColourMissing",
                 [](SGeneratedSkin& s) { FillRect(s.files["ButtonMapping.png"], s.rects[Quit], 0); },
                 "Could not find rectangle coordinates for button [Quit]"},
        SBadSkin{"ButtonPictureOversized",
                 [](SGeneratedSkin& s) { s.files["Depth32-Hover.png"] = Filled(21, 10, 0); },
                 "Error : ButtonGFX [Depth32] has not a correct size (is 21x10, should be 20x10)"},
        SBadSkin{"ButtonAreaOversized",
                 [](SGeneratedSkin& s) {
                     // The message names Res800, so 0x00FF00 is Res800's key colour, and Res800 is
                     // button 1 with area {22, 2, 41, 11}. The stray pixel at (180, 90) widens its
                     // bounding box to {22, 2, 180, 90}, giving 159x89.
                     FillRect(s.files["ButtonMapping.png"], {180, 90, 180, 90}, 0x00FF00);
                 },
                 "Error : ButtonGFX [Res800] has not a correct size (is 20x10, should be 159x89)"},
        SBadSkin{"AlphaOfAnotherSize",
                 [](SGeneratedSkin& s) { s.files["AlphaTest.png"] = Filled(20, 20, 0); },
                 "Error : AlphaTest has not a correct size (is 20x20, should be 200x100)"},
        SBadSkin{"EmptyPicture", [](SGeneratedSkin& s) { s.files["Main.png"] = SSkinPicture{}; },
                 "Error : Skin picture [Main.png] is empty or damaged"}),
    [](const testing::TestParamInfo<SBadSkin>& info) { return info.param.name; });

TEST(LauncherSkin, AMissingFileIsTheLoadersOwnError)
{
    SGeneratedSkin skin;
    skin.files.erase("Start-Enabled.png");
    EXPECT_THROW(LoadSkin(skin.Loader()), CUserException);
}

TEST(LauncherSkin, KeyRectangleIsTheBoundingBoxOfTheColour)
{
    SSkinPicture mapping = Filled(10, 8, 0);
    // The two pixels are (3, 2) and (1, 6), so their inclusive bounding box is left 1, top 2,
    // right 3, bottom 6.
    mapping.pixels[2 * 10 + 3] = 0x7F0000;
    mapping.pixels[6 * 10 + 1] = 0x7F0000;
    SRect rect;
    ASSERT_TRUE(FindKeyRect(mapping, 0x7F0000, rect));
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(rect.top, 2);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 6);
    EXPECT_FALSE(FindKeyRect(mapping, 0x00007F, rect));
}

TEST(LauncherSkin, ShapeKeepsTheRunsThatAreNotCutOut)
{
    // Row 0 reads cut, c, c, cut, d, cut, and row 1 is cut except for a black pixel at x 5. The
    // expected runs are [1..2] and [4..4] on row 0, and [5..5] on row 1, so black counts as kept.
    SSkinPicture main = Filled(6, 2, CutOutColour);
    main.pixels[1] = main.pixels[2] = 0x112233;
    main.pixels[4] = 0x445566;
    main.pixels[6 + 5] = 0x000000;
    const std::vector<SRect> runs = ShapeRuns(main);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].left, 1);
    EXPECT_EQ(runs[0].right, 2);
    EXPECT_EQ(runs[1].left, 4);
    EXPECT_EQ(runs[1].right, 4);
    EXPECT_EQ(runs[2].top, 1);
    EXPECT_EQ(runs[2].left, 5);
}

std::array<SRect, ButtonCount> RowOfButtons()
{
    std::array<SRect, ButtonCount> rects;
    for (int b = 0; b < ButtonCount; ++b)
        rects[b] = {b * 20, 0, b * 20 + 10, 10};
    return rects;
}

CLauncherModel DefaultModel()
{
    CLauncherModel model(RowOfButtons());
    // The settings (0, 0, 1) mean 640, 16 bits and full screen, as
    // NoSavedSettingsMean640x480At16BitsFullScreen checks.
    model.ApplySettings(NormaliseLauncherSettings(0, 0, 1));
    return model;
}

int Centre(EButton button)
{
    // This returns the middle of RowOfButtons' rectangle for button b, which is 20b + 5.
    return button * 20 + 5;
}

TEST(LauncherModel, HitTestIsStrictlyInside)
{
    const CLauncherModel model = DefaultModel();
    EXPECT_EQ(model.HitTest(Centre(Start), 5), Start);
    EXPECT_EQ(model.HitTest(Start * 20 + 1, 1), Start);
    // Points on each edge (x = 20b or 20b + 10, y = 0 or 10) must miss, while the first interior
    // point (20b + 1, 1) hits.
    for (const auto& [x, y] :
         {std::pair{Start * 20, 5}, {Start * 20 + 10, 5}, {Centre(Start), 0}, {Centre(Start), 10}})
        EXPECT_EQ(model.HitTest(x, y), -1) << x << "," << y;
}

TEST(LauncherModel, ButtonsOneOrTwoPixelsAcrossCanNeverBeHit)
{
    std::array<SRect, ButtonCount> rects = RowOfButtons();
    // A 1-pixel rectangle at 100..100 and a 2-pixel one at 140..141 leave no x strictly between
    // left and right. The scan, which reaches one pixel beyond both, must therefore never return
    // either button.
    rects[FullScreen] = {100, 0, 100, 0};
    rects[Quit] = {140, 0, 141, 10};
    CLauncherModel model(rects);
    for (int y = -1; y <= 11; ++y)
        for (int x = 98; x <= 143; ++x)
        {
            const int hit = model.HitTest(x, y);
            EXPECT_NE(hit, FullScreen);
            EXPECT_NE(hit, Quit);
        }
}

TEST(LauncherModel, NoSavedSettingsMean640x480At16BitsFullScreen)
{
    const CLauncherModel model = DefaultModel();
    const SLauncherResult result = model.Result();
    EXPECT_EQ(result.width, 640);
    EXPECT_EQ(result.depth, 16);
    EXPECT_TRUE(result.fullScreen);
    EXPECT_FALSE(result.started);
}

struct SClickCase
{
    const char* name;
    std::vector<EButton> clicks;
    EClickAction lastAction;
    int width, depth;
    bool fullScreen, started;
};

class LauncherClicks : public testing::TestWithParam<SClickCase>
{
};

TEST_P(LauncherClicks, FollowTheGroupRules)
{
    const SClickCase& c = GetParam();
    CLauncherModel model = DefaultModel();
    EClickAction action = EClickAction::None;
    // Only the action returned by the last click is kept and compared.
    for (EButton button : c.clicks)
        action = model.Click(button);
    EXPECT_EQ(action, c.lastAction);
    const SLauncherResult result = model.Result();
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.depth, c.depth);
    EXPECT_EQ(result.fullScreen, c.fullScreen);
    EXPECT_EQ(result.started, c.started);
    // One button of each group is always on.
    EXPECT_EQ(model.IsOn(Res640) + model.IsOn(Res800) + model.IsOn(Res1024), 1);
    EXPECT_EQ(model.IsOn(Depth16) + model.IsOn(Depth32), 1);
    // ZephoWS never stays on, even in the rows that clicked it.
    EXPECT_FALSE(model.IsOn(ZephoWS));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LauncherClicks,
    testing::Values(
        SClickCase{"SelectedResolutionStaysOn", {Res800, Res800}, EClickAction::None, 800, 16, true, false},
        SClickCase{"Res1024SwitchesRes800Off", {Res800, Res1024}, EClickAction::None, 1024, 16, true, false},
        SClickCase{"DepthGroup", {Depth32, Depth32}, EClickAction::None, 640, 32, true, false},
        SClickCase{
            "FullScreenTwiceIsUnchanged", {FullScreen, FullScreen}, EClickAction::None, 640, 16, true, false},
        SClickCase{"FullScreenOnceTurnsItOff", {FullScreen}, EClickAction::None, 640, 16, false, false},
        SClickCase{"StartCloses", {Res1024, Depth32, Start}, EClickAction::Close, 1024, 32, true, true},
        SClickCase{"QuitCloses", {Res800, Quit}, EClickAction::Close, 800, 16, true, false},
        SClickCase{"WebLinkOpensThePage", {ZephoWS}, EClickAction::OpenWebPage, 640, 16, true, false},
        SClickCase{
            "WebLinkTwiceOpensAgain", {ZephoWS, ZephoWS}, EClickAction::OpenWebPage, 640, 16, true, false}),
    [](const testing::TestParamInfo<SClickCase>& info) { return info.param.name; });

TEST(LauncherModel, ClickOutsideAnyButtonChangesNothing)
{
    CLauncherModel model = DefaultModel();
    // x 15 lies in the gap between buttons 0 (0..10) and 1 (20..30). Click receives HitTest's -1
    // and returns None.
    EXPECT_EQ(model.Click(model.HitTest(15, 5)), EClickAction::None);
    EXPECT_EQ(model.CurrentSettings().resolution, 0);
    EXPECT_TRUE(model.IsOn(FullScreen));
}

TEST(LauncherModel, Keys)
{
    struct
    {
        uint32_t key;
        bool closes, started;
    } cases[] = {{Platform::KeyEnter, true, true},
                 {Platform::KeySpace, true, true},
                 {Platform::KeyEscape, true, false},
                 {'A', false, false},
                 {Platform::KeyF1, false, false}};
    for (const auto& c : cases)
    {
        CLauncherModel model = DefaultModel();
        EXPECT_EQ(model.KeyDown(c.key), c.closes) << c.key;
        EXPECT_EQ(model.Result().started, c.started) << c.key;
        // Only Escape closes by turning Quit on. Enter and Space close with started set and leave
        // Quit off.
        EXPECT_EQ(model.IsOn(Quit), c.closes && !c.started) << c.key;
    }
}

TEST(LauncherModel, HoverShowsTheHoverPictureOfButtonsThatAreOff)
{
    CLauncherModel model = DefaultModel();
    // UpdateHover returns true only when a shown picture changes. Moving one pixel within Start
    // returns false.
    EXPECT_TRUE(model.UpdateHover(Centre(Start), 5));
    EXPECT_EQ(model.Buttons()[Start].Shown(), PictureHover);
    EXPECT_FALSE(model.UpdateHover(Centre(Start) + 1, 5));
    EXPECT_TRUE(model.UpdateHover(Centre(Res640), 5));
    EXPECT_EQ(model.Buttons()[Res640].Shown(), PictureEnabled); // on wins over hover
    // When the hover moves to Res640, Start drops back to its Disabled picture.
    EXPECT_EQ(model.Buttons()[Start].Shown(), PictureDisabled);
}

TEST(LauncherModel, CompositionPutsEachButtonsCurrentPictureOnTheBackground)
{
    SGeneratedSkin generated;
    const SLauncherSkin skin = LoadSkin(generated.Loader());
    CLauncherModel model(skin.rects);
    // The settings (1, 1, 0) mean 800, 32 bits and windowed.
    model.ApplySettings(NormaliseLauncherSettings(1, 1, 0));
    model.UpdateHover(generated.rects[Quit].left + 5, generated.rects[Quit].top + 5);
    std::vector<uint32_t> picture;
    ComposeLauncher(skin, model, picture);
    ASSERT_EQ(picture.size(), 200u * 100);
    auto at = [&](EButton b)
    { return picture[static_cast<size_t>(skin.rects[b].top + 3) * 200 + skin.rects[b].left + 3]; };
    // On buttons show Enabled colours and off buttons show Disabled colours. Only the hovered
    // Quit, checked below, shows its Hover colour.
    EXPECT_EQ(at(Res800), 0x00E000u + Res800);
    EXPECT_EQ(at(Res640), 0x000E00u + Res640);
    EXPECT_EQ(at(Depth32), 0x00E000u + Depth32);
    EXPECT_EQ(at(Quit), 0x0000E0u + Quit);
    EXPECT_EQ(at(FullScreen), 0x000E00u + FullScreen);
    // The corner (199, 99) lies below every generated button, whose lowest row is 25 for button 8.
    EXPECT_EQ(picture[99 * 200 + 199], 0x203040u); // background outside the buttons
}

class LauncherSaved : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is per process and removed first, so each test starts without a settings
        // file.
        m_root = fs::temp_directory_path() / ("zepho-launcher-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        // ZEPHO_SETTINGS_DIR points the settings functions at m_root, where WriteFile puts
        // settings.ini.
        setenv("ZEPHO_SETTINGS_DIR", m_root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZEPHO_SETTINGS_DIR");
        fs::remove_all(m_root);
    }
    void WriteFile(const std::string& text)
    {
        fs::create_directories(m_root);
        std::ofstream(m_root / "settings.ini") << text;
    }
    fs::path m_root;
};

TEST_F(LauncherSaved, ChoiceRoundTripsThroughTheSettingsFile)
{
    // The three choices cover every resolution index, both depths and both full-screen states.
    for (const SLauncherSettings& saved :
         {NormaliseLauncherSettings(2, 1, 0), NormaliseLauncherSettings(1, 0, 1),
          NormaliseLauncherSettings(0, 1, 1)})
    {
        CLauncherModel closing = DefaultModel();
        closing.ApplySettings(saved);
        // Writing must succeed even though SetUp removed the folder.
        ASSERT_TRUE(WriteLauncherSettings(closing.CurrentSettings()));
        // This model has no defaults applied, so every compared value comes from the file just
        // written.
        CLauncherModel opening(RowOfButtons());
        opening.ApplySettings(ReadLauncherSettings());
        EXPECT_EQ(opening.Result().width, closing.Result().width);
        EXPECT_EQ(opening.Result().depth, closing.Result().depth);
        EXPECT_EQ(opening.Result().fullScreen, closing.Result().fullScreen);
    }
}

TEST_F(LauncherSaved, OutOfRangeValuesOpenWithTheDefaults)
{
    // Resolution 7 and PixelDepth 4294967295 are out of range, and Fullscreen is typed sz rather
    // than dword. Each value is expected to fall back to 640, 16 bits and full screen.
    WriteFile(
        "[Software\\Zepho Group\\Vaspe by Zepho Group]\nResolution=dword:7\nPixelDepth=dword:4294967295\n"
        "Fullscreen=sz:0\n");
    CLauncherModel model(RowOfButtons());
    model.ApplySettings(ReadLauncherSettings());
    EXPECT_EQ(model.Result().width, 640);
    EXPECT_EQ(model.Result().depth, 16);
    EXPECT_TRUE(model.Result().fullScreen);
}

TEST_F(LauncherSaved, WebPageAddressIsASetting)
{
    EXPECT_EQ(LauncherWebPage(), DefaultWebPage);
    WriteFile("[Software\\Zepho Group\\Vaspe by Zepho Group]\nWebPage=sz:https://example.org/zepho?a=1\n");
    EXPECT_EQ(LauncherWebPage(), "https://example.org/zepho?a=1");
    // Other schemes, a space, a leading dash and an empty value are each refused and yield
    // DefaultWebPage.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "http://a b", "-x http://a", ""})
    {
        WriteFile(std::string("[Software\\Zepho Group\\Vaspe by Zepho Group]\nWebPage=sz:") + refused + "\n");
        EXPECT_EQ(LauncherWebPage(), DefaultWebPage) << refused;
    }
}
} // namespace
