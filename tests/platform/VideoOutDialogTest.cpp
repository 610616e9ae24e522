// The video-out dialogs on a real display (Xvfb in the test command), driven by synthetic key and window
// events: OK with Enter, the validator keeping the dialog open, closing without OK, the compressor
// choice with Enter and Escape.
#include "platform/VideoOutDialog.h"
#include "platform/ImGuiWindow.h"
#include "platform/Window.h"
#include "support/NeedsDisplay.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace Platform;

namespace
{
// Display requirement for every dialog test in this file.
#define REQUIRE_DISPLAY() ZEPHO_NEEDS(HasDisplay(), "no display")

// Sends a down/up pair to the given window. The keycode is derived from the scancode so both
// fields agree, as they would from a real keyboard.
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

// Every test queues this close after its keys, so a key that did nothing still ends the dialog and
// the test cannot hang.
void PushClose(uint32_t windowId)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST(VideoOutDialog, EnterIsOkWithTheInitialValues)
{
    REQUIRE_DISPLAY();
    auto window = MakeVideoOutWindow();
    PushKey(window->GetId(), SDL_SCANCODE_RETURN);
    PushClose(window->GetId()); // taken only when Enter did nothing
    SVideoOutDialogState state;
    int checks = 0;
    // The validator sees the initial values "Video.avi" and "25.0" once. Returning an empty string
    // accepts them, so Enter means OK (true) and state keeps them.
    EXPECT_TRUE(RunVideoOutDialog(*window, state,
                                  [&](const SVideoOutDialogState& typed)
                                  {
                                      ++checks;
                                      EXPECT_EQ(typed.fileName, "Video.avi");
                                      EXPECT_EQ(typed.frameRate, "25.0");
                                      return std::string();
                                  }));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(state.fileName, "Video.avi");
    EXPECT_EQ(state.frameRate, "25.0");
}

TEST(VideoOutDialog, RefusedValuesKeepItOpenAndClosingIsNoOk)
{
    REQUIRE_DISPLAY();
    auto window = MakeVideoOutWindow();
    PushKey(window->GetId(), SDL_SCANCODE_RETURN);
    PushClose(window->GetId());
    SVideoOutDialogState state;
    // The refused frame rate makes the validator return a message. The dialog stays open, and the
    // queued close then ends it with false. checks == 1 shows Enter ran the validator once and the
    // close did not run it again.
    state.frameRate = "fast";
    int checks = 0;
    EXPECT_FALSE(RunVideoOutDialog(*window, state,
                                   [&](const SVideoOutDialogState&)
                                   {
                                       ++checks;
                                       return std::string("Frame Rate must be a number");
                                   }));
    EXPECT_EQ(checks, 1);
}

TEST(CompressorDialog, EnterTakesTheSelectionAndEscapeCancels)
{
    REQUIRE_DISPLAY();
    const std::vector<SCompressorChoice> choices = {{"mjpeg", "mjpeg - Motion JPEG"},
                                                    {"ffv1", "ffv1 - FFV1"}};
    // A key that did nothing leaves the window to the close request or the key sent after it.
    {
        auto window = MakeCompressorWindow();
        PushKey(window->GetId(), SDL_SCANCODE_RETURN);
        PushClose(window->GetId());
        // Enter returns the initial selection, index 1, unchanged.
        EXPECT_EQ(RunCompressorDialog(*window, choices, 1), std::optional<size_t>(1));
    }
    {
        auto window = MakeCompressorWindow();
        // The keypad Enter key confirms just as Return does.
        PushKey(window->GetId(), SDL_SCANCODE_KP_ENTER);
        PushClose(window->GetId());
        EXPECT_EQ(RunCompressorDialog(*window, choices, 0), std::optional<size_t>(0));
    }
    {
        auto window = MakeCompressorWindow();
        PushKey(window->GetId(), SDL_SCANCODE_ESCAPE);
        // Escape comes first, so the dialog ends with no selection before the Return behind it is
        // read.
        PushKey(window->GetId(), SDL_SCANCODE_RETURN);
        PushClose(window->GetId());
        EXPECT_EQ(RunCompressorDialog(*window, choices, 0), std::nullopt);
    }
    // This overload takes no window. An empty choice list gives no selection.
    EXPECT_EQ(RunCompressorDialog(std::span<const SCompressorChoice>(), 0), std::nullopt);
}
} // namespace
