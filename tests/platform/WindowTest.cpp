/*
 * Tests the SDL-backed platform window. It covers the main window an application creates in
 * windowed and full-screen mode, how SDL events become queued messages, default processing of
 * close and of minimise/maximise reports, pointer visibility, key code mapping, and the error
 * raised when no visible display exists. Display tests push synthetic SDL events, then call Run or
 * PumpEvents, which turn them into SMessage entries in a CMessageQueue that the test drains with
 * Take. Most tests on a bare CWindow pump and clear the queue first, because the server sends its
 * own events when a window is created.
 */
#include "platform/Window.h"
#include "app/Application.h"
#include "core/Exceptions.h"
#include "support/NeedsDisplay.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

using Platform::SMessage;

namespace
{
#define REQUIRE_DISPLAY() ZEPHO_NEEDS(Platform::HasDisplay(), "no display")

// Application with a 320x240 window, windowed or full-screen as asked. Each frame counts up, and
// after m_maxFrames frames it posts the quit message itself.
class CWindowTestApplication final : public CApplication
{
public:
    CWindowTestApplication(bool windowed, int maxFrames)
        : CApplication(nullptr, "", 1), m_maxFrames(maxFrames)
    {
        m_title = "Zepho window test";
        m_width = 320;
        m_height = 240;
        m_windowed = windowed;
    }
    void Shutdown() override {}
    void Frame() override
    {
        // A generous safety stop: the loop must end by the synthetic event long before.
        if (++frames >= m_maxFrames) PostQuitMessage();
    }
    // Read by the tests to show the loop ended by their event, well before the frame limit.
    int frames = 0;

private:
    int m_maxFrames;
};

// Pushes only the key-down half, with the scancode derived from the keycode.
void PushKey(SDL_Keycode key, Uint32 windowId)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = windowId;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// data1 and data2 carry the new position for MOVED and the new size for SIZE_CHANGED.
void PushWindowEvent(Uint8 what, Uint32 windowId, int data1 = 0, int data2 = 0)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST(Window, EscapeKeyStopsTheLoop)
{
    REQUIRE_DISPLAY();
    CWindowTestApplication app(true, 1000000);
    ASSERT_TRUE(app.Init());
    ASSERT_NE(app.GetMainWindow(), nullptr);
    EXPECT_TRUE(app.IsRunning());
    auto* window = static_cast<SDL_Window*>(app.GetMainWindow());
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL);

    // Whatever the server sent first (exposure, focus) is taken first; Escape then ends the loop.
    PushKey(SDLK_ESCAPE, app.GetWindow()->GetId());
    // Run returns false once Escape has ended the loop, and the application then reports quitting
    // rather than running.
    EXPECT_FALSE(app.Run());
    EXPECT_LT(app.frames, 1000000);
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_FALSE(app.IsRunning());
}

TEST(Window, ClosingTheWindowDestroysItAndStopsTheLoop)
{
    REQUIRE_DISPLAY();
    CWindowTestApplication app(true, 1000000);
    ASSERT_TRUE(app.Init());
    std::vector<uint32_t> seen;
    app.AddMessageHandler(Platform::MsgClose,
                          [&](uintptr_t, intptr_t) { return seen.push_back(Platform::MsgClose), false; });
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE, app.GetWindow()->GetId());
    app.Run();
    EXPECT_EQ(seen, std::vector<uint32_t>{Platform::MsgClose});
    EXPECT_TRUE(app.GetWindow()->IsDestroyed());
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_LT(app.frames, 1000000);
}

TEST(Window, WindowedModeIsADecoratedResizableWindowOfTheClientSize)
{
    REQUIRE_DISPLAY();
    CWindowTestApplication app(true, 1);
    app.Init();
    auto* window = static_cast<SDL_Window*>(app.GetMainWindow());
    const Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
    int width = 0, height = 0;
    app.GetWindow()->GetClientSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // Init turns the screen saver off, in windowed mode too.
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    // Centred on the work area: half its size less half the client size.
    SDL_Rect work{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &work), 0);
    int x = -1, y = -1;
    SDL_GetWindowPosition(window, &x, &y);
    // Example: a 1024x768 work area at (0, 0) gives x = 512 - 160 = 352 and y = 384 - 120 = 264.
    EXPECT_EQ(x, work.x + work.w / 2 - 320 / 2);
    EXPECT_EQ(y, work.y + work.h / 2 - 240 / 2);
}

TEST(Window, FullScreenIsABorderlessDesktopSizedWindowWithoutPointer)
{
    REQUIRE_DISPLAY();
    CWindowTestApplication app(false, 1);
    app.Init();
    auto* window = static_cast<SDL_Window*>(app.GetMainWindow());
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    int width = 0, height = 0;
    app.GetWindow()->GetClientSize(width, height);
    EXPECT_EQ(width, display.w);
    EXPECT_EQ(height, display.h);
    // In full-screen mode the pointer is hidden.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST(Window, EventsBecomeMessages)
{
    REQUIRE_DISPLAY();
    Platform::CMessageQueue queue;
    Platform::CWindow window({"events", 200, 100, true}, queue);
    window.PumpEvents();
    queue.Clear(); // whatever the server sent at creation

    const Uint32 id = window.GetId();
    PushKey(SDLK_RETURN, id);
    PushKey(SDLK_SPACE, id);
    PushKey(SDLK_F5, id);
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = 17;
    event.motion.y = 29;
    event.motion.state = SDL_BUTTON_LMASK;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = 3;
    event.button.y = 4;
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&event);
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, id, 10, 20);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, id, 300, 200);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED, id);
    // An ID one thousand higher belongs to no window of this test. The loop at the end checks it
    // produced no MsgClose.
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE, id + 1000); // another window's event is not ours
    window.PumpEvents();

    std::vector<SMessage> messages;
    for (SMessage message; queue.Take(message);)
        messages.push_back(message);
    // An lParam of -1 means it is not compared. F5 maps to KeyF1 + 4. Mouse motion yields a
    // set-cursor message carrying the window handle before the move message itself.
    const std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> expected = {
        {Platform::MsgKeyDown, 13, -1},
        {Platform::MsgKeyDown, 32, -1},
        {Platform::MsgKeyDown, Platform::KeyF1 + 4, -1},
        {Platform::MsgSetCursor, reinterpret_cast<uintptr_t>(window.GetHandle()),
         Platform::PackLowHigh(1, 0x200)},
        {Platform::MsgMouseMove, 1, Platform::PackLowHigh(17, 29)},
        {Platform::MsgLeftButtonDown, 0, Platform::PackLowHigh(3, 4)},
        {Platform::MsgLeftButtonUp, 0, Platform::PackLowHigh(3, 4)},
        {Platform::MsgMove, 0, Platform::PackLowHigh(10, 20)},
        {Platform::MsgSize, 0, Platform::PackLowHigh(300, 200)},
        {Platform::MsgPaint, 0, 0},
    };
    // The server may add its own events (focus, exposure): look for ours in order.
    size_t next = 0;
    // Messages of another type than the next expected one are skipped, so server events in between
    // do no harm. Each expected message must still appear, in this order.
    for (const SMessage& m : messages)
    {
        if (next == expected.size()) break;
        const auto& [message, wParam, lParam] = expected[next];
        if (m.message != message) continue;
        EXPECT_EQ(m.wParam, wParam) << "message " << message;
        if (lParam != -1)
        {
            EXPECT_EQ(m.lParam, lParam) << "message " << message;
        }
        ++next;
    }
    EXPECT_EQ(next, expected.size());
    for (const SMessage& m : messages)
        EXPECT_NE(m.message, Platform::MsgClose);
}

TEST(Window, DefaultProcessingOfCloseDestroysOnce)
{
    REQUIRE_DISPLAY();
    Platform::CMessageQueue queue;
    Platform::CWindow window({"close", 200, 100, true}, queue);
    window.PumpEvents();
    queue.Clear();
    // The second close arrives after the window is destroyed and must not queue another
    // MsgDestroy.
    window.DefaultProcessing({Platform::MsgClose, 0, 0});
    window.DefaultProcessing({Platform::MsgClose, 0, 0});
    EXPECT_TRUE(window.IsDestroyed());
    int destroys = 0;
    for (SMessage message; queue.Take(message);)
        destroys += message.message == Platform::MsgDestroy;
    EXPECT_EQ(destroys, 1);

    // The close system command goes the same way.
    Platform::CWindow second({"close 2", 200, 100, true}, queue);
    // The close system command is not carried out directly: it queues MsgClose, the first message
    // taken.
    second.DefaultProcessing({Platform::MsgSysCommand, Platform::SysCommandClose, 0});
    SMessage message;
    ASSERT_TRUE(queue.Take(message));
    EXPECT_EQ(message.message, Platform::MsgClose);
}

TEST(Window, StaleStateNotificationsAreNotRepeated)
{
    REQUIRE_DISPLAY();
    // The window system reports minimise, maximise and restore after it has carried them out. Such a
    // report can be old by the time the loop takes it (the user already restored the window while the
    // show was loading): default processing must not carry it out a second time.
    Platform::CMessageQueue queue;
    Platform::CWindow window({"stale", 200, 100, true}, queue);
    window.PumpEvents();
    queue.Clear();
    // The window system's maximise and minimise reports each become a MsgSysCommand. Default
    // processing of them must not maximise or minimise again, so the window ends with neither
    // flag.
    for (Uint8 what : {SDL_WINDOWEVENT_MAXIMIZED, SDL_WINDOWEVENT_MINIMIZED})
        PushWindowEvent(what, window.GetId());
    window.PumpEvents();
    int notifications = 0;
    for (SMessage message; queue.Take(message);)
        if (message.message == Platform::MsgSysCommand)
        {
            ++notifications;
            window.DefaultProcessing(message);
        }
    EXPECT_EQ(notifications, 2);
    // Pumps again so the window's flags reflect any change default processing might have made.
    window.PumpEvents();
    EXPECT_EQ(SDL_GetWindowFlags(window.GetSdlWindow()) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED), 0u);
}

TEST(Window, PointerIsHiddenOnlyOverTheWindowedWindow)
{
    REQUIRE_DISPLAY();
    // SDL hides the pointer over all of its windows at once: once it leaves the main window, other
    // windows of the player (the log window) must show it again.
    Platform::CMessageQueue queue;
    Platform::CWindow window({"pointer", 200, 100, true}, queue);
    // SDL hides the pointer globally. The LEAVE event below must turn it back on.
    window.HidePointer();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    PushWindowEvent(SDL_WINDOWEVENT_LEAVE, window.GetId());
    window.PumpEvents();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST(Window, KeyCodes)
{
    // Letters map to upper-case ASCII and Keypad Enter to the same 13 as Return. F1 to F12 map to
    // 0x70 to 0x7B, keypad digits to 0x60 to 0x69, and an unmapped key such as Caps Lock to 0.
    const std::pair<SDL_Keycode, uint32_t> cases[] = {
        {SDLK_ESCAPE, 27}, {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_SPACE, 32},  {SDLK_a, 'A'},
        {SDLK_z, 'Z'},     {SDLK_0, '0'},     {SDLK_9, '9'},       {SDLK_LEFT, 37},   {SDLK_UP, 38},
        {SDLK_RIGHT, 39},  {SDLK_DOWN, 40},   {SDLK_F1, 0x70},     {SDLK_F12, 0x7B},  {SDLK_KP_0, 0x60},
        {SDLK_KP_9, 0x69}, {SDLK_TAB, 9},     {SDLK_BACKSPACE, 8}, {SDLK_CAPSLOCK, 0}};
    for (const auto& [key, code] : cases)
        EXPECT_EQ(Platform::VirtualKeyFromSdl(key), code) << key;
}

TEST(Window, HeadlessDetectionFollowsTheEnvironment)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // The values are copied before unsetenv, since a pointer returned by getenv need not stay
    // valid after the environment changes.
    const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With neither DISPLAY nor WAYLAND_DISPLAY set, HasDisplay is false. Each variable is restored
    // only if it was set before.
    EXPECT_FALSE(Platform::HasDisplay());
    if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (wayland) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

TEST(Window, CreationWithoutDisplayIsTheBareTextError)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedDisplay = display ? display : "", savedWayland = wayland ? wayland : "";
    // Forcing the x11 driver with no DISPLAY makes window creation fail, and the constructor
    // throws CTextException with exactly this text.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Platform::CMessageQueue queue;
    try
    {
        Platform::CWindow window({"none", 200, 100, true}, queue);
        ADD_FAILURE() << "a window without display";
    }
    catch (const CTextException& error)
    {
        EXPECT_STREQ(error.what(), "Unable to register Window Class");
    }
    unsetenv("SDL_VIDEODRIVER");
    if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (wayland) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}
TEST(Window, AnInvisibleDriverIsNoWindow)
{
    // SDL falls back to its off-screen driver when it cannot reach the display; a main window there
    // would be a show nobody sees, reported as started.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Platform::CMessageQueue queue;
    try
    {
        Platform::CWindow window({"invisible", 200, 100, true}, queue);
        ADD_FAILURE() << "a main window on the off-screen driver";
    }
    catch (const CTextException& error)
    {
        EXPECT_STREQ(error.what(), "Unable to register Window Class");
    }
    unsetenv("SDL_VIDEODRIVER");
    // A failed creation on the off-screen driver leaves SDL's video subsystem shut down again.
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}
} // namespace
