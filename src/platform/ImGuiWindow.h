#pragma once
// A window of its own drawn with Dear ImGui on an OpenGL 2 context: the player's dialogs and the log
// window. Each window has its own ImGui context and GL context; drawing a frame makes its context
// current and gives the previous one back, so a window can be drawn in the middle of the show.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct ImGuiContext;

namespace Platform
{
class CX11Presenter;

class CImGuiWindow
{
public:
    // Starts SDL's video subsystem and creates the window (hidden until Show). Throws the bare text
    // "Can't create main Window" when the window or its GL context cannot be made.
    // Centred on the display unless a position is given. `software`: drawn on the processor into the
    // window's own pixels, without any GL context.
    CImGuiWindow(const std::string& title, int width, int height, bool resizable, int x = -1, int y = -1,
                 bool software = false);
    ~CImGuiWindow();
    CImGuiWindow(const CImGuiWindow&) = delete;
    CImGuiWindow& operator=(const CImGuiWindow&) = delete;

    void Show();
    void Hide();
    bool IsShown() const { return m_shown; }

    // Feeds an SDL event to the window when it is the window's; true when it was. Closing the window
    // sets the close request instead of destroying anything.
    bool HandleEvent(const void* sdlEvent);
    bool IsCloseRequested() const { return m_closeRequested; }
    void ClearCloseRequest() { m_closeRequested = false; }
    void RequestClose() { m_closeRequested = true; }

    // Draws one frame: `contents` adds the widgets inside a borderless ImGui window that fills the
    // SDL window. The GL context current before the call is current again afterwards.
    void DrawFrame(const std::function<void()>& contents);

    uint32_t GetId() const { return m_id; }
    SDL_Window* GetSdlWindow() const { return m_window; }

    // Software windows: waits until the frames drawn so far have reached the window system.
    void WaitForPresent();

private:
    void RenderSoftware();

    SDL_Window* m_window = nullptr;
    bool m_software = false;
    const unsigned char* m_atlas = nullptr;
    int m_atlasWidth = 0, m_atlasHeight = 0;
    std::vector<uint32_t> m_pixels;
    std::unique_ptr<CX11Presenter> m_presenter;
    bool m_presenterChecked = false;
    void* m_glContext = nullptr;
    ImGuiContext* m_imgui = nullptr;
    uint32_t m_id = 0;
    bool m_shown = false;
    bool m_closeRequested = false;
};

// The keys of a dialog's default buttons, as the system's dialogs take them, inside a dialog's frame:
// Enter (either one) presses the OK button, Escape the Cancel button.
bool IsDialogOkKeyPressed();
bool IsDialogCancelKeyPressed();

// Runs a dialog modally: shows the window and draws it each turn until `frame` (which adds the widgets)
// returns false or the user closes the window. Returns false when the window was closed.
bool RunImGuiModal(CImGuiWindow& window, const std::function<bool()>& frame);
} // namespace Platform
