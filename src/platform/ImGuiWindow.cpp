#include "platform/ImGuiWindow.h"

#include "core/Log.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <filesystem>
#include <imgui.h>

#include <GL/gl.h>

namespace Platform
{
namespace
{
constexpr const char* kFontFile = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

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

// Makes a context current for the scope and gives the previous one back.
class CContextScope
{
public:
    CContextScope(SDL_Window* window, void* context)
        : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext())
    {
        SDL_GL_MakeCurrent(window, context);
    }
    ~CContextScope()
    {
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

CImGuiWindow::CImGuiWindow(const std::string& title, int width, int height, bool resizable, int x, int y)
{
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) TextError("Can't create main Window");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | (resizable ? SDL_WINDOW_RESIZABLE : 0);
    m_window = SDL_CreateWindow(title.c_str(), x < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : x,
                                y < 0 ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : y, width, height, flags);
    if (!m_window)
    {
        Log("Warning : window creation failed: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        TextError("Can't create main Window");
    }
    m_id = SDL_GetWindowID(m_window);

    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    m_glContext = SDL_GL_CreateContext(m_window);
    if (!m_glContext)
    {
        Log("Warning : GL context for \"%s\" failed: %s", title.c_str(), SDL_GetError());
        SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        TextError("Can't create main Window");
    }
    // A dialog or log window never waits for the display's retrace: the show's frame must not.
    SDL_GL_SetSwapInterval(0);

    ImGuiContext* previousImGui = ImGui::GetCurrentContext();
    m_imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing is written next to the show
    std::error_code error;
    if (std::filesystem::exists(kFontFile, error)) io.Fonts->AddFontFromFileTTF(kFontFile, 15.0f);
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(m_window, m_glContext);
    ImGui_ImplOpenGL2_Init();
    ImGui::SetCurrentContext(previousImGui);
    if (previousContext) SDL_GL_MakeCurrent(previousWindow, previousContext);
}

CImGuiWindow::~CImGuiWindow()
{
    {
        const CContextScope gl(m_window, m_glContext);
        const CImGuiScope imgui(m_imgui);
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(m_imgui);
    // When this context was current, nothing is current any more.
    if (SDL_GL_GetCurrentContext() == m_glContext) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(m_glContext);
    SDL_DestroyWindow(m_window);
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

void CImGuiWindow::DrawFrame(const std::function<void()>& contents)
{
    const CContextScope gl(m_window, m_glContext);
    const CImGuiScope imgui(m_imgui);
    ImGui_ImplOpenGL2_NewFrame();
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

    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(m_window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.12f, 0.12f, 0.14f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(m_window);
}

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
        if (window.IsCloseRequested()) break;
        window.DrawFrame([&] { running = frame(); });
    }
    window.Hide();
    return !window.IsCloseRequested();
}
} // namespace Platform
