#pragma once
// The OpenGL render device: the engine's operations on a fixed-function (compatibility profile) GL
// context. It always draws into its own back buffer, a framebuffer object of the selected mode's size,
// kept with row 0 at the top like every render target; Present scales it into the window.
#include "render/RenderDevice.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CGLContext;
class CGLTexture;
class CTextHelper;

// What the GL driver of this machine is, found once per process with a short-lived probe context.
struct GLDriverInfo
{
    bool available = false;
    bool software = false; // llvmpipe, softpipe, swrast: offered as "REF"
    std::string vendor, renderer, version;
};
const GLDriverInfo& ProbeGLDriver();

// Texture formats of the device (the channel layouts of the original device's format table).
enum class TexFormat
{
    A8R8G8B8,
    X8R8G8B8,
    A4R4G4B4,
    R5G6B5,
    X1R5G5B5,
    DXT1,
    DXT5
};

class CGLDevice : public CRenderDevice
{
public:
    // headless: enumerate the "Offscreen" driver only (no display is asked for).
    explicit CGLDevice(bool headless);
    ~CGLDevice() override;

    bool Open(void* window, bool fullScreen, int width, int height, int bits) override;
    std::string GetDescription() override;
    void SelectDriver(CRenderDriver* driver) override;
    void SelectDevice(CRenderDeviceType* type) override;
    void SelectVideoMode(CVideoMode* mode) override;

    void Clear(int flags) override;
    void SetClearColor(float r, float g, float b, float a) override;
    void BeginScene() override;
    void EndScene() override;
    bool Present(int unused) override;
    void SetVSync(bool on) override;
    void SetWindowRect(const ScreenRect& rect) override;

    CVertexBuffer* CreateVertexBuffer() override;
    void DeleteVertexBuffer(CVertexBuffer* buffer) override;
    CTexture* CreateTexture() override;
    void DeleteTexture(CTexture* texture) override;
    CSurface* CreateSurface() override;
    void DeleteSurface(CSurface* surface) override;
    CFont* CreateFont(const std::string& fileName) override;
    void DeleteFont(CFont* font) override;
    void Prepare() override {}

    void SetTexture(int stage, CTexture* texture) override;
    void SetStageOption(int, int) override {}
    void SetColorOp(int stage, int op) override;
    void SetColorArg1(int stage, int arg) override;
    void SetColorArg2(int stage, int arg) override;
    void SetAlphaOp(int stage, int op) override;
    void SetAlphaArg1(int stage, int arg) override;
    void SetAlphaArg2(int stage, int arg) override;
    void SetEnvironmentMapping(int stage, bool on) override;

    void BeginStateBlock() override;
    void ApplyStateBlock(int handle) override;
    void* LockBackBuffer(int* pitch) override;
    void UnlockBackBuffer() override;

    void SetSrcBlend(int factor) override;
    void SetDestBlend(int factor) override;
    void SetAlphaBlend(bool on) override;
    void SetTextureFactor(uint32_t argb) override;
    void SetDepthTest(bool on) override;
    void SetDepthWrite(bool on) override;
    void SetDepthFunc(int func) override;
    void SetColorWriteMask(bool r, bool g, bool b, bool a) override;

    void DrawIndexed(int type, const Vertex* vertices, int vertexCount, const uint16_t* indices,
                     int indexCount) override;
    void Draw(int type, const Vertex* vertices, int vertexCount) override;
    void SetCullMode(int mode) override;
    void SetLighting(bool on) override;
    void SetMaterial(const Material* material) override;
    void SetTextureFiltering(int stage, bool smooth) override;
    void SetFog(bool on) override;
    void SetFogColor(float r, float g, float b) override;
    void SetFogParameters(int mode, float start, float end, float density) override;
    bool IsPointVisible(float x, float y, float z) override;
    bool IsPointVisibleLagged(const void* key, float x, float y, float z) override;
    void ForgetPointQuery(const void* key) override;

    void SetRenderTarget(CTexture* texture, int unused) override;
    void GetLight(int index, Light* light) override;
    void SetLight(int index, const Light* light) override;
    bool EnableLight(int index, bool on) override;
    void SetAmbient(float r, float g, float b) override;

    // --- used by the device's own objects and by tests ---
    void MakeCurrent();
    bool IsOpen() const { return m_context != nullptr; }
    bool HasS3TC() const { return m_hasS3TC; }
    // Whether textures with an alpha map may use A8R8G8B8 (otherwise A4R4G4B4). Every GL driver takes
    // it; tests switch it off to check the fallback.
    bool AllowA8R8G8B8 = true;
    TexFormat DisplayFormat() const { return DisplayBits == 16 ? TexFormat::R5G6B5 : TexFormat::X8R8G8B8; }
    // Depth buffer shared by the cube-map render targets of one size.
    unsigned SharedCubeDepth(int size);
    // Makes a face of a cube render target the render target (scene ended and begun around it).
    void RenderToCubeFace(CGLTexture* texture, int face);
    // Draws text with the system-font helper at pixel (x, y) of the render target, white.
    void DrawText(int x, int y, const std::string& text);
    // Waits until GL has finished every command given so far (measurements).
    void Finish();
    // Counts the fragments that pass the depth and stencil tests of every draw from here (into the back
    // buffer and into render targets) until EndFragmentCount, which waits for the answer: the pixels a
    // frame draws, for measurements. The device's own point tests inside that span are not counted.
    void BeginFragmentCount();
    uint64_t EndFragmentCount();
    // Matrix uploads to GL so far (modelview and projection loads).
    int MatrixUploadCount() const { return m_matrixUploads; }
    // Texture-combiner settings sent to GL so far (a stage's whole combiner counts once).
    int CombinerUploadCount() const { return m_combinerUploads; }
    // The render states the device holds now, as its setters last received them (-1: never set since the
    // device opened), for the tests that check what a drawing leaves for the drawings after it.
    struct StageStates
    {
        int colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
        const CTexture* texture;
        bool operator==(const StageStates&) const = default;
    };
    struct RenderStates
    {
        int alphaBlend, srcBlend, destBlend, depthTest, depthWrite, depthFunc, cull, fog, lighting;
        std::array<StageStates, 2> stages;
        bool operator==(const RenderStates&) const = default;
    };
    RenderStates CurrentRenderStates() const;
    int RenderTargetWidth() const { return m_targetWidth; }
    int RenderTargetHeight() const { return m_targetHeight; }
    // The driver's largest anisotropy (1 without the extension); used only where AnisotropicSupport is on.
    float MaxAnisotropy() const { return m_maxAnisotropy; }
    // Draw state for the device's vertex buffers: matrices, lights and samplers before a draw.
    void PrepareDraw();
    // Rebinds the stages' textures and the current framebuffer after an object touched GL bindings.
    void RestoreBindings();
    void RestoreFramebuffer();
    // Points GL's vertex arrays at 44-byte vertices from offset 0 of the vertex buffer object the
    // caller has bound (a device-side vertex buffer).
    void SetVertexPointers(const void* base);
    // Every live texture gets a serial number; state blocks hold textures by it, so that replaying a
    // block after its texture was deleted binds nothing instead of a dangling pointer.
    uint64_t RegisterTexture(CGLTexture* texture);
    // Forgets a texture that is going away (stage bindings, render target, serial number).
    void ForgetTexture(CGLTexture* texture);
    // The sampler state last sent to a GL texture. It belongs to the GL texture, not to a texture object:
    // textures loaded under one name share one GL texture, and each user may ask for other settings.
    struct SamplerState
    {
        int filter = -1;
        int wrap = -1;
        float anisotropy = -1.0f;
    };
    // nullptr while nothing was sent to that GL texture.
    const SamplerState* SamplerStateOf(unsigned glTexture) const;
    // A GL texture name that was deleted or newly made: what was sent to an earlier one of that name is void.
    void ForgetSamplerState(unsigned glTexture) { m_samplerStates.erase(glTexture); }

protected:
    void ApplyProjectionMatrix(const Matrix& m) override;
    void ApplyViewMatrix(const Matrix& m) override;
    void ApplyWorldMatrix(const Matrix& m) override;
    int FinishStateBlock() override;
    void ReleaseStateBlock(int handle) override;

private:
    struct Stage
    {
        CGLTexture* texture = nullptr;
        int colorOp = 1, colorArg1 = 2, colorArg2 = 1;
        int alphaOp = 1, alphaArg1 = 1, alphaArg2 = 0;
        bool colorOpSet = false; // stage 1 stays off until an operation is chosen for it
        bool smooth = true;
        // Anisotropic filtering, only once SetTextureFiltering asked for smooth filtering (a device starts
        // bilinear) and only where the device offers it.
        bool anisotropic = false;
        // The vertex's texture-coordinate set the stage reads: its own at first, set 0 once environment
        // mapping was switched (the original device's coordinate index).
        int coordSet = 0;
        bool envMap = false;
        bool mirror = false;
    };
    // What GL has bound and enabled on a texture unit (enabled: 0 off, 1 2D, 2 cube map).
    struct UnitState
    {
        unsigned texture2D = 0, textureCube = 0;
        int enabled = -1;
    };
    // Render states as GL last received them (-1: not known), so that a setter repeating the current
    // value sends nothing: every GL state change costs the driver a validation at the next draw.
    struct AppliedStates
    {
        int blend = -1, srcBlend = -1, destBlend = -1;
        int depthTest = -1, depthWrite = -1, depthFunc = -1;
        int cull = -1, fog = -1, lighting = -1;
        bool factorKnown = false;
        uint32_t factor = 0;
    };
    struct LightSlot
    {
        Light light;
        bool enabled = false;
    };

    void EnumerateDrivers(bool headless);
    void CreateBackBuffer(int width, int height);
    void SetInitialStates();
    void ApplyCombiner(int stage);
    void UpdateStageEnable(int stage);
    // Whether stage 0, with nothing bound, combines more than the diffuse colour without reading the
    // texture (texture factor, sums of the diffuse colour): GL would skip the unit, so it gets a texel.
    bool StageZeroNeedsCombiner() const;
    void SyncSampler(int stage);
    void UploadLights();
    void ApplyBlendFunc();
    void ApplyEnable(int& applied, bool on, unsigned capability);
    // Spot cones with an inner and an outer angle and the lights' range are beyond fixed-function GL:
    // lit draws that need them go through a vertex program that lights like the original device, while
    // texturing, fog and blending stay fixed function.
    bool LightsNeedProgram() const;
    void BindLightProgram(bool on);
    void UploadLightProgramUniforms();
    void BindFramebuffer(unsigned framebuffer, int width, int height);
    // Draws from caller memory go through two streaming buffer objects used as rings: the vertices
    // (and indices) are copied into the next free range and the draw reads them there. Client-side
    // arrays would make the driver copy them itself on every draw, at a far higher price per call.
    void CreateStreamBuffers();
    // Points the vertex arrays at the stream ring (once per ring, the draws pick their range with a
    // first vertex or base vertex) and binds both rings.
    void UseStreamArrays();
    // Copies `count` vertices into the vertex ring; returns the first vertex they occupy there, or -1
    // when the copy failed.
    int StreamVertices(const Vertex* vertices, int count);
    // Copies `count` indices into the index ring; returns their byte offset there, or -1.
    long StreamIndices(const uint16_t* indices, int count);
    // Points the vertex arrays at caller memory (draws too large for the rings, drivers without them).
    void UseCallerArrays(const void* base);
    void PointArrays(const void* base);
    // Turns off every vertex array but the positions for the point-visibility query (false), or turns
    // them back on (true); client texture unit 0 is active afterwards.
    void SetQueryArrays(bool restore);
    // The pixel and depth of a point under the current matrices; false when it is off the target,
    // behind the camera or outside the depth range.
    bool ProjectQueryPoint(float x, float y, float z, int& sx, int& sy, float& depth) const;
    // Draws the point into the query (counted samples), leaving no mark in colour or depth.
    void RunPointQuery(unsigned query, int sx, int sy, float depth);
    // While a state block is being recorded, state setters store themselves instead of running.
    // The closure only becomes a std::function (which may allocate) while recording.
    template <class F> bool Recording(F&& replay)
    {
        if (!m_recording) return false;
        m_recordBuffer.emplace_back(std::forward<F>(replay));
        return true;
    }

    std::unique_ptr<CGLContext> m_context;
    bool m_headlessDevice = false;
    int m_adapter = -1, m_deviceType = -1, m_modeIndex = -1;
    bool m_vsync = false;
    bool m_fullScreen = false;
    ScreenRect m_windowRect;
    uint32_t m_clearColor = 0xFF0000;
    unsigned m_backFramebuffer = 0, m_backColor = 0, m_backDepth = 0;
    int m_width = 0, m_height = 0;
    int m_targetWidth = 0, m_targetHeight = 0;
    unsigned m_currentFramebuffer = 0;
    bool m_hasS3TC = false;
    float m_maxAnisotropy = 1.0f;
    Stage m_stages[2];
    UnitState m_units[2];
    uint32_t m_textureFactor = 0xFFFFFFFF;
    AppliedStates m_applied;
    // What the vertex arrays point at now: nothing known, the stream ring, or caller memory (m_vertexBase).
    enum class ArraySource
    {
        Unknown,
        Stream,
        Caller
    };
    ArraySource m_arraySource = ArraySource::Unknown;
    const void* m_vertexBase = nullptr;
    bool m_streaming = false; // the driver maps buffer ranges and draws with a base vertex
    unsigned m_streamVertices = 0, m_streamIndices = 0;
    int m_streamVertexNext = 0; // first free vertex of the vertex ring
    long m_streamIndexNext = 0; // first free byte of the index ring
    int m_srcBlend = 1, m_destBlend = 0;
    LightSlot m_lights[8];
    bool m_projectionDirty = true, m_modelviewDirty = true, m_lightsDirty = true;
    int m_matrixUploads = 0;
    // The combiner values GL last received per texture unit (operations and sources of colour and alpha;
    // -1: not known), so that setting a stage's operations again sends nothing: the show's layers set the
    // whole combiner before each draw, which cost a dozen driver calls per draw.
    std::array<std::array<int, 6>, 2> m_appliedCombiners{};
    int m_combinerUploads = 0;
    std::vector<uint8_t> m_readback;
    std::map<int, unsigned> m_cubeDepth;
    unsigned m_occlusionQuery = 0;
    // Fragment counting (BeginFragmentCount): GL runs one query of a kind at a time, so a point test
    // suspends the count and adds what it had so far.
    unsigned m_fragmentQuery = 0;
    bool m_countingFragments = false;
    uint64_t m_fragmentsCounted = 0;
    void SuspendFragmentCount();
    void ResumeFragmentCount();
    // Lagged point tests by caller key: the query object, whether a result is awaited, the last answer.
    struct PointQuery
    {
        unsigned query = 0;
        bool pending = false;
        bool answered = false;
        bool visible = false;
    };
    std::map<const void*, PointQuery> m_pointQueries;
    unsigned m_whiteTexture = 0; // 1x1 white: lets stage 0 combine when nothing is bound
    unsigned m_lightProgram = 0;
    bool m_lightProgramFailed = false, m_lightProgramBound = false, m_lightUniformsDirty = true;
    int m_uniformEnabled = -1, m_uniformCones = -1, m_uniformEnvMap = -1;

    bool m_recording = false;
    std::vector<std::function<void()>> m_recordBuffer;
    std::map<int, std::vector<std::function<void()>>> m_blocks;
    int m_nextBlock = 1;

    std::unique_ptr<CTextHelper> m_text;
    std::unordered_map<uint64_t, CGLTexture*> m_liveTextures;
    std::unordered_map<unsigned, SamplerState> m_samplerStates;
    uint64_t m_nextTextureSerial = 1;
};
