/*
 * Tests the global log. Each Log call appends one line to the open file: the clock time, a tab, a
 * colon and the formatted text. A fatal error adds a framed block and throws. The LogFile fixture
 * opens a fresh file for each test and restores the fixed-step clock, the sink and the pending
 * error, so tests do not depend on their order.
 */
#include "core/Log.h"
#include "core/Exceptions.h"
#include "core/FrameClock.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Returns the file's lines without their newlines; a file that cannot be opened gives an empty
// vector.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Closed first because a second OpenLogFile keeps the file already open, as
        // SecondOpenKeepsTheFirstFile shows.
        CloseLogFile();
        ClearErrorPending();
        // The process id and test name keep this file apart from other tests and from parallel
        // runs.
        m_path = (std::filesystem::temp_directory_path() /
                  ("zepho-log-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                     .string();
        ASSERT_TRUE(OpenLogFile(m_path));
    }
    void TearDown() override
    {
        CloseLogFile();
        SetLogSink(nullptr, nullptr);
        ClearErrorPending();
        // Turns the fixed step off again, so the next test reads the real clock unless it sets its
        // own.
        FrameClock::SetFixedStep(false, 25.0f);
        std::filesystem::remove(m_path);
    }
    std::string m_path;
};

TEST_F(LogFile, LinesStartWithClockTimeTabAndColon)
{
    // With a fixed step of 4 the time is frame / 4: frame 3 gives 0.75 and frame 5000 gives 1250,
    // printed without a fraction; frames need not increase between lines.
    FrameClock::SetFixedStep(true, 4.0f);
    FrameClock::SetFrameNumber(3); // 0.75 s
    Log("first %d", 1);
    FrameClock::SetFrameNumber(5000); // 1250 s
    Log("Warning : second %s", "line");
    FrameClock::SetFrameNumber(1); // 0.25 s
    Log("%s", "third");
    EXPECT_EQ(ReadLines(m_path), (std::vector<std::string>{"0.75\t: first 1", "1250\t: Warning : second line",
                                                           "0.25\t: third"}));
}

TEST_F(LogFile, TimeUsesSixSignificantDigits)
{
    // Frame 1 at a step of 3 gives 0.333333, cut to six significant digits, and frame 3000000
    // gives one million, which that precision prints as 1e+06.
    FrameClock::SetFixedStep(true, 3.0f);
    FrameClock::SetFrameNumber(1);
    Log("x");
    FrameClock::SetFrameNumber(3000000); // 1e+06 s in the stream's default notation
    Log("y");
    EXPECT_EQ(ReadLines(m_path), (std::vector<std::string>{"0.333333\t: x", "1e+06\t: y"}));
}

TEST_F(LogFile, RealClockLinesMatchTheFormat)
{
    // No fixed step here, so only the shape of the line is checked.
    Log("real time");
    const auto lines = ReadLines(m_path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"([0-9.e+-]+\t: real time)"))) << lines[0];
}

TEST_F(LogFile, FatalErrorAddsFramedLinesAndThrows)
{
    FrameClock::SetFixedStep(true, 1.0f);
    FrameClock::SetFrameNumber(2);
    Log("before");
    // FatalError leaves the error pending with its formatted text as the last error, and writes
    // the text between two dash lines that carry no time prefix.
    EXPECT_THROW(FatalError("Can't load \"%s\" (%d)", "a.png", 3), CUserException);
    EXPECT_TRUE(IsErrorPending());
    EXPECT_EQ(GetLastErrorText(), "Can't load \"a.png\" (3)");
    EXPECT_EQ(ReadLines(m_path),
              (std::vector<std::string>{"2\t: before", "------------ Exception -------------",
                                        "Can't load \"a.png\" (3)", "------------------------------------"}));
}

TEST_F(LogFile, FatalErrorCarriesItsText)
{
    try
    {
        FatalError("code %04x", 0xbeef);
    }
    catch (const CUserException& error)
    {
        EXPECT_EQ(error.Text(), "code beef");
        return;
    }
    FAIL() << "FatalError did not throw";
}

TEST_F(LogFile, LongTextsAreKeptWhole)
{
    const std::string longText(3000, 'z');
    Log("%s!", longText.c_str());
    // The four lines are the log line and the three-line error block, and neither text may be cut.
    EXPECT_THROW(FatalError("%s?", longText.c_str()), CUserException);
    EXPECT_EQ(GetLastErrorText(), longText + "?");
    const auto lines = ReadLines(m_path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(lines[0].find("\t: ") + 3), longText + "!");
    EXPECT_EQ(lines[2], longText + "?");
}

TEST_F(LogFile, TextErrorThrowsBareTextWithoutLogLines)
{
    try
    {
        TextError("Can't create main Window");
        FAIL() << "TextError did not throw";
    }
    catch (const CTextException& error)
    {
        EXPECT_STREQ(error.what(), "Can't create main Window");
    }
    // TextError writes no log line and sets no pending error; only the thrown text carries the
    // message.
    EXPECT_FALSE(IsErrorPending());
    EXPECT_TRUE(ReadLines(m_path).empty());
}

TEST_F(LogFile, SinkReceivesEveryLineText)
{
    std::vector<std::string> received;
    // A captureless lambda serves as the sink function, with the vector passed back as its
    // context; the sink gets the text without the time prefix.
    SetLogSink([](void* context, const std::string& text)
               { static_cast<std::vector<std::string>*>(context)->push_back(text); },
               &received);
    Log("one");
    Log("two %d", 2);
    // A fatal error goes to the file and the error report, never to the log window.
    EXPECT_THROW(FatalError("three"), CUserException);
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two 2"}));
}

TEST_F(LogFile, SecondOpenKeepsTheFirstFile)
{
    const std::string other = m_path + ".other";
    // The second open still reports success, but logging stays on the first file and the other
    // file is never created.
    EXPECT_TRUE(OpenLogFile(other));
    Log("kept");
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(ReadLines(m_path).size(), 1u);
}

TEST_F(LogFile, LinesFromAnotherThreadStayWhole)
{
    // The loading-sample thread may log a warning while the main thread logs: every line stays whole.
    FrameClock::SetFixedStep(true, 1.0f);
    FrameClock::SetFrameNumber(7);
    std::vector<std::string> received;
    SetLogSink([](void* context, const std::string& text)
               { static_cast<std::vector<std::string>*>(context)->push_back(text); },
               &received);
    constexpr int Lines = 4000;
    const std::string text(200, 'w');
    std::thread worker(
        [&]
        {
            for (int i = 0; i < Lines; ++i)
                Log("Warning : %s", text.c_str());
        });
    for (int i = 0; i < Lines; ++i)
        Log("main %s", text.c_str());
    worker.join();
    const auto lines = ReadLines(m_path);
    // Each line must be exactly one whole message; a line the other thread cut into matches
    // neither form.
    ASSERT_EQ(lines.size(), 2u * Lines);
    for (const std::string& line : lines)
        ASSERT_TRUE(line == "7\t: Warning : " + text || line == "7\t: main " + text) << line;
    // The test takes no lock around received, so this count also needs the sink calls of the two
    // threads never to overlap.
    EXPECT_EQ(received.size(), 2u * Lines);
}

TEST(Log, WithoutFileNothingIsWritten)
{
    // A plain test outside the fixture, so it closes the log itself; logging with no open file
    // does nothing and does not throw.
    CloseLogFile();
    EXPECT_FALSE(IsLogFileOpen());
    EXPECT_NO_THROW(Log("nowhere"));
    EXPECT_FALSE(OpenLogFile("/nonexistent-folder/zepho/Logging.txt"));
    EXPECT_FALSE(IsLogFileOpen());
}
} // namespace
