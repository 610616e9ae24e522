/*
 * Tests CApplication's main loop, its message dispatch and its message queue, all without a
 * window. A derived test application counts frames and records every message that falls through to
 * default processing. It posts quit after a set number of frames, so every Run ends. Loop tests
 * post messages before Run and count the frames that pass before quit is taken. Dispatch tests
 * call WindowProcedure directly and compare its result with 7 (default processing) or 1 (a handler
 * took it). Queue tests check that waiting state messages merge and that quit jumps ahead.
 */
#include "app/Application.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

using Platform::SMessage;

namespace
{
// An application without a window: messages are posted straight into its queue and whatever reaches
// the default processing is recorded.
class CTestApplication final : public CApplication
{
public:
    // stopAfterFrames bounds the loop: Frame posts quit once that many frames have run, and the
    // next turn takes it.
    explicit CTestApplication(int stopAfterFrames = 100)
        : CApplication(nullptr, "LogFile", 1), m_stopAfter(stopAfterFrames)
    {
        // Stands in for the platform's default processing: it logs each message id it receives and
        // answers 7. No handler path returns 7, so a result of 7 shows the message fell through.
        SetDefaultProcessor(
            [this](const SMessage& message)
            {
                defaulted.push_back(message.message);
                return intptr_t{7};
            });
    }
    ~CTestApplication() override = default;

    // Only failInit makes start-up fail; the quit it posts mirrors what a real failed start-up
    // leaves in the queue.
    bool Init() override
    {
        // A failed start-up: quit is posted and Init reports failure.
        if (failInit)
        {
            PostQuitMessage();
            return false;
        }
        return true;
    }
    void Shutdown() override {}
    // handledAtFrame[i] holds how many messages had been handled when frame i+1 ran, which lets
    // tests see how many messages each turn took.
    void Frame() override
    {
        ++frames;
        handledAtFrame.push_back(handled);
        // A safety stop so a broken loop ends the test instead of hanging it.
        if (frames >= m_stopAfter) PostQuitMessage();
    }

    bool failInit = false;
    int frames = 0;
    int handled = 0;
    std::vector<int> handledAtFrame;
    std::vector<uint32_t> defaulted;

private:
    int m_stopAfter;
};

TEST(Application, ConstructionSetsDefaults)
{
    CTestApplication app;
    // Constructing the object registers it as the current application, and WindowProcedure
    // dispatches to that registration.
    EXPECT_EQ(CApplication::GetApplication(), &app);
    EXPECT_EQ(app.GetClassName(), "Zepho");
    EXPECT_EQ(app.GetCommandLine(), "LogFile");
    EXPECT_EQ(app.GetShowCommand(), 1);
    EXPECT_EQ(app.GetWidth(), 640);
    EXPECT_EQ(app.GetHeight(), 480);
    EXPECT_EQ(app.GetTitle(), "");
    EXPECT_FALSE(app.IsQuitting());
    EXPECT_FALSE(app.IsRunning());
    EXPECT_EQ(app.GetMainWindow(), nullptr);
}

TEST(Application, WindowProcedureWithoutApplicationDoesNothing)
{
    {
        CTestApplication app;
    }
    // Destroying the application clears the registration, so WindowProcedure has no target: it
    // answers 0 and does no default processing.
    EXPECT_EQ(CApplication::GetApplication(), nullptr);
    EXPECT_EQ(CApplication::WindowProcedure(Platform::MsgKeyDown, Platform::KeyEscape, 0), 0);
}

TEST(Application, FailedInitMakesRunReturnWithoutFrame)
{
    CTestApplication app;
    app.failInit = true;
    EXPECT_FALSE(app.Init());
    // After Init has failed, Run reports failure and never reaches Frame.
    EXPECT_FALSE(app.Run());
    EXPECT_EQ(app.frames, 0);
}

TEST(Application, FrameRunsOncePerTurnWithoutMessages)
{
    CTestApplication app(5);
    app.Run();
    // Frame 5 posts quit; the sixth turn takes quit and leaves before Frame, so exactly 5 frames
    // run.
    EXPECT_EQ(app.frames, 5);
}

TEST(Application, TakesOneMessagePerTurn)
{
    CTestApplication app(4);
    app.AddMessageHandler(Platform::MsgKeyUp,
                          [&app](uintptr_t, intptr_t)
                          {
                              ++app.handled;
                              return true;
                          });
    for (int i = 0; i < 3; ++i)
        app.GetMessageQueue().Post({Platform::MsgKeyUp, 0, 0});
    app.Run();
    // Each turn takes at most one message before Frame. Turns 1 to 3 each handle one key-up and
    // turn 4 finds the queue empty, giving {1,2,3,3}. The handler returns true, so nothing reaches
    // default processing.
    EXPECT_EQ(app.handledAtFrame, (std::vector<int>{1, 2, 3, 3}));
    EXPECT_TRUE(app.defaulted.empty());
}

struct SStopCase
{
    const char* name;
    SMessage message;
    bool stops;
};

// Lets gtest print a failing case by its name and message fields instead of raw bytes.
void PrintTo(const SStopCase& c, std::ostream* os)
{
    *os << c.name << " (message " << c.message.message << " w " << c.message.wParam << ")";
}

class ApplicationStops : public ::testing::TestWithParam<SStopCase>
{
};

TEST_P(ApplicationStops, AtTheNextTurn)
{
    CTestApplication app(10);
    app.GetMessageQueue().Post(GetParam().message);
    app.Run();
    // The handler posts quit during the first turn; the second turn takes it and leaves before Frame.
    EXPECT_EQ(app.frames, GetParam().stops ? 1 : 10);
    EXPECT_EQ(app.IsQuitting(), GetParam().stops);
    // None of the default handlers reports "handled": the message still gets default processing.
    EXPECT_EQ(app.defaulted, std::vector<uint32_t>{GetParam().message.message});
}

// The name generator gives each instance its case name, so test output reads
// ApplicationStops/AtTheNextTurn/Escape.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplicationStops,
    ::testing::Values(SStopCase{"Escape", {Platform::MsgKeyDown, Platform::KeyEscape, 1}, true},
                      SStopCase{"Destroy", {Platform::MsgDestroy, 0, 0}, true},
                      SStopCase{"Enter", {Platform::MsgKeyDown, Platform::KeyEnter, 1}, false},
                      SStopCase{"Space", {Platform::MsgKeyDown, Platform::KeySpace, 1}, false},
                      SStopCase{"LetterQ", {Platform::MsgKeyDown, 'Q', 1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Application, QuitLeavesAtOnceEvenWithMessagesWaiting)
{
    CTestApplication app(10);
    app.GetMessageQueue().Post({Platform::MsgKeyDown, Platform::KeyEscape, 1});
    for (int i = 0; i < 5; ++i)
        app.GetMessageQueue().Post({Platform::MsgPaint, 0, 0});
    app.Run();
    // Quit is taken ahead of the five waiting paints. Escape is handled in turn 1, quit is taken
    // in turn 2 before Frame, so one frame runs.
    EXPECT_EQ(app.frames, 1);
    EXPECT_FALSE(app.IsRunning());
}

TEST(Application, PointerMotionDoesNotDelayEscape)
{
    // A moving pointer sends far more events than frames are drawn; they must not pile up in front of a
    // key press, or Escape would wait behind seconds of stale pointer positions.
    CTestApplication app(50);
    for (int i = 0; i < 200; ++i)
    {
        app.GetMessageQueue().Post(
            {Platform::MsgSetCursor, 0, Platform::PackLowHigh(1, Platform::MsgMouseMove)});
        app.GetMessageQueue().Post({Platform::MsgMouseMove, 0, Platform::PackLowHigh(i, i)});
        app.GetMessageQueue().Post({Platform::MsgPaint, 0, 0});
    }
    app.GetMessageQueue().Post({Platform::MsgKeyDown, Platform::KeyEscape, 1});
    // The 600 posts must collapse into a few waiting messages. With one cursor, one move and one
    // paint ahead of it, Escape is taken in turn 4 and quit in turn 5, so at most 4 frames run.
    app.Run();
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_LE(app.frames, 4);
}

TEST(MessageQueue, StateMessagesKeepOnlyTheLatestWaitingOne)
{
    Platform::CMessageQueue queue;
    queue.Post({Platform::MsgMouseMove, 0, Platform::PackLowHigh(1, 1)});
    queue.Post({Platform::MsgSize, 0, Platform::PackLowHigh(100, 100)});
    queue.Post({Platform::MsgMouseMove, 0, Platform::PackLowHigh(2, 2)});
    queue.Post({Platform::MsgLeftButtonDown, 0, Platform::PackLowHigh(2, 2)});
    // After a button message, a pointer position is news again: the press stays between the two moves.
    queue.Post({Platform::MsgMouseMove, 1, Platform::PackLowHigh(3, 3)});
    queue.Post({Platform::MsgSize, 0, Platform::PackLowHigh(200, 150)});
    queue.Post({Platform::MsgPaint, 0, 0});
    queue.Post({Platform::MsgPaint, 0, 0});
    queue.Post({Platform::MsgMouseMove, 1, Platform::PackLowHigh(4, 4)});
    queue.Post({Platform::MsgKeyDown, Platform::KeyEnter, 1});
    queue.Post({Platform::MsgKeyDown, Platform::KeyEnter, 1});

    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> taken;
    // Take returns false once the queue is empty, which ends the drain.
    for (SMessage message; queue.Take(message);)
        taken.emplace_back(message.message, message.wParam, message.lParam);
    // A merged message keeps the slot of the first waiting one and the parameters of the latest.
    // Move(2,2) sits where Move(1,1) was, and Size(200,150) where Size(100,100) was, though it was
    // posted after the button. The two paints become one.
    const std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> expected = {
        {Platform::MsgMouseMove, 0, Platform::PackLowHigh(2, 2)},
        {Platform::MsgSize, 0, Platform::PackLowHigh(200, 150)},
        {Platform::MsgLeftButtonDown, 0, Platform::PackLowHigh(2, 2)},
        {Platform::MsgMouseMove, 1, Platform::PackLowHigh(4, 4)},
        {Platform::MsgPaint, 0, 0},
        // Key presses are events, never merged.
        {Platform::MsgKeyDown, Platform::KeyEnter, 1},
        {Platform::MsgKeyDown, Platform::KeyEnter, 1},
    };
    EXPECT_EQ(taken, expected);
}

struct SSysCommandCase
{
    const char* name;
    uintptr_t command;
    intptr_t result;
};

void PrintTo(const SSysCommandCase& c, std::ostream* os)
{
    *os << c.name << " (command 0x" << std::hex << c.command << std::dec << ")";
}

class SysCommand : public ::testing::TestWithParam<SSysCommandCase>
{
};

TEST_P(SysCommand, OnlyMonitorPowerIsSwallowed)
{
    CTestApplication app;
    // The lParam of 2 is arbitrary; only the command word decides the outcome.
    const intptr_t result = CApplication::WindowProcedure(Platform::MsgSysCommand, GetParam().command, 2);
    EXPECT_EQ(result, GetParam().result);
    // The swallowed command answers 1 and never reaches the default processor. Every other command
    // is defaulted, answering 7 and leaving its id in defaulted.
    EXPECT_EQ(app.defaulted.empty(), GetParam().result == 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SysCommand,
                         ::testing::Values(SSysCommandCase{"MonitorPower", 0xF170, 1},
                                           // Compared on the low 16 bits of the word parameter.
                                           SSysCommandCase{"MonitorPowerWithHighBits", 0x1234F170, 1},
                                           SSysCommandCase{"Close", 0xF060, 7},
                                           SSysCommandCase{"Minimize", 0xF020, 7},
                                           SSysCommandCase{"ScreenSave", 0xF140, 7},
                                           SSysCommandCase{"OneAboveMonitorPower", 0xF171, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Application, UnhandledMessagesGetDefaultProcessing)
{
    CTestApplication app;
    app.AddMessageHandler(Platform::MsgPaint, [](uintptr_t, intptr_t) { return false; });
    app.AddMessageHandler(Platform::MsgMove, [](uintptr_t, intptr_t) { return true; });

    EXPECT_EQ(CApplication::WindowProcedure(Platform::MsgSize, 0, 0), 7);  // no handler
    EXPECT_EQ(CApplication::WindowProcedure(Platform::MsgPaint, 0, 0), 7); // handler said no
    EXPECT_EQ(CApplication::WindowProcedure(Platform::MsgMove, 0, 0), 1);  // handled
    // Only the message without a handler and the one whose handler said no were defaulted, in
    // posting order.
    EXPECT_EQ(app.defaulted, (std::vector<uint32_t>{Platform::MsgSize, Platform::MsgPaint}));
}

TEST(Application, AddMessageHandlerReplacesTheEntry)
{
    CTestApplication app;
    int first = 0, second = 0;
    app.AddMessageHandler(Platform::MsgPaint, [&](uintptr_t, intptr_t) { return ++first, true; });
    app.AddMessageHandler(Platform::MsgPaint, [&](uintptr_t, intptr_t) { return ++second, true; });
    // The second registration for MsgPaint replaced the first, so only the second counter moves.
    CApplication::WindowProcedure(Platform::MsgPaint, 0, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // Replacing the Escape handling: the derived class's handler decides.
    app.AddMessageHandler(Platform::MsgKeyDown, [](uintptr_t, intptr_t) { return true; });
    // Escape key-down now reaches only the replacement handler, which answers 1 and posts no quit.
    EXPECT_EQ(CApplication::WindowProcedure(Platform::MsgKeyDown, Platform::KeyEscape, 0), 1);
    EXPECT_FALSE(app.IsQuitting());
}

TEST(Application, HandlerArgumentsArePassedThrough)
{
    CTestApplication app(2);
    uintptr_t seenW = 0;
    intptr_t seenL = 0;
    app.AddMessageHandler(Platform::MsgMouseMove,
                          [&](uintptr_t w, intptr_t l)
                          {
                              seenW = w;
                              seenL = l;
                              return true;
                          });
    app.GetMessageQueue().Post({Platform::MsgMouseMove, 1, Platform::PackLowHigh(12, 34)});
    app.Run();
    EXPECT_EQ(seenW, 1u);
    // PackLowHigh puts the first value in the low 16 bits and the second in the next 16, and the
    // handler receives both words unchanged through the queue.
    EXPECT_EQ(seenL & 0xFFFF, 12);
    EXPECT_EQ((seenL >> 16) & 0xFFFF, 34);
}

TEST(MessageQueue, QuitComesFirstAndOnlyOnce)
{
    Platform::CMessageQueue queue;
    SMessage message;
    EXPECT_FALSE(queue.HasMessage());
    EXPECT_FALSE(queue.Take(message));
    queue.Post({Platform::MsgPaint, 0, 0});
    // Quit is posted after the paint, yet it must come out first.
    queue.Post({Platform::MsgQuit, 3, 0});
    ASSERT_TRUE(queue.Take(message));
    EXPECT_EQ(message.message, Platform::MsgQuit);
    // The quit message keeps its word parameter when taken.
    EXPECT_EQ(message.wParam, 3u);
    ASSERT_TRUE(queue.Take(message));
    EXPECT_EQ(message.message, Platform::MsgPaint);
    // Quit came out only once, and after the paint the queue is empty.
    EXPECT_FALSE(queue.Take(message));
}
} // namespace
