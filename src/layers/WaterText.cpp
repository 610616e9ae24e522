/*
 * Draws a rippling water surface, with an optional environment texture, that images of text press
 * into when the music is loud. CTextMap turns a PNG file or an RGB buffer into a W x W grid of
 * red-channel bytes. CWaterSurface keeps two height buffers that Step advances in turn and blends
 * between them in each frame. It adds the music level as a lift, rebuilds normals and texture
 * coordinates into its vertex buffer and, after drawing, adds the Pending text map to the newest
 * heights. CWaterText reads the script parameters and makes the mesh and textures in Start. Its
 * Draw sets camera and stages, steps and draws the surface, and picks the next map whenever the
 * level passes SoundTrigLevel.
 */
#include "layers/WaterText.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/LayerFamily.h"
#include "effects/SavedCamera.h"
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "resources/DataFile.h"
#include "resources/Image.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

// ---------------------------------------------------------------------------------------------------------
// Text maps

CTextMap::CTextMap(const std::string& fileName)
{
    CDataFile file;
    // A missing file stops the program; a file that opens is handed to ReadPng as bytes.
    if (!file.Open(fileName)) FatalError("PngLoad : Cannot open File [%s].", fileName.c_str());
    std::vector<uint8_t> rgb;
    const ImageSize size = ReadPng(fileName, {file.GetData(), file.GetSize()}, rgb);
    Resample(rgb, size.Width, size.Height);
}

CTextMap::CTextMap(std::span<const uint8_t> rgb, int width, int height)
{
    Resample(rgb, width, height);
}

void CTextMap::Resample(std::span<const uint8_t> rgb, int width, int height)
{
    // Values start at zero, so a bad size or a buffer that is too short yields a map that presses
    // nothing.
    m_values.assign(static_cast<size_t>(W) * W, 0);
    if (width <= 0 || height <= 0 ||
        rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return;
    // Nearest neighbour in 16.16 fixed point, the positions accumulated step by step.
    const uint32_t stepX = static_cast<uint32_t>(width) * 65536u / W;
    // Example: a width of 2 W gives stepX 131072, so columns 0, 2, 4 ... of the source are taken.
    // The min clamps keep the last row and column inside the image.
    const uint32_t stepY = static_cast<uint32_t>(height) * 65536u / W;
    uint32_t sy = 0;
    for (int r = 0; r < W; ++r, sy += stepY)
    {
        const size_t row = std::min<size_t>(sy >> 16, static_cast<size_t>(height) - 1);
        uint32_t sx = 0;
        for (int c = 0; c < W; ++c, sx += stepX)
        {
            const size_t column = std::min<size_t>(sx >> 16, static_cast<size_t>(width) - 1);
            // Only the first byte of each RGB triple, the red channel, is kept.
            m_values[static_cast<size_t>(r * W + c)] = rgb[(row * static_cast<size_t>(width) + column) * 3];
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Surface

CWaterSurface::CWaterSurface()
{
    m_heights[0].assign(Points, 0.0f);
    m_heights[1].assign(Points, 0.0f);
    m_normals.assign(Points, {0.0f, 0.0f, 0.0f});
    m_rest.resize(Points);
    for (int k = 0; k < W; ++k)
        for (int i = 0; i < W; ++i)
        {
            // x is (u - 0.5) x 33.6 and y is (v - 0.5) x 25.2, a 4:3 ratio. The surface lies flat
            // at z 0 with its normal along +z.
            const float u = static_cast<float>(i) / N, v = static_cast<float>(k) / N;
            m_rest[static_cast<size_t>(i + k * W)] = Vertex{(u - 0.5f) * 25.2f * 4.0f / 3.0f,
                                                            (v - 0.5f) * 25.2f,
                                                            0.0f,
                                                            0.0f,
                                                            0.0f,
                                                            1.0f,
                                                            0xFFFFFFu,
                                                            u,
                                                            v,
                                                            0.0f,
                                                            0.0f};
        }
    m_indices.reserve(IndexCount);
    // Two triangles for each cell between rows k, k+1 and columns n, n+1, six indices a cell.
    for (int k = 0; k < N; ++k)
        for (int n = 0; n < N; ++n)
            for (int index : {n + k * W, n + 1 + k * W, n + (k + 1) * W, n + (k + 1) * W, n + 1 + k * W,
                              n + 1 + (k + 1) * W})
                m_indices.push_back(static_cast<uint16_t>(index));
}

void CWaterSurface::CreateMesh(CRenderDevice& device)
{
    // A second call keeps the buffer it already has.
    if (m_mesh) return;
    m_mesh = device.CreateVertexBuffer();
    if (!m_mesh) return;
    m_mesh->Create(false, Points, IndexCount);
    if (Vertex* vertices = m_mesh->LockVertices())
    {
        // The buffer starts with the flat rest surface and the fixed index list; StepAndDraw later
        // rewrites only the vertices.
        std::copy(m_rest.begin(), m_rest.end(), vertices);
        m_mesh->UnlockVertices();
    }
    if (uint16_t* indices = m_mesh->LockIndices())
    {
        std::copy(m_indices.begin(), m_indices.end(), indices);
        m_mesh->UnlockIndices();
    }
}

void CWaterSurface::ReleaseMesh(CRenderDevice& device)
{
    if (m_mesh) device.DeleteVertexBuffer(m_mesh);
    m_mesh = nullptr;
}

void CWaterSurface::Step()
{
    // c holds the current heights and o the older ones. o is overwritten with the next heights,
    // which then become the current ones.
    const std::vector<float>& c = m_heights[static_cast<size_t>(m_current)];
    std::vector<float>& o = m_heights[static_cast<size_t>(1 - m_current)];
    for (int row = 1; row < N; ++row)
        for (int column = 1; column < N; ++column)
        {
            const size_t p = static_cast<size_t>(row * W + column);
            const float around = c[p - W - 1] + c[p - W] + c[p - W + 1] + c[p - 1] + c[p + 1] + c[p + W - 1] +
                                 c[p + W] + c[p + W + 1];
            // Each interior point takes a quarter of its eight neighbours' sum, less its own
            // height from two steps back, damped by 0.75. Example: a lone height of 1 with all
            // older heights 0 gives each neighbour (0.25 - 0) x 0.75 = 0.1875, and the point
            // itself 0.
            o[p] = (around * 0.25f - o[p]) * 0.75f;
        }
    // Border points are reset to 0 at each step. The loop above leaves them out, as they lack a
    // full ring of neighbours.
    for (int i = 0; i < W; ++i)
    {
        o[static_cast<size_t>(i)] = 0.0f;
        o[static_cast<size_t>(N * W + i)] = 0.0f;
        o[static_cast<size_t>(i * W)] = 0.0f;
        o[static_cast<size_t>(i * W + N)] = 0.0f;
    }
    m_current = 1 - m_current;
}

void CWaterSurface::BuildVertices(float blend, float level, std::span<Vertex> out) const
{
    const std::vector<float>& newest = m_heights[static_cast<size_t>(m_current)];
    const std::vector<float>& older = m_heights[static_cast<size_t>(1 - m_current)];
    // The whole surface rises by the music level times SoundAttenuate, the same at every point.
    const float lift = level * SoundAttenuate;
    for (size_t i = 0; i < static_cast<size_t>(Points); ++i)
    {
        out[i] = m_rest[i];
        // Heights blend linearly: a blend of 0.25 takes three quarters of the older value and one
        // quarter of the newest.
        out[i].z = (1.0f - blend) * older[i] + m_rest[i].z + lift + blend * newest[i];
        m_normals[i] = {0.0f, 0.0f, 0.0f};
    }
    // Face normals, (Q - P) x (R - Q), normalised and added to the three corners.
    for (size_t t = 0; t < static_cast<size_t>(IndexCount); t += 3)
    {
        const Vertex& p = out[m_indices[t]];
        const Vertex& q = out[m_indices[t + 1]];
        const Vertex& r = out[m_indices[t + 2]];
        const float ax = q.x - p.x, ay = q.y - p.y, az = q.z - p.z;
        const float bx = r.x - q.x, by = r.y - q.y, bz = r.z - q.z;
        float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A degenerate triangle adds a zero vector instead of dividing by zero.
        if (length > 0.0f)
        {
            nx /= length;
            ny /= length;
            nz /= length;
        }
        for (size_t k = t; k < t + 3; ++k)
        {
            auto& n = m_normals[m_indices[k]];
            n[0] += nx;
            n[1] += ny;
            n[2] += nz;
        }
    }
    for (size_t i = 0; i < static_cast<size_t>(Points); ++i)
    {
        auto n = m_normals[i];
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A point whose summed normals cancel out keeps a zero normal.
        if (length > 0.0f)
            for (float& c : n)
                c /= length;
        out[i].nx = n[0];
        out[i].ny = n[1];
        out[i].nz = n[2];
        // The second texture coordinates are the first shifted by the normal's x and y, so the
        // texture on stage 1 wobbles with the slope. When Effect is 0 that texture is the
        // environment map. On a flat surface both sets of coordinates are equal.
        out[i].u1 = out[i].u0 + n[0];
        out[i].v1 = out[i].v0 + n[1];
    }
}

void CWaterSurface::StepAndDraw(float now, float level)
{
    // A step happens only when more than StepInterval has passed since the last one. LastStepTime
    // then jumps to now, not forward by whole intervals.
    if (now - LastStepTime > StepInterval)
    {
        LastStepTime = now;
        Step();
    }
    // Between two steps the surface blends from the older heights to the newest. A zero interval steps
    // every frame and shows the step's start.
    const float blend = StepInterval > 0.0f ? (now - LastStepTime) / StepInterval : 0.0f;
    if (m_mesh)
    {
        if (Vertex* vertices = m_mesh->LockVertices())
        {
            BuildVertices(blend, level, {vertices, static_cast<size_t>(Points)});
            m_mesh->UnlockVertices();
        }
        m_mesh->DrawTriangles();
    }
    // The text map is added after the mesh is built, so it shows from the next frame. Map values
    // of 0 leave heights as they are, and a value of 200 lifts a point by 1. Pending is cleared so
    // each trigger presses only once.
    if (Pending)
    {
        std::vector<float>& heights = m_heights[static_cast<size_t>(m_current)];
        const auto values = Pending->Values();
        for (size_t i = 0; i < static_cast<size_t>(Points); ++i)
            if (values[i] != 0) heights[i] += static_cast<float>(values[i]) * 0.005f;
        Pending = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Layer

CWaterText::CWaterText(CRenderDevice* device, const OperationList& nestedOperations)
    : CLayer(device, nestedOperations)
{
    DeclareAccessor("TextureFile",
                    [this](const std::string& text)
                    {
                        m_textureFile = text;
                        return true;
                    });
    DeclareAccessor("EnvMapFile",
                    [this](const std::string& text)
                    {
                        m_envMapFile = text;
                        return true;
                    });
    // Start loads them in this order.
    MarkFileParameter("TextureFile");
    MarkFileParameter("EnvMapFile");
    DeclareAccessor("TextMapList",
                    [this](const std::string& text)
                    {
                        m_textMapList = text;
                        return true;
                    });
    DeclareAccessor("UpdateInterval",
                    [this](const std::string& text)
                    {
                        // A value sscanf cannot read leaves UpdateInterval as it was; the accessor
                        // accepts any text.
                        std::sscanf(text.c_str(), "%f", &m_updateInterval);
                        return true;
                    });
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareInt("Effect", &m_effect);
    DeclareFloat("WaterInterval", &m_waterInterval);
    DeclareFloat("SoundTrigLevel", &m_soundTrigLevel);
    DeclareFloat("SoundAttenuate", &m_soundAttenuate);
}

CWaterText::~CWaterText() = default;

void CWaterText::Start()
{
    SetTimeBase(-1.0f);
    // The surface takes the script's interval and attenuation at each Start, so a later change
    // applies from the next Start.
    m_surface.StepInterval = m_waterInterval;
    m_surface.SoundAttenuate = m_soundAttenuate;
    if (m_device)
    {
        m_surface.CreateMesh(*m_device);
        m_water = m_device->CreateTexture();
        m_environment = m_device->CreateTexture();
        if (m_water)
        {
            if (!m_alphaTexture.empty()) m_water->SetAlphaMap(m_alphaTexture, 255);
            m_water->Load(m_textureFile);
        }
        if (m_environment) m_environment->Load(m_envMapFile);
    }
    m_textMaps.clear();
    // Each name in TextMapList becomes a map read in full now; a missing file stops the program.
    for (const std::string& name : LayerFamily::SplitCommaList(m_textMapList))
        m_textMaps.emplace_back(name);
    m_lastTrigger = -m_updateInterval;
    m_nextTextMap = 0;
}

void CWaterText::Stop()
{
    if (m_device)
    {
        if (m_water) m_device->DeleteTexture(m_water);
        if (m_environment) m_device->DeleteTexture(m_environment);
        m_surface.ReleaseMesh(*m_device);
    }
    m_water = nullptr;
    m_environment = nullptr;
    // Pending points into m_textMaps, which is cleared next, so Pending is dropped first.
    m_surface.Pending = nullptr;
    m_textMaps.clear();
}

float CWaterText::MusicLevel() const
{
    if (!m_device || !m_device->SoundSystem) return 0.0f;
    // Example: a music level of 64 gives 0.5. Without a sound system the level is 0, which passes
    // only a negative SoundTrigLevel.
    return m_device->SoundSystem->GetMusicLevel() * (1.0f / 128.0f);
}

void CWaterText::Draw()
{
    if (!m_device) return;
    CRenderDevice& device = *m_device;
    const CSavedCamera camera(device);
    // Fog is turned off for the surface and turned back on at the end only if it is on now.
    const bool fog = device.IsFogOn();
    device.PushMatrices();
    // The camera sits 13.9 units in front of the surface, looks at its centre and is rolled by pi.
    device.SetCameraPosition(0, 0, 13.9f, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetCameraRoll(std::numbers::pi_v<float>);
    device.SetFieldOfView(1.4f);
    device.SetNearPlane(1.0f);
    device.SetFarPlane(70.0f);
    device.ApplyCamera();
    device.SetCullMode(Cull::None);
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    // The mesh is drawn unlit and over everything below it, whatever the layers below left.
    device.SetLighting(false);
    device.SetDepthTest(false);
    device.SetFog(false);

    device.SetColorArg1(0, ColorArg::Texture);
    device.SetColorArg2(0, 3);
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetAlphaOp(0, AlphaOp::Disable);
    // Effect 0 adds the environment texture on stage 1 to the textured result of stage 0. Other
    // values leave stage 1 as the layers below set it.
    if (m_effect == 0)
    {
        device.SetColorArg1(1, ColorArg::Texture);
        device.SetColorArg2(1, ColorArg::Current);
        device.SetColorOp(1, ColorOp::Add);
        device.SetAlphaOp(1, AlphaOp::Disable);
        device.SetTexture(1, m_environment);
    }
    // With an alpha map, the texture's alpha blends the water over the picture below; without one
    // it is drawn opaque.
    if (!m_alphaTexture.empty())
    {
        device.SetAlphaOp(0, AlphaOp::Modulate);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::Texture);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
        device.SetAlphaBlend(true);
    }
    device.SetTexture(0, m_water);

    const float level = MusicLevel();
    m_surface.StepAndDraw(FrameClock::Now(), level);

    // Every loud frame presses the next text map in (no rate limit). Without text maps there is nothing to
    // press.
    if (level > m_soundTrigLevel && !m_textMaps.empty())
    {
        // The map chosen now is pressed at the end of the next frame's StepAndDraw, and a later
        // trigger before then replaces it. Maps are taken in turn, so with three maps the order is
        // 0, 1, 2, 0 ...
        m_surface.Pending = &m_textMaps[static_cast<size_t>(m_nextTextMap)];
        m_lastTrigger = m_localTime;
        m_nextTextMap = (m_nextTextMap + 1) % static_cast<int>(m_textMaps.size());
    }

    // Stage 1 and the blending go back to a plain modulate with no texture for the layers above.
    device.SetColorArg1(1, ColorArg::Texture);
    device.SetColorArg2(1, ColorArg::Current);
    device.SetColorOp(1, ColorOp::Modulate);
    device.SetAlphaOp(1, AlphaOp::Disable);
    device.SetTexture(0, m_water);
    device.SetTexture(1, nullptr);
    device.SetAlphaBlend(false);
    device.PopMatrices();
    // The layers above find the camera and fog they would have found without this one.
    camera.Restore(device);
    if (fog) device.SetFog(true);
}
