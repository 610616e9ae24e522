// The log window's lines without a display, and the window itself under Xvfb: the last 200 lines,
// newest last, shown literally; every Log line arrives, fatal errors do not.
#include "platform/LogWindow.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "platform/Window.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using Platform::CLogLines;
using Platform::CLogWindow;

namespace
{
TEST(LogLines, KeepsTheLast200)
{
    CLogLines lines;
    for (int i = 0; i < 250; ++i)
        lines.Add("line " + std::to_string(i));
    const std::vector<std::string> kept = lines.Snapshot();
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front(), "line 50");
    EXPECT_EQ(kept.back(), "line 249");
}

TEST(LogLines, TextIsKeptLiterallyAndSplitAtLineFeeds)
{
    CLogLines lines;
    const uint64_t before = lines.Version();
    lines.Add("{\\rtf1 \\par} 100% %s");
    lines.Add("first\r\nsecond\n");
    EXPECT_NE(lines.Version(), before);
    const std::vector<std::string> kept = lines.Snapshot();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], "{\\rtf1 \\par} 100% %s");
    EXPECT_EQ(kept[1], "first");
    EXPECT_EQ(kept[2], "second");
}

TEST(LogLines, LinesFromAnotherThreadAreKept)
{
    CLogLines lines;
    std::thread other(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                lines.Add("other");
        });
    for (int i = 0; i < 100; ++i)
        lines.Add("main");
    other.join();
    EXPECT_EQ(lines.Snapshot().size(), 200u);
}

bool HaveDisplay()
{
    return Platform::HasDisplay();
}

TEST(LogWindow, ShowsLogLinesButNotFatalErrors)
{
    if (!HaveDisplay())
    {
        if (std::getenv("ZEPHO_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    {
        CLogWindow window;
        EXPECT_GE(window.GetDrawCount(), 1);
        window.ConnectToLog();
        window.AddLine("Search path : [%s]", "/show");
        for (int i = 0; i < 250; ++i)
            Log("line %d", i);
        testing::internal::CaptureStderr();
        EXPECT_THROW(FatalError("broken %d", 7), CUserException);
        testing::internal::GetCapturedStderr();
        ClearErrorPending();
        window.Draw();
        const std::vector<std::string> lines = window.GetLines().Snapshot();
        ASSERT_EQ(lines.size(), 200u);
        EXPECT_EQ(lines.front(), "line 50");
        EXPECT_EQ(lines.back(), "line 249");
    }
    // The window disconnected itself: logging goes on without it.
    Log("after the window");
}
} // namespace
