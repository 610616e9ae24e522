/*
 * Records a scene's device traffic for later assertions. CKeptVertexBuffer writes its draw lines
 * into the same inherited `calls` list as the device, so buffer draws and state changes come out
 * in one sequence. The device owns every buffer it creates: DeleteVertexBuffer frees a buffer and
 * its destructor frees the rest. Each Draw copies its vertices into Drawn and each non-null
 * material is copied into Materials. Visibility queries answer with the Visible field. CallsFrom
 * and CallsStartingWith cut the log by line prefix so a test can compare just the part it cares
 * about.
 */
#pragma once
// A device for the scene's device-side tests: the texture fake device plus vertex buffers that keep
// what was written into them, and a log line for every state operation a scene uses, written as
// "Operation arg, arg" (state blocks record "BeginStateBlock" / "EndStateBlock key"), so that tests
// can compare the order of operations with a table.
#include "resources/TextureFakeDevice.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

class CSceneRecordingDevice;

// Holds a pointer to the device's log, so a buffer must not be used after the device that made it
// is gone.
class CKeptVertexBuffer : public CVertexBuffer
{
public:
    CKeptVertexBuffer(std::vector<std::string>* log, int id) : m_log(log), Id(id) {}
    void Create(bool isStatic, int vertexCount, int indexCount) override
    {
        Static = isStatic;
        // Negative counts become zero. The index array always has at least one entry, so
        // GetIndexCount reports 1 when 0 was asked for.
        Vertices.assign(static_cast<size_t>(std::max(vertexCount, 0)), Vertex{});
        Indices.assign(static_cast<size_t>(std::max(indexCount, 1)), 0);
    }
    // The lock calls hand out pointers straight into the vectors, so writes land in Vertices and
    // Indices. A later Create reassigns the vectors and can leave earlier pointers dangling.
    Vertex* LockVertices() override { return Vertices.data(); }
    // Uploads counts one per UnlockVertices, which lets tests see how often vertex data was
    // pushed.
    void UnlockVertices() override { ++Uploads; }
    void DrawIndexed(int, int, int) override { m_log->push_back("DrawIndexed vb" + std::to_string(Id)); }
    void DrawTriangles() override { m_log->push_back("DrawTriangles vb" + std::to_string(Id)); }
    uint16_t* LockIndices() override { return Indices.data(); }
    void UnlockIndices() override {}
    int GetIndexCount() override { return static_cast<int>(Indices.size()); }

    std::vector<Vertex> Vertices;
    std::vector<uint16_t> Indices;
    bool Static = false;
    int Uploads = 0;

private:
    std::vector<std::string>* m_log;

public:
    // Id is the buffer count at creation. Buffer(id) finds the buffer only while no earlier buffer
    // has been deleted, because deletion shifts the later entries down.
    const int Id;
};

class CSceneRecordingDevice : public CFakeDevice
{
public:
    // Opening in the constructor gives every test a 640×480, 32-bit device without a separate
    // setup step.
    CSceneRecordingDevice() { Open(nullptr, false, 640, 480, 32); }
    ~CSceneRecordingDevice() override
    {
        for (CVertexBuffer* buffer : Buffers)
            delete buffer;
    }

    CVertexBuffer* CreateVertexBuffer() override
    {
        // The buffer gets the address of the device's own log, so its draw lines sit in order
        // among the state lines.
        auto* buffer = new CKeptVertexBuffer(&calls, static_cast<int>(Buffers.size()));
        Buffers.push_back(buffer);
        calls.push_back("CreateVertexBuffer");
        return buffer;
    }
    void DeleteVertexBuffer(CVertexBuffer* buffer) override
    {
        // The buffer is removed from Buffers before it is deleted, so the destructor never frees
        // it a second time.
        std::erase(Buffers, buffer);
        delete buffer;
        ++DeletedBuffers;
    }
    // at() throws std::out_of_range for a bad id. The static_cast holds because CreateVertexBuffer
    // is the only place that adds to Buffers.
    CKeptVertexBuffer* Buffer(int id) const { return static_cast<CKeptVertexBuffer*>(Buffers.at(id)); }

    void SetTexture(int stage, CTexture* texture) override
    {
        // A null texture logs "none" and a texture with an empty name logs "target", which lets
        // tests tell render targets apart from named files.
        Log("SetTexture", stage, texture ? (texture->Name.empty() ? "target" : texture->Name) : "none");
    }
    void SetStageOption(int stage, int value) override { Log("SetStageOption", stage, value); }
    void SetColorOp(int stage, int op) override { Log("SetColorOp", stage, op); }
    void SetColorArg1(int stage, int arg) override { Log("SetColorArg1", stage, arg); }
    void SetColorArg2(int stage, int arg) override { Log("SetColorArg2", stage, arg); }
    void SetAlphaOp(int stage, int op) override { Log("SetAlphaOp", stage, op); }
    void SetAlphaArg1(int stage, int arg) override { Log("SetAlphaArg1", stage, arg); }
    void SetAlphaArg2(int stage, int arg) override { Log("SetAlphaArg2", stage, arg); }
    void SetEnvironmentMapping(int stage, bool on) override { Log("SetEnvironmentMapping", stage, on); }
    void BeginStateBlock() override { calls.push_back("BeginStateBlock"); }
    void EndStateBlock(int* handle, int key) override
    {
        Log("EndStateBlock", key);
        // The line is logged first, then the base device is called so it still fills in the
        // handle.
        CFakeDevice::EndStateBlock(handle, key);
    }
    void ApplyStateBlock(int handle) override { Log("ApplyStateBlock", handle); }
    void SetSrcBlend(int factor) override { Log("SetSrcBlend", factor); }
    void SetDestBlend(int factor) override { Log("SetDestBlend", factor); }
    void SetAlphaBlend(bool on) override { Log("SetAlphaBlend", on); }
    // The cast picks the long long overload of Text, so a colour above the int range prints as its
    // full unsigned value.
    void SetTextureFactor(uint32_t argb) override { Log("SetTextureFactor", static_cast<long long>(argb)); }
    void SetDepthTest(bool on) override { Log("SetDepthTest", on); }
    void SetDepthWrite(bool on) override { Log("SetDepthWrite", on); }
    void SetDepthFunc(int func) override { Log("SetDepthFunc", func); }
    // Only the red flag is logged. Tests can see whether colour writes were switched on or off,
    // but not a per-channel mask.
    void SetColorWriteMask(bool r, bool, bool, bool) override { Log("SetColorWriteMask", r); }
    void Draw(int type, const Vertex* vertices, int count) override
    {
        Log("Draw", type, count);
        // The vertices are copied rather than pointed to, so tests can inspect them after the
        // caller has reused its memory.
        Drawn.emplace_back(vertices, vertices + count);
    }
    void SetCullMode(int mode) override { Log("SetCullMode", mode); }
    void SetLighting(bool on) override
    {
        m_lightingOn = on;
        Log("SetLighting", on);
    }
    void SetMaterial(const Material* material) override
    {
        calls.push_back("SetMaterial");
        // A null material still logs "SetMaterial" but adds nothing to Materials, so the two can
        // differ in count.
        if (material) Materials.push_back(*material);
    }
    void SetTextureFiltering(int stage, bool smooth) override { Log("SetTextureFiltering", stage, smooth); }
    void SetFog(bool on) override
    {
        m_fogOn = on;
        Log("SetFog", on);
    }
    void SetFogParameters(int mode, float start, float end, float density) override
    {
        // The base call runs first and the line is added afterwards, with the float arguments
        // written in %g form.
        CFakeDevice::SetFogParameters(mode, start, end, density);
        calls.push_back("SetFogParameters " + std::to_string(mode) + ", " + Number(start) + ", " +
                        Number(end) + ", " + Number(density));
    }
    // Visibility answers come from the test: the point's key (a light) or, without one, Visible.
    bool IsPointVisible(float, float, float) override
    {
        calls.push_back("IsPointVisible");
        // The GL device leaves fog off after its test point.
        m_fogOn = false;
        return Visible;
    }
    bool IsPointVisibleLagged(const void*, float, float, float) override
    {
        calls.push_back("IsPointVisibleLagged");
        m_fogOn = false;
        return Visible;
    }
    void SubmitParticles(const void*, const void*, int count) override { Log("SubmitParticles", count); }
    void SetRenderTarget(CTexture* texture, int) override
    {
        Log("SetRenderTarget", texture ? "target" : "none");
    }
    void Clear(int flags) override { Log("Clear", flags); }

    std::vector<CVertexBuffer*> Buffers;
    std::vector<std::vector<Vertex>> Drawn;
    std::vector<Material> Materials;
    int DeletedBuffers = 0;
    // Starts true, so every point counts as visible until a test sets it otherwise.
    bool Visible = true;

    // The log lines from the first that starts with `first` (inclusive) on.
    std::vector<std::string> CallsFrom(const std::string& first) const
    {
        // rfind(first, 0) == 0 is a prefix test. When no line matches, the result is empty.
        const auto at = std::find_if(calls.begin(), calls.end(),
                                     [&](const std::string& c) { return c.rfind(first, 0) == 0; });
        return {at, calls.end()};
    }
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

private:
    static std::string Number(float value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }
    static std::string Text(int value) { return std::to_string(value); }
    static std::string Text(long long value) { return std::to_string(value); }
    // Bools print as "on"/"off", which is why lines such as "SetFog on" read that way.
    static std::string Text(bool value) { return value ? "on" : "off"; }
    static std::string Text(const std::string& value) { return value; }
    static std::string Text(const char* value) { return value; }
    // Log picks a Text overload for each argument's type, and two arguments are joined with ", ".
    template <class A> void Log(const char* op, A a) { calls.push_back(std::string(op) + " " + Text(a)); }
    template <class A, class B> void Log(const char* op, A a, B b)
    {
        calls.push_back(std::string(op) + " " + Text(a) + ", " + Text(b));
    }
};
