// The report dialogs on a real display (Xvfb in the test command): when the platform's message box fails
// (no dialog tool, no X core fonts), the report appears in the player's own dialog, which Enter closes.
#include "platform/ReportDialog.h"
#include "platform/ImGuiWindow.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Platform;

namespace
{
// Without a display, the test is skipped, or it fails if ZEPHO_REQUIRE_DISPLAY is set in the
// environment. The do/while(false) lets the macro take a trailing semicolon like one statement.
#define REQUIRE_DISPLAY()                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!HasDisplay())                                                                                   \
        {                                                                                                    \
            if (std::getenv("ZEPHO_REQUIRE_DISPLAY")) FAIL() << "no display";                                \
            GTEST_SKIP() << "no display";                                                                    \
        }                                                                                                    \
    } while (false)

// Number of times the failing message box was called; SetUp resets it for each test.
int g_platformBoxCalls = 0;

// Installed as the platform message box; it reports failure every time, so the report must fall
// back to the player's dialog.
bool FailingPlatformBox(const std::string&, const std::string&)
{
    ++g_platformBoxCalls;
    return false;
}

// Records the title of every window shown while it is installed.
int RecordShownWindow(void* titles, SDL_Event* event)
{
    // Only the SHOWN window event is recorded. Its ID is resolved to a window to read the title,
    // and an ID with no window is skipped. The watch's return value is ignored by SDL.
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_SHOWN)
        if (SDL_Window* window = SDL_GetWindowFromID(event->window.windowID))
            static_cast<std::vector<std::string>*>(titles)->push_back(SDL_GetWindowTitle(window));
    return 0;
}

class PlatformBoxFails : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_platformBoxCalls = 0;
        // Keeps the previous box so TearDown can put it back, and tests after this fixture get it
        // again.
        m_previous = SetPlatformMessageBox(&FailingPlatformBox);
    }
    void TearDown() override { SetPlatformMessageBox(m_previous); }

    PlatformMessageBox m_previous = nullptr;
};

TEST_F(PlatformBoxFails, TheReportAppearsInThePlayersOwnDialog)
{
    REQUIRE_DISPLAY();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    std::vector<std::string> shown;
    // An event watch sees events as they are queued, so the dialog's window is recorded while
    // ShowReportDialog is still running.
    SDL_AddEventWatch(&RecordShownWindow, &shown);
    // The user's answer, waiting in the queue: a termination request closes the dialog as OK does.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The quit event is queued before the dialog opens, so the dialog's own loop finds it and
    // returns instead of waiting for a person.
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    ShowReportDialog("Vaspe by Zepho Group", "Unhandled exception : \r\nException ABORT at address 0x1.");
    SDL_DelEventWatch(&RecordShownWindow, &shown);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Exactly one platform attempt, then exactly one window shown, titled with the first argument.
    EXPECT_EQ(g_platformBoxCalls, 1);
    EXPECT_EQ(shown, std::vector<std::string>{"Vaspe by Zepho Group"});
}

TEST(ReportDialog, EnterClosesIt)
{
    REQUIRE_DISPLAY();
    auto window = MakeReportWindow("Exception");
    // Enter is pushed as a down/up pair addressed to the dialog's ID before RunReportDialog
    // starts, so its loop reads them first.
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP})
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = window->GetId();
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_SCANCODE_RETURN;
        event.key.keysym.sym = SDLK_RETURN;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    RunReportDialog(*window, "Exception INT_DIVIDE_BY_ZERO at address 0x0000000000401000.");
    // Enter leaves the window hidden without a pending close request.
    EXPECT_FALSE(window->IsShown());
    EXPECT_FALSE(window->IsCloseRequested());
}
} // namespace
