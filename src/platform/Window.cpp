#include "platform/Window.h"

#include "core/Log.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Platform
{
void CMessageQueue::Post(const SMessage& message)
{
    // Messages that describe a state rather than an event are merged with a waiting one, the way the
    // system folds pointer moves, paints and size changes: the loop takes one message per frame, and a
    // moving pointer alone would otherwise queue more than it can take, delaying every key press.
    switch (message.message)
    {
    case MsgQuit:
        PostQuit(static_cast<int>(message.wParam));
        return;
    case MsgSetCursor:
    case MsgPaint:
        for (const SMessage& waiting : m_messages)
            if (waiting.message == message.message) return;
        break;
    case MsgMove:
    case MsgSize:
        for (SMessage& waiting : m_messages)
            if (waiting.message == message.message)
            {
                waiting = message;
                return;
            }
        break;
    case MsgMouseMove:
        // Only a move after the last button message is replaced, so presses keep their place among moves.
        for (auto waiting = m_messages.rbegin(); waiting != m_messages.rend(); ++waiting)
        {
            if (waiting->message == MsgMouseMove)
            {
                *waiting = message;
                return;
            }
            if (waiting->message >= MsgLeftButtonDown && waiting->message <= MsgRightButtonUp) break;
        }
        break;
    default:
        break;
    }
    m_messages.push_back(message);
}

void CMessageQueue::PostQuit(int exitCode)
{
    m_quitPosted = true;
    m_exitCode = exitCode;
}

bool CMessageQueue::Take(SMessage& message)
{
    if (m_quitPosted)
    {
        // The quit message is taken once, like the system's: the loop leaves on it.
        m_quitPosted = false;
        message = SMessage{MsgQuit, static_cast<uintptr_t>(m_exitCode), 0};
        return true;
    }
    if (m_messages.empty()) return false;
    message = m_messages.front();
    m_messages.pop_front();
    return true;
}

void CMessageQueue::Clear()
{
    m_messages.clear();
    m_quitPosted = false;
}

namespace
{
bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool IsRealVideoDriver(const char* driver)
{
    if (!driver) return false;
    for (const char* fake : {"dummy", "offscreen", "evdev"})
        if (std::strcmp(driver, fake) == 0) return false;
    return true;
}

// Keeps SDL's own quit event for signals only: closing our window arrives as a window event.
void PrepareVideoHints()
{
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The show must not be interrupted by the screen saver or display power saving.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
}
} // namespace

bool HasDisplay()
{
#if defined(__unix__) && !defined(__APPLE__)
    if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY")) return false;
#endif
    PrepareVideoHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const bool real = IsRealVideoDriver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return real;
}

uint32_t VirtualKeyFromSdl(int32_t key)
{
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return KeyF1 + static_cast<uint32_t>(key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return KeyNumpad0 + 1 + static_cast<uint32_t>(key - SDLK_KP_1);
    switch (key)
    {
    case SDLK_ESCAPE:
        return KeyEscape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KeyEnter;
    case SDLK_SPACE:
        return KeySpace;
    case SDLK_BACKSPACE:
        return KeyBackspace;
    case SDLK_TAB:
        return KeyTab;
    case SDLK_LEFT:
        return KeyLeft;
    case SDLK_UP:
        return KeyUp;
    case SDLK_RIGHT:
        return KeyRight;
    case SDLK_DOWN:
        return KeyDown;
    case SDLK_PAGEUP:
        return KeyPageUp;
    case SDLK_PAGEDOWN:
        return KeyPageDown;
    case SDLK_HOME:
        return KeyHome;
    case SDLK_END:
        return KeyEnd;
    case SDLK_INSERT:
        return KeyInsert;
    case SDLK_DELETE:
        return KeyDelete;
    case SDLK_PAUSE:
        return KeyPause;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return KeyShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return KeyControl;
    case SDLK_LALT:
    case SDLK_RALT:
        return KeyAlt;
    case SDLK_KP_0:
        return KeyNumpad0;
    default:
        return 0;
    }
}

CWindow::CWindow(const SWindowDesc& desc, CMessageQueue& queue) : m_queue(queue), m_windowed(desc.windowed)
{
    PrepareVideoHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        const std::string reason = SDL_GetError();
        Log("Warning : video start-up failed: %s", reason.c_str());
        SystemTextError(reason, "Unable to register Window Class");
    }
    if (!IsRealVideoDriver(SDL_GetCurrentVideoDriver()))
    {
        // SDL falls back to a driver without a screen when it cannot reach the display: a window there
        // would be a show that nobody sees.
        const std::string reason = std::string("no display for the main window (video driver \"") +
                                   SDL_GetCurrentVideoDriver() + "\")";
        Log("Warning : %s", reason.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SystemTextError(reason, "Unable to register Window Class");
    }

    SDL_Rect work{0, 0, desc.width, desc.height};
    if (SDL_GetDisplayUsableBounds(0, &work) != 0) SDL_GetDisplayBounds(0, &work);

    int x = 0, y = 0, width = desc.width, height = desc.height;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (desc.windowed)
    {
        flags |= SDL_WINDOW_RESIZABLE;
        // Centred on the work area; the top-left corner is kept on it so the title bar stays reachable.
        x = std::max(work.x, work.x + work.w / 2 - width / 2);
        y = std::max(work.y, work.y + work.h / 2 - height / 2);
    }
    else
    {
        // Full screen is a borderless window covering the whole display; the back buffer keeps the
        // chosen video mode's size and is scaled into it.
        SDL_Rect display{0, 0, desc.width, desc.height};
        SDL_GetDisplayBounds(0, &display);
        flags |= SDL_WINDOW_BORDERLESS;
        x = display.x;
        y = display.y;
        width = display.w;
        height = display.h;
    }

    m_window = SDL_CreateWindow(desc.title.c_str(), x, y, width, height, flags);
    if (!m_window)
    {
        const std::string reason = SDL_GetError();
        Log("Warning : window creation failed: %s", reason.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SystemTextError(reason, "Can't create main Window");
    }
    m_id = SDL_GetWindowID(m_window);
    if (!desc.windowed)
    {
        SDL_ShowCursor(SDL_DISABLE);
        SDL_RaiseWindow(m_window);
    }
    SDL_DisableScreenSaver();
}

CWindow::~CWindow()
{
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace
{
CWindow::OtherWindowHandler& OtherWindows()
{
    static CWindow::OtherWindowHandler handler;
    return handler;
}
} // namespace

void CWindow::SetOtherWindowHandler(OtherWindowHandler handler)
{
    OtherWindows() = std::move(handler);
}

void CWindow::PumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (!OtherWindows() || !OtherWindows()(&event)) Translate(&event);
}

void CWindow::Translate(const void* sdlEvent)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    // Events of other windows (dialogs run their own loops) are not ours; events without a window
    // (synthetic ones) are.
    auto mine = [this](Uint32 windowId) { return windowId == 0 || windowId == m_id; };
    const uintptr_t handle = reinterpret_cast<uintptr_t>(m_window);

    switch (event.type)
    {
    case SDL_QUIT:
        // A termination request (signal): treated like closing the window.
        m_queue.Post({MsgClose, 0, 0});
        break;
    case SDL_WINDOWEVENT:
        if (!mine(event.window.windowID)) break;
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            m_queue.Post({MsgClose, 0, 0});
            break;
        case SDL_WINDOWEVENT_MOVED:
            m_queue.Post({MsgMove, 0, PackLowHigh(event.window.data1, event.window.data2)});
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            m_queue.Post({MsgSize, 0, PackLowHigh(event.window.data1, event.window.data2)});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            m_queue.Post({MsgPaint, 0, 0});
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            m_queue.Post({MsgSysCommand, SysCommandMinimize, 0});
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            m_queue.Post({MsgSysCommand, SysCommandMaximize, 0});
            break;
        case SDL_WINDOWEVENT_RESTORED:
            m_queue.Post({MsgSysCommand, SysCommandRestore, 0});
            break;
        case SDL_WINDOWEVENT_ENTER:
            m_pointerInside = true;
            m_queue.Post({MsgSetCursor, handle, PackLowHigh(1, MsgMouseMove)});
            break;
        case SDL_WINDOWEVENT_LEAVE:
            m_pointerInside = false;
            // Hiding the pointer is not limited to one SDL window: show it again for the player's other
            // windows. A full-screen show keeps it hidden.
            if (m_windowed) SDL_ShowCursor(SDL_ENABLE);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        if (!mine(event.key.windowID)) break;
        const uint32_t key = VirtualKeyFromSdl(event.key.keysym.sym);
        if (key == 0) break;
        // Repeat count 1, scan code in bits 16-23, previous state in bit 30, transition in bit 31.
        uint32_t bits = 1u | ((static_cast<uint32_t>(event.key.keysym.scancode) & 0xFFu) << 16);
        if (event.type == SDL_KEYDOWN)
        {
            if (event.key.repeat) bits |= 1u << 30;
            m_queue.Post({MsgKeyDown, key, static_cast<intptr_t>(bits)});
        }
        else
            m_queue.Post({MsgKeyUp, key, static_cast<intptr_t>(bits | (3u << 30))});
        break;
    }
    case SDL_MOUSEMOTION:
    {
        if (!mine(event.motion.windowID)) break;
        uintptr_t buttons = 0;
        if (event.motion.state & SDL_BUTTON_LMASK) buttons |= 0x1;
        if (event.motion.state & SDL_BUTTON_RMASK) buttons |= 0x2;
        if (event.motion.state & SDL_BUTTON_MMASK) buttons |= 0x10;
        // The pointer shape is asked for whenever it moves over the window.
        m_queue.Post({MsgSetCursor, handle, PackLowHigh(1, MsgMouseMove)});
        m_queue.Post({MsgMouseMove, buttons, PackLowHigh(event.motion.x, event.motion.y)});
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        if (!mine(event.button.windowID)) break;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t message = 0;
        if (event.button.button == SDL_BUTTON_LEFT) message = down ? MsgLeftButtonDown : MsgLeftButtonUp;
        if (event.button.button == SDL_BUTTON_RIGHT) message = down ? MsgRightButtonDown : MsgRightButtonUp;
        if (message) m_queue.Post({message, 0, PackLowHigh(event.button.x, event.button.y)});
        break;
    }
    default:
        break;
    }
}

intptr_t CWindow::DefaultProcessing(const SMessage& message)
{
    switch (message.message)
    {
    case MsgClose:
        if (!m_destroyed)
        {
            // Destroying the window: it disappears and its destroy message follows. The SDL window
            // itself lives on until this object goes, because the render device may still use it.
            m_destroyed = true;
            SDL_HideWindow(m_window);
            m_queue.Post({MsgDestroy, 0, 0});
        }
        return 0;
    case MsgSysCommand:
        // Minimise, maximise and restore arrive as reports of what the window system has already done;
        // doing them again from a message taken later could undo a newer change. Screen saver and
        // monitor power need nothing: display blanking stays off while we run.
        if ((message.wParam & 0xFFF0u) == SysCommandClose) m_queue.Post({MsgClose, 0, 0});
        return 0;
    default:
        return 0;
    }
}

void CWindow::HidePointer()
{
    SDL_ShowCursor(SDL_DISABLE);
}

void CWindow::GetClientSize(int& width, int& height) const
{
    SDL_GetWindowSize(m_window, &width, &height);
}

void CWindow::ResizeClient(int width, int height)
{
    SDL_SetWindowSize(m_window, width, height);
}

void CWindow::SetTitle(const std::string& title)
{
    SDL_SetWindowTitle(m_window, title.c_str());
}
} // namespace Platform
