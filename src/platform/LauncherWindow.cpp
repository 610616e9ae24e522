/*
 * Puts the launcher on screen with SDL2 over X11. CWindow registers each created window in a
 * process-wide id map, and Route uses that map to find the window an SDL event belongs to.
 * Translate turns the event into a platform message, and Dispatch runs it through the window's
 * handler map. RunModal pumps events until the destroy message sets the closed flag.
 * CLauncherWindow merges the alpha picture into the background, creates a shaped window, applies
 * the saved settings and wires paint, pointer, key and close handlers to CLauncherModel. On close
 * it stores the result and writes the settings before destroying the window. OpenWebPage starts
 * xdg-open in a detached grandchild process.
 */
#include "platform/LauncherWindow.h"

#include "core/Log.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace Launcher
{
namespace
{
// These drivers run without a visible display, so Create treats them as no display and reports the
// window-class error.
bool IsRealVideoDriver(const char* driver)
{
    if (!driver) return false;
    for (const char* fake : {"dummy", "offscreen", "evdev"})
        if (std::strcmp(driver, fake) == 0) return false;
    return true;
}

// Cuts the window to the runs of pixels that are not the cut-out colour (X11 shape extension); false
// where windows cannot be shaped.
bool CutToShape(SDL_Window* window, const SSkinPicture& shape)
{
    // SDL_GetWindowWMInfo checks info.version, so SDL_VERSION must fill it first.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    std::vector<XRectangle> rectangles;
    // One rectangle per run, each a single row high; ShapeRuns yields rows top to bottom and runs
    // left to right, which is the order YXBanded declares.
    for (const SRect& run : ShapeRuns(shape))
        rectangles.push_back({static_cast<short>(run.left), static_cast<short>(run.top),
                              static_cast<unsigned short>(run.Width()), 1});
    XShapeCombineRectangles(display, info.info.x11.window, ShapeBounding, 0, 0, rectangles.data(),
                            static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
    XFlush(display);
    return true;
}

// A surface over the pixels (0x00RRGGBB), not owning them.
SDL_Surface* WrapPixels(const uint32_t* pixels, int width, int height)
{
    // The pitch is width * 4 bytes, and SDL_PIXELFORMAT_RGB888 reads only the low 24 bits, so the
    // high byte is ignored. The caller frees the surface and must keep the pixels alive until
    // then.
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32, width * 4,
                                              SDL_PIXELFORMAT_RGB888);
}
} // namespace

std::map<uint32_t, CWindow*>& CWindow::Windows()
{
    static std::map<uint32_t, CWindow*> windows;
    return windows;
}

CWindow* CWindow::FromId(uint32_t id)
{
    const auto found = Windows().find(id);
    return found == Windows().end() ? nullptr : found->second;
}

CWindow::~CWindow()
{
    Destroy();
    // Only a window whose Create started the video subsystem releases it, so SDL's init and quit
    // calls stay paired.
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CWindow::Create(const std::string& className, const std::string& title, int width, int height,
                     bool fullScreen, const SSkinPicture* shape)
{
    m_className = className;
    m_fullScreen = fullScreen;
    // Set before the subsystem starts; with this off, closing the window does not post SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window's pictures are copied straight into it: an accelerated window surface would make SDL
    // recreate the window for its renderer, losing the shape.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        SystemTextError(SDL_GetError(), "Unable to register Window Class");
    m_videoStarted = true;
    if (!IsRealVideoDriver(SDL_GetCurrentVideoDriver())) TextError("Unable to register Window Class");

    SDL_Rect work{0, 0, width, height};
    // The usable bounds leave out desktop panels; when they cannot be read, the whole display's
    // bounds are used.
    if (SDL_GetDisplayUsableBounds(0, &work) != 0) SDL_GetDisplayBounds(0, &work);
    // Centres in the work area, clamped to its top-left: e.g. a 640-wide window in a 1920-wide
    // area at x 0 gets x 640, and a window wider than the area starts at its left edge.
    const int x = std::max(work.x, work.x + (work.w - width) / 2);
    const int y = std::max(work.y, work.y + (work.h - height) / 2);

    if (shape)
    {
        m_window =
            SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
        // The shape is cut while the window is still hidden, before RunModal shows it.
        if (m_window) m_shaped = CutToShape(m_window, *shape);
        if (m_window && !m_shaped)
            Log("Warning : the window system cannot shape windows: the launcher is a plain rectangle");
    }
    else
    {
        const Uint32 style = fullScreen ? SDL_WINDOW_BORDERLESS : 0;
        m_window = SDL_CreateWindow(title.c_str(), x, y, width, height, style | SDL_WINDOW_HIDDEN);
    }
    if (!m_window) SystemTextError(SDL_GetError(), "Can't create main Window");
    m_id = SDL_GetWindowID(m_window);
    // Registering the id lets Route hand this window's events to this object.
    Windows()[m_id] = this;
}

void CWindow::Destroy()
{
    if (!m_window) return;
    // Erased before the window is destroyed, so FromId cannot return this object for a dead
    // window; a second Destroy stops at the guard above.
    Windows().erase(m_id);
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
    // The destroy message: it ends the modal loop.
    Dispatch({Platform::MsgDestroy, 0, 0});
}

void CWindow::AddMessageHandler(uint32_t message, MessageHandler handler)
{
    m_messageMap[message] = std::move(handler);
}

void CWindow::Dispatch(const Platform::SMessage& message)
{
    const auto found = m_messageMap.find(message.message);
    // A handler returning true consumes the message and skips the default actions below.
    if (found != m_messageMap.end() && found->second(message.wParam, message.lParam)) return;
    if (message.message == Platform::MsgClose) Destroy();
    if (message.message == Platform::MsgDestroy) m_closed = true;
}

void CWindow::Show()
{
    if (!m_window) return;
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
}

void CWindow::RunModal()
{
    Show();
    while (!m_closed)
        PumpMessages(true);
}

void CWindow::PumpMessages(bool wait)
{
    SDL_Event event;
    if (wait)
    {
        if (!SDL_WaitEvent(&event)) return;
        Route(&event);
    }
    // Draining stops once a routed event has closed the window, and later events stay queued.
    while (!m_closed && SDL_PollEvent(&event))
        Route(&event);
}

void CWindow::Route(const void* sdlEvent)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    uint32_t id = 0;
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        id = event.window.windowID;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = event.key.windowID;
        break;
    case SDL_MOUSEMOTION:
        id = event.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = event.button.windowID;
        break;
    case SDL_QUIT:
        // A termination request while the dialog runs: the dialog is closed.
        Dispatch({Platform::MsgClose, 0, 0});
        return;
    default:
        return;
    }
    // Synthetic events without a window are this window's.
    CWindow* target = id == 0 ? this : FromId(id);
    // An id of an unregistered window, such as one already destroyed, is dropped.
    if (target) target->Translate(sdlEvent);
}

void CWindow::Translate(const void* sdlEvent)
{
    using namespace Platform;
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN)
            Dispatch({MsgPaint, 0, 0});
        else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            Dispatch({MsgClose, 0, 0});
        break;
    case SDL_KEYDOWN:
        // A key without a virtual-key mapping converts to 0 and is dropped.
        if (const uint32_t key = VirtualKeyFromSdl(event.key.keysym.sym)) Dispatch({MsgKeyDown, key, 1});
        break;
    case SDL_MOUSEMOTION:
        // Every move message is preceded by the cursor message, which carries the window pointer
        // and a packed 1 and MsgMouseMove.
        Dispatch({MsgSetCursor, reinterpret_cast<uintptr_t>(m_window), PackLowHigh(1, MsgMouseMove)});
        Dispatch({MsgMouseMove, 0, PackLowHigh(event.motion.x, event.motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) break;
        Dispatch({event.type == SDL_MOUSEBUTTONDOWN ? MsgLeftButtonDown : MsgLeftButtonUp, 0,
                  PackLowHigh(event.button.x, event.button.y)});
        break;
    default:
        break;
    }
}

bool OpenWebPage(const std::string& address)
{
    if (!IsOpenableWebAddress(address))
    {
        Log("Warning : not opening \"%s\": only http and https addresses are opened", address.c_str());
        return false;
    }
    // Twice forked: the child exits at once and is reaped here, the grandchild (the browser launcher)
    // is adopted by init, so nothing waits for the browser.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0)
    {
        if (fork() == 0)
        {
            const char* const argv[] = {"xdg-open", address.c_str(), nullptr};
            // If execvp fails it returns, and the grandchild also ends at the _exit below.
            execvp(argv[0], const_cast<char* const*>(argv));
        }
        // _exit skips atexit handlers and stdio flushing, so state copied from the parent is not
        // run a second time.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // True means the launcher process was started, not that a browser opened the page.
    return true;
}

// m_model is built from m_skin.rects after m_skin has taken the moved skin; this works because
// m_skin is declared before m_model.
CLauncherWindow::CLauncherWindow(SLauncherSkin skin, const std::string& title, WebOpener opener)
    : m_skin(std::move(skin)), m_model(m_skin.rects), m_opener(std::move(opener))
{
    using namespace Platform;
    if (!m_opener) m_opener = [](const std::string& address) { OpenWebPage(address); };

    // The alpha picture is kept as the background's alpha byte; painting does not use it.
    for (size_t i = 0; i < m_skin.main.pixels.size(); ++i)
        m_skin.main.pixels[i] =
            (m_skin.main.pixels[i] & 0xFFFFFFu) | ((m_skin.alpha.pixels[i] & 0xFFu) << 24);

    // The merged background serves as the shape; SSkinPicture::At masks the high byte, so the
    // alpha byte does not change which pixels are cut out.
    Create("ZephoStartup", title, m_skin.main.width, m_skin.main.height, false, &m_skin.main);
    // Settings are applied and the back buffer is composed before any paint message arrives, so
    // the first paint already shows the saved choice.
    m_model.ApplySettings(ReadLauncherSettings());
    ComposeLauncher(m_skin, m_model, m_backBuffer);

    AddMessageHandler(MsgPaint, [this](uintptr_t, intptr_t) { return OnPaint(); });
    AddMessageHandler(MsgLeftButtonDown,
                      [this](uintptr_t, intptr_t l) { return OnLeftButtonDown(PointerX(l), PointerY(l)); });
    AddMessageHandler(MsgLeftButtonUp,
                      [this](uintptr_t, intptr_t l) { return OnLeftButtonUp(PointerX(l), PointerY(l)); });
    AddMessageHandler(MsgMouseMove,
                      [this](uintptr_t, intptr_t l) { return OnMouseMove(PointerX(l), PointerY(l)); });
    AddMessageHandler(MsgSetCursor,
                      [](uintptr_t, intptr_t)
                      {
                          // The arrow cursor is created once, at the first cursor message, and
                          // kept for the rest of the process; returning true consumes the message.
                          static SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
                          SDL_SetCursor(arrow);
                          return true;
                      });
    AddMessageHandler(MsgClose, [this](uintptr_t, intptr_t) { return OnClose(); });
    AddMessageHandler(MsgKeyDown,
                      [this](uintptr_t key, intptr_t) { return OnKeyDown(static_cast<uint32_t>(key)); });
}

bool CLauncherWindow::OnPaint()
{
    // Each paint recomposes from the model, so other handlers only change model state and call
    // OnPaint.
    ComposeLauncher(m_skin, m_model, m_backBuffer);
    SDL_Window* window = GetSdlWindow();
    if (!window) return true;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    SDL_Surface* source = WrapPixels(m_backBuffer.data(), m_skin.main.width, m_skin.main.height);
    if (target && source)
    {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(window);
    }
    if (source) SDL_FreeSurface(source);
    return true;
}

bool CLauncherWindow::OnLeftButtonDown(int x, int y)
{
    // A press on a button does nothing by itself; its click is taken on release.
    if (m_model.HitTest(x, y) >= 0) return true;
    // Outside the buttons the pointer drags the window.
    m_dragging = true;
    // The capture keeps motion events coming while the pointer is outside the window during the
    // drag.
    SDL_CaptureMouse(SDL_TRUE);
    SDL_GetGlobalMouseState(&m_dragCursorX, &m_dragCursorY);
    SDL_GetWindowPosition(GetSdlWindow(), &m_dragWindowX, &m_dragWindowY);
    return true;
}

bool CLauncherWindow::OnMouseMove(int x, int y)
{
    if (m_dragging)
    {
        int cursorX = 0, cursorY = 0;
        // Global coordinates are used because window-relative ones shift as the window moves; e.g.
        // with the window at (100,100) and the cursor going from (500,400) to (520,390), the
        // window moves to (120,90).
        SDL_GetGlobalMouseState(&cursorX, &cursorY);
        SDL_SetWindowPosition(GetSdlWindow(), m_dragWindowX + cursorX - m_dragCursorX,
                              m_dragWindowY + cursorY - m_dragCursorY);
    }
    if (m_model.UpdateHover(x, y)) OnPaint();
    return true;
}

bool CLauncherWindow::OnLeftButtonUp(int x, int y)
{
    if (m_dragging)
    {
        m_dragging = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
    // A release over a button counts as its click, also at the end of a drag.
    const EClickAction action = m_model.Click(m_model.HitTest(x, y));
    // Painting before acting shows the changed button before the page opens or the window closes.
    OnPaint();
    if (action == EClickAction::OpenWebPage) m_opener(LauncherWebPage());
    if (action == EClickAction::Close) Dispatch({Platform::MsgClose, 0, 0});
    return true;
}

bool CLauncherWindow::OnKeyDown(uint32_t key)
{
    if (m_model.KeyDown(key)) Dispatch({Platform::MsgClose, 0, 0});
    return true;
}

bool CLauncherWindow::OnClose()
{
    // A close after the window is gone keeps the result already stored.
    if (!GetSdlWindow()) return true;
    // The result and settings are taken before Destroy, whose destroy message ends RunModal's
    // loop; returning true keeps Dispatch from destroying the window again.
    m_result = m_model.Result();
    WriteLauncherSettings(m_model.CurrentSettings());
    Destroy();
    return true;
}
} // namespace Launcher
