// The launcher on a real display (Xvfb in the test command) with the built-in show's skin: it opens
// with the saved settings, hovers, and a synthetic click on Start closes it, started, and saves.
#include "platform/LauncherWindow.h"
#include "app/DisplayChoice.h"
#include "resources/FileSystem.h"
#include "support/NeedsDisplay.h"

#include <SDL.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

using namespace Launcher;
namespace fs = std::filesystem;

namespace
{
#define REQUIRE_DISPLAY() ZEPHO_NEEDS(Platform::HasDisplay(), "no display")

// This writes 0xRRGGBB pixels as an 8-bit RGB PNG and ignores the top byte.
void WritePng(const fs::path& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // Red comes from bits 16 to 23, green from bits 8 to 15 and blue from the low byte.
            // For example, 0x203040 becomes 0x20, 0x30, 0x40.
            row[x * 3] = static_cast<uint8_t>(p >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void PushMouse(Uint32 type, Uint32 windowId, int x, int y)
{
    SDL_Event event{};
    event.type = type;
    // Motion events fill the motion fields, and button events fill a left-button single click at
    // the same coordinates.
    if (type == SDL_MOUSEMOTION)
    {
        event.motion.windowID = windowId;
        event.motion.x = x;
        event.motion.y = y;
    }
    else
    {
        event.button.windowID = windowId;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    // An ASSERT inside a void helper returns only from this helper, so the calling test goes on
    // after a failed push.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

class LauncherWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        m_settings = fs::temp_directory_path() / ("zepho-launcher-window-" + std::to_string(getpid()));
        fs::remove_all(m_settings);
        setenv("ZEPHO_SETTINGS_DIR", m_settings.c_str(), 1);
        // The file system is reset and searches only the show folder beside the test sources, from
        // which LoadSkinPicture reads the built-in skin.
        CFileSystem::Reset();
        CFileSystem::AddSearchFolder(std::string(ZEPHO_TEST_SOURCE_DIR) + "/../show/");
    }
    void TearDown() override
    {
        // Resetting again keeps this search folder from reaching tests that run later in the
        // process.
        CFileSystem::Reset();
        unsetenv("ZEPHO_SETTINGS_DIR");
        fs::remove_all(m_settings);
    }
    fs::path m_settings;
};

// The region of a button in the back buffer equals the given picture of it.
bool ShowsPicture(const CLauncherWindow& window, const SLauncherSkin& skin, EButton button,
                  EButtonPicture picture)
{
    // The button's picture is compared with the back buffer at the rectangle's top-left, using the
    // window width as the row stride. Only the low 24 bits of each back-buffer pixel are compared.
    const SRect& rect = skin.rects[button];
    const SSkinPicture& expected = skin.pictures[button][picture];
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if ((window
                     .GetBackBuffer()[static_cast<size_t>(rect.top + y) * window.GetWidth() + rect.left + x] &
                 0xFFFFFFu) != expected.At(x, y))
                return false;
    return true;
}

TEST_F(LauncherWindow, BuiltInSkinOpensHoversAndStartsOnAClick)
{
    REQUIRE_DISPLAY();
    // The saved choice is written before the window exists, so the window must open with 800, 32
    // bits and windowed.
    WriteLauncherSettings(NormaliseLauncherSettings(1, 1, 0));
    // The display's pointer is kept away from the window, which opens in the middle of the screen.
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_WarpMouseGlobal(0, 0);
    const SLauncherSkin skin = LoadSkin(LoadSkinPicture);
    std::vector<std::string> opened;
    CLauncherWindow window(skin, "Launcher test",
                           [&](const std::string& address) { opened.push_back(address); });
    EXPECT_EQ(window.GetClassName(), "ZephoStartup");
    int width = 0, height = 0;
    SDL_GetWindowSize(window.GetSdlWindow(), &width, &height);
    EXPECT_EQ(width, skin.main.width);
    EXPECT_EQ(height, skin.main.height);
    EXPECT_TRUE(SDL_GetWindowFlags(window.GetSdlWindow()) & SDL_WINDOW_BORDERLESS);

    window.Show();
    window.PumpMessages(false);
    // A paint is dispatched directly, so the back buffer holds a composed frame before pixels are
    // compared.
    window.Dispatch({Platform::MsgPaint, 0, 0});
    // The saved choice: 800x600, 32 bits, windowed.
    EXPECT_TRUE(ShowsPicture(window, skin, Res800, PictureEnabled));
    EXPECT_TRUE(ShowsPicture(window, skin, Res640, PictureDisabled));
    EXPECT_TRUE(ShowsPicture(window, skin, Depth32, PictureEnabled));
    EXPECT_TRUE(ShowsPicture(window, skin, FullScreen, PictureDisabled));
    WritePng(fs::path(ZEPHO_BINARY_DIR) / "launcher-screenshot.png", window.GetBackBuffer(),
             window.GetWidth(), window.GetHeight());

    const SRect start = skin.rects[Start];
    // This is the middle of Start's inclusive rectangle, rounded down by integer division.
    const int x = (start.left + start.right) / 2, y = (start.top + start.bottom) / 2;
    // The move is handed to the window directly: the display's own pointer events (tests share the
    // display) must not come in between.
    window.Dispatch({Platform::MsgMouseMove, 0, Platform::PackLowHigh(x, y)});
    EXPECT_TRUE(ShowsPicture(window, skin, Start, PictureHover));
    WritePng(fs::path(ZEPHO_BINARY_DIR) / "launcher-hover.png", window.GetBackBuffer(), window.GetWidth(),
             window.GetHeight());

    // The web link opens the page from the settings and stays off; the launcher stays open.
    const SRect web = skin.rects[ZephoWS];
    PushMouse(SDL_MOUSEBUTTONDOWN, window.GetId(), (web.left + web.right) / 2, (web.top + web.bottom) / 2);
    PushMouse(SDL_MOUSEBUTTONUP, window.GetId(), (web.left + web.right) / 2, (web.top + web.bottom) / 2);
    window.PumpMessages(false);
    // With no WebPage in the settings file, the callback receives DefaultWebPage exactly once.
    EXPECT_FALSE(window.IsClosed());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], DefaultWebPage);

    // Turning full screen on, then Start.
    const SRect full = skin.rects[FullScreen];
    // Each down-and-up pair is one click. This one turns FullScreen on from the saved windowed
    // state.
    PushMouse(SDL_MOUSEBUTTONDOWN, window.GetId(), (full.left + full.right) / 2,
              (full.top + full.bottom) / 2);
    PushMouse(SDL_MOUSEBUTTONUP, window.GetId(), (full.left + full.right) / 2, (full.top + full.bottom) / 2);
    PushMouse(SDL_MOUSEBUTTONDOWN, window.GetId(), x, y);
    PushMouse(SDL_MOUSEBUTTONUP, window.GetId(), x, y);
    // RunModal handles the queued clicks. Start closes the window, after which its SDL window is
    // gone.
    window.RunModal();
    EXPECT_TRUE(window.IsClosed());
    EXPECT_EQ(window.GetSdlWindow(), nullptr);
    const SLauncherResult result = window.GetResult();
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.width, 800);
    EXPECT_EQ(result.depth, 32);
    EXPECT_TRUE(result.fullScreen);
    // Closing wrote the choice back: index 1 for 800, index 1 for 32 bits, and full screen on.
    const SLauncherSettings saved = ReadLauncherSettings();
    EXPECT_EQ(saved.resolution, 1);
    EXPECT_EQ(saved.pixelDepth, 1);
    EXPECT_TRUE(saved.fullscreen);
    // This balances the SDL_InitSubSystem call made before the pointer was moved.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(LauncherWindow, EscapeQuitsAndStillSaves)
{
    REQUIRE_DISPLAY();
    // Nothing was saved beforehand, so the window opens with the defaults and resolution index 0.
    CLauncherWindow window(LoadSkin(LoadSkinPicture), "Launcher test", [](const std::string&) {});
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = window.GetId();
    // Only the key symbol is set. Escape is recognised by sym, and closing still writes
    // settings.ini.
    event.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    window.RunModal();
    EXPECT_FALSE(window.GetResult().started);
    EXPECT_TRUE(fs::exists(m_settings / "settings.ini"));
    EXPECT_EQ(ReadLauncherSettings().resolution, 0);
}
} // namespace
