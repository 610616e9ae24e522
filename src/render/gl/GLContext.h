#pragma once
// The GL context a device draws with: headless through EGL (Mesa's surfaceless platform, no display
// server needed) or on an SDL window. Both give a compatibility-profile context; GL functions are
// reached through libepoxy.
#include <memory>
#include <string>

class CGLContext
{
public:
    virtual ~CGLContext() = default;
    virtual void MakeCurrent() = 0;
    // Shows the default framebuffer (windowed contexts); headless contexts have nothing to show.
    virtual void Swap() = 0;
    virtual void SetSwapInterval(int interval) = 0;
    // Size of the default framebuffer in pixels (0 x 0 headless).
    virtual void GetDrawableSize(int* width, int* height) = 0;
    virtual bool IsHeadless() const = 0;

    // Creates a headless context; null when EGL cannot give one. The caller's thread mask is widened
    // around the creation so that the driver's rasteriser threads may use every processor.
    static std::unique_ptr<CGLContext> CreateHeadless(std::string* error);
    // Creates a context on an SDL_Window made with SDL_WINDOW_OPENGL; null on failure.
    static std::unique_ptr<CGLContext> CreateForWindow(void* sdlWindow, std::string* error);
};
