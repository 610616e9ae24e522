// --watch in a window under the virtual display: an edit of the script reloads the show at the same show
// time in the same window with the same sound system and applies the change; a broken edit keeps the old
// show, reports the error on the screen's text and in the log, and the next good edit clears it. A deleted
// script keeps the show until it is back (never the script of an archive), a missing file that appears and
// a file renamed into place reload, and a reload starts from no show flags.
#include "AuthorShow.h"

#include "core/Log.h"
#include "render/RenderDevice.h"
#include "resources/PakArchive.h"

#include <algorithm>

namespace
{
// Layer "A" from the start, "B" from `bTime` s, an include with layer "C", and the end far away.
std::vector<std::string> WatchedShow(const std::string& bTime, const std::string& bEffect = "GFXLayer")
{
    std::vector<std::string> lines = {"SHOWFPS No;", "SHOWTIME No;", "PART {", "\tMUSICSTREAM \"velko.mp3\";",
                                      "\tTIME -1 {"};
    for (const std::string& line : PictureLayer("A", "StableTime 1000;"))
        lines.push_back(line);
    lines.insert(lines.end(), {"\t};", "\tTIME " + bTime + " {", "\t\tCREATE \"" + bEffect + "\" {",
                               "\t\t\tNAME \"B\";", "\t\t\tTexture \"white.NoDither.jpg\";", "\t\t};", "\t};",
                               "\tINCLUDE \"Extra.txt\";", "\tTIME 500 {", "\t\tEND;", "\t};", "}"});
    return lines;
}

std::vector<std::string> Extra(const std::string& cTime)
{
    std::vector<std::string> lines = {"TIME " + cTime + " {"};
    for (const std::string& line : PictureLayer("C", "StableTime 1000;"))
        lines.push_back(line);
    lines.push_back("};");
    return lines;
}

std::vector<std::string> g_log;
void CatchLog(void*, const std::string& text)
{
    g_log.push_back(text);
}

// A save's events are seen in one turn and the show reloads in the next: three turns are plenty.
void StepUntilReloaded(CSteppedShow& show)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(show.Step());
}

TEST(AuthorWatch, EditsReloadAtTheSameTimeAndBrokenEditsKeepTheOldShow)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    folder.Write("Script.txt", WatchedShow("20"));
    folder.Write("Extra.txt", Extra("30"));
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.watch = true;
    ::testing::internal::CaptureStderr();
    g_log.clear();
    void* previousContext = nullptr;
    const LogSink previous = GetLogSink(&previousContext);
    SetLogSink(&CatchLog, nullptr);
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        void* const window = show.GetMainWindow();
        CSoundSystem* const sound = show.GetDevice()->SoundSystem;
        ASSERT_TRUE(show.Step());
        // Paused at 10 s, so the show time is exact: "B" (20 s) and "C" (30 s) are not there yet.
        ASSERT_TRUE(show.Press(SDLK_SPACE));
        ASSERT_TRUE(show.Press(SDLK_HOME));
        ASSERT_TRUE(show.Press(SDLK_RIGHT));
        ASSERT_TRUE(show.Press(SDLK_RIGHT));
        EXPECT_NEAR(show.GetSequencer()->GetShowTime(), 10.0, 0.006);
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A"}));

        // The author moves "B" to 8 s: after the reload the show stands at 10 s with "B".
        folder.Write("Script.txt", WatchedShow("8"));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 1);
        EXPECT_TRUE(show.GetWatchError().empty()) << show.GetWatchError();
        EXPECT_NEAR(show.GetSequencer()->GetShowTime(), 10.0, 0.006);
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(show.GetMainWindow(), window);
        EXPECT_EQ(show.GetDevice()->SoundSystem, sound);
        EXPECT_TRUE(show.IsPaused());

        // An included file counts as much as the script.
        folder.Write("Extra.txt", Extra("9"));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 2);
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A", "B", "C"}));

        // A broken edit (an effect that does not exist, in a block still to come): the old show goes on,
        // the error is reported.
        folder.Write("Script.txt", WatchedShow("300", "NoSuchEffect"));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 2);
        EXPECT_NE(show.GetWatchError().find("NoSuchEffect"), std::string::npos) << show.GetWatchError();
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_NEAR(show.GetSequencer()->GetShowTime(), 10.0, 0.006);
        EXPECT_FALSE(IsErrorPending());
        const bool logged =
            std::any_of(g_log.begin(), g_log.end(),
                        [](const std::string& line)
                        {
                            return line.find("the show before it goes on") != std::string::npos &&
                                   line.find("NoSuchEffect") != std::string::npos;
                        });
        EXPECT_TRUE(logged);
        // The error stays while the old show plays on.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_FALSE(show.GetWatchError().empty());

        // The fix reloads and clears the error; "B" is gone again until 15 s.
        folder.Write("Script.txt", WatchedShow("15"));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 3);
        EXPECT_TRUE(show.GetWatchError().empty());
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A", "C"}));

        // Files the show does not use change nothing.
        folder.Write("Notes.txt", {"not part of the show"});
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_EQ(show.GetReloadCount(), 3);
        show.Shutdown();
    }
    SetLogSink(previous, previousContext);
    ::testing::internal::GetCapturedStderr();
}

// Catches the log and stderr of a watched show for the length of a test.
class CWatchedRun
{
public:
    CWatchedRun()
    {
        ::testing::internal::CaptureStderr();
        g_log.clear();
        m_previous = GetLogSink(&m_previousContext);
        SetLogSink(&CatchLog, nullptr);
    }
    ~CWatchedRun()
    {
        SetLogSink(m_previous, m_previousContext);
        ::testing::internal::GetCapturedStderr();
    }
    CWatchedRun(const CWatchedRun&) = delete;
    CWatchedRun& operator=(const CWatchedRun&) = delete;

private:
    LogSink m_previous = nullptr;
    void* m_previousContext = nullptr;
};

// A show of one part whose start block creates the layers, each showing its picture.
std::vector<std::string> LayerShow(const std::vector<std::pair<std::string, std::string>>& layers,
                                   const std::vector<std::string>& flags = {})
{
    std::vector<std::string> lines = flags;
    lines.insert(lines.end(), {"SHOWFPS No;", "PART {", "\tMUSICSTREAM \"velko.mp3\";", "\tTIME -1 {"});
    for (const auto& [name, picture] : layers)
        lines.insert(lines.end(), {"\t\tCREATE \"GFXLayer\" {", "\t\t\tNAME \"" + name + "\";",
                                   "\t\t\tTexture \"" + picture + "\";", "\t\t\tStableTime 1000;", "\t\t};"});
    lines.insert(lines.end(), {"\t};", "\tTIME 500 {", "\t\tEND;", "\t};", "}"});
    return lines;
}

std::string CrLfText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// An archive in the show folder that holds another show's script, as the program's own archive holds the
// built-in show.
void WriteArchiveWithScript(const CAuthorShowFolder& folder)
{
    const std::string script = CrLfText(LayerShow({{"Archived", "white.NoDither.jpg"}}));
    CPakWriter writer(false);
    writer.Add("Script.txt", std::vector<uint8_t>(script.begin(), script.end()));
    std::string error;
    ASSERT_TRUE(writer.Write((folder.Root() / "other.pak").string(), &error)) << error;
}

// Writes the file next to its place, then renames it over the old one, as many editors save.
void SaveByRename(const CAuthorShowFolder& folder, const std::string& name, const std::string& text)
{
    const std::filesystem::path temporary = folder.Root() / (name + ".saving");
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
    std::filesystem::rename(temporary, folder.Root() / name);
}

TEST(AuthorWatch, ADeletedScriptKeepsTheShowUntilItIsBack)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    WriteArchiveWithScript(folder);
    folder.Write("Script.txt", LayerShow({{"A", "white.NoDither.jpg"}}));
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.watch = true;
    CWatchedRun run;
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Step());
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A"}));
        CSequencer* const before = show.GetSequencer();

        // The editor deletes the script: the author's show goes on, nothing is loaded, no error is shown.
        std::filesystem::remove(folder.Root() / "Script.txt");
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_EQ(show.GetSequencer(), before);
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A"}));
        EXPECT_EQ(show.GetReloadCount(), 0);
        EXPECT_TRUE(show.GetWatchError().empty()) << show.GetWatchError();

        // ... and renames the new text into place: that reloads.
        SaveByRename(folder, "Script.txt",
                     CrLfText(LayerShow({{"A", "white.NoDither.jpg"}, {"B", "white.NoDither.jpg"}})));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 1);
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A", "B"}));
        show.Shutdown();
    }
}

// A picture the changed script names that is not there yet: the reload fails until the picture appears, in
// any folder of the file search, or renamed into place.
TEST(AuthorWatch, AMissingFileThatAppearsReloads)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    std::filesystem::create_directories(folder.Root() / "GFX");
    folder.Write("Script.txt", LayerShow({{"A", "white.NoDither.jpg"}}));
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.watch = true;
    CWatchedRun run;
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Step());

        folder.Write("Script.txt", LayerShow({{"A", "white.NoDither.jpg"}, {"N", "new.jpg"}}));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 0);
        EXPECT_NE(show.GetWatchError().find("new.jpg"), std::string::npos) << show.GetWatchError();

        // The picture is copied into a folder of the file search.
        std::filesystem::copy_file(folder.Root() / "white.NoDither.jpg", folder.Root() / "GFX" / "new.jpg");
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 1);
        EXPECT_TRUE(show.GetWatchError().empty()) << show.GetWatchError();
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A", "N"}));

        // A picture renamed over the one in use reloads too.
        std::ifstream picture(folder.Root() / "white.NoDither.jpg", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(picture)), std::istreambuf_iterator<char>());
        SaveByRename(folder, "white.NoDither.jpg", bytes);
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 2);
        show.Shutdown();
    }
}

// SEARCHPAK_FIRST of the old script does not outlive it: the new script is read from the show folder, not
// from an archive, and without the flag the file search looks in folders first again.
TEST(AuthorWatch, AReloadStartsWithoutTheOldShowFlags)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    WriteArchiveWithScript(folder);
    folder.Write("Script.txt", LayerShow({{"A", "white.NoDither.jpg"}}, {"SEARCHPAK_FIRST;"}));
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.watch = true;
    CWatchedRun run;
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Step());
        EXPECT_TRUE(CFileSystem::GetSearchPakFirst());

        folder.Write("Script.txt", LayerShow({{"B", "white.NoDither.jpg"}}));
        StepUntilReloaded(show);
        EXPECT_EQ(show.GetReloadCount(), 1);
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"B"}));
        EXPECT_FALSE(show.GetSequencer()->Flags().searchPakFirst);
        EXPECT_FALSE(CFileSystem::GetSearchPakFirst());
        show.Shutdown();
    }
}
} // namespace
