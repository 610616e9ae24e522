// --watch checks a changed show fully before it takes over: an error that only a later block's Start
// would meet (a picture that is missing) keeps the old show playing with the error on the screen's text,
// instead of ending the run when that block comes.
#include "AuthorShow.h"

#include "core/Log.h"

namespace
{
// Layer "A" from the start; "B" at `bTime` s with the picture `bTexture`; the end far away.
std::vector<std::string> Show(const std::string& bTime, const std::string& bTexture)
{
    std::vector<std::string> lines = {"SHOWFPS No;", "SHOWTIME No;", "PART {", "\tTIME -1 {"};
    for (const std::string& line : PictureLayer("A", "StableTime 1000;"))
        lines.push_back(line);
    lines.insert(lines.end(), {"\t};", "\tTIME " + bTime + " {", "\t\tCREATE \"GFXLayer\" {",
                               "\t\t\tNAME \"B\";", "\t\t\tTexture \"" + bTexture + "\";", "\t\t};", "\t};",
                               "\tTIME 500 {", "\t\tEND;", "\t};", "}"});
    return lines;
}

TEST(WatchCheck, AnErrorInALaterBlockKeepsTheOldShow)
{
    AUTHOR_REQUIRE_DISPLAY();
    CAuthorShowFolder folder;
    folder.Write("Script.txt", Show("300", "white.NoDither.jpg"));
    SCommandLine commandLine = CAuthorShowFolder::Windowed();
    commandLine.watch = true;
    ::testing::internal::CaptureStderr();
    {
        CSteppedShow show(nullptr, commandLine, 1, false);
        ASSERT_TRUE(show.Init());
        ASSERT_TRUE(show.Step());
        ASSERT_TRUE(show.Press(SDLK_SPACE));
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A"}));

        // "B" now names a picture that is not there; it would start only at 300 s.
        folder.Write("Script.txt", Show("300", "missing.jpg"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_EQ(show.GetReloadCount(), 0);
        const std::string error = show.GetWatchError();
        EXPECT_NE(error.find("[missing.jpg]"), std::string::npos) << error;
        EXPECT_NE(error.find("at Script.txt:13, GFXLayer \"B\", parameter Texture"), std::string::npos)
            << error;
        EXPECT_EQ(show.LayerNames(), (std::vector<std::string>{"A"}));
        EXPECT_FALSE(IsErrorPending());
        // The old show goes on with the error on the screen's text.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_FALSE(show.GetWatchError().empty());

        // The picture comes back in the script: the show reloads.
        folder.Write("Script.txt", Show("300", "white.NoDither.jpg"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(show.Step());
        EXPECT_EQ(show.GetReloadCount(), 1);
        EXPECT_TRUE(show.GetWatchError().empty()) << show.GetWatchError();
        show.Shutdown();
    }
    ::testing::internal::GetCapturedStderr();
}
} // namespace
