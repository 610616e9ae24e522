/*
 * Provides SDL windows that each own an ImGui context and either an OpenGL 2 context or processor
 * rendering. Scope guards make a window's contexts current for each call and then give back
 * whatever was current before. For a software window, RenderSoftware tries once to create a
 * CX11Presenter; if one exists, it passes a copy of each frame to that presenter's thread, which
 * renders and sends it over a separate X connection. Otherwise the frame is rendered on the
 * calling thread and blitted through the window's SDL surface. RunImGuiModal drives a window as a
 * dialog, alternating event handling with DrawFrame until the callback or a close request ends it.
 */
#include "platform/ImGuiWindow.h"

#include "core/Log.h"
#include "platform/CrashHandler.h"
#include "platform/ImGuiSoftware.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <condition_variable>
#include <filesystem>
#include <imgui.h>
#include <map>
#include <mutex>
#include <thread>

#include <GL/gl.h>

namespace Platform
{
namespace
{
// Loaded only when the file exists; otherwise ImGui's built-in font is used.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// Returns the window an input or window event belongs to, and 0 for every other type, so those
// events are not matched to a window.
uint32_t EventWindowId(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    default:
        return 0;
    }
}

} // namespace

// Draws a software window's frames on a thread of its own and sends them to the X server over a
// connection of its own, so that the main thread only builds the frame and copies its triangles: the
// rasterising and the transfer, which waits for the server, never hold up the show.
class CX11Presenter
{
public:
    // Returns null when the window is not on X11, when a second connection cannot be opened, or
    // when the visual is shallower than 24 bits or not laid out as 0xRRGGBB, the layout the
    // renderer writes. The caller then uses its SDL fallback.
    static std::unique_ptr<CX11Presenter> Create(SDL_Window* window, const SAlphaTexture& atlas)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
        // A separate connection to the same display, so that the worker thread never uses SDL's
        // Xlib connection.
        Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
        if (!display) return nullptr;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || attributes.depth < 24 ||
            !attributes.visual || attributes.visual->red_mask != 0xFF0000 ||
            attributes.visual->green_mask != 0xFF00 || attributes.visual->blue_mask != 0xFF)
        {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<CX11Presenter>(
            new CX11Presenter(display, info.info.x11.window, attributes.visual, attributes.depth, atlas));
    }

    // Stop is set under the lock so Run cannot miss it. A frame still pending is dropped, and the
    // thread is joined before the GC and connection it uses are freed.
    ~CX11Presenter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        XFreeGC(m_display, m_gc);
        XCloseDisplay(m_display);
    }

    // Hands a frame over; a frame still waiting is replaced by it.
    void Submit(std::vector<SDrawListCopy> lists, int width, int height)
    {
        {
            const std::lock_guard lock(m_mutex);
            // Only the newest frame is kept: frames the thread has not picked up yet are lost.
            m_lists = std::move(lists);
            m_width = width;
            m_height = height;
            m_pending = true;
        }
        m_wake.notify_all();
    }

    // Waits until the frames handed over have been sent.
    void Flush()
    {
        std::unique_lock lock(m_mutex);
        // Waits on both flags, because a frame is either still queued (pending) or being drawn and
        // sent (busy).
        m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
    }

private:
    // m_thread is declared last, so the thread starts only after every member it reads has been
    // initialised.
    CX11Presenter(Display* display, ::Window window, Visual* visual, int depth, const SAlphaTexture& atlas)
        : m_display(display), m_window(window), m_visual(visual), m_depth(depth), m_atlas(atlas),
          m_gc(XCreateGC(display, window, 0, nullptr)), m_thread([this] { Run(); })
    {
    }

    void Run()
    {
        const CThreadSignalStack signalStack;
        std::vector<uint32_t> pixels;
        for (;;)
        {
            std::vector<SDrawListCopy> lists;
            int width = 0, height = 0;
            {
                std::unique_lock lock(m_mutex);
                // When pending and stop are both set, stop wins.
                m_wake.wait(lock, [this] { return m_pending || m_stop; });
                if (m_stop) return;
                lists = std::move(m_lists);
                width = m_width;
                height = m_height;
                m_pending = false;
                // Busy is set in the same locked step that clears pending, so Flush never sees
                // both false while a frame is in flight.
                m_busy = true;
            }
            // Drawing and sending happen outside the lock, so Submit never waits on them; the
            // background matches the GL clear colour.
            pixels.assign(static_cast<size_t>(width) * height, 0x1F1F24u);
            RenderDrawListsSoftware(lists, m_atlas, pixels, width, height);
            Send(pixels, width, height);
            {
                const std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }

    void Send(std::vector<uint32_t>& pixels, int width, int height)
    {
        // Wraps the pixel buffer without copying it, 32-bit aligned with rows width × 4 bytes
        // apart.
        XImage* image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 32, width * 4);
        if (!image) return;
        // The frame is sent only when Xlib lays the image out as 32-bit pixels with the low byte
        // first, matching the 0x00RRGGBB words; otherwise it is dropped.
        if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst)
        {
            XPutImage(m_display, m_window, m_gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
            // Waits until the server has taken the image, so a frame counts as done once busy
            // clears.
            XSync(m_display, False);
        }
        // Cleared so that XDestroyImage does not free the vector's memory.
        image->data = nullptr; // the pixels are ours
        XDestroyImage(image);
    }

    Display* m_display;
    ::Window m_window;
    Visual* m_visual;
    int m_depth;
    // Borrows the ImGui font atlas's pixels, which must outlive this presenter.
    SAlphaTexture m_atlas;
    GC m_gc;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::vector<SDrawListCopy> m_lists;
    int m_width = 0, m_height = 0;
    bool m_pending = false, m_busy = false, m_stop = false;
    std::thread m_thread;
};

namespace
{
// Makes a context current for the scope and gives the previous one back.
class CContextScope
{
public:
    // Remembers whatever window and context are current, then switches to the given ones.
    CContextScope(SDL_Window* window, void* context)
        : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext())
    {
        SDL_GL_MakeCurrent(window, context);
    }
    ~CContextScope()
    {
        // When nothing was current before, the given context stays current.
        if (m_context) SDL_GL_MakeCurrent(m_window, m_context);
    }
    CContextScope(const CContextScope&) = delete;
    CContextScope& operator=(const CContextScope&) = delete;

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

// Keeps the ImGui context current for the scope.
class CImGuiScope
{
public:
    explicit CImGuiScope(ImGuiContext* context) : m_previous(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(context);
    }
    ~CImGuiScope() { ImGui::SetCurrentContext(m_previous); }
    CImGuiScope(const CImGuiScope&) = delete;
    CImGuiScope& operator=(const CImGuiScope&) = delete;

private:
    ImGuiContext* m_previous;
};
} // namespace

CImGuiWindow::CImGuiWindow(const std::string& title, int width, int height, bool resizable, int x, int y,
                           bool software)
    : m_software(software)
{
    // Closing the last window then does not post SDL_QUIT.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Each window initialises the video subsystem, and its destructor quits it once; SDL counts
    // these.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) SystemTextError(SDL_GetError(), "Can't create main Window");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A window surface that SDL would make through a GL renderer could not be drawn to directly.
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Uint32 flags =
        (software ? 0 : SDL_WINDOW_OPENGL) | SDL_WINDOW_HIDDEN | (resizable ? SDL_WINDOW_RESIZABLE : 0);
    m_window = SDL_CreateWindow(title.c_str(), x < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : x,
                                y < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : y, width, height, flags);
    if (!m_window)
    {
        const std::string reason = SDL_GetError();
        Log("Warning : window creation failed: %s", reason.c_str());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SystemTextError(reason, "Can't create main Window");
    }
    m_id = SDL_GetWindowID(m_window);

    // SDL_GL_CreateContext makes the new context current, so the caller's context is remembered
    // here and put back at the end.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    if (!software)
    {
        m_glContext = SDL_GL_CreateContext(m_window);
        if (!m_glContext)
        {
            const std::string reason = SDL_GetError();
            Log("Warning : GL context for \"%s\" failed: %s", title.c_str(), reason.c_str());
            SDL_DestroyWindow(m_window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SystemTextError(reason, "Can't create main Window");
        }
        // A dialog or log window never waits for the display's retrace: the show's frame must not.
        SDL_GL_SetSwapInterval(0);
    }

    ImGuiContext* previousImGui = ImGui::GetCurrentContext();
    m_imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing is written next to the show
    std::error_code error;
    if (std::filesystem::exists(kFontFile, error)) io.Fonts->AddFontFromFileTTF(kFontFile, 15.0f);
    ImGui::StyleColorsDark();
    // The SDL backend handles input and frame sizing for both kinds of window; for software
    // windows m_glContext is null.
    ImGui_ImplSDL2_InitForOpenGL(m_window, m_glContext);
    if (software)
    {
        // Pointer into the atlas owned by the ImGui context, valid until that context is
        // destroyed.
        io.Fonts->GetTexDataAsAlpha8(const_cast<unsigned char**>(&m_atlas), &m_atlasWidth, &m_atlasHeight);
        // A non-null texture ID; the software renderer ignores IDs and always samples this atlas.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    else
        ImGui_ImplOpenGL2_Init();
    ImGui::SetCurrentContext(previousImGui);
    // When no context was current before, the new one stays current.
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

CImGuiWindow::~CImGuiWindow()
{
    // The presenter is reset first, because its thread reads the atlas that DestroyContext frees.
    m_presenter.reset();
    if (m_software)
    {
        const CImGuiScope imgui(m_imgui);
        ImGui_ImplSDL2_Shutdown();
    }
    else
    {
        const CContextScope gl(m_window, m_glContext);
        const CImGuiScope imgui(m_imgui);
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(m_imgui);
    if (m_glContext)
    {
        // When this context was current, nothing is current any more.
        if (SDL_GL_GetCurrentContext() == m_glContext) SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(m_glContext);
    }
    SDL_DestroyWindow(m_window);
    // Balances the constructor's SDL_InitSubSystem.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CImGuiWindow::Show()
{
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
    m_shown = true;
}

void CImGuiWindow::Hide()
{
    SDL_HideWindow(m_window);
    m_shown = false;
}

// A close event sets the request and is not passed to ImGui.
bool CImGuiWindow::HandleEvent(const void* sdlEvent)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(sdlEvent);
    if (EventWindowId(event) != m_id) return false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
    {
        m_closeRequested = true;
        return true;
    }
    const CImGuiScope imgui(m_imgui);
    ImGui_ImplSDL2_ProcessEvent(&event);
    return true;
}

// Each frame holds one undecorated ImGui window covering the viewport. End is called even when
// Begin returns false, as ImGui requires.
void CImGuiWindow::DrawFrame(const std::function<void()>& contents)
{
    const CImGuiScope imgui(m_imgui);
    if (!m_software) ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##contents", nullptr, flags)) contents();
    ImGui::End();
    ImGui::Render();
    if (m_software)
    {
        RenderSoftware();
        return;
    }

    // The GL context is current only while rendering and is restored when the scope ends.
    const CContextScope gl(m_window, m_glContext);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    glViewport(0, 0, width, height);
    // The same dark grey as the software background 0x1F1F24 (0.12 × 255 ≈ 31, 0.14 × 255 ≈ 36).
    glClearColor(0.12f, 0.12f, 0.14f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(m_window);
}

void CImGuiWindow::WaitForPresent()
{
    if (m_presenter) m_presenter->Flush();
}

// Uses the window size, and skips the frame when the window has no area.
void CImGuiWindow::RenderSoftware()
{
    int width = 0, height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    if (width <= 0 || height <= 0) return;
    // Creation is attempted once; if it fails, every later frame takes the SDL fallback.
    if (!m_presenterChecked)
    {
        m_presenterChecked = true;
        m_presenter = CX11Presenter::Create(m_window, {m_atlas, m_atlasWidth, m_atlasHeight});
    }
    if (m_presenter)
    {
        // The copy is needed because the presenter draws later, after ImGui has reused its draw
        // data.
        m_presenter->Submit(CopyDrawData(*ImGui::GetDrawData()), width, height);
        return;
    }
    m_pixels.assign(static_cast<size_t>(width) * height, 0x1F1F24u);
    RenderDrawDataSoftware(*ImGui::GetDrawData(), {m_atlas, m_atlasWidth, m_atlasHeight}, m_pixels, width,
                           height);
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    // RGB888 is SDL's 0x00RRGGBB in a 32-bit word, the renderer's layout; the blit converts it to
    // the window surface's format.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(m_pixels.data(), width, height, 32, width * 4,
                                                             SDL_PIXELFORMAT_RGB888);
    if (target && source)
    {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(m_window);
    }
    // The source only borrows m_pixels, so freeing it leaves the buffer in place for the next
    // frame.
    if (source) SDL_FreeSurface(source);
}

// Reads the current ImGui context, so it must be called inside the dialog's frame callback.
bool IsDialogOkKeyPressed()
{
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

bool IsDialogCancelKeyPressed()
{
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
}

// Clears any earlier close request, so that a window reused as a dialog starts open.
bool RunImGuiModal(CImGuiWindow& window, const std::function<bool()>& frame)
{
    window.ClearCloseRequest();
    window.Show();
    bool running = true;
    while (running && !window.IsCloseRequested())
    {
        SDL_Event event;
        // Idle dialogs wait for input; a few frames a second keep the caret blinking. A frame is drawn
        // after every press or release: ImGui sees key and button states once per frame, so a press
        // and its release handled in one frame would be no press at all.
        bool pending = SDL_WaitEventTimeout(&event, 100) != 0;
        while (pending)
        {
            // A termination request closes the dialog as its close box does.
            if (event.type == SDL_QUIT)
                window.RequestClose();
            else
                window.HandleEvent(&event);
            const bool transition = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ||
                                    event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
            if (transition) break;
            pending = SDL_PollEvent(&event) != 0;
        }
        // A close request ends the dialog before another frame runs the callback.
        if (window.IsCloseRequested()) break;
        window.DrawFrame([&] { running = frame(); });
    }
    window.Hide();
    // True only when the callback ended the loop by returning false.
    return !window.IsCloseRequested();
}
} // namespace Platform
