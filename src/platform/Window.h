#pragma once
// The main window and its message queue. SDL events are translated into the player's own message
// numbers (the classic window-message values) so that the application's message map stays the same on
// every platform. Nothing here exposes SDL types except the opaque window pointer the GL device needs.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

struct SDL_Window;

namespace Platform
{
// Message numbers understood by the application's message map.
enum : uint32_t
{
    MsgDestroy = 0x0002,
    MsgMove = 0x0003,
    MsgSize = 0x0005,
    MsgPaint = 0x000F,
    MsgClose = 0x0010,
    MsgQuit = 0x0012,
    MsgSetCursor = 0x0020,
    MsgKeyDown = 0x0100,
    MsgKeyUp = 0x0101,
    MsgSysCommand = 0x0112,
    MsgMouseMove = 0x0200,
    MsgLeftButtonDown = 0x0201,
    MsgLeftButtonUp = 0x0202,
    MsgRightButtonDown = 0x0204,
    MsgRightButtonUp = 0x0205,
};

// System commands carried in the word parameter of MsgSysCommand (compared on the low 16 bits, the
// low four bits masked off).
enum : uint32_t
{
    SysCommandMinimize = 0xF020,
    SysCommandMaximize = 0xF030,
    SysCommandClose = 0xF060,
    SysCommandRestore = 0xF120,
    SysCommandScreenSave = 0xF140,
    SysCommandMonitorPower = 0xF170,
};

// Virtual-key codes of the key messages (letters and digits are their upper-case ASCII codes).
enum : uint32_t
{
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyShift = 16,
    KeyControl = 17,
    KeyAlt = 18,
    KeyPause = 19,
    KeyEscape = 27,
    KeySpace = 32,
    KeyPageUp = 33,
    KeyPageDown = 34,
    KeyEnd = 35,
    KeyHome = 36,
    KeyLeft = 37,
    KeyUp = 38,
    KeyRight = 39,
    KeyDown = 40,
    KeyInsert = 45,
    KeyDelete = 46,
    KeyNumpad0 = 0x60,
    KeyF1 = 0x70,
};

struct SMessage
{
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Packs two 16-bit values the way mouse positions and sizes travel in the long parameter.
constexpr intptr_t PackLowHigh(int low, int high)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                 ((static_cast<uint32_t>(high) & 0xFFFFu) << 16));
}

// Messages waiting for the main loop. A posted quit message is delivered before anything else so that
// the loop stops at its next turn however many window events are queued. State messages are merged
// with a waiting one of their kind: set-cursor and paint wait at most once, move and size keep the
// latest values, and a pointer move replaces a waiting move that no button message follows.
class CMessageQueue
{
public:
    void Post(const SMessage& message);
    void PostQuit(int exitCode = 0);
    bool IsQuitPosted() const { return m_quitPosted; }
    bool HasMessage() const { return m_quitPosted || !m_messages.empty(); }
    // Removes the next message; false when none is waiting.
    bool Take(SMessage& message);
    void Clear();

private:
    std::deque<SMessage> m_messages;
    bool m_quitPosted = false;
    int m_exitCode = 0;
};

// True when a real display can be used: on X11/Wayland systems a DISPLAY or WAYLAND_DISPLAY must be set,
// and SDL's video subsystem must start with a driver other than its dummy/offscreen ones.
bool HasDisplay();

// Translates an SDL key code into the virtual-key code of the key messages; 0 for keys without one.
uint32_t VirtualKeyFromSdl(int32_t sdlKeycode);

struct SWindowDesc
{
    std::string title;
    int width = 640; // client size in windowed mode
    int height = 480;
    bool windowed = true;
};

// The application's main window: an OpenGL-capable SDL window. The GL context is created on it by the
// render device, through GetSdlWindow().
class CWindow
{
public:
    // Starts SDL's video subsystem. Throws CTextException "Unable to register Window Class" when that
    // fails or gives only a driver without a screen, "Can't create main Window" when the window cannot
    // be created.
    CWindow(const SWindowDesc& desc, CMessageQueue& queue);
    ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    SDL_Window* GetSdlWindow() const { return m_window; }
    void* GetHandle() const { return m_window; }
    uint32_t GetId() const { return m_id; }
    bool IsDestroyed() const { return m_destroyed; }

    // Moves every waiting SDL event that belongs to this window into the queue as messages. Events the
    // other-window handler takes (the log window's) are given to it instead.
    void PumpEvents();
    // Takes events of the player's other windows; returns true for an event it consumed.
    using OtherWindowHandler = std::function<bool(const void* sdlEvent)>;
    static void SetOtherWindowHandler(OtherWindowHandler handler);

    // What the system does with a message nobody handled: closing destroys the window (posting
    // MsgDestroy), the close system command closes it; everything else needs nothing here (minimise,
    // maximise and restore commands report what the window system has already done).
    intptr_t DefaultProcessing(const SMessage& message);

    // Hides the pointer over the window; in windowed mode it shows again when the pointer leaves.
    void HidePointer();
    void GetClientSize(int& width, int& height) const;
    // Gives the client area a new size; the window's top-left corner stays where it is.
    void ResizeClient(int width, int height);
    void SetTitle(const std::string& title);

private:
    void Translate(const void* sdlEvent);

    SDL_Window* m_window = nullptr;
    CMessageQueue& m_queue;
    uint32_t m_id = 0;
    bool m_windowed = true;
    bool m_destroyed = false;
    bool m_pointerInside = false;
};
} // namespace Platform
