#pragma once
// A test double of the render device: every API-facing operation only records that it was called,
// so the base class's bookkeeping can be checked call by call.
#include "render/RenderDevice.h"
#include "resources/Font.h"

#include <string>
#include <vector>

class CRecordingFont : public CFont
{
public:
    explicit CRecordingFont(std::vector<std::string>* log) : m_log(log) {}
    ~CRecordingFont() override { m_log->push_back("font deleted"); }
    void Print(int, int, const char*, ...) override {}

private:
    std::vector<std::string>* m_log;
};

class CRecordingDevice : public CRenderDevice
{
public:
    std::vector<std::string> calls;
    int projectionCalls = 0, viewCalls = 0, worldCalls = 0;
    int nextBlock = 100;
    std::vector<int> releasedBlocks;

    ~CRecordingDevice() override { ReleaseFonts(); }

    bool Open(void*, bool, int width, int height, int bits) override
    {
        if (width) UseOwnVideoMode(width, height, bits);
        m_ready = true;
        return true;
    }
    std::string GetDescription() override { return "Recording device"; }
    void Clear(int) override {}
    void SetClearColor(float, float, float, float) override {}
    void BeginScene() override {}
    void EndScene() override {}
    bool Present(int) override { return true; }
    void SetVSync(bool) override {}
    CVertexBuffer* CreateVertexBuffer() override { return nullptr; }
    void DeleteVertexBuffer(CVertexBuffer*) override {}
    CTexture* CreateTexture() override { return nullptr; }
    void DeleteTexture(CTexture*) override {}
    CSurface* CreateSurface() override { return nullptr; }
    void DeleteSurface(CSurface*) override {}
    CFont* CreateFont(const std::string& fileName) override
    {
        calls.push_back("CreateFont " + fileName);
        return new CRecordingFont(&calls);
    }
    void DeleteFont(CFont* font) override
    {
        calls.push_back("DeleteFont");
        delete font;
    }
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
    void SetFogColor(float, float, float) override {}
    void SetFogParameters(int, float, float, float) override {}
    bool IsPointVisible(float, float, float) override { return false; }
    void SetRenderTarget(CTexture*, int) override {}
    void GetLight(int, Light*) override {}
    void SetLight(int, const Light*) override {}
    bool EnableLight(int, bool) override { return true; }
    void SetAmbient(float, float, float) override {}

    using CRenderDevice::UseOwnVideoMode;

protected:
    void ApplyProjectionMatrix(const Matrix&) override
    {
        ++projectionCalls;
        calls.push_back("projection");
    }
    void ApplyViewMatrix(const Matrix&) override
    {
        ++viewCalls;
        calls.push_back("view");
    }
    void ApplyWorldMatrix(const Matrix&) override
    {
        ++worldCalls;
        calls.push_back("world");
    }
    int FinishStateBlock() override { return nextBlock++; }
    void ReleaseStateBlock(int handle) override { releasedBlocks.push_back(handle); }
};
