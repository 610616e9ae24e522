#pragma once
// The one object that draws. A fixed table of operations: the base class keeps the bookkeeping
// (drivers, selection, camera values, matrices, caches); everything that touches the graphics API is
// supplied by a device implementation.
#include "render/DeviceObjects.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CTexture;
class CFont;
class CSoundSystem;

using Matrix = std::array<float, 16>;
Matrix IdentityMatrix();
// a · b for row-vector matrices.
Matrix MultiplyMatrix(const Matrix& a, const Matrix& b);

// The values of SetFogParameters (engine fog mode), as a device starts: linear from 0 to 1, density 1.
struct FogParameters
{
    int mode = 0;
    float start = 0.0f;
    float end = 1.0f;
    float density = 1.0f;
};

class CRenderDevice
{
public:
    CRenderDevice();
    // 1
    virtual ~CRenderDevice();

    // 2..12: opening, description, drivers and selection.
    virtual bool Open(void* window, bool fullScreen, int width, int height, int bits) = 0;
    virtual std::string GetDescription() = 0;
    virtual int GetDriverCount();
    virtual CRenderDriver* GetDriver(int index);
    virtual void AddDriver(const CRenderDriver& driver);
    virtual void SelectDriver(CRenderDriver* driver);
    virtual void SelectDevice(CRenderDeviceType* type);
    virtual void SelectVideoMode(CVideoMode* mode);
    virtual CRenderDriver* GetSelectedDriver();
    virtual CRenderDeviceType* GetSelectedDevice();
    virtual CVideoMode* GetSelectedVideoMode();

    // 13..20: frame.
    virtual void Clear(int flags) = 0;
    virtual void SetClearColor(float r, float g, float b, float a) = 0;
    virtual void SetClearColorBuffer(bool on);
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual bool Present(int unused) = 0;
    virtual void SetVSync(bool on) = 0;
    virtual void SetWindowRect(const ScreenRect& rect);

    // 21..31: camera and matrices.
    virtual void SetNearPlane(float value);
    virtual void SetFarPlane(float value);
    virtual void SetFieldOfView(float value);
    virtual void SetCameraRoll(float value);
    virtual void SetCameraPosition(float x, float y, float z, float w);
    virtual void SetCameraTarget(float x, float y, float z, float w);
    virtual void ApplyCamera();
    virtual void SetOrthographic(float width, float height, float zNear, float zFar);
    virtual void SetProjectionMatrix(const float* m);
    virtual void SetViewMatrix(const float* m);
    virtual void SetWorldMatrix(const float* m);

    // 32..42: device objects.
    virtual CVertexBuffer* CreateVertexBuffer() = 0;
    virtual void DeleteVertexBuffer(CVertexBuffer* buffer) = 0;
    virtual CTexture* CreateTexture() = 0;
    virtual void DeleteTexture(CTexture* texture) = 0;
    virtual CSurface* CreateSurface() = 0;
    virtual void DeleteSurface(CSurface* surface) = 0;
    virtual CFont* CreateFont(const std::string& fileName) = 0;
    virtual void DeleteFont(CFont* font) = 0;
    virtual int GetMaxTextureSize();
    virtual int IsReady();
    virtual void Prepare() = 0;

    // 43..60: texture stages.
    virtual void SetTexture(int stage, CTexture* texture) = 0;
    virtual void SetStageOption(int stage, int value) = 0;
    virtual void SetColorOp(int stage, int op) = 0;
    virtual void SetColorArg1(int stage, int arg) = 0;
    virtual void SetColorArg2(int stage, int arg) = 0;
    virtual void SetAlphaOp(int stage, int op) = 0;
    virtual void SetAlphaArg1(int stage, int arg) = 0;
    virtual void SetAlphaArg2(int stage, int arg) = 0;
    virtual void SetEnvironmentMapping(int stage, bool on) = 0;
    virtual void Reserved1(int) {}
    virtual void Reserved2(int) {}
    virtual void Reserved3(int) {}
    virtual void Reserved4(int) {}
    virtual void Reserved5(int) {}
    virtual void Reserved6(int) {}
    virtual void Reserved7(int) {}
    virtual void Reserved8(int) {}
    virtual void Reserved9(int) {}

    // 61..67: state blocks, back buffer, colours.
    virtual void BeginStateBlock() = 0;
    // Finishes the recording into *handle; blocks are shared by key (-1: private).
    virtual void EndStateBlock(int* handle, int key);
    virtual void ApplyStateBlock(int handle) = 0;
    virtual void DeleteStateBlock(int handle);
    virtual void* LockBackBuffer(int* pitch) = 0;
    virtual void UnlockBackBuffer() = 0;
    virtual int TranslateColor(int color) { return color; }

    // 68..75: blending and depth.
    virtual void SetSrcBlend(int factor) = 0;
    virtual void SetDestBlend(int factor) = 0;
    virtual void SetAlphaBlend(bool on) = 0;
    virtual void SetTextureFactor(uint32_t argb) = 0;
    virtual void SetDepthTest(bool on) = 0;
    virtual void SetDepthWrite(bool on) = 0;
    virtual void SetDepthFunc(int func) = 0;
    virtual void SetColorWriteMask(bool r, bool g, bool b, bool a) = 0;

    // 76..86: drawing, lighting, fog.
    virtual void DrawIndexed(int type, const Vertex* vertices, int vertexCount, const uint16_t* indices,
                             int indexCount) = 0;
    virtual void Draw(int type, const Vertex* vertices, int vertexCount) = 0;
    virtual void SetCullMode(int mode) = 0;
    virtual void SetLighting(bool on) = 0;
    virtual void SetMaterial(const Material* material) = 0;
    virtual void SetTextureFiltering(int stage, bool smooth) = 0;
    virtual void SetFog(bool on) = 0;
    virtual void SetFogColor(float r, float g, float b) = 0;
    virtual void SetFogParameters(int mode, float start, float end, float density) = 0;
    virtual bool IsPointVisible(float x, float y, float z) = 0;
    virtual void SubmitParticles(const void*, const void*, int) {}
    // Point visibility that never waits for the graphics card: a test is started for the caller's key
    // and the answer is that key's last finished test (one frame late for a caller asking every frame).
    // A point off screen or behind the camera answers false at once. The first question of a key, and
    // a device without queries, answer as IsPointVisible does.
    virtual bool IsPointVisibleLagged(const void* /*key*/, float x, float y, float z)
    {
        return IsPointVisible(x, y, z);
    }
    // Drops the key's pending test (its owner goes away).
    virtual void ForgetPointQuery(const void* /*key*/) {}

    // 87..93: render targets and lights.
    virtual void SetRenderTarget(CTexture* texture, int unused) = 0;
    virtual void Reserved10(int) {}
    virtual void GetLight(int index, Light* light) = 0;
    virtual void SetLight(int index, const Light* light) = 0;
    virtual bool EnableLight(int index, bool on) = 0;
    virtual void SetAmbient(float r, float g, float b) = 0;
    virtual bool Reserved11(int) { return true; }

    // Non-virtual helpers used directly by callers.
    void PushMatrices();
    void PopMatrices();
    CFont* GetFont(const std::string& fileName);
    void ReleaseFonts();
    void SetCubeFaceCamera(float x, float y, float z, int face);
    void RegisterDynamicTexture(const std::string& name, CTexture* texture);
    void UnregisterDynamicTexture(const std::string& name);
    CTexture* FindDynamicTexture(const std::string& name);

    // Shared texture cache (name key of the cache key -> API texture and reference count). The device
    // stores its own API handle as an opaque value.
    struct SharedTexture
    {
        uintptr_t handle = 0;
        int refCount = 0;
        int width = 0, height = 0, bits = 0;
        int format = 0; // device-specific texel format
    };
    SharedTexture* FindSharedTexture(const std::string& cacheKey);
    SharedTexture& AddSharedTexture(const std::string& cacheKey, uintptr_t handle);
    // Drops one reference; returns true when the entry reached 0 and left the cache (the caller then
    // releases the API texture).
    bool ReleaseSharedTexture(const std::string& cacheKey);

    // Read-back of device state for effects.
    const Matrix& GetProjectionMatrix() const { return m_projection; }
    const Matrix& GetViewMatrix() const { return m_view; }
    const Matrix& GetWorldMatrix() const { return m_world; }
    const float* GetCameraPosition() const { return m_cameraPosition; }
    const float* GetCameraTarget() const { return m_cameraTarget; }
    float GetCameraRoll() const { return m_cameraRoll; }
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetNearPlane() const { return m_nearPlane; }
    float GetFarPlane() const { return m_farPlane; }
    float GetAspect() const { return Aspect; }
    bool GetClearColorBuffer() const { return m_clearColorBuffer; }
    bool IsFogOn() const { return m_fogOn; }
    // The fog as last applied (state blocks apply when replayed), so that a caller changing it for a
    // while can put it back; the colour is r, g, b as given to SetFogColor.
    const FogParameters& GetFogParameters() const { return m_fogParameters; }
    const std::array<float, 3>& GetFogColor() const { return m_fogColor; }
    // Recorded state blocks that exist now: a block shared by key counts once, whatever its references.
    int GetStateBlockCount() const { return int(m_liveStateBlocks.size()); }
    bool IsLightingOn() const { return m_lightingOn; }
    int GetRenderWidth() const { return m_renderWidth; }
    int GetRenderHeight() const { return m_renderHeight; }

    CSoundSystem* SoundSystem = nullptr;
    float Aspect = 0.75f;
    int MaxTextureSize = 2048;
    bool LowQuality = false;
    bool TextureCompression = false;
    bool SquareTexturesOnly = false;
    bool CubeMapSupport = false;
    bool FogTableSupport = false;
    bool AnisotropicSupport = false;
    bool Hardware = false;
    int DisplayBits = 32;
    uint32_t RedMask = 0xFF0000, GreenMask = 0xFF00, BlueMask = 0xFF;

protected:
    // API hooks for the matrix setters: called only when a matrix actually changed.
    virtual void ApplyProjectionMatrix(const Matrix& m) = 0;
    virtual void ApplyViewMatrix(const Matrix& m) = 0;
    virtual void ApplyWorldMatrix(const Matrix& m) = 0;
    // Builds the perspective projection from FieldOfView, Aspect and the planes (device part of
    // ApplyCamera); the base implementation gives the engine's matrix to SetProjectionMatrix.
    virtual void ApplyPerspective();
    // Creates and deletes the API state block for EndStateBlock / DeleteStateBlock.
    virtual int FinishStateBlock() = 0;
    virtual void ReleaseStateBlock(int handle) = 0;
    // Open with an explicit size: makes the video mode {width, height, bits}, selects it through
    // SelectVideoMode and returns it (kept by the base while the device lives).
    CVideoMode* UseOwnVideoMode(int width, int height, int bits);
    // Releases a block through ReleaseStateBlock and forgets it among the live ones.
    void DropStateBlock(int handle);

    std::vector<std::unique_ptr<CRenderDriver>> m_drivers;
    CRenderDriver* m_selectedDriver = nullptr;
    CRenderDeviceType* m_selectedDevice = nullptr;
    CVideoMode* m_selectedMode = nullptr;
    std::unique_ptr<CVideoMode> m_ownMode;
    bool m_clearColorBuffer = false;
    float m_fieldOfView = 0.7f;
    float m_cameraRoll = 0.0f;
    float m_nearPlane = 1.0f;
    float m_farPlane = 4000.0f;
    float m_cameraPosition[4] = {0, 0, -5, 0};
    float m_cameraTarget[4] = {0, 0, 0, 0};
    Matrix m_projection;
    Matrix m_view;
    Matrix m_world;
    std::vector<Matrix> m_matrixStack;
    // Fonts are owned by the cache until ReleaseFonts gives them back through DeleteFont; a device
    // destructor calls ReleaseFonts first, leftovers are freed with the base.
    std::map<std::string, std::unique_ptr<CFont>> m_fonts;
    std::map<uint16_t, CTexture*> m_dynamicTextures;
    struct StateBlockEntry
    {
        int handle = 0;
        int refCount = 0;
    };
    std::map<int, StateBlockEntry> m_stateBlocks;
    // Every block made by EndStateBlock and not yet released (a multiset: a test device may reuse handles).
    std::multiset<int> m_liveStateBlocks;
    std::map<uint16_t, SharedTexture> m_sharedTextures;
    bool m_ready = false;
    bool m_fogOn = false;
    FogParameters m_fogParameters;
    std::array<float, 3> m_fogColor = {0.0f, 0.0f, 0.0f};
    bool m_lightingOn = false;
    int m_renderWidth = 0;
    int m_renderHeight = 0;
};
