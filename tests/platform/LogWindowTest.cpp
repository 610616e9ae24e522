// The log window's lines without a display, and the window itself under Xvfb: the last 200 lines,
// newest last, shown literally; every Log line arrives, fatal errors do not.
#include "platform/LogWindow.h"
#include "core/Exceptions.h"
#include "core/Log.h"
#include "platform/Window.h"
#include "support/NeedsDisplay.h"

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
    // Only inequality is checked: Add must change Version, by any amount.
    const uint64_t before = lines.Version();
    // RTF control words and printf directives kept byte for byte show that Add neither formats nor
    // interprets its text.
    lines.Add("{\\rtf1 \\par} 100% %s");
    // This call yields exactly two lines: the CR before the LF is dropped, and the final LF makes
    // no empty third line.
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
    // Both threads call Add at once, with no locking in the test itself.
    std::thread other(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                lines.Add("other " + std::to_string(i));
        });
    for (int i = 0; i < 100; ++i)
        lines.Add("main " + std::to_string(i));
    other.join();
    // Every line of each thread is there once, whole, and in the order that thread wrote them.
    const std::vector<std::string> kept = lines.Snapshot();
    EXPECT_EQ(kept.size(), 200u);
    std::map<std::string, std::vector<int>> byThread;
    for (const std::string& line : kept)
    {
        // Each line is "<thread> <n>". Grouping the numbers by the word before the first space
        // catches a torn or merged line here, in stoi, or in the comparison with 0..99 below.
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        byThread[line.substr(0, space)].push_back(std::stoi(line.substr(space + 1)));
    }
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(byThread.size(), 2u);
    EXPECT_EQ(byThread["main"], expected);
    EXPECT_EQ(byThread["other"], expected);
}

bool HaveDisplay()
{
    return Platform::HasDisplay();
}

TEST(LogWindow, ShowsLogLinesButNotFatalErrors)
{
    ZEPHO_NEEDS(HaveDisplay(), "no display");
    {
        CLogWindow window;
        // Constructing the window has already drawn it at least once.
        EXPECT_GE(window.GetDrawCount(), 1);
        window.ConnectToLog();
        // This line is pushed out again by the 250 Log lines that follow, so the checks below see
        // only those.
        window.AddLine("Search path : [%s]", "/show");
        for (int i = 0; i < 250; ++i)
            Log("line %d", i);
        testing::internal::CaptureStderr();
        EXPECT_THROW(FatalError("broken %d", 7), CUserException);
        testing::internal::GetCapturedStderr();
        // Lets later tests start without a pending error.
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
