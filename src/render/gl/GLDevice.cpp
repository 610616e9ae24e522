// The GL device: driver probe, opening, back buffer, frames, presenting, device objects, capture.
#include "render/gl/GLDevice.h"

#include "core/Log.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLDeviceInternal.h"
#include "render/gl/GLFont.h"
#include "render/gl/GLSurface.h"
#include "render/gl/GLTexture.h"
#include "render/gl/GLVertexBuffer.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using GLDeviceInternal::ToByte;

namespace
{
// Text returned by GetDescription.
const char* const kDescription = "OpenGL Module for ZephoNG Library"; // the internal module's text

// Case-sensitive substring match on the GL_RENDERER string; any hit marks the driver as software,
// which EnumerateDrivers then offers as "REF".
bool IsSoftwareRenderer(const std::string& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SwiftShader"})
        if (renderer.find(name) != std::string::npos) return true;
    return false;
}

void ReadDriverStrings(GLDriverInfo& info)
{
    auto text = [](GLenum name)
    {
        const GLubyte* s = glGetString(name);
        return std::string(s ? reinterpret_cast<const char*>(s) : "");
    };
    // Set to true once a context was current, even if some strings come back empty.
    info.available = true;
    info.vendor = text(GL_VENDOR);
    info.renderer = text(GL_RENDERER);
    info.version = text(GL_VERSION);
    info.software = IsSoftwareRenderer(info.renderer);
}
} // namespace

// Probes once per process and afterwards returns the same cached info. Each context lives only
// inside its if-branch, so the probe leaves no context behind. EGL is tried first; a hidden 16 x
// 16 SDL window is tried only if SDL video is already initialised.
const GLDriverInfo& ProbeGLDriver()
{
    static GLDriverInfo info;
    static bool probed = false;
    if (probed) return info;
    // Set before the attempt, so a failed probe is not retried and info.available stays false for
    // the rest of the process.
    probed = true;
    std::string error;
    if (std::unique_ptr<CGLContext> context = CGLContext::CreateHeadless(&error))
        ReadDriverStrings(info);
    else if (SDL_WasInit(SDL_INIT_VIDEO))
    {
        // No EGL: ask the window system through a hidden window.
        SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window)
        {
            if (std::unique_ptr<CGLContext> context = CGLContext::CreateForWindow(window, &error))
                ReadDriverStrings(info);
            SDL_DestroyWindow(window);
        }
    }
    return info;
}

// --- construction and enumeration --------------------------------------------------------------------

CGLDevice::CGLDevice(bool headless) : m_headlessDevice(headless)
{
    EnumerateDrivers(headless);
}

CGLDevice::~CGLDevice()
{
    // Fonts are released before the GL objects and the context go away.
    ReleaseFonts();
    if (m_context)
    {
        // GL deletions act on the current context, so this device's context is made current first;
        // without an open context no GL object was ever created.
        m_context->MakeCurrent();
        m_text.reset();
        for (auto& [size, depth] : m_cubeDepth)
            glDeleteRenderbuffers(1, &depth);
        if (m_occlusionQuery) glDeleteQueries(1, &m_occlusionQuery);
        if (m_fragmentQuery) glDeleteQueries(1, &m_fragmentQuery);
        for (auto& [key, point] : m_pointQueries)
            if (point.query) glDeleteQueries(1, &point.query);
        if (m_streamVertices) glDeleteBuffers(1, &m_streamVertices);
        if (m_streamIndices) glDeleteBuffers(1, &m_streamIndices);
        if (m_whiteTexture) glDeleteTextures(1, &m_whiteTexture);
        if (m_lightProgram) glDeleteProgram(m_lightProgram);
        if (m_backFramebuffer) glDeleteFramebuffers(1, &m_backFramebuffer);
        if (m_backColor) glDeleteRenderbuffers(1, &m_backColor);
        if (m_backDepth) glDeleteRenderbuffers(1, &m_backDepth);
    }
    // Destroyed last, after every object made on it has been deleted.
    m_context.reset();
}

void CGLDevice::EnumerateDrivers(bool headless)
{
    // A windowed device needs SDL video for display enumeration and for the probe's fallback
    // window; a headless device never starts it.
    if (!headless && !SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    const GLDriverInfo& gl = ProbeGLDriver();
    auto makeTypes = [&](const std::vector<CVideoMode>& modes)
    {
        std::vector<CRenderDeviceType> types;
        // With no usable GL driver, every driver gets an empty type list, so no device type can be
        // selected.
        if (!gl.available) return types;
        // Named honestly: a software renderer is not offered as a hardware device.
        CRenderDeviceType type;
        type.name = type.description = gl.software ? "REF" : "HAL";
        // Index 2 marks the software type; Open sets Hardware from it by comparing m_deviceType
        // with 2.
        type.index = gl.software ? 2 : 1;
        type.modes = modes;
        types.push_back(type);
        return types;
    };
    auto addMode = [](std::vector<CVideoMode>& modes, int w, int h, int bits, int index)
    {
        // The first entry for a width, height and bits wins. Display modes are added first, so
        // they keep their SDL mode index, and standard sizes that duplicate them are dropped.
        for (const CVideoMode& m : modes)
            if (m.width == w && m.height == h && m.bits == bits) return;
        modes.push_back({w, h, bits, index});
    };
    static const int kStandard[][2] = {{320, 240},   {400, 300},  {512, 384},   {640, 360},
                                       {640, 480},   {800, 600},  {854, 480},   {1024, 768},
                                       {1152, 864},  {1280, 720}, {1280, 960},  {1366, 768},
                                       {1400, 1050}, {1600, 900}, {1600, 1200}, {1920, 1080}};

    // Zero displays, whether headless or without SDL video, leads to the single offscreen driver
    // below.
    const int displays = headless || !SDL_WasInit(SDL_INIT_VIDEO) ? 0 : SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i)
    {
        CRenderDriver driver;
        driver.adapter = i;
        const char* name = SDL_GetDisplayName(i);
        driver.name = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "display";
        driver.description = name ? name : "Display";
        // The device draws into its own back buffer, so every mode is offered at 32 and 16 bits: the
        // display's own modes, then the standard ones that fit on it.
        std::vector<CVideoMode> modes;
        int largestW = 0, largestH = 0;
        const int count = SDL_GetNumDisplayModes(i);
        for (int j = 0; j < count; ++j)
        {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(i, j, &mode) != 0) continue;
            largestW = std::max(largestW, mode.w);
            largestH = std::max(largestH, mode.h);
            // Each SDL mode is offered twice, at 32 and at 16 bits, and both entries carry SDL
            // mode index j.
            addMode(modes, mode.w, mode.h, 32, j);
            addMode(modes, mode.w, mode.h, 16, j);
        }
        for (const auto& size : kStandard)
            if (size[0] <= largestW && size[1] <= largestH)
            {
                addMode(modes, size[0], size[1], 32, -1);
                addMode(modes, size[0], size[1], 16, -1);
            }
        // The comparator swaps bits between its two sides: sizes ascend by width, then height, and
        // at equal size 32 bits comes before 16. Example: 640x480x16 and 640x480x32 sort as 32,
        // then 16.
        std::sort(modes.begin(), modes.end(),
                  [](const CVideoMode& a, const CVideoMode& b)
                  { return std::tie(a.width, a.height, b.bits) < std::tie(b.width, b.height, a.bits); });
        driver.types = makeTypes(modes);
        AddDriver(driver);
    }
    if (displays == 0)
    {
        CRenderDriver driver;
        driver.adapter = 0;
        driver.name = "Offscreen";
        driver.description = "Offscreen rendering (EGL)";
        std::vector<CVideoMode> modes;
        int index = 0;
        // The counter advances on every call, so the 32 standard modes get indices 0 to 31 in
        // table order, with 32-bit modes even and 16-bit modes odd.
        for (const auto& size : kStandard)
        {
            addMode(modes, size[0], size[1], 32, index++);
            addMode(modes, size[0], size[1], 16, index++);
        }
        driver.types = makeTypes(modes);
        AddDriver(driver);
    }
}

std::string CGLDevice::GetDescription()
{
    return kDescription;
}

void CGLDevice::SelectDriver(CRenderDriver* driver)
{
    CRenderDevice::SelectDriver(driver);
    // A null selection stores -1.
    m_adapter = driver ? driver->adapter : -1;
}

void CGLDevice::SelectDevice(CRenderDeviceType* type)
{
    CRenderDevice::SelectDevice(type);
    // Open compares this index with 2 to set Hardware.
    m_deviceType = type ? type->index : -1;
}

void CGLDevice::SelectVideoMode(CVideoMode* mode)
{
    CRenderDevice::SelectVideoMode(mode);
    m_modeIndex = mode ? mode->index : -1;
}

// --- opening -----------------------------------------------------------------------------------------

bool CGLDevice::Open(void* window, bool fullScreen, int width, int height, int bits)
{
    // A second Open only logs and returns true; the new window, size and bits are ignored.
    if (m_context)
    {
        // A device opens once; a second context would orphan every object made on the first.
        Log("Warning : the render device is already open.");
        return true;
    }
    // A nonzero width asks for that mode through UseOwnVideoMode before the selection is checked.
    if (width != 0) UseOwnVideoMode(width, height, bits);
    if (!m_selectedDriver) FatalError("No driver selected.");
    if (!m_selectedDevice) FatalError("No device selected.");
    if (!m_selectedMode) FatalError("No video mode selected.");
    const int w = m_selectedMode->width, h = m_selectedMode->height;
    // Each side must lie in 1..16384; a size outside that range gets the same message as a missing
    // mode.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) FatalError("No video mode selected.");
    m_fullScreen = fullScreen;

    std::string error;
    // A window pointer gives an SDL context on that window; null gives a headless EGL context.
    m_context = window ? CGLContext::CreateForWindow(window, &error) : CGLContext::CreateHeadless(&error);
    if (!m_context)
    {
        Log("GL context: %s", error.c_str());
        FatalError("Unable to create device");
    }
    m_context->MakeCurrent();
    // epoxy reports the version times ten, so 2.1 is 21 and 3.2 is 32; the log below splits it
    // back into major and minor.
    const int version = epoxy_gl_version();
    // Framebuffer objects hold the back buffer, and BGRA vertex colours serve the vertex format.
    // Each comes either from core GL of the listed version or from the ARB extension.
    const bool fbo = version >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object");
    const bool bgra = version >= 32 || epoxy_has_gl_extension("GL_ARB_vertex_array_bgra");
    if (version < 21 || !fbo || !bgra)
    {
        Log("GL %d.%d lacks framebuffer objects or BGRA vertex colours.", version / 10, version % 10);
        m_context.reset();
        FatalError("Unable to create device");
    }
    // The swap interval is applied only here, so a SetVSync call after Open takes effect only at a
    // later Open.
    m_context->SetSwapInterval(m_vsync ? 1 : 0);

    // Height over width: a 640x480 mode gives 0.75.
    Aspect = float(h) / float(w);
    // Any mode bits other than 32 run as 16 bits with 5-6-5 masks, the layout the texture pixel
    // code reads for red mask 0xF800.
    DisplayBits = m_selectedMode->bits == 32 ? 32 : 16;
    if (DisplayBits == 16)
        RedMask = 0xF800, GreenMask = 0x07E0, BlueMask = 0x001F;
    else
        RedMask = 0xFF0000, GreenMask = 0xFF00, BlueMask = 0xFF;
    // Render and target sizes start equal to the mode size.
    m_width = m_renderWidth = w;
    m_height = m_renderHeight = h;
    CreateBackBuffer(w, h);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Never reported below 64, even if the query fails and leaves 0.
    MaxTextureSize = std::max(64, int(maxSize));
    SquareTexturesOnly = false;
    CubeMapSupport = true;  // core since GL 1.3
    FogTableSupport = true; // fog is computed per fragment
    Hardware = m_deviceType != 2;
    // Anisotropic filtering only on a hardware device: a software rasteriser pays many texel reads per
    // pixel for it (llvmpipe draws small minified quads a hundred times slower).
    const bool anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                             epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    // The maximum is read whenever the extension exists, but AnisotropicSupport stays false on a
    // software device.
    if (anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
    AnisotropicSupport = Hardware && anisotropic;
    m_hasS3TC = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    glGenQueries(1, &m_occlusionQuery);
    // Stream buffers need both buffer-range mapping and base-vertex draws; without both, they are
    // not created.
    m_streaming = (version >= 30 || epoxy_has_gl_extension("GL_ARB_map_buffer_range")) &&
                  (version >= 32 || epoxy_has_gl_extension("GL_ARB_draw_elements_base_vertex"));
    if (m_streaming) CreateStreamBuffers();

    // Runs with the context current and the back buffer bound; m_ready is set only after every
    // step above has succeeded.
    SetInitialStates();
    m_ready = true;

    Log("Using %s acceleration.", Hardware ? "Hardware" : "Software");
    if (FogTableSupport) Log("Using Fog Table.");
    if (!SquareTexturesOnly) Log("Can use non-square textures.");
    if (CubeMapSupport) Log("Using Cubic Mapping.");
    if (TextureCompression) Log("Using Texture compression.");
    Log("Vertex primitive size : %d Bytes.", int(sizeof(Vertex)));
    return true;
}

void CGLDevice::CreateBackBuffer(int width, int height)
{
    // Colour and depth are renderbuffers of the mode's size; the colour format follows
    // DisplayBits.
    glGenRenderbuffers(1, &m_backColor);
    glBindRenderbuffer(GL_RENDERBUFFER, m_backColor);
    // No alpha channel, as the original's X8R8G8B8 / R5G6B5 back buffers: destination alpha reads 1.
    glRenderbufferStorage(GL_RENDERBUFFER, DisplayBits == 16 ? GL_RGB565 : GL_RGB8, width, height);
    glGenRenderbuffers(1, &m_backDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_backDepth);
    // Depth is 24 bits at either display depth.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &m_backFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_backColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_backDepth);
    // An unsupported format combination shows up here rather than at the first draw.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        Log("The %dx%dx%d back buffer is not complete.", width, height, DisplayBits);
        FatalError("Unable to create device");
    }
    // Leaves the back buffer bound and records it as the current target and viewport size.
    BindFramebuffer(m_backFramebuffer, width, height);
}

void CGLDevice::SetInitialStates()
{
    // The cached state is reset first, so later calls compare against what GL is about to hold
    // rather than stale values.
    m_applied = AppliedStates{};
    m_arraySource = ArraySource::Unknown;
    m_vertexBase = nullptr;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // Dithering on a hardware device only, as the original left the reference rasteriser undithered.
    Hardware ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_FOG_HINT, GL_NICEST);
    glDisable(GL_NORMALIZE);

    // Lighting model of the original device: no global ambient, lights off until enabled, the vertex
    // colour as diffuse material, specular added after texturing, local viewer.
    const float zero[4] = {0, 0, 0, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
    // Lights 0 to 7 start disabled with zero ambient.
    for (int i = 0; i < 8; ++i)
    {
        glDisable(GLenum(GL_LIGHT0 + i));
        glLightfv(GLenum(GL_LIGHT0 + i), GL_AMBIENT, zero);
    }

    // Linear fog from 0 to 1 in black, left disabled until it is turned on.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 1.0f);
    glFogf(GL_FOG_DENSITY, 1.0f);
    glFogfv(GL_FOG_COLOR, zero);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);

    // These client arrays stay enabled for the device's lifetime: position, normal, colour, and
    // texture coordinates for units 0 and 1.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int unit = 0; unit < 2; ++unit)
    {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Client unit 0 is selected again so that later coordinate pointer calls go to the first set.
    glClientActiveTexture(GL_TEXTURE0);

    // One opaque white texel; with GL_BGRA and GL_UNSIGNED_INT_8_8_8_8_REV, the 32-bit word is
    // read as 0xAARRGGBB in host order.
    const uint32_t white = 0xFFFFFFFF;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &m_whiteTexture);
    glBindTexture(GL_TEXTURE_2D, m_whiteTexture);
    // A single level with nearest filters makes the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Stage 0 keeps default operations with colorOpSet; stage 1 modulates, has alpha off and reads
    // coordinate set 1.
    m_stages[0] = Stage{};
    m_stages[0].colorOpSet = true;
    m_stages[1] = Stage{};
    m_stages[1].colorOp = ColorOp::Modulate;
    m_stages[1].alphaOp = AlphaOp::Disable;
    m_stages[1].coordSet = 1;
    for (int stage = 0; stage < 2; ++stage)
    {
        // Applied combiner values of -1 match no real setting, so ApplyCombiner sends every
        // combiner value once.
        m_units[stage] = UnitState{0, 0, -1};
        m_appliedCombiners[size_t(stage)].fill(-1);
        ApplyCombiner(stage);
        UpdateStageEnable(stage);
    }
    m_textureFactor = 0xFFFFFFFF;
    SetTextureFactor(m_textureFactor);
    m_fogOn = m_lightingOn = false;
    m_fogParameters = FogParameters{};
    m_fogColor = {0.0f, 0.0f, 0.0f};
    // These mirror the GL calls made above, so the first state changes compare against what GL
    // truly holds.
    m_applied.blend = 0, m_applied.srcBlend = Blend::One, m_applied.destBlend = Blend::Zero;
    m_applied.depthTest = 1, m_applied.depthWrite = 1, m_applied.depthFunc = Cmp::LessEqual;
    m_applied.cull = Cull::None, m_applied.fog = 0, m_applied.lighting = 0;
    // Forces matrices and lights to be sent again before the next draw.
    m_projectionDirty = m_modelviewDirty = m_lightsDirty = true;
}

// --- frame -------------------------------------------------------------------------------------------

void CGLDevice::MakeCurrent()
{
    if (m_context) m_context->MakeCurrent();
}

void CGLDevice::BindFramebuffer(unsigned framebuffer, int width, int height)
{
    // Every target switch goes through here, so m_currentFramebuffer and the target size stay in
    // step with GL; RestoreFramebuffer and Present rebind from them.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    m_currentFramebuffer = framebuffer;
    m_targetWidth = width;
    m_targetHeight = height;
}

void CGLDevice::RestoreFramebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_currentFramebuffer);
}

void CGLDevice::Clear(int flags)
{
    if (!m_context) return;
    MakeCurrent();
    // Flag 2 wraps the clear in EndScene and BeginScene, both of which are empty on this device.
    if (flags & 2) EndScene();
    // Depth is always cleared; colour is kept when flag 1 is set or m_clearColorBuffer is false.
    GLbitfield mask = GL_DEPTH_BUFFER_BIT;
    if (m_clearColorBuffer && !(flags & 1))
    {
        mask |= GL_COLOR_BUFFER_BIT;
        // m_clearColor holds 0x00RRGGBB; the clear alpha is always 1.
        glClearColor(float((m_clearColor >> 16) & 0xFF) / 255.0f, float((m_clearColor >> 8) & 0xFF) / 255.0f,
                     float(m_clearColor & 0xFF) / 255.0f, 1.0f);
    }
    // Clearing ignores the write masks, as the original's Clear did.
    GLboolean depthMask = GL_TRUE, colorMask[4];
    // The current write masks are saved here and restored after the clear.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Depth clears to the far value 1.0, which fragments pass under GL_LEQUAL.
    glClearDepth(1.0);
    glClear(mask);
    glDepthMask(depthMask);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (flags & 2) BeginScene();
}

void CGLDevice::SetClearColor(float r, float g, float b, float)
{
    // Alpha is dropped; each channel becomes a byte through ToByte.
    m_clearColor = (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

void CGLDevice::BeginScene() {}

void CGLDevice::EndScene() {}

bool CGLDevice::Present(int)
{
    if (!m_context) return true;
    MakeCurrent();
    // A headless device has no window: the flush submits the frame and nothing is shown.
    if (m_context->IsHeadless())
    {
        glFlush();
        return true;
    }
    int dw = 0, dh = 0;
    m_context->GetDrawableSize(&dw, &dh);
    if (dw > 0 && dh > 0)
    {
        // Scale the back buffer into the window keeping its aspect, bars black; the blit flips rows
        // because the back buffer keeps row 0 at the top.
        const double scale = std::min(double(dw) / m_width, double(dh) / m_height);
        const int w = int(m_width * scale + 0.5), h = int(m_height * scale + 0.5);
        const int x0 = (dw - w) / 2, y0 = (dh - h) / 2;
        GLboolean colorMask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
        // Colour writes are opened for the clear and the blit; the saved mask is restored after
        // the swap.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Only the bars need the black: a picture that fills the window covers every pixel, and a clear
        // of the whole window would be one more full-screen pass per frame.
        if (w < dw || h < dh)
        {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Nearest filtering at a scale of exactly 1 copies pixels unchanged; any other scale
        // filters linearly.
        glBlitFramebuffer(0, 0, m_width, m_height, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                          scale == 1.0 ? GL_NEAREST : GL_LINEAR);
        m_context->Swap();
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    }
    // The blit left the default framebuffer bound for drawing, so both draw and read are rebound
    // to the device's target; Present always returns true.
    glBindFramebuffer(GL_FRAMEBUFFER, m_currentFramebuffer);
    return true;
}

void CGLDevice::Finish()
{
    if (!m_context) return;
    MakeCurrent();
    // Waits until GL has finished every queued command.
    glFinish();
}

void CGLDevice::SetVSync(bool on)
{
    // Only stored here; Open reads it.
    m_vsync = on;
}

void CGLDevice::SetWindowRect(const ScreenRect& rect)
{
    // Only stored; nothing in this file reads it.
    m_windowRect = rect;
}

// --- device objects ----------------------------------------------------------------------------------

CVertexBuffer* CGLDevice::CreateVertexBuffer()
{
    // The caller owns the returned object and hands it back through DeleteVertexBuffer, which
    // deletes it.
    return new CGLVertexBuffer(this);
}

void CGLDevice::DeleteVertexBuffer(CVertexBuffer* buffer)
{
    delete buffer;
}

CTexture* CGLDevice::CreateTexture()
{
    return new CGLTexture(this);
}

void CGLDevice::DeleteTexture(CTexture* texture)
{
    delete texture;
}

CSurface* CGLDevice::CreateSurface()
{
    return new CGLSurface(this);
}

void CGLDevice::DeleteSurface(CSurface* surface)
{
    delete surface;
}

CFont* CGLDevice::CreateFont(const std::string& fileName)
{
    // The bitmap font is loaded and measured (a malformed file stops the show); printing goes through the
    // text helper. Lines are as high as the font's glyph bands.
    CBitmapFont bitmap = LoadBitmapFont(*this, fileName);
    auto* font = new CGLFont(this, fileName);
    font->Bitmap = bitmap;
    // LineHeight comes from the bitmap's metrics Height.
    font->LineHeight = bitmap.Metrics.Height;
    return font;
}

void CGLDevice::DeleteFont(CFont* font)
{
    // Only a CGLFont has a bitmap to release; any font passed in is deleted.
    if (auto* glFont = dynamic_cast<CGLFont*>(font)) ReleaseBitmapFont(*this, glFont->Bitmap);
    delete font;
}

// --- back buffer -------------------------------------------------------------------------------------

void* CGLDevice::LockBackBuffer(int* pitch)
{
    if (!m_context) FatalError("Unable to lock backbuffer.");
    MakeCurrent();
    // Two bytes per pixel at 16 bits, four at 32 bits.
    const int bytes = DisplayBits == 16 ? 2 : 4;
    // The buffer belongs to the device and is reused; the returned pointer stays valid until a
    // later lock resizes it or the device is destroyed.
    m_readback.resize(size_t(m_width) * size_t(m_height) * size_t(bytes));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
    // Pack alignment 1 keeps rows tight, so the pitch is width times bytes: 640 pixels wide at 16
    // bits gives 1280.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Row 0 of the back buffer is the picture's top row, so the rows come top first.
    if (bytes == 2)
        glReadPixels(0, 0, m_width, m_height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, m_readback.data());
    else
        glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_readback.data());
    // The back buffer was bound for reading only; binding GL_FRAMEBUFFER sets both targets back to
    // the current one.
    glBindFramebuffer(GL_FRAMEBUFFER, m_currentFramebuffer);
    if (pitch) *pitch = m_width * bytes;
    return m_readback.data();
}

// Nothing is written back: changes made to the locked pixels never reach the back buffer.
void CGLDevice::UnlockBackBuffer() {}
