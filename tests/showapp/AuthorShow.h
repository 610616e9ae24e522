#pragma once
// A show folder made for the authoring tests (keys, --watch) and a show application that the test steps
// turn by turn in a real window under the virtual display, with keys sent as SDL events.
#include "app/ShowApplication.h"
#include "core/FrameClock.h"
#include "effects/Layer.h"
#include "platform/Window.h"
#include "resources/FileSystem.h"
#include "sequencer/Sequencer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Window tests need a display; the test command provides one with Xvfb. Set ZEPHO_REQUIRE_DISPLAY to
// make a missing display a failure instead of a skip.
#define AUTHOR_REQUIRE_DISPLAY()                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (!Platform::HasDisplay())                                                                         \
        {                                                                                                    \
            if (std::getenv("ZEPHO_REQUIRE_DISPLAY")) FAIL() << "no display";                                \
            GTEST_SKIP() << "no display";                                                                    \
        }                                                                                                    \
    } while (false)

// The show application, one loop turn at a time: the waiting messages, then one frame.
class CSteppedShow final : public CShowApplication
{
public:
    using CShowApplication::CShowApplication;
    // False once the quit message came.
    bool Step()
    {
        Platform::SMessage message;
        while (PeekMessage(message))
        {
            if (message.message == Platform::MsgQuit) return false;
            WindowProcedure(message.message, message.wParam, message.lParam);
        }
        Frame();
        return true;
    }
    // Sends a key press to the window as the display would, then runs one turn.
    bool Press(SDL_Keycode key)
    {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(GetMainWindow()));
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        EXPECT_EQ(SDL_PushEvent(&event), 1);
        return Step();
    }
    // Names of the current part's layers, bottom first.
    std::vector<std::string> LayerNames() const
    {
        std::vector<std::string> names;
        if (const CPart* part = GetSequencer()->GetCurrentPart())
            for (const auto& layer : part->Layers())
                names.push_back(layer->GetName());
        return names;
    }
    bool HasLayer(const std::string& name) const
    {
        for (const std::string& n : LayerNames())
            if (n == name) return true;
        return false;
    }
};

// A temporary show folder with the built-in show's picture, font and music; the working folder while the
// test runs (the player works in its show's folder).
class CAuthorShowFolder
{
public:
    CAuthorShowFolder()
    {
        static int serial = 0;
        m_previous = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() /
                 ("zepho-author-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        const std::filesystem::path assets = std::filesystem::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show";
        for (const char* asset : {"white.NoDither.jpg", "font1.png", "velko.mp3"})
            std::filesystem::copy_file(assets / asset, m_root / asset);
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
    }
    ~CAuthorShowFolder()
    {
        CFileSystem::Reset();
        FrameClock::SetPaused(false);
        FrameClock::SetFixedStep(false, 25.0f);
        std::filesystem::current_path(m_previous);
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    CAuthorShowFolder(const CAuthorShowFolder&) = delete;
    CAuthorShowFolder& operator=(const CAuthorShowFolder&) = delete;

    // Writes a file of the show with CR LF line ends.
    void Write(const std::string& name, const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        std::ofstream(m_root / name, std::ios::binary | std::ios::trunc) << text;
    }
    std::filesystem::path Root() const { return m_root; }

    // A windowed 320x240 show without dialogs.
    static SCommandLine Windowed()
    {
        SCommandLine commandLine;
        commandLine.width = 320;
        commandLine.height = 240;
        return commandLine;
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_root;
};

// A named picture layer created by the start block or a time block.
inline std::vector<std::string> PictureLayer(const std::string& name, const std::string& extra = "")
{
    std::vector<std::string> lines = {"\t\tCREATE \"GFXLayer\" {", "\t\t\tNAME \"" + name + "\";",
                                      "\t\t\tTexture \"white.NoDither.jpg\";", "\t\t\tAlphaType 1;"};
    if (!extra.empty()) lines.push_back("\t\t\t" + extra);
    lines.push_back("\t\t};");
    return lines;
}
