#include "render/gl/GLDevice.h"

#include "core/Log.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLFont.h"
#include "render/gl/GLSurface.h"
#include "render/gl/GLTexture.h"
#include "render/gl/GLVertexBuffer.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
const char* const kDescription = "OpenGL Module for ZephoNG Library"; // the internal module's text

// Engine depth 0..1 to GL's -1..1 (z' = 2z - w) and a y flip, so that every render target keeps row 0 at
// the top (as textures loaded from files do). Column-major, as GL loads it.
const float kTargetFix[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};

// Sizes of the stream rings: a frame of a few thousand small draws fits many times before a ring wraps,
// and a draw larger than a ring falls back to client-side arrays.
constexpr int kStreamVertexCapacity = 1 << 16;
constexpr long kStreamIndexBytes = 1L << 18;

const GLenum kPrimitives[6] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,
                               GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
const GLenum kBlendFactors[11] = {GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA_SATURATE};
const GLenum kDepthFuncs[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                               GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kFogModes[3] = {GL_LINEAR, GL_EXP, GL_EXP2};
// Colour arguments: diffuse, current, texture, diffuse. Alpha arguments: current, texture, diffuse, factor.
const GLenum kColorArgs[4] = {GL_PRIMARY_COLOR, GL_PREVIOUS, GL_TEXTURE, GL_PRIMARY_COLOR};
const GLenum kAlphaArgs[4] = {GL_PREVIOUS, GL_TEXTURE, GL_PRIMARY_COLOR, GL_CONSTANT};

// Lighting of the original device in a vertex program: per light, diffuse and specular (local viewer,
// power 1) attenuated by 1 / (a0 + a1 d + a2 d^2), nothing beyond the light's range, and for spot lights
// full light inside the inner cone, none outside the outer one, a linear ramp of the cosine between them
// (falloff 1). Material diffuse is the vertex colour; specular goes to the secondary colour, which
// fixed-function GL adds after the texture stages. Texture coordinates, the reflection vector of
// environment mapping and the fog distance are passed on as fixed-function GL computes them.
const char* const kLightProgram = R"(#version 120
uniform float uEnabled[8];
uniform vec4 uCones[8]; // cos(inner / 2), cos(outer / 2), range, spot flag
uniform vec2 uEnvMap;   // reflection-vector coordinates on stage 0, stage 1
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
    vec3 n = gl_NormalMatrix * gl_Normal;
    vec3 toEye = -normalize(eye.xyz);
    vec3 color = gl_FrontMaterial.emission.rgb + gl_FrontMaterial.ambient.rgb * gl_LightModel.ambient.rgb;
    vec3 specular = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (uEnabled[i] == 0.0) continue;
        vec3 toLight = gl_LightSource[i].position.xyz - eye.xyz;
        float d = length(toLight);
        if (d > uCones[i].z) continue;
        vec3 l = toLight / max(d, 1e-20);
        float factor = 1.0 / (gl_LightSource[i].constantAttenuation + gl_LightSource[i].linearAttenuation * d +
                              gl_LightSource[i].quadraticAttenuation * d * d);
        if (uCones[i].w != 0.0)
        {
            float rho = dot(-l, gl_LightSource[i].spotDirection);
            if (rho <= uCones[i].x)
            {
                if (rho <= uCones[i].y) continue;
                factor *= (rho - uCones[i].y) / (uCones[i].x - uCones[i].y);
            }
        }
        float nl = dot(n, l);
        if (nl <= 0.0) continue;
        color += factor * nl * gl_Color.rgb * gl_LightSource[i].diffuse.rgb;
        float nh = max(dot(n, normalize(l + toEye)), 0.0);
        specular += factor * pow(nh, gl_FrontMaterial.shininess) * gl_FrontMaterial.specular.rgb *
                    gl_LightSource[i].specular.rgb;
    }
    gl_FrontColor = gl_BackColor = vec4(clamp(color, 0.0, 1.0), gl_Color.a);
    gl_FrontSecondaryColor = gl_BackSecondaryColor = vec4(clamp(specular, 0.0, 1.0), 0.0);
    vec3 u = normalize(eye.xyz);
    vec3 nn = normalize(n);
    vec4 reflection = vec4(u - 2.0 * nn * dot(nn, u), 1.0);
    gl_TexCoord[0] = gl_TextureMatrix[0] * (uEnvMap.x != 0.0 ? reflection : gl_MultiTexCoord0);
    gl_TexCoord[1] = gl_TextureMatrix[1] * (uEnvMap.y != 0.0 ? reflection : gl_MultiTexCoord1);
    gl_FogFragCoord = abs(eye.z);
}
)";

// Ranges from here up are unlimited (the largest range the original device accepted).
const float kUnlimitedRange = 1.8446743e19f;

unsigned CompileLightProgram()
{
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(shader, 1, &kLightProgram, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char text[1024] = {};
        glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
        Log("Warning : light program does not compile (%s); spot cones and ranges are approximated.", text);
        glDeleteShader(shader);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        Log("Warning : light program does not link; spot cones and ranges are approximated.");
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool InRange(int value, int count)
{
    return value >= 0 && value < count;
}

void ColorOf(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Floats are turned into bytes by truncation, as the original device did.
uint32_t ToByte(float v)
{
    return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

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
    info.available = true;
    info.vendor = text(GL_VENDOR);
    info.renderer = text(GL_RENDERER);
    info.version = text(GL_VERSION);
    info.software = IsSoftwareRenderer(info.renderer);
}
} // namespace

const GLDriverInfo& ProbeGLDriver()
{
    static GLDriverInfo info;
    static bool probed = false;
    if (probed) return info;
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
    ReleaseFonts();
    if (m_context)
    {
        m_context->MakeCurrent();
        m_text.reset();
        for (auto& [size, depth] : m_cubeDepth)
            glDeleteRenderbuffers(1, &depth);
        if (m_occlusionQuery) glDeleteQueries(1, &m_occlusionQuery);
        if (m_streamVertices) glDeleteBuffers(1, &m_streamVertices);
        if (m_streamIndices) glDeleteBuffers(1, &m_streamIndices);
        if (m_whiteTexture) glDeleteTextures(1, &m_whiteTexture);
        if (m_lightProgram) glDeleteProgram(m_lightProgram);
        if (m_backFramebuffer) glDeleteFramebuffers(1, &m_backFramebuffer);
        if (m_backColor) glDeleteRenderbuffers(1, &m_backColor);
        if (m_backDepth) glDeleteRenderbuffers(1, &m_backDepth);
    }
    m_context.reset();
}

void CGLDevice::EnumerateDrivers(bool headless)
{
    if (!headless && !SDL_WasInit(SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    const GLDriverInfo& gl = ProbeGLDriver();
    auto makeTypes = [&](const std::vector<CVideoMode>& modes)
    {
        std::vector<CRenderDeviceType> types;
        if (!gl.available) return types;
        // Named honestly: a software renderer is not offered as a hardware device.
        CRenderDeviceType type;
        type.name = type.description = gl.software ? "REF" : "HAL";
        type.index = gl.software ? 2 : 1;
        type.modes = modes;
        types.push_back(type);
        return types;
    };
    auto addMode = [](std::vector<CVideoMode>& modes, int w, int h, int bits, int index)
    {
        for (const CVideoMode& m : modes)
            if (m.width == w && m.height == h && m.bits == bits) return;
        modes.push_back({w, h, bits, index});
    };
    static const int kStandard[][2] = {{320, 240},   {400, 300},  {512, 384},   {640, 360},
                                       {640, 480},   {800, 600},  {854, 480},   {1024, 768},
                                       {1152, 864},  {1280, 720}, {1280, 960},  {1366, 768},
                                       {1400, 1050}, {1600, 900}, {1600, 1200}, {1920, 1080}};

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
            addMode(modes, mode.w, mode.h, 32, j);
            addMode(modes, mode.w, mode.h, 16, j);
        }
        for (const auto& size : kStandard)
            if (size[0] <= largestW && size[1] <= largestH)
            {
                addMode(modes, size[0], size[1], 32, -1);
                addMode(modes, size[0], size[1], 16, -1);
            }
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
    m_adapter = driver ? driver->adapter : -1;
}

void CGLDevice::SelectDevice(CRenderDeviceType* type)
{
    CRenderDevice::SelectDevice(type);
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
    if (m_context)
    {
        // A device opens once; a second context would orphan every object made on the first.
        Log("Warning : the render device is already open.");
        return true;
    }
    if (width != 0) UseOwnVideoMode(width, height, bits);
    if (!m_selectedDriver) FatalError("No driver selected.");
    if (!m_selectedDevice) FatalError("No device selected.");
    if (!m_selectedMode) FatalError("No video mode selected.");
    const int w = m_selectedMode->width, h = m_selectedMode->height;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) FatalError("No video mode selected.");
    m_fullScreen = fullScreen;

    std::string error;
    m_context = window ? CGLContext::CreateForWindow(window, &error) : CGLContext::CreateHeadless(&error);
    if (!m_context)
    {
        Log("GL context: %s", error.c_str());
        FatalError("Unable to create device");
    }
    m_context->MakeCurrent();
    const int version = epoxy_gl_version();
    const bool fbo = version >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object");
    const bool bgra = version >= 32 || epoxy_has_gl_extension("GL_ARB_vertex_array_bgra");
    if (version < 21 || !fbo || !bgra)
    {
        Log("GL %d.%d lacks framebuffer objects or BGRA vertex colours.", version / 10, version % 10);
        m_context.reset();
        FatalError("Unable to create device");
    }
    m_context->SetSwapInterval(m_vsync ? 1 : 0);

    Aspect = float(h) / float(w);
    DisplayBits = m_selectedMode->bits == 32 ? 32 : 16;
    if (DisplayBits == 16)
        RedMask = 0xF800, GreenMask = 0x07E0, BlueMask = 0x001F;
    else
        RedMask = 0xFF0000, GreenMask = 0xFF00, BlueMask = 0xFF;
    m_width = m_renderWidth = w;
    m_height = m_renderHeight = h;
    CreateBackBuffer(w, h);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    MaxTextureSize = std::max(64, int(maxSize));
    SquareTexturesOnly = false;
    CubeMapSupport = true;  // core since GL 1.3
    FogTableSupport = true; // fog is computed per fragment
    Hardware = m_deviceType != 2;
    // Anisotropic filtering only on a hardware device: a software rasteriser pays many texel reads per
    // pixel for it (llvmpipe draws small minified quads a hundred times slower).
    AnisotropicSupport = Hardware && (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"));
    if (AnisotropicSupport) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
    m_hasS3TC = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    glGenQueries(1, &m_occlusionQuery);
    m_streaming = (version >= 30 || epoxy_has_gl_extension("GL_ARB_map_buffer_range")) &&
                  (version >= 32 || epoxy_has_gl_extension("GL_ARB_draw_elements_base_vertex"));
    if (m_streaming) CreateStreamBuffers();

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
    glGenRenderbuffers(1, &m_backColor);
    glBindRenderbuffer(GL_RENDERBUFFER, m_backColor);
    // No alpha channel, as the original's X8R8G8B8 / R5G6B5 back buffers: destination alpha reads 1.
    glRenderbufferStorage(GL_RENDERBUFFER, DisplayBits == 16 ? GL_RGB565 : GL_RGB8, width, height);
    glGenRenderbuffers(1, &m_backDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_backDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &m_backFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_backFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_backColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_backDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        Log("The %dx%dx%d back buffer is not complete.", width, height, DisplayBits);
        FatalError("Unable to create device");
    }
    BindFramebuffer(m_backFramebuffer, width, height);
}

void CGLDevice::SetInitialStates()
{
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
    for (int i = 0; i < 8; ++i)
    {
        glDisable(GLenum(GL_LIGHT0 + i));
        glLightfv(GLenum(GL_LIGHT0 + i), GL_AMBIENT, zero);
    }

    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, 1.0f);
    glFogf(GL_FOG_DENSITY, 1.0f);
    glFogfv(GL_FOG_COLOR, zero);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int unit = 0; unit < 2; ++unit)
    {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);

    const uint32_t white = 0xFFFFFFFF;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &m_whiteTexture);
    glBindTexture(GL_TEXTURE_2D, m_whiteTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
    glBindTexture(GL_TEXTURE_2D, 0);

    m_stages[0] = Stage{};
    m_stages[0].colorOpSet = true;
    m_stages[1] = Stage{};
    m_stages[1].colorOp = ColorOp::Modulate;
    m_stages[1].alphaOp = AlphaOp::Disable;
    for (int stage = 0; stage < 2; ++stage)
    {
        m_units[stage] = UnitState{0, 0, -1};
        ApplyCombiner(stage);
        UpdateStageEnable(stage);
    }
    m_textureFactor = 0xFFFFFFFF;
    SetTextureFactor(m_textureFactor);
    m_fogOn = m_lightingOn = false;
    m_applied.blend = 0, m_applied.srcBlend = Blend::One, m_applied.destBlend = Blend::Zero;
    m_applied.depthTest = 1, m_applied.depthWrite = 1, m_applied.depthFunc = Cmp::LessEqual;
    m_applied.cull = Cull::None, m_applied.fog = 0, m_applied.lighting = 0;
    m_projectionDirty = m_modelviewDirty = m_lightsDirty = true;
}

// --- frame -------------------------------------------------------------------------------------------

void CGLDevice::MakeCurrent()
{
    if (m_context) m_context->MakeCurrent();
}

void CGLDevice::BindFramebuffer(unsigned framebuffer, int width, int height)
{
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
    if (flags & 2) EndScene();
    GLbitfield mask = GL_DEPTH_BUFFER_BIT;
    if (m_clearColorBuffer && !(flags & 1))
    {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(float((m_clearColor >> 16) & 0xFF) / 255.0f, float((m_clearColor >> 8) & 0xFF) / 255.0f,
                     float(m_clearColor & 0xFF) / 255.0f, 1.0f);
    }
    // Clearing ignores the write masks, as the original's Clear did.
    GLboolean depthMask = GL_TRUE, colorMask[4];
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearDepth(1.0);
    glClear(mask);
    glDepthMask(depthMask);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (flags & 2) BeginScene();
}

void CGLDevice::SetClearColor(float r, float g, float b, float)
{
    m_clearColor = (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

void CGLDevice::BeginScene() {}

void CGLDevice::EndScene() {}

bool CGLDevice::Present(int)
{
    if (!m_context) return true;
    MakeCurrent();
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
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlitFramebuffer(0, 0, m_width, m_height, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                          scale == 1.0 ? GL_NEAREST : GL_LINEAR);
        m_context->Swap();
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_currentFramebuffer);
    return true;
}

void CGLDevice::Finish()
{
    if (!m_context) return;
    MakeCurrent();
    glFinish();
}

void CGLDevice::SetVSync(bool on)
{
    m_vsync = on;
}

void CGLDevice::SetWindowRect(const ScreenRect& rect)
{
    m_windowRect = rect;
}

// --- device objects ----------------------------------------------------------------------------------

CVertexBuffer* CGLDevice::CreateVertexBuffer()
{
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
    font->LineHeight = bitmap.Metrics.Height;
    return font;
}

void CGLDevice::DeleteFont(CFont* font)
{
    if (auto* glFont = dynamic_cast<CGLFont*>(font)) ReleaseBitmapFont(*this, glFont->Bitmap);
    delete font;
}

unsigned CGLDevice::SharedCubeDepth(int size)
{
    // One depth buffer per side length: cube targets of one size share it, as the original's targets did.
    auto it = m_cubeDepth.find(size);
    if (it != m_cubeDepth.end()) return it->second;
    unsigned depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size, size);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteRenderbuffers(1, &depth);
        return 0;
    }
    m_cubeDepth[size] = depth;
    return depth;
}

void CGLDevice::RenderToCubeFace(CGLTexture* texture, int)
{
    EndScene();
    BindFramebuffer(texture->Framebuffer(), texture->Width, texture->Height);
    BeginScene();
    Clear(1);
}

uint64_t CGLDevice::RegisterTexture(CGLTexture* texture)
{
    const uint64_t serial = m_nextTextureSerial++;
    m_liveTextures[serial] = texture;
    return serial;
}

void CGLDevice::ForgetTexture(CGLTexture* texture)
{
    m_liveTextures.erase(texture->Serial());
    for (int stage = 0; stage < 2; ++stage)
        if (m_stages[stage].texture == texture)
        {
            m_stages[stage].texture = nullptr;
            if (m_context) UpdateStageEnable(stage);
        }
    if (m_context && texture->Framebuffer() && m_currentFramebuffer == texture->Framebuffer())
        BindFramebuffer(m_backFramebuffer, m_width, m_height);
}

void CGLDevice::RestoreBindings()
{
    for (int stage = 1; stage >= 0; --stage)
    {
        glActiveTexture(GLenum(GL_TEXTURE0 + stage));
        glBindTexture(GL_TEXTURE_2D, m_units[stage].texture2D);
        glBindTexture(GL_TEXTURE_CUBE_MAP, m_units[stage].textureCube);
    }
}

// --- texture stages ----------------------------------------------------------------------------------

void CGLDevice::SetTexture(int stage, CTexture* texture)
{
    if (!InRange(stage, 2)) return;
    auto* glTexture = dynamic_cast<CGLTexture*>(texture);
    if (m_recording)
    {
        // Held by serial number: the texture may be deleted before the block is replayed.
        const uint64_t serial = glTexture ? glTexture->Serial() : 0;
        Recording(
            [=, this]
            {
                auto it = m_liveTextures.find(serial);
                SetTexture(stage, it == m_liveTextures.end() ? nullptr : it->second);
            });
        return;
    }
    m_stages[stage].texture = glTexture;
    if (m_context) UpdateStageEnable(stage);
}

void CGLDevice::UpdateStageEnable(int stage)
{
    MakeCurrent();
    const Stage& s = m_stages[stage];
    CGLTexture* t = s.texture && s.texture->GLTexture() ? s.texture : nullptr;
    const bool on = t && (stage == 0 || s.colorOpSet);
    // GL state changes cost the driver a validation each: only what differs is sent.
    unsigned texture2D = t && !t->IsCube() ? t->GLTexture() : 0;
    const unsigned textureCube = t && t->IsCube() ? t->GLTexture() : 0;
    int enabled = !on ? 0 : t->IsCube() ? 2 : 1;
    // GL skips a unit without a texture, but the original's stage 0 still combines the diffuse colour
    // and the texture factor: run the unit on a white texel it never reads.
    if (stage == 0 && !t && StageZeroNeedsCombiner()) texture2D = m_whiteTexture, enabled = 1;
    UnitState& unit = m_units[stage];
    if (unit.texture2D == texture2D && unit.textureCube == textureCube && unit.enabled == enabled) return;
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    if (unit.texture2D != texture2D) glBindTexture(GL_TEXTURE_2D, texture2D);
    if (unit.textureCube != textureCube) glBindTexture(GL_TEXTURE_CUBE_MAP, textureCube);
    if (unit.enabled != enabled)
    {
        enabled == 1 ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        enabled == 2 ? glEnable(GL_TEXTURE_CUBE_MAP) : glDisable(GL_TEXTURE_CUBE_MAP);
    }
    glActiveTexture(GL_TEXTURE0);
    unit = UnitState{texture2D, textureCube, enabled};
}

bool CGLDevice::StageZeroNeedsCombiner() const
{
    const Stage& s = m_stages[0];
    const bool colorTwoArgs = s.colorOp != ColorOp::SelectArg1;
    const bool alphaUsed = s.alphaOp != AlphaOp::Disable;
    const bool alphaTwoArgs = alphaUsed && s.alphaOp != AlphaOp::SelectArg1;
    // What an unbound texture argument reads is left as GL's skipped unit gives it (the diffuse colour
    // for the usual texture x diffuse).
    if (s.colorArg1 == ColorArg::Texture || (colorTwoArgs && s.colorArg2 == ColorArg::Texture) ||
        (alphaUsed && s.alphaArg1 == AlphaArg::Texture) || (alphaTwoArgs && s.alphaArg2 == AlphaArg::Texture))
        return false;
    // Selecting the diffuse colour (current is the diffuse colour on stage 0) is what the skip gives too.
    const bool colorPasses = !colorTwoArgs;
    const bool alphaPasses = !alphaUsed || (!alphaTwoArgs && s.alphaArg1 != AlphaArg::TFactor);
    return !(colorPasses && alphaPasses);
}

void CGLDevice::ApplyCombiner(int stage)
{
    MakeCurrent();
    const Stage& s = m_stages[stage];
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);

    static const GLenum kColorOps[5] = {GL_REPLACE, GL_MODULATE, GL_ADD, GL_ADD_SIGNED, GL_INTERPOLATE};
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(kColorOps[s.colorOp]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GLint(kColorArgs[s.colorArg1]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GLint(kColorArgs[s.colorArg2]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA); // blend by the texture factor's alpha

    // Alpha "disable" passes the incoming alpha on.
    static const GLenum kAlphaOps[7] = {GL_REPLACE,    GL_REPLACE,  GL_MODULATE,   GL_ADD,
                                        GL_ADD_SIGNED, GL_SUBTRACT, GL_INTERPOLATE};
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(kAlphaOps[s.alphaOp]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA,
              GLint(s.alphaOp == AlphaOp::Disable ? GL_PREVIOUS : kAlphaArgs[s.alphaArg1]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GLint(kAlphaArgs[s.alphaArg2]));
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
}

void CGLDevice::SetColorOp(int stage, int op)
{
    if (!InRange(stage, 2) || !InRange(op, 5)) return;
    if (Recording([=, this] { SetColorOp(stage, op); })) return;
    m_stages[stage].colorOp = op;
    m_stages[stage].colorOpSet = true;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetColorArg1(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetColorArg1(stage, arg); })) return;
    m_stages[stage].colorArg1 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetColorArg2(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetColorArg2(stage, arg); })) return;
    m_stages[stage].colorArg2 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetAlphaOp(int stage, int op)
{
    if (!InRange(stage, 2) || !InRange(op, 7)) return;
    if (Recording([=, this] { SetAlphaOp(stage, op); })) return;
    m_stages[stage].alphaOp = op;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetAlphaArg1(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetAlphaArg1(stage, arg); })) return;
    m_stages[stage].alphaArg1 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetAlphaArg2(int stage, int arg)
{
    if (!InRange(stage, 2) || !InRange(arg, 4)) return;
    if (Recording([=, this] { SetAlphaArg2(stage, arg); })) return;
    m_stages[stage].alphaArg2 = arg;
    if (!m_context) return;
    ApplyCombiner(stage);
    UpdateStageEnable(stage);
}

void CGLDevice::SetEnvironmentMapping(int stage, bool on)
{
    if (!InRange(stage, 2)) return;
    if (Recording([=, this] { SetEnvironmentMapping(stage, on); })) return;
    m_stages[stage].envMap = on;
    m_stages[0].mirror = on;
    m_lightUniformsDirty = true;
    if (!m_context) return;
    MakeCurrent();
    // The camera-space reflection vector: eye space here is the engine's camera space (the modelview is
    // view and world, nothing else), so GL's reflection map gives the same vector.
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    for (GLenum coord : {GL_S, GL_T, GL_R})
        glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    for (GLenum gen : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R})
        if (on)
            glEnable(gen);
        else
            glDisable(gen);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
}

void CGLDevice::SetTextureFiltering(int stage, bool smooth)
{
    if (!InRange(stage, 2)) return;
    if (Recording([=, this] { SetTextureFiltering(stage, smooth); })) return;
    m_stages[stage].smooth = smooth;
}

void CGLDevice::SyncSampler(int stage)
{
    const Stage& s = m_stages[stage];
    CGLTexture* t = s.texture;
    if (!t || !t->GLTexture()) return;
    const int filter = s.smooth ? GL_LINEAR : GL_NEAREST;
    const int wrap =
        t->IsCube() ? GL_CLAMP_TO_EDGE : (stage == 0 && s.mirror ? GL_MIRRORED_REPEAT : GL_REPEAT);
    if (t->SamplerFilter == filter && t->SamplerWrap == wrap) return;
    const GLenum target = t->IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    glBindTexture(target, t->GLTexture());
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    if (AnisotropicSupport)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, s.smooth ? m_maxAnisotropy : 1.0f);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glActiveTexture(GL_TEXTURE0);
    t->SamplerFilter = filter;
    t->SamplerWrap = wrap;
}

// --- state blocks ------------------------------------------------------------------------------------

void CGLDevice::BeginStateBlock()
{
    // States set while recording are stored in the block, not applied, as the original device did.
    m_recording = true;
    m_recordBuffer.clear();
}

int CGLDevice::FinishStateBlock()
{
    m_recording = false;
    const int handle = m_nextBlock++;
    m_blocks[handle] = std::move(m_recordBuffer);
    m_recordBuffer.clear();
    return handle;
}

void CGLDevice::ApplyStateBlock(int handle)
{
    auto it = m_blocks.find(handle);
    if (it == m_blocks.end()) return;
    for (const auto& replay : it->second)
        replay();
}

void CGLDevice::ReleaseStateBlock(int handle)
{
    m_blocks.erase(handle);
}

// --- back buffer -------------------------------------------------------------------------------------

void* CGLDevice::LockBackBuffer(int* pitch)
{
    if (!m_context) FatalError("Unable to lock backbuffer.");
    MakeCurrent();
    const int bytes = DisplayBits == 16 ? 2 : 4;
    m_readback.resize(size_t(m_width) * size_t(m_height) * size_t(bytes));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Row 0 of the back buffer is the picture's top row, so the rows come top first.
    if (bytes == 2)
        glReadPixels(0, 0, m_width, m_height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, m_readback.data());
    else
        glReadPixels(0, 0, m_width, m_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, m_readback.data());
    glBindFramebuffer(GL_FRAMEBUFFER, m_currentFramebuffer);
    if (pitch) *pitch = m_width * bytes;
    return m_readback.data();
}

void CGLDevice::UnlockBackBuffer() {}

// --- blending and depth ------------------------------------------------------------------------------

void CGLDevice::SetSrcBlend(int factor)
{
    if (!InRange(factor, 11)) return;
    if (Recording([=, this] { SetSrcBlend(factor); })) return;
    m_srcBlend = factor;
    ApplyBlendFunc();
}

void CGLDevice::SetDestBlend(int factor)
{
    if (!InRange(factor, 11)) return;
    if (Recording([=, this] { SetDestBlend(factor); })) return;
    m_destBlend = factor;
    ApplyBlendFunc();
}

void CGLDevice::ApplyBlendFunc()
{
    if (!m_context || (m_applied.srcBlend == m_srcBlend && m_applied.destBlend == m_destBlend)) return;
    MakeCurrent();
    glBlendFunc(kBlendFactors[m_srcBlend], kBlendFactors[m_destBlend]);
    m_applied.srcBlend = m_srcBlend;
    m_applied.destBlend = m_destBlend;
}

// Enables or disables a GL capability unless GL already has that value.
void CGLDevice::ApplyEnable(int& applied, bool on, unsigned capability)
{
    if (!m_context || applied == int(on)) return;
    MakeCurrent();
    on ? glEnable(capability) : glDisable(capability);
    applied = int(on);
}

void CGLDevice::SetAlphaBlend(bool on)
{
    if (Recording([=, this] { SetAlphaBlend(on); })) return;
    ApplyEnable(m_applied.blend, on, GL_BLEND);
}

void CGLDevice::SetTextureFactor(uint32_t argb)
{
    if (Recording([=, this] { SetTextureFactor(argb); })) return;
    m_textureFactor = argb;
    if (!m_context || (m_applied.factorKnown && m_applied.factor == argb)) return;
    m_applied.factorKnown = true;
    m_applied.factor = argb;
    MakeCurrent();
    float color[4];
    ColorOf(argb, color);
    for (int unit = 1; unit >= 0; --unit)
    {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    }
}

void CGLDevice::SetDepthTest(bool on)
{
    if (Recording([=, this] { SetDepthTest(on); })) return;
    ApplyEnable(m_applied.depthTest, on, GL_DEPTH_TEST);
}

void CGLDevice::SetDepthWrite(bool on)
{
    if (Recording([=, this] { SetDepthWrite(on); })) return;
    if (!m_context || m_applied.depthWrite == int(on)) return;
    MakeCurrent();
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    m_applied.depthWrite = int(on);
}

void CGLDevice::SetDepthFunc(int func)
{
    if (!InRange(func, 8)) return;
    if (Recording([=, this] { SetDepthFunc(func); })) return;
    if (!m_context || m_applied.depthFunc == func) return;
    MakeCurrent();
    glDepthFunc(kDepthFuncs[func]);
    m_applied.depthFunc = func;
}

void CGLDevice::SetColorWriteMask(bool r, bool g, bool b, bool a)
{
    if (Recording([=, this] { SetColorWriteMask(r, g, b, a); })) return;
    if (!m_context) return;
    MakeCurrent();
    glColorMask(r, g, b, a);
}

// --- drawing -----------------------------------------------------------------------------------------

void CGLDevice::ApplyProjectionMatrix(const Matrix&)
{
    m_projectionDirty = true;
}

void CGLDevice::ApplyViewMatrix(const Matrix&)
{
    m_modelviewDirty = true;
    m_lightsDirty = true; // lights are given in world space: they follow the view
}

void CGLDevice::ApplyWorldMatrix(const Matrix&)
{
    m_modelviewDirty = true;
}

void CGLDevice::PrepareDraw()
{
    MakeCurrent();
    if (m_projectionDirty)
    {
        // Row-vector matrices stored row by row are GL's column-major layout of the transposed
        // (column-vector) matrix, so they load unchanged.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(kTargetFix);
        glMultMatrixf(m_projection.data());
        m_projectionDirty = false;
        ++m_matrixUploads;
    }
    const bool lights = m_lightingOn && m_lightsDirty;
    if (m_modelviewDirty || lights)
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m_view.data());
        if (lights)
        {
            UploadLights();
            m_lightsDirty = false;
        }
        glMultMatrixf(m_world.data());
        m_modelviewDirty = false;
        ++m_matrixUploads;
    }
    const bool program = m_lightingOn && LightsNeedProgram();
    if (program != m_lightProgramBound) BindLightProgram(program);
    if (m_lightProgramBound && m_lightUniformsDirty) UploadLightProgramUniforms();
    SyncSampler(0);
    SyncSampler(1);
}

bool CGLDevice::LightsNeedProgram() const
{
    if (m_lightProgramFailed) return false;
    for (const LightSlot& slot : m_lights)
        if (slot.enabled && (slot.light.spot || slot.light.range < kUnlimitedRange)) return true;
    return false;
}

void CGLDevice::BindLightProgram(bool on)
{
    if (on && !m_lightProgram)
    {
        m_lightProgram = CompileLightProgram();
        if (!m_lightProgram)
        {
            m_lightProgramFailed = true;
            return;
        }
        m_uniformEnabled = glGetUniformLocation(m_lightProgram, "uEnabled");
        m_uniformCones = glGetUniformLocation(m_lightProgram, "uCones");
        m_uniformEnvMap = glGetUniformLocation(m_lightProgram, "uEnvMap");
    }
    glUseProgram(on ? m_lightProgram : 0);
    // With a vertex program GL adds the secondary (specular) colour only when colour sum is enabled.
    on ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
    m_lightProgramBound = on;
    m_lightUniformsDirty = true;
}

void CGLDevice::UploadLightProgramUniforms()
{
    float enabled[8], cones[32];
    for (int i = 0; i < 8; ++i)
    {
        const Light& l = m_lights[i].light;
        enabled[i] = m_lights[i].enabled ? 1.0f : 0.0f;
        cones[i * 4 + 0] = std::cos(l.innerCone * 0.5f);
        cones[i * 4 + 1] = std::cos(l.outerCone * 0.5f);
        cones[i * 4 + 2] = l.range < kUnlimitedRange ? l.range : 3.4e38f;
        cones[i * 4 + 3] = l.spot ? 1.0f : 0.0f;
    }
    glUniform1fv(m_uniformEnabled, 8, enabled);
    glUniform4fv(m_uniformCones, 8, cones);
    glUniform2f(m_uniformEnvMap, m_stages[0].envMap ? 1.0f : 0.0f, m_stages[1].envMap ? 1.0f : 0.0f);
    m_lightUniformsDirty = false;
}

void CGLDevice::CreateStreamBuffers()
{
    glGenBuffers(1, &m_streamVertices);
    glBindBuffer(GL_ARRAY_BUFFER, m_streamVertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kStreamVertexCapacity) * GLsizeiptr(sizeof(Vertex)), nullptr,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &m_streamIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIndexBytes, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_streamVertexNext = 0;
    m_streamIndexNext = 0;
}

void CGLDevice::PointArrays(const void* base)
{
    auto at = [base](size_t offset)
    { return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + offset); };
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, x)));
    glNormalPointer(GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, nx)));
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), at(offsetof(Vertex, color)));
    glClientActiveTexture(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, u1)));
    glClientActiveTexture(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, u0)));
}

void CGLDevice::SetVertexPointers(const void* base)
{
    // A device-side vertex buffer has its own buffer object bound: the arrays follow it, and the next
    // stream or caller-memory draw points them again.
    PointArrays(base);
    m_arraySource = ArraySource::Unknown;
    m_vertexBase = nullptr;
}

void CGLDevice::UseCallerArrays(const void* base)
{
    // The rings may be bound; caller memory is addressed with no buffer object bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Caller memory is read at the draw, so arrays already pointing at the same vertices stay as they are.
    if (m_arraySource == ArraySource::Caller && base == m_vertexBase) return;
    PointArrays(base);
    m_arraySource = ArraySource::Caller;
    m_vertexBase = base;
}

void CGLDevice::UseStreamArrays()
{
    // Binding the ring that is already bound costs the driver nothing; vertex buffers and uploads
    // elsewhere may have changed the bindings since the last draw.
    glBindBuffer(GL_ARRAY_BUFFER, m_streamVertices);
    if (m_arraySource == ArraySource::Stream) return;
    PointArrays(nullptr);
    m_arraySource = ArraySource::Stream;
    m_vertexBase = nullptr;
}

int CGLDevice::StreamVertices(const Vertex* vertices, int count)
{
    const GLsizeiptr bytes = GLsizeiptr(count) * GLsizeiptr(sizeof(Vertex));
    if (m_streamVertexNext + count > kStreamVertexCapacity)
    {
        // Wrapping: orphan the storage, so that draws still reading the old contents keep them while
        // the ring starts again in fresh storage without waiting.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kStreamVertexCapacity) * GLsizeiptr(sizeof(Vertex)), nullptr,
                     GL_STREAM_DRAW);
        m_streamVertexNext = 0;
    }
    const int first = m_streamVertexNext;
    // Unsynchronised: the range was never handed to a draw since the storage was last orphaned.
    void* target =
        glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(first) * GLintptr(sizeof(Vertex)), bytes,
                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!target) return -1;
    std::memcpy(target, vertices, size_t(bytes));
    if (!glUnmapBuffer(GL_ARRAY_BUFFER)) return -1;
    m_streamVertexNext = first + count;
    return first;
}

long CGLDevice::StreamIndices(const uint16_t* indices, int count)
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIndices);
    const long bytes = long(count) * long(sizeof(uint16_t));
    if (m_streamIndexNext + bytes > kStreamIndexBytes)
    {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIndexBytes, nullptr, GL_STREAM_DRAW);
        m_streamIndexNext = 0;
    }
    const long offset = m_streamIndexNext;
    void* target =
        glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, offset, bytes,
                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!target) return -1;
    std::memcpy(target, indices, size_t(bytes));
    if (!glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER)) return -1;
    m_streamIndexNext = offset + bytes;
    return offset;
}

void CGLDevice::Draw(int type, const Vertex* vertices, int vertexCount)
{
    if (!m_context || !vertices || !InRange(type, 6)) return;
    const int count = UsedElementCount(type, vertexCount);
    if (count <= 0) return;
    PrepareDraw();
    if (m_streaming && count <= kStreamVertexCapacity)
    {
        UseStreamArrays();
        const int first = StreamVertices(vertices, count);
        if (first >= 0)
        {
            glDrawArrays(kPrimitives[type], first, count);
            return;
        }
    }
    UseCallerArrays(vertices);
    glDrawArrays(kPrimitives[type], 0, count);
}

void CGLDevice::DrawIndexed(int type, const Vertex* vertices, int vertexCount, const uint16_t* indices,
                            int indexCount)
{
    // Indexed triangle fans draw nothing in this engine.
    if (!m_context || !vertices || !indices || !InRange(type, 5) || vertexCount <= 0) return;
    const int count = UsedElementCount(type, indexCount);
    if (count <= 0) return;
    // An index past the vertex list would make GL read outside the caller's memory.
    uint16_t lowest = 0xFFFF, highest = 0;
    for (int i = 0; i < count; ++i)
    {
        lowest = std::min(lowest, indices[i]);
        highest = std::max(highest, indices[i]);
    }
    if (highest >= vertexCount)
    {
        Log("Warning : DrawIndexed index %d outside %d vertices.", int(highest), vertexCount);
        return;
    }
    PrepareDraw();
    const int used = int(highest) - int(lowest) + 1;
    if (m_streaming && used <= kStreamVertexCapacity && long(count) * 2 <= kStreamIndexBytes)
    {
        // Only the vertices the indices reach are copied; the base vertex maps index `lowest` onto
        // the first of them.
        UseStreamArrays();
        const int first = StreamVertices(vertices + lowest, used);
        const long offset = first >= 0 ? StreamIndices(indices, count) : -1;
        if (offset >= 0)
        {
            glDrawRangeElementsBaseVertex(kPrimitives[type], lowest, highest, count, GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(uintptr_t(offset)),
                                          first - int(lowest));
            return;
        }
    }
    UseCallerArrays(vertices);
    glDrawRangeElements(kPrimitives[type], 0, highest, count, GL_UNSIGNED_SHORT, indices);
}

void CGLDevice::SetCullMode(int mode)
{
    if (!InRange(mode, 3)) return;
    if (Recording([=, this] { SetCullMode(mode); })) return;
    if (!m_context || m_applied.cull == mode) return;
    m_applied.cull = mode;
    MakeCurrent();
    if (mode == Cull::None)
    {
        glDisable(GL_CULL_FACE);
        return;
    }
    // The y flip into row-0-at-top targets reverses the winding GL sees: a triangle that is clockwise
    // on screen is counter-clockwise in GL's window coordinates. Cull the back faces with the front
    // face chosen so that mode 1 removes the triangles that look clockwise, mode 2 the others.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(mode == Cull::Clockwise ? GL_CW : GL_CCW);
}

void CGLDevice::SetLighting(bool on)
{
    if (Recording([=, this] { SetLighting(on); })) return;
    m_lightingOn = on;
    ApplyEnable(m_applied.lighting, on, GL_LIGHTING);
}

void CGLDevice::SetMaterial(const Material* material)
{
    if (!material) return;
    const Material copy = *material;
    if (Recording([=, this] { SetMaterial(&copy); })) return;
    if (!m_context) return;
    MakeCurrent();
    auto set = [](GLenum name, const float* rgb)
    {
        const float c[4] = {rgb[0], rgb[1], rgb[2], 0.0f};
        glMaterialfv(GL_FRONT_AND_BACK, name, c);
    };
    // The diffuse colour comes from the vertices (colour material).
    set(GL_AMBIENT, copy.ambient);
    set(GL_EMISSION, copy.emissive);
    set(GL_SPECULAR, copy.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
}

void CGLDevice::SetFog(bool on)
{
    if (Recording([=, this] { SetFog(on); })) return;
    m_fogOn = on;
    ApplyEnable(m_applied.fog, on, GL_FOG);
}

void CGLDevice::SetFogColor(float r, float g, float b)
{
    if (Recording([=, this] { SetFogColor(r, g, b); })) return;
    if (!m_context) return;
    MakeCurrent();
    const float color[4] = {float(ToByte(r)) / 255.0f, float(ToByte(g)) / 255.0f, float(ToByte(b)) / 255.0f,
                            1};
    glFogfv(GL_FOG_COLOR, color);
}

void CGLDevice::SetFogParameters(int mode, float start, float end, float density)
{
    if (!InRange(mode, 3)) return;
    if (Recording([=, this] { SetFogParameters(mode, start, end, density); })) return;
    if (!m_context) return;
    MakeCurrent();
    glFogi(GL_FOG_MODE, GLint(kFogModes[mode]));
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogf(GL_FOG_DENSITY, density);
}

bool CGLDevice::IsPointVisible(float x, float y, float z)
{
    if (!m_context) return false;
    const Matrix m = MultiplyMatrix(MultiplyMatrix(m_world, m_view), m_projection);
    const float X = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float Z = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float W = x * m[3] + y * m[7] + z * m[11] + m[15];
    // Behind the camera nothing is visible (the division would mirror the point onto the screen).
    if (!(W > 0.0f)) return false;
    const int sx = int(std::lround((X / W + 1.0f) * float(m_targetWidth) / 2.0f));
    const int sy = int(std::lround((1.0f - Y / W) * float(m_targetHeight) / 2.0f));
    const float depth = Z / W;
    if (sx < 0 || sx >= m_targetWidth || sy < 0 || sy >= m_targetHeight) return false;
    if (!(depth >= 0.0f && depth <= 1.0f)) return false;

    // The states the read-draw-read test leaves behind: stage 0 unbound and showing the diffuse colour,
    // fog and blending off, depth test on.
    SetTexture(0, nullptr);
    SetColorOp(0, ColorOp::SelectArg1);
    SetColorArg1(0, ColorArg::Diffuse);
    SetAlphaOp(0, AlphaOp::Disable);
    SetFog(false);
    SetAlphaBlend(false);
    SetDepthTest(true);

    // One point at the pixel's centre with the projected depth, counted by an occlusion query instead
    // of comparing two pixel reads: the same answer without leaving a dot in the picture.
    MakeCurrent();
    GLboolean colorMask[4], depthMask;
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const bool lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    if (m_lightProgramBound) BindLightProgram(false);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    const float point[3] = {(float(sx) + 0.5f) / float(m_targetWidth) * 2.0f - 1.0f,
                            (float(sy) + 0.5f) / float(m_targetHeight) * 2.0f - 1.0f, depth * 2.0f - 1.0f};
    glColor4f(1, 1, 1, 1);
    // The point lives in this function's memory: no buffer object bound, and the arrays are pointed
    // again by the next draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 0, point);
    m_arraySource = ArraySource::Unknown;
    m_vertexBase = nullptr;
    glBeginQuery(GL_SAMPLES_PASSED, m_occlusionQuery);
    glDrawArrays(GL_POINTS, 0, 1);
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(m_occlusionQuery, GL_QUERY_RESULT, &samples);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    glDepthMask(depthMask);
    if (lighting) glEnable(GL_LIGHTING);
    return samples > 0;
}

// --- render targets and lights -----------------------------------------------------------------------

void CGLDevice::SetRenderTarget(CTexture* texture, int)
{
    if (!m_context) return;
    MakeCurrent();
    EndScene();
    auto* target = dynamic_cast<CGLTexture*>(texture);
    if (target && target->Framebuffer())
        BindFramebuffer(target->Framebuffer(), target->Width, target->Height);
    else
    {
        if (texture) Log("Warning : texture [%s] is not a render target.", texture->Name.c_str());
        BindFramebuffer(m_backFramebuffer, m_width, m_height);
    }
    BeginScene();
}

void CGLDevice::GetLight(int index, Light* light)
{
    if (!InRange(index, 8) || !light) return;
    const Light& stored = m_lights[index].light;
    std::copy(stored.diffuse, stored.diffuse + 3, light->diffuse);
    std::copy(stored.position, stored.position + 3, light->position);
    light->range = stored.range;
}

void CGLDevice::SetLight(int index, const Light* light)
{
    if (!InRange(index, 8) || !light) return;
    const Light copy = *light;
    if (Recording([=, this] { SetLight(index, &copy); })) return;
    m_lights[index].light = copy;
    m_lightsDirty = m_lightUniformsDirty = true;
}

bool CGLDevice::EnableLight(int index, bool on)
{
    if (!InRange(index, 8)) return false;
    if (Recording([=, this] { EnableLight(index, on); })) return true;
    m_lights[index].enabled = on;
    m_lightsDirty = m_lightUniformsDirty = true;
    if (m_context)
    {
        MakeCurrent();
        on ? glEnable(GLenum(GL_LIGHT0 + index)) : glDisable(GLenum(GL_LIGHT0 + index));
    }
    return true;
}

void CGLDevice::UploadLights()
{
    // Called with the view matrix alone on the modelview stack: positions and directions given in
    // world space end up in camera space, where GL lights.
    for (int i = 0; i < 8; ++i)
    {
        if (!m_lights[i].enabled) continue;
        const Light& l = m_lights[i].light;
        const GLenum id = GLenum(GL_LIGHT0 + i);
        const float position[4] = {l.position[0], l.position[1], l.position[2], 1.0f};
        const float diffuse[4] = {l.diffuse[0], l.diffuse[1], l.diffuse[2], 1.0f};
        const float specular[4] = {l.specular[0], l.specular[1], l.specular[2], 1.0f};
        glLightfv(id, GL_POSITION, position);
        glLightfv(id, GL_DIFFUSE, diffuse);
        glLightfv(id, GL_SPECULAR, specular);
        glLightf(id, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
        glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation[1]);
        glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
        if (l.spot)
        {
            float d[3] = {l.target[0] - l.position[0], l.target[1] - l.position[1],
                          l.target[2] - l.position[2]};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (len > 0.0f)
                for (float& c : d)
                    c /= len;
            glLightfv(id, GL_SPOT_DIRECTION, d);
            // GL has one cone: the outer one, with a soft edge from the exponent.
            const float cutoff = std::clamp(l.outerCone * 0.5f * 57.29578f, 0.0f, 90.0f);
            glLightf(id, GL_SPOT_CUTOFF, cutoff);
            glLightf(id, GL_SPOT_EXPONENT, 1.0f);
        }
        else
            glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
}

void CGLDevice::SetAmbient(float r, float g, float b)
{
    if (Recording([=, this] { SetAmbient(r, g, b); })) return;
    if (!m_context) return;
    MakeCurrent();
    const float color[4] = {r, g, b, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, color);
}

void CGLDevice::DrawText(int x, int y, const std::string& text)
{
    if (!m_context) return;
    MakeCurrent();
    if (!m_text) m_text = std::make_unique<CTextHelper>(MaxTextureSize);
    if (m_lightProgramBound) BindLightProgram(false);
    m_text->Draw(x, y, text, m_targetWidth, m_targetHeight);
}
