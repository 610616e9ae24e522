// The show authors' keys in a window, sent as SDL key events under the virtual display: Space pauses and
// resumes, Left/Right jump 5 s, Page Up/Page Down go to the previous/next part, Home to the start; the
// paused overlay text; Escape still ends the show.
#include "AuthorShow.h"

#include "core/Exceptions.h"
#include "core/Log.h"

#include <cmath>

namespace
{
// "P1", "P2", ...: the layer of each part.
std::string PartLayer(int part)
{
    std::string name = std::to_string(part);
    name.insert(name.begin(), 'P');
    return name;
}

// Three parts of 100 s; part 1 has a layer "Late" from 7 s on.
std::vector<std::string> ThreePartShow()
{
    std::vector<std::string> lines = {"SHOWFPS No;", "SHOWTIME No;"};
    for (int part = 1; part <= 3; ++part)
    {
        lines.insert(lines.end(), {"PART {", "\tMUSICSTREAM \"velko.mp3\";", "\tTIME -1 {"});
        for (const std::string& line : PictureLayer(PartLayer(part), "StableTime 1000;"))
            lines.push_back(line);
        lines.push_back("\t};");
        if (part == 1)
        {
            lines.push_back("\tTIME 7 {");
            for (const std::string& line : PictureLayer("Late", "StableTime 1000;"))
                lines.push_back(line);
            lines.push_back("\t};");
        }
        lines.insert(lines.end(), {"\tTIME 100 {", part == 3 ? "\t\tEND;" : "\t\tPARTEND;", "\t};", "}"});
    }
    return lines;
}

TEST(AuthorKeys, PauseJumpsPartsAndHome)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    folder.Write("Script.txt", ThreePartShow());
    ::testing::internal::CaptureStderr();
    {
        CSteppedShow show(nullptr, CAuthorShowFolder::Windowed(), 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_NE(show.GetMainWindow(), nullptr);
        CSequencer& sequencer = *show.GetSequencer();
        ASSERT_TRUE(show.Step());

        // Space pauses: the clock stands, frame after frame, and the overlay says where the show is.
        ASSERT_TRUE(show.Press(SDLK_SPACE));
        EXPECT_TRUE(show.IsPaused());
        const float held = sequencer.GetShowTime();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_EQ(sequencer.GetShowTime(), held);
        EXPECT_EQ(show.PausedText().rfind("Paused : part 1, ", 0), 0u) << show.PausedText();

        // Home, then Right twice and Left once: 0, 5, 10, 5 s; "Late" lives from 7 s.
        struct SJump
        {
            SDL_Keycode key;
            int part;
            double partTime;
            bool late;
        };
        const SJump jumps[] = {
            {SDLK_HOME, 1, 0.0, false},      {SDLK_RIGHT, 1, 5.0, false},     {SDLK_RIGHT, 1, 10.0, true},
            {SDLK_LEFT, 1, 5.0, false},      {SDLK_PAGEDOWN, 2, 0.01, false}, {SDLK_PAGEDOWN, 3, 0.01, false},
            {SDLK_PAGEDOWN, 3, 0.01, false}, {SDLK_PAGEUP, 2, 0.01, false},   {SDLK_HOME, 1, 0.0, false},
        };
        for (const SJump& jump : jumps)
        {
            ASSERT_TRUE(show.Press(jump.key)) << SDL_GetKeyName(jump.key);
            EXPECT_TRUE(show.IsPaused());
            EXPECT_EQ(sequencer.GetPartNumber(), jump.part) << SDL_GetKeyName(jump.key);
            EXPECT_NEAR(sequencer.GetPartTime(), jump.partTime, 0.006) << SDL_GetKeyName(jump.key);
            EXPECT_TRUE(show.HasLayer(PartLayer(jump.part))) << SDL_GetKeyName(jump.key);
            EXPECT_EQ(show.HasLayer("Late"), jump.late) << SDL_GetKeyName(jump.key);
        }
        // The part change of Page Down counts 100 s of show time per part passed.
        ASSERT_TRUE(show.Press(SDLK_PAGEDOWN));
        EXPECT_NEAR(sequencer.GetShowTime(), 100.01, 0.006);
        EXPECT_EQ(show.PausedText().rfind("Paused : part 2, 0.01 s, show 100.01 s", 0), 0u)
            << show.PausedText();

        // Space again resumes from where the show stood.
        ASSERT_TRUE(show.Press(SDLK_SPACE));
        EXPECT_FALSE(show.IsPaused());
        EXPECT_GE(sequencer.GetShowTime(), 100.0f);
        EXPECT_EQ(sequencer.GetPartNumber(), 2);

        // Escape ends the show as it always did.
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(show.GetMainWindow()));
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_ESCAPE;
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        for (int i = 0; i < 10 && show.Step(); ++i)
        {
        }
        EXPECT_TRUE(show.IsQuitting());
        show.Shutdown();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(FrameClock::IsPaused());
}

// --start in a window: the show begins at the moment, in the part it falls in, with that part's layers.
TEST(AuthorKeys, StartInAWindow)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    folder.Write("Script.txt", ThreePartShow());
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.start = SStartTime{2, 3.0};
    ::testing::internal::CaptureStderr();
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Step());
        EXPECT_EQ(show.GetSequencer()->GetPartNumber(), 2);
        EXPECT_GE(show.GetSequencer()->GetPartTime(), 2.995f);
        EXPECT_GE(show.GetSequencer()->GetShowTime(), 102.995f);
        EXPECT_EQ(show.LayerNames(), std::vector<std::string>{"P2"});
        show.Shutdown();
    }
    ::testing::internal::GetCapturedStderr();
}

// After a part change played in the window, whose loading took 2 s of show time (the clock runs on while
// the next part loads), Right, Left and a --watch reload keep to the part and its time: the replay has
// no loading time, so a target taken as show time would land 2 s late.
TEST(AuthorKeys, JumpsAndReloadAfterAPlayedPartChangeKeepThePartTime)
{
    AUTHOR_REQUIRE_DISPLAY();
    for (const bool reload : {false, true})
    {
        SCOPED_TRACE(reload ? "reload" : "keys");
        CAuthorShowFolder folder;
        folder.Write("Script.txt", ThreePartShow());
        SCommandLine commandLine = CAuthorShowFolder::Windowed();
        commandLine.start = SStartTime{1, 99.9};
        commandLine.watch = reload;
        ::testing::internal::CaptureStderr();
        {
            CSteppedShow show(nullptr, commandLine, 1, false);
            ASSERT_TRUE(show.Init());
            ASSERT_TRUE(show.Step());
            ASSERT_EQ(show.GetSequencer()->GetPartNumber(), 1);
            // The part ends now; its successor's loading takes 2 s of show time.
            FrameClock::SetNow(FrameClock::Now() + 2.0f);
            ASSERT_TRUE(show.Step());
            ASSERT_EQ(show.GetSequencer()->GetPartNumber(), 2);
            ASSERT_TRUE(show.Press(SDLK_SPACE));
            const float start = show.GetSequencer()->GetPartTime();
            EXPECT_GT(show.GetSequencer()->GetShowTime(), 101.5f); // the loading counts into the show time
            if (reload)
            {
                folder.Write("Script.txt", ThreePartShow());
                for (int i = 0; i < 3; ++i)
                    ASSERT_TRUE(show.Step());
                EXPECT_EQ(show.GetReloadCount(), 1);
                EXPECT_EQ(show.GetSequencer()->GetPartNumber(), 2);
                EXPECT_NEAR(show.GetSequencer()->GetPartTime(), start, 0.02);
            }
            else
            {
                ASSERT_TRUE(show.Press(SDLK_RIGHT));
                EXPECT_EQ(show.GetSequencer()->GetPartNumber(), 2);
                EXPECT_NEAR(show.GetSequencer()->GetPartTime(), start + 5.0f, 0.02);
                ASSERT_TRUE(show.Press(SDLK_LEFT));
                EXPECT_EQ(show.GetSequencer()->GetPartNumber(), 2);
                EXPECT_NEAR(show.GetSequencer()->GetPartTime(), start, 0.02);
            }
            show.Shutdown();
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(FrameClock::IsPaused());
    }
}

// Right within 5 s of the show's end stops on its last frame, paused, instead of leaving the player.
TEST(AuthorKeys, RightNearTheEndStopsAtTheEndPaused)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    folder.Write("Script.txt", ThreePartShow());
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.start = SStartTime{3, 97.0};
    ::testing::internal::CaptureStderr();
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Step());
        ASSERT_TRUE(show.Press(SDLK_RIGHT));
        EXPECT_FALSE(show.IsQuitting());
        EXPECT_TRUE(show.IsPaused());
        EXPECT_EQ(show.GetSequencer()->GetPartNumber(), 3);
        EXPECT_NEAR(show.GetSequencer()->GetPartTime(), 99.99, 0.006);
        EXPECT_TRUE(show.HasLayer("P3"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_FALSE(show.IsQuitting());
        show.Shutdown();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(FrameClock::IsPaused());
}

// --start past the end of the show: a window stops with the recording's message (the guard then ends the run
// with status 1), instead of quitting as if the show had played.
TEST(AuthorKeys, StartPastTheEndIsAnErrorInAWindowAsInARecording)
{
    for (const bool recording : {false, true})
    {
        SCOPED_TRACE(recording ? "recording" : "window");
        if (!recording && !Platform::HasDisplay())
        {
            if (std::getenv("ZEPHO_REQUIRE_DISPLAY")) ADD_FAILURE() << "no display";
            continue;
        }
        CAuthorShowFolder folder;
        folder.Write("Script.txt", ThreePartShow());
        SCommandLine commandLine = CAuthorShowFolder::Windowed();
        // The show ends at 300 s.
        commandLine.start = SStartTime{0, 301.0};
        if (recording)
        {
            commandLine.videoFile = (folder.Root() / "start.avi").string();
            commandLine.headless = true;
        }
        ::testing::internal::CaptureStderr();
        {
            CSteppedShow show(nullptr, commandLine, 1, recording);
            try
            {
                show.Init();
                ADD_FAILURE() << "no error";
            }
            catch (const CUserException& error)
            {
                EXPECT_EQ(error.Text(), "The show ends before the start time given by --start.");
            }
            show.Shutdown();
        }
        ::testing::internal::GetCapturedStderr();
        ClearErrorPending();
    }
}

// A recording knows no author keys: Space and the arrows do nothing there.
TEST(AuthorKeys, RecordingIgnoresThem)
{
    CAuthorShowFolder folder;
    folder.Write("Script.txt", ThreePartShow());
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.videoFile = (folder.Root() / "keys.avi").string();
    commandLine.headless = true;
    ::testing::internal::CaptureStderr();
    {
        CSteppedShow show(nullptr, commandLine, 1, true);
        ASSERT_TRUE(show.Init());
        show.Frame();
        EXPECT_FALSE(show.OnKeyDown(Platform::KeySpace, 0));
        EXPECT_FALSE(show.OnKeyDown(Platform::KeyRight, 0));
        EXPECT_FALSE(show.IsPaused());
        show.Frame();
        EXPECT_EQ(show.GetVideoFrame(), 2);
        show.Shutdown();
    }
    ::testing::internal::GetCapturedStderr();
}
} // namespace
