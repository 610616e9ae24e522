/*
 * CFakeDevice keeps every texture, buffer and surface it creates in vectors that live as long as
 * the device. Its Delete calls only lower the alive counters and free nothing, so a test can check
 * that a layer gave back what it took. Vertex buffers and fonts append to the device's own calls
 * log, so their draws and prints appear among the state changes in call order. Camera and matrix
 * setters log and then forward to CRenderDevice, so the base class still holds real camera state.
 */
#pragma once
// A memory-only render device for layer and sequencer tests: it records the operations that matter to the
// layers as text lines, keeps the vertices of every Draw, and hands out memory textures, vertex buffers and
// surfaces so that loading code runs for real.
#include "render/RecordingDevice.h"
#include "render/Texture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CFakeTexture : public CTexture
{
public:
    using CTexture::CTexture;
    bool CreateRenderTarget(int, const std::string&, int) override { return true; }
    // The pitch is in bytes, four per pixel, and the storage holds one uint32_t per pixel; an 8x8
    // texture gives a pitch of 32 and 64 pixels. A resize to the same size keeps what an earlier
    // Lock wrote.
    void* Lock(int* pitch) override
    {
        *pitch = Width * 4;
        pixels.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
        return pixels.data();
    }
    void Unlock() override {}
    void SetCubeFace(int) override {}
    // The assignment records that an upload happened, and its value, true, is returned as success.
    bool Upload(const void*, const uint32_t*) override { return uploaded = true; }
    bool IsCached(const std::string&) override { return false; }
    std::vector<uint32_t> pixels;
    bool uploaded = false;
};

class CFakeVertexBuffer : public CVertexBuffer
{
public:
    explicit CFakeVertexBuffer(std::vector<std::string>* log) : m_log(log) {}
    void Create(bool isStatic, int vertexCount, int indexCount) override
    {
        dynamic = !isStatic;
        vertices.assign(static_cast<size_t>(vertexCount), Vertex{});
        // A buffer created with no indices still gets one zero index, so GetIndexCount returns 1
        // for it and LockIndices points at real storage.
        indices.assign(static_cast<size_t>(indexCount ? indexCount : 1), 0);
    }
    Vertex* LockVertices() override
    {
        // Counts LockVertices calls, so a test can see how many times the vertices were rewritten.
        ++locks;
        return vertices.data();
    }
    void UnlockVertices() override {}
    void DrawIndexed(int, int, int) override { m_log->push_back("DrawIndexed"); }
    void DrawTriangles() override { m_log->push_back("DrawTriangles"); }
    uint16_t* LockIndices() override { return indices.data(); }
    void UnlockIndices() override {}
    int GetIndexCount() override { return static_cast<int>(indices.size()); }
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    bool dynamic = false;
    int locks = 0;

private:
    std::vector<std::string>* m_log;
};

class CFakeSurface : public CSurface
{
public:
    void Create(int width, int height) override
    {
        w = width;
        h = height;
        // Four bytes per pixel: Create(16, 16) allocates 1024 zero bytes, and Lock then reports a
        // pitch of 64.
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    }
    void* Lock(int* pitch) override
    {
        *pitch = w * 4;
        return pixels.data();
    }
    void Unlock() override {}
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
};

// A font that records every Print as "Print x y text".
class CPrintFont : public CFont
{
public:
    explicit CPrintFont(std::vector<std::string>* log) : m_log(log) { LineHeight = 18; }
    void Print(int x, int y, const char* format, ...) override
    {
        // vsnprintf truncates longer text to 255 characters plus the terminator, so a long Print
        // is logged cut short.
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        m_log->push_back("Print " + std::to_string(x) + " " + std::to_string(y) + " " + text);
    }

private:
    std::vector<std::string>* m_log;
};

class CFakeDevice : public CRecordingDevice
{
public:
    struct DrawCall
    {
        int type;
        std::vector<Vertex> vertices;
        Material material;
    };
    std::vector<DrawCall> draws;
    std::vector<std::unique_ptr<CFakeTexture>> textures;
    std::vector<std::unique_ptr<CFakeVertexBuffer>> buffers;
    std::vector<std::unique_ptr<CFakeSurface>> surfaces;
    // Each counter is raised by its Create method and lowered by its Delete method whenever that
    // gets a non-null pointer. The objects stay in the vectors either way.
    int texturesAlive = 0, buffersAlive = 0, surfacesAlive = 0;
    Material material{};

    CVertexBuffer* CreateVertexBuffer() override
    {
        ++buffersAlive;
        // The buffer gets the device's log, so DrawIndexed and DrawTriangles lines are interleaved
        // with the device's own calls.
        buffers.push_back(std::make_unique<CFakeVertexBuffer>(&calls));
        return buffers.back().get();
    }
    void DeleteVertexBuffer(CVertexBuffer* b) override
    {
        if (b) --buffersAlive;
    }
    CTexture* CreateTexture() override
    {
        ++texturesAlive;
        // The device passes itself to the inherited CTexture constructor.
        textures.push_back(std::make_unique<CFakeTexture>(this));
        return textures.back().get();
    }
    void DeleteTexture(CTexture* t) override
    {
        if (t) --texturesAlive;
    }
    CSurface* CreateSurface() override
    {
        ++surfacesAlive;
        surfaces.push_back(std::make_unique<CFakeSurface>());
        return surfaces.back().get();
    }
    void DeleteSurface(CSurface* s) override
    {
        if (s) --surfacesAlive;
    }
    CFont* CreateFont(const std::string& fileName) override
    {
        calls.push_back("CreateFont " + fileName);
        // Unlike textures and buffers, fonts are owned by the caller and freed in DeleteFont.
        return new CPrintFont(&calls);
    }
    void DeleteFont(CFont* font) override { delete font; }
    void Draw(int type, const Vertex* v, int n) override
    {
        // Copies the n vertices and a snapshot of the current material, so later SetMaterial calls
        // do not change what an earlier draw recorded.
        draws.push_back({type, std::vector<Vertex>(v, v + n), material});
        calls.push_back("Draw " + std::to_string(type) + " " + std::to_string(n));
    }
    void SetMaterial(const Material* m) override
    {
        material = *m;
        // Only the first diffuse component is logged; a diffuse red of 0.5 gives "SetMaterial
        // 0.5".
        calls.push_back(Text("SetMaterial %g", m->diffuse[0]));
    }
    // The bool is promoted to int for %d, so the lines read "SetLighting 0" or "SetLighting 1".
    void SetLighting(bool on) override { calls.push_back(Text("SetLighting %d", on)); }
    void SetAlphaBlend(bool on) override { calls.push_back(Text("SetAlphaBlend %d", on)); }
    void SetSrcBlend(int f) override { calls.push_back(Text("SetSrcBlend %d", f)); }
    void SetDestBlend(int f) override { calls.push_back(Text("SetDestBlend %d", f)); }
    void SetDepthTest(bool on) override { calls.push_back(Text("SetDepthTest %d", on)); }
    void SetAlphaOp(int s, int op) override { calls.push_back(Text("SetAlphaOp %d %d", s, op)); }
    void SetAlphaArg1(int s, int a) override { calls.push_back(Text("SetAlphaArg1 %d %d", s, a)); }
    void SetAlphaArg2(int s, int a) override { calls.push_back(Text("SetAlphaArg2 %d %d", s, a)); }
    void SetTextureFiltering(int s, bool on) override
    {
        calls.push_back(Text("SetTextureFiltering %d %d", s, on));
    }
    void SetTexture(int s, CTexture* t) override
    {
        // Logs only whether a texture was bound (1) or the stage was cleared (0), not which
        // texture it was.
        calls.push_back(Text("SetTexture %d %d", s, t != nullptr));
    }
    void SetCullMode(int m) override { calls.push_back(Text("SetCullMode %d", m)); }
    void SetColorOp(int s, int op) override { calls.push_back(Text("SetColorOp %d %d", s, op)); }
    void SetColorArg1(int s, int a) override { calls.push_back(Text("SetColorArg1 %d %d", s, a)); }
    void SetColorArg2(int s, int a) override { calls.push_back(Text("SetColorArg2 %d %d", s, a)); }
    void SetStageOption(int s, int v) override { calls.push_back(Text("SetStageOption %d %d", s, v)); }
    void SetFog(bool on) override { calls.push_back(Text("SetFog %d", on)); }
    void SetCameraPosition(float x, float y, float z, float w) override
    {
        // The w argument is passed on but not logged.
        calls.push_back(Text("SetCameraPosition %g %g %g", x, y, z));
        CRenderDevice::SetCameraPosition(x, y, z, w);
    }
    void SetCameraTarget(float x, float y, float z, float w) override
    {
        calls.push_back(Text("SetCameraTarget %g %g %g", x, y, z));
        CRenderDevice::SetCameraTarget(x, y, z, w);
    }
    void SetFieldOfView(float v) override
    {
        calls.push_back("SetFieldOfView");
        // Keeps the last value for tests, since the log line carries no number.
        fieldOfView = v;
        CRenderDevice::SetFieldOfView(v);
    }
    void SetNearPlane(float v) override
    {
        calls.push_back(Text("SetNearPlane %g", v));
        CRenderDevice::SetNearPlane(v);
    }
    void SetFarPlane(float v) override
    {
        calls.push_back(Text("SetFarPlane %g", v));
        CRenderDevice::SetFarPlane(v);
    }
    void SetCameraRoll(float v) override
    {
        calls.push_back(Text("SetCameraRoll %g", v));
        CRenderDevice::SetCameraRoll(v);
    }
    void ApplyCamera() override
    {
        calls.push_back("ApplyCamera");
        CRenderDevice::ApplyCamera();
    }
    void Prepare() override { calls.push_back("Prepare"); }
    void BeginScene() override { calls.push_back("BeginScene"); }
    void EndScene() override { calls.push_back("EndScene"); }
    bool Present(int) override
    {
        calls.push_back("Present");
        return true;
    }
    void SetOrthographic(float w, float h, float n, float f) override
    {
        calls.push_back("SetOrthographic");
        CRenderDevice::SetOrthographic(w, h, n, f);
    }

    void SetWorldMatrix(const float* m) override
    {
        Matrix w;
        // Copies all 16 floats, so worlds keeps each world matrix in the order it was set.
        std::copy(m, m + 16, w.begin());
        worlds.push_back(w);
        CRenderDevice::SetWorldMatrix(m);
    }
    std::vector<Matrix> worlds;
    float fieldOfView = 0;

    // Matches whole lines only; "SetLighting" alone matches no logged call.
    bool Has(const std::string& line) const
    {
        for (const auto& c : calls)
            if (c == line) return true;
        return false;
    }

private:
    template <typename... A> static std::string Text(const char* f, A... a)
    {
        // Formatted lines longer than 127 characters are truncated.
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, f, a...);
        return buffer;
    }
};
