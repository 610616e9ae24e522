/*
 * Answers every device call at once with no drawing. State and draw calls do nothing, factory
 * calls return null, and Open, Present and EnableLight report success. Open and the two fog
 * setters are the only overrides here that keep state. Open marks the device ready and, for a
 * nonzero width, switches to its own video mode; the fog setters store their values in base-class
 * members. UseOwnVideoMode is made public so a test can also set a mode directly.
 */
#pragma once
// A render device that draws nothing and hands out no objects. Test doubles derive from it and
// override what they observe; benchmarks use it so that what is left of a frame is the engine's own work.
#include "render/RenderDevice.h"

class CNullDevice : public CRenderDevice
{
public:
    // Never fails. With a width of 0, height and bits are ignored and UseOwnVideoMode is not
    // called; m_ready is set either way.
    bool Open(void*, bool, int width, int height, int bits) override
    {
        if (width) UseOwnVideoMode(width, height, bits);
        m_ready = true;
        return true;
    }
    std::string GetDescription() override { return "Null device"; }
    void Clear(int) override {}
    void SetClearColor(float, float, float, float) override {}
    void BeginScene() override {}
    void EndScene() override {}
    bool Present(int) override { return true; }
    void SetVSync(bool) override {}
    // Every Create* here returns nullptr and every Delete* accepts and ignores what it is given,
    // so code driven by this device gets no buffers, textures, surfaces or fonts to work with.
    CVertexBuffer* CreateVertexBuffer() override { return nullptr; }
    void DeleteVertexBuffer(CVertexBuffer*) override {}
    CTexture* CreateTexture() override { return nullptr; }
    void DeleteTexture(CTexture*) override {}
    CSurface* CreateSurface() override { return nullptr; }
    void DeleteSurface(CSurface*) override {}
    CFont* CreateFont(const std::string&) override { return nullptr; }
    void DeleteFont(CFont*) override {}
    void Prepare() override {}
    void SetTexture(int, CTexture*) override {}
    void SetStageOption(int, int) override {}
    void SetColorOp(int, int) override {}
    void SetColorArg1(int, int) override {}
    void SetColorArg2(int, int) override {}
    void SetAlphaOp(int, int) override {}
    void SetAlphaArg1(int, int) override {}
    void SetAlphaArg2(int, int) override {}
    void SetEnvironmentMapping(int, bool) override {}
    void BeginStateBlock() override {}
    void ApplyStateBlock(int) override {}
    // Returns no memory and leaves the pitch untouched, so a caller gets no back buffer to read.
    void* LockBackBuffer(int*) override { return nullptr; }
    void UnlockBackBuffer() override {}
    void SetSrcBlend(int) override {}
    void SetDestBlend(int) override {}
    void SetAlphaBlend(bool) override {}
    void SetTextureFactor(uint32_t) override {}
    void SetDepthTest(bool) override {}
    void SetDepthWrite(bool) override {}
    void SetDepthFunc(int) override {}
    void SetColorWriteMask(bool, bool, bool, bool) override {}
    void DrawIndexed(int, const Vertex*, int, const uint16_t*, int) override {}
    void Draw(int, const Vertex*, int) override {}
    void SetCullMode(int) override {}
    void SetLighting(bool) override {}
    void SetMaterial(const Material*) override {}
    void SetTextureFiltering(int, bool) override {}
    void SetFog(bool) override {}
    // The fog values are kept as a device keeps them, for callers that save and restore them.
    void SetFogColor(float r, float g, float b) override { m_fogColor = {r, g, b}; }
    void SetFogParameters(int mode, float start, float end, float density) override
    {
        m_fogParameters = FogParameters{mode, start, end, density};
    }
    bool IsPointVisible(float, float, float) override { return false; }
    void SetRenderTarget(CTexture*, int) override {}
    void GetLight(int, Light*) override {}
    void SetLight(int, const Light*) override {}
    bool EnableLight(int, bool) override { return true; }
    void SetAmbient(float, float, float) override {}

    using CRenderDevice::UseOwnVideoMode;

protected:
    void ApplyProjectionMatrix(const Matrix&) override {}
    void ApplyViewMatrix(const Matrix&) override {}
    void ApplyWorldMatrix(const Matrix&) override {}
    // Each finished block gets the fixed handle 1; ApplyStateBlock and ReleaseStateBlock ignore
    // whatever handle they receive.
    int FinishStateBlock() override { return 1; }
    void ReleaseStateBlock(int) override {}
};
