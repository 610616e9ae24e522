#pragma once
// The skinned launcher on the screen. Launcher::CWindow is its small window base: an SDL window with a
// per-window message map, a process-wide map from window id to window object through which events
// reach their window, and a modal loop that runs until the window is destroyed. CLauncherWindow paints
// the skin, cuts the window to the shape of "Main.png" where the window system can shape windows, and
// feeds pointer and keys to CLauncherModel (LauncherLogic.h).
#include "platform/LauncherLogic.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SDL_Window;

namespace Launcher
{
class CWindow
{
public:
    using MessageHandler = std::function<bool(uintptr_t wParam, intptr_t lParam)>;

    CWindow() = default;
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Creates the window, hidden, centred on the display's work area. With `shape`, pixels of the
    // cut-out colour are cut out of a borderless window; where the window system cannot shape windows a
    // plain borderless window is made and a log line says so. Without `shape` the window has a frame
    // unless it is full screen. Throws the bare texts "Unable to register Window Class" (no display)
    // and "Can't create main Window".
    void Create(const std::string& className, const std::string& title, int width, int height,
                bool fullScreen, const SSkinPicture* shape);

    // Shows the window, then dispatches messages until it is destroyed.
    void RunModal();
    void Show();
    // Dispatches every waiting event (after waiting for one when `wait`) to the window it belongs to.
    void PumpMessages(bool wait);
    bool IsClosed() const { return m_closed; }
    // Destroys the window; the destroy message sets the closed flag.
    void Destroy();

    void AddMessageHandler(uint32_t message, MessageHandler handler);
    // Runs the message's handler; unhandled close destroys the window, destroy sets the closed flag.
    void Dispatch(const Platform::SMessage& message);

    SDL_Window* GetSdlWindow() const { return m_window; }
    uint32_t GetId() const { return m_id; }
    bool IsShaped() const { return m_shaped; }
    bool IsFullScreen() const { return m_fullScreen; }
    const std::string& GetClassName() const { return m_className; }

    // The window object of an SDL window id, or nullptr.
    static CWindow* FromId(uint32_t id);

private:
    void Route(const void* sdlEvent);
    void Translate(const void* sdlEvent);

    static std::map<uint32_t, CWindow*>& Windows();

    SDL_Window* m_window = nullptr;
    uint32_t m_id = 0;
    std::string m_className;
    std::map<uint32_t, MessageHandler> m_messageMap;
    bool m_fullScreen = false;
    bool m_closed = false;
    bool m_shaped = false;
    bool m_videoStarted = false;
};

// Opens an address in the system's browser: "xdg-open" started through fork and exec, without a
// shell, detached so that it never becomes a zombie of the player. Addresses that are not plain http
// or https are not opened (false).
bool OpenWebPage(const std::string& address);

class CLauncherWindow : public CWindow
{
public:
    using WebOpener = std::function<void(const std::string& address)>;

    // Reads the saved settings (LauncherLogic.h) and creates the window of the class "ZephoStartup"
    // with the background's size. `opener` opens the makers' page (OpenWebPage when empty).
    CLauncherWindow(SLauncherSkin skin, const std::string& title, WebOpener opener = {});

    // Valid once the window has closed.
    const SLauncherResult& GetResult() const { return m_result; }
    const CLauncherModel& GetModel() const { return m_model; }
    // The picture last painted: 0x00RRGGBB pixels of the background's size.
    const std::vector<uint32_t>& GetBackBuffer() const { return m_backBuffer; }
    int GetWidth() const { return m_skin.main.width; }
    int GetHeight() const { return m_skin.main.height; }

private:
    bool OnPaint();
    bool OnLeftButtonDown(int x, int y);
    bool OnLeftButtonUp(int x, int y);
    bool OnMouseMove(int x, int y);
    bool OnClose();
    bool OnKeyDown(uint32_t key);

    SLauncherSkin m_skin;
    CLauncherModel m_model;
    std::vector<uint32_t> m_backBuffer;
    WebOpener m_opener;
    SLauncherResult m_result;
    bool m_dragging = false;
    int m_dragCursorX = 0, m_dragCursorY = 0;
    int m_dragWindowX = 0, m_dragWindowY = 0;
};

// The coordinates packed into a pointer message's long parameter (signed 16-bit each).
inline int PointerX(intptr_t lParam)
{
    return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFFu);
}
inline int PointerY(intptr_t lParam)
{
    return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFFu);
}
} // namespace Launcher
