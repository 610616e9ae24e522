/*
 * Creates the OpenGL contexts a device draws with, behind the CGLContext interface. The headless
 * factory gets a process-wide EGL display once, requires surfaceless contexts and desktop OpenGL,
 * then creates a 2.1 compatibility context and makes it current. The windowed factory does the
 * same through SDL on a given window. A thread-local record of the EGL context last made current
 * lets CEGLContext::MakeCurrent skip repeated eglMakeCurrent calls, so every path that makes an
 * EGL context current or destroys one keeps that record in step.
 */
#include "render/gl/GLContext.h"

#include "platform/Affinity.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <mutex>

namespace
{
// The EGL display stays initialised for the process: terminating it while another device still has a
// context on it would destroy that context too.
EGLDisplay HeadlessDisplay(std::string* error)
{
    // call_once lets concurrent first callers share one initialisation; the failure text is kept
    // so that every later caller gets the same message.
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once,
                   []
                   {
                       // Querying with EGL_NO_DISPLAY returns the client extensions, or null where
                       // the library has none, hence the empty-string fallback.
                       const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
                       const std::string ext = extensions ? extensions : "";
                       if (ext.find("EGL_MESA_platform_surfaceless") != std::string::npos)
                           display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA,
                                                              EGL_DEFAULT_DISPLAY, nullptr);
                       EGLint major = 0, minor = 0;
                       // A surfaceless-platform display that fails to initialise falls through to
                       // the default display below.
                       if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor))
                           display = EGL_NO_DISPLAY;
                       if (display == EGL_NO_DISPLAY)
                       {
                           // Without the surfaceless platform, the default display may still offer
                           // surfaceless contexts.
                           display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
                           if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor))
                               display = EGL_NO_DISPLAY;
                       }
                       if (display == EGL_NO_DISPLAY) failure = "no EGL display";
                   });
    // On success the caller's error string is left untouched.
    if (display == EGL_NO_DISPLAY && error) *error = failure;
    return display;
}

// The EGL context this thread last made current through this file (nothing else in the program makes
// EGL contexts current). Asking EGL instead costs a system call per question (the dispatch library checks
// for a fork with getpid), and the device asks before every draw and state change.
thread_local EGLContext t_currentEGLContext = EGL_NO_CONTEXT;

class CEGLContext : public CGLContext
{
public:
    CEGLContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~CEGLContext() override
    {
        // Releasing the context first lets eglDestroyContext free it at once; a context that is
        // still current is only marked for deletion.
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // Without this reset, a later context given the same handle value would be taken as
        // already current and never made current.
        if (t_currentEGLContext == m_context) t_currentEGLContext = EGL_NO_CONTEXT;
        eglDestroyContext(m_display, m_context);
    }
    void MakeCurrent() override
    {
        // The record is trusted instead of EGL, so a context made current outside this file would
        // leave it stale.
        if (t_currentEGLContext == m_context) return;
        const bool made = eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context);
        // After a failure nothing is known: the next call asks EGL again.
        t_currentEGLContext = made ? m_context : EGL_NO_CONTEXT;
    }
    void Swap() override {}
    void SetSwapInterval(int) override {}
    // Both outputs are written as 0, the headless size the header promises.
    void GetDrawableSize(int* width, int* height) override { *width = *height = 0; }
    bool IsHeadless() const override { return true; }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

class CSDLContext : public CGLContext
{
public:
    CSDLContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~CSDLContext() override { SDL_GL_DeleteContext(m_context); }
    void MakeCurrent() override
    {
        // SDL is asked each time; the EGL record plays no part on this path.
        if (SDL_GL_GetCurrentContext() != m_context) SDL_GL_MakeCurrent(m_window, m_context);
    }
    void Swap() override { SDL_GL_SwapWindow(m_window); }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    void GetDrawableSize(int* width, int* height) override
    {
        SDL_GL_GetDrawableSize(m_window, width, height);
    }
    bool IsHeadless() const override { return false; }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};
} // namespace

std::unique_ptr<CGLContext> CGLContext::CreateHeadless(std::string* error)
{
    // The widened mask lasts until the function returns, early failure returns included.
    Platform::CWideAffinityScope wide;
    EGLDisplay display = HeadlessDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // Contexts are made current with EGL_NO_SURFACE, which needs EGL_KHR_surfaceless_context.
    if (!extensions || std::string(extensions).find("EGL_KHR_surfaceless_context") == std::string::npos)
    {
        if (error) *error = "EGL offers no surfaceless contexts";
        return nullptr;
    }
    // eglBindAPI is per thread and picks the API that the eglCreateContext call below uses.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        if (error) *error = "EGL offers no desktop OpenGL";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A missing config is not fatal: the context is then created with EGL_NO_CONFIG_KHR.
    const bool haveConfig = eglChooseConfig(display, configAttributes, &config, 1, &count) && count > 0;
    // A compatibility profile: the device draws with the fixed-function pipeline.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        2,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        1,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context =
        eglCreateContext(display, haveConfig ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
    {
        if (error) *error = "eglCreateContext failed";
        return nullptr;
    }
    // The new context is left current so the caller can issue GL calls straight away; on failure
    // it is destroyed and the record cleared.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        eglDestroyContext(display, context);
        t_currentEGLContext = EGL_NO_CONTEXT;
        if (error) *error = "eglMakeCurrent failed";
        return nullptr;
    }
    t_currentEGLContext = context;
    return std::make_unique<CEGLContext>(display, context);
}

std::unique_ptr<CGLContext> CGLContext::CreateForWindow(void* sdlWindow, std::string* error)
{
    Platform::CWideAffinityScope wide;
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    // SDL reads these attributes when the context is created, so they must be set first; they also
    // stay set for any later SDL context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
    {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // The context is made current here as well, so both factories return a current context.
    SDL_GL_MakeCurrent(window, context);
    return std::make_unique<CSDLContext>(window, context);
}
