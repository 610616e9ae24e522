/*
 * Three screen effects that use the scene as a texture. Mercure and LensDeform build a vertex grid
 * at Start; PreApply points rendering at their texture target, and Apply returns to the screen and
 * draws the grid with that texture. Mercure lifts each vertex by a wave and shifts its texture
 * lookup by the vertex normal, while LensDeform turns each vertex about the centre. SceneBlur
 * draws the scene again, at its own local time, into its target and lays it over the screen as a
 * six-vertex fan. Each Stop gives back what its Start made.
 */
#include "modifiers/FrameEffects.h"

#include "effects/LayerFamily.h"
#include "effects/SavedCamera.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
// A grid of (g + 1)^2 vertices needs indices below 65536.
constexpr int kLargestMercureGrid = 255;

// Copies every vertex, and every index when indices are given, into the buffer; a null buffer or a
// failed lock skips that part without an error.
void WriteBuffer(CVertexBuffer* buffer, const std::vector<Vertex>& vertices,
                 const std::vector<uint16_t>& indices)
{
    if (!buffer) return;
    if (Vertex* to = buffer->LockVertices())
    {
        std::memcpy(to, vertices.data(), vertices.size() * sizeof(Vertex));
        buffer->UnlockVertices();
    }
    if (!indices.empty())
        if (uint16_t* to = buffer->LockIndices())
        {
            std::copy(indices.begin(), indices.end(), to);
            buffer->UnlockIndices();
        }
}

// Two triangles per grid cell, rows of `stride` vertices: (a, a + 1, a + stride), (a + stride, a + 1, a +
// stride + 1).
std::vector<uint16_t> GridIndices(int cells, int stride)
{
    std::vector<uint16_t> indices;
    indices.reserve(static_cast<size_t>(6 * cells * cells));
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
        {
            // For cells 2 and stride 3, the first cell gives 0, 1, 3, 3, 1, 4 and the cell below
            // it starts at a = 3; the result holds 6 × cells² indices.
            const int a = j + i * stride;
            for (int index : {a, a + 1, a + stride, a + stride, a + 1, a + stride + 1})
                indices.push_back(static_cast<uint16_t>(index));
        }
    return indices;
}
} // namespace

// --- Mercure -----------------------------------------------------------------------------------------

CMercure::CMercure(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareFloat("WaveCountX", &m_waveCountX);
    DeclareFloat("WaveCountY", &m_waveCountY);
    DeclareFloat("Attenuation", &m_attenuation);
    DeclareInt("GridSize", &m_gridSize);
    DeclareInt("Effect", &m_effect);
    DeclareInt("Variant", &m_variant);
    DeclareInt("TextureSize", &m_textureSize);
}

void CMercure::Start()
{
    // The grid is held to 4..255 cells a side, so (g + 1)² vertices stay addressable by 16-bit
    // indices; the texture is held to at least 64.
    m_gridSize = std::clamp(m_gridSize, 4, kLargestMercureGrid);
    m_textureSize = std::max(m_textureSize, 64);
    const int g = m_gridSize, side = g + 1;
    const float fg = static_cast<float>(g);
    m_buffer = ModifierSupport::MakeVertexBuffer(*m_device);
    m_target = ModifierSupport::MakeRenderTarget(*m_device, m_textureSize);
    // Room for (g + 1)² vertices and two triangles per cell. With no buffer the grid is still
    // built, but Apply draws nothing.
    if (m_buffer) m_buffer->Create(false, side * side, 6 * g * g);

    m_grid.assign(static_cast<size_t>(side * side), Vertex{});
    for (int k = 0; k <= g; ++k)
        for (int i = 0; i <= g; ++i)
        {
            Vertex& v = m_grid[static_cast<size_t>(i + k * side)];
            // Positions span -0.5..0.5 and texture coordinates span 0..1 with v flipped, so the
            // row k = g reads v = 0. u0 and v0 start equal to u1 and v1, and Bend later offsets
            // them.
            v.x = static_cast<float>(i) / fg - 0.5f;
            v.y = static_cast<float>(k) / fg - 0.5f;
            v.nz = 1.0f;
            v.color = 0xFFFFFFu;
            v.u1 = static_cast<float>(i) / fg;
            v.v1 = 1.0f - static_cast<float>(k) / fg;
            v.u0 = v.u1;
            v.v0 = v.v1;
        }
    m_indices = GridIndices(g, side);
    m_normals.assign(m_grid.size(), {0.0f, 0.0f, 0.0f});
    // Indices are written only here; Apply rewrites only the vertices each frame.
    WriteBuffer(m_buffer.get(), m_grid, m_indices);
}

void CMercure::Stop()
{
    // Given back here, unlike the texture and buffer of the older Mercure, which stayed until the end.
    m_buffer.reset();
    m_target.reset();
}

void CMercure::PreApply()
{
    // PreApply only redirects drawing to the texture and clears it; Apply switches back to the
    // screen.
    m_device->SetRenderTarget(m_target.get(), 0);
    m_device->Clear(0);
}

float CMercure::Height(int variant, float x, float y, int k, float t) const
{
    const float r = std::sqrt(x * x + y * y);
    switch (variant)
    {
    case 1:
        // Variant 1: a ring wave of amplitude 0.0025 around the point (0.5, 0.5), which is a
        // corner of the grid.
        return std::sin((t + std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.5f) * (y - 0.5f))) * 10.0f) * 0.0025f;
    case 2:
    {
        const float s = 1.0f - r;
        // Variant 2: s is 1 at the centre and falls with distance; the second sine keeps the
        // height's magnitude at most about 0.004.
        return std::sin((t + s) * 10.0f) * std::sin(s * 0.004f);
    }
    case 3:
        // Variant 3: the inner sine lies in [-1, 1], so the cosine lies in about [0.54, 1] and the
        // height stays between 2.5 and about 4.6.
        return 1.0f / (std::cos(std::sin(t + 10.0f - r)) * 0.4f);
    default:
    {
        // Default: k is the vertex index, so sin(k) gives each vertex its own phase speed. The
        // absolute value keeps heights at or above zero before dividing by Attenuation.
        const float sk = std::sin(static_cast<float>(k));
        return std::fabs(std::cos(r + t) * std::cos(m_waveCountY * y + sk * t) *
                         std::sin(m_waveCountX * x + sk * t)) /
               m_attenuation;
    }
    }
}

void CMercure::Bend(float t)
{
    const size_t count = m_grid.size();
    for (size_t k = 0; k < count; ++k)
    {
        Vertex& v = m_grid[k];
        v.z = Height(m_variant, v.x, v.y, static_cast<int>(k), t);
        m_normals[k] = {0.0f, 0.0f, 0.0f};
    }
    for (size_t i = 0; i + 2 < m_indices.size(); i += 3)
    {
        const Vertex& a = m_grid[m_indices[i]];
        const Vertex& b = m_grid[m_indices[i + 1]];
        const Vertex& c = m_grid[m_indices[i + 2]];
        const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
        const float e2x = c.x - b.x, e2y = c.y - b.y, e2z = c.z - b.z;
        // The face normal is (b - a) × (c - b), made unit length unless the triangle is
        // degenerate. Each corner adds it, so a vertex normal averages the faces around it; on the
        // flat grid both triangles of a cell give (0, 0, 1).
        float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0.0f) nx /= length, ny /= length, nz /= length;
        for (size_t corner = 0; corner < 3; ++corner)
        {
            auto& n = m_normals[m_indices[i + corner]];
            n[0] += nx, n[1] += ny, n[2] += nz;
        }
    }
    for (size_t k = 0; k < count; ++k)
    {
        auto n = m_normals[k];
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Zero-length sums stay zero. u0 and v0 shift by half the normal's x and y, so where the
        // surface tilts the texture is read from a nearby point, and a flat spot reads its own
        // point.
        if (length > 0.0f) n = {n[0] / length, n[1] / length, n[2] / length};
        Vertex& v = m_grid[k];
        v.nx = n[0], v.ny = n[1], v.nz = n[2];
        v.u0 = n[0] * 0.5f + v.u1;
        v.v0 = n[1] * 0.5f + v.v1;
    }
}

void CMercure::Apply()
{
    // Matrices are pushed before the orthographic projection and popped at the end, so the scene's
    // matrices are back for whatever draws next.
    m_device->PushMatrices();
    m_device->SetRenderTarget(nullptr, 0);
    m_device->SetLighting(false);
    m_device->SetAlphaBlend(false);
    m_device->SetDepthTest(false);
    m_device->SetCullMode(Cull::None);
    m_device->SetOrthographic(1, 1, 20, -20);
    m_device->SetTexture(0, m_target.get());
    // Bend leaves x and y untouched, so heights and lookups are recomputed from the flat grid each
    // frame and nothing builds up.
    Bend(m_localTime);
    if (m_buffer)
    {
        if (Vertex* to = m_buffer->LockVertices())
        {
            std::memcpy(to, m_grid.data(), m_grid.size() * sizeof(Vertex));
            m_buffer->UnlockVertices();
        }
        m_buffer->DrawTriangles();
    }
    m_device->PopMatrices();
}

// --- LensDeform --------------------------------------------------------------------------------------

CLensDeform::CLensDeform(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
}

void CLensDeform::Start()
{
    m_buffer = ModifierSupport::MakeVertexBuffer(*m_device);
    m_target = ModifierSupport::MakeRenderTarget(*m_device, 512);
    // A kSide × kSide vertex grid with two triangles per cell; the buffer size is fixed at Start.
    if (m_buffer) m_buffer->Create(false, kSide * kSide, 6 * (kSide - 1) * (kSide - 1));
    m_grid.assign(static_cast<size_t>(kSide * kSide), Vertex{});
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
        {
            Vertex& v = m_grid[static_cast<size_t>(i + kSide * j)];
            // Column i sits at (0.04 i - 0.5) × 25.2, so i = 0 is at -12.6 and each step is 1.008.
            // u0 = 1 - 0.04 i mirrors the texture, and v0 does the same for rows.
            v.x = (0.04f * static_cast<float>(i) - 0.5f) * 25.2f;
            v.y = (0.04f * static_cast<float>(j) - 0.5f) * 25.2f;
            v.nz = 1.0f;
            v.color = 0xFFFFFFu;
            v.u0 = 1.0f - 0.04f * static_cast<float>(i);
            v.v0 = 1.0f - 0.04f * static_cast<float>(j);
        }
    // Indices for (kSide - 1)² cells, with rows kSide apart, are written once here.
    WriteBuffer(m_buffer.get(), m_grid, GridIndices(kSide - 1, kSide));
}

void CLensDeform::Stop()
{
    m_buffer.reset();
    m_target.reset();
}

void CLensDeform::PreApply()
{
    m_device->SetRenderTarget(m_target.get(), 0);
    // Colour and depth both: where the scene leaves the texture uncovered, last frame's pixels would stay.
    ModifierSupport::ClearTarget(*m_device);
}

std::array<float, 2> CLensDeform::Swirl(float x, float y, float localTime)
{
    // s stays within ±1/15, so the twist w stays below about 0.072 in magnitude; at local time 0
    // both are 0.
    const float s = std::sin(localTime * 1.5f) / 15.0f;
    const float w = s * std::exp(std::fabs(s));
    const float r = std::sqrt(x * x + y * y);
    const float theta = std::atan2(y, x) + r * w;
    const float a = 2.0f * w + r;
    // Only the angle changes: each output point keeps its distance r from the centre, turned by r
    // × w plus a wobble of at most 0.125 radians.
    return {r * std::cos(theta + 0.125f * std::sin(a)), r * std::sin(theta + 0.125f * std::cos(a))};
}

void CLensDeform::Apply()
{
    m_device->Clear(1);
    m_device->SetRenderTarget(nullptr, 0);
    m_device->SetLighting(false);
    m_device->SetAlphaBlend(false);
    m_device->SetDepthTest(false);
    m_device->SetCullMode(Cull::None);

    // The lens camera is put back afterwards: layers above and the modifiers after this one see the
    // camera and matrices they had.
    const CSavedCamera saved(*m_device);
    m_device->PushMatrices();
    const Matrix identity = IdentityMatrix();
    m_device->SetWorldMatrix(identity.data());
    // A fixed lens camera eight units in front of the grid on the z axis, looking at its centre.
    m_device->SetCameraPosition(0, 0, 8, 0);
    m_device->SetCameraTarget(0, 0, 0, 0);
    m_device->SetFieldOfView(std::numbers::pi_v<float> / 4.0f);
    m_device->SetNearPlane(0.1f);
    m_device->SetFarPlane(25.0f);
    m_device->SetCameraRoll(0.0f);
    m_device->ApplyCamera();
    m_device->SetTexture(0, m_target.get());

    if (m_buffer)
    {
        if (Vertex* to = m_buffer->LockVertices())
        {
            // Swirled positions go only into the locked buffer. m_grid keeps the flat grid, so the
            // swirl is computed afresh each frame and never accumulates.
            for (size_t k = 0; k < m_grid.size(); ++k)
            {
                to[k] = m_grid[k];
                const auto p = Swirl(m_grid[k].x, m_grid[k].y, m_localTime);
                to[k].x = p[0];
                to[k].y = p[1];
            }
            m_buffer->UnlockVertices();
        }
        m_buffer->DrawTriangles();
    }
    m_device->PopMatrices();
    // Matrices are popped before the saved camera is restored, the reverse of the order in which
    // they were set.
    saved.Restore(*m_device);
}

// --- SceneBlur ---------------------------------------------------------------------------------------

CSceneBlur::CSceneBlur(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareVector("BorderColor", &m_borderColor);
    DeclareFloat("BorderAlpha", &m_borderAlpha);
    DeclareInt("TextureSize", &m_textureSize);
    // A fan: the centre with texture coordinates (0.5, 0.5), then the four corners of the unit
    // square, with the first corner repeated at the end to close it.
    const float fan[6][4] = {{0, 0, 0.5f, 0.5f},   {0.5f, 0.5f, 1, 0},  {0.5f, -0.5f, 1, 1},
                             {-0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}};
    for (size_t i = 0; i < m_fan.size(); ++i)
        m_fan[i] = Vertex{fan[i][0], fan[i][1], 0, 0, 0, 0, 0xFFFFFFu, fan[i][2], fan[i][3], 0, 0};
}

uint32_t CSceneBlur::BorderColour(const ParamVector& colour, float alpha)
{
    auto byte = [](float value) { return LayerFamily::AlphaByte(value * 255.0f); };
    // Packed as alpha, red, green, blue from the high byte to the low; each 0..1 value is scaled
    // by 255 before AlphaByte.
    return (byte(alpha) << 24) | (byte(colour.x) << 16) | (byte(colour.y) << 8) | byte(colour.z);
}

void CSceneBlur::Start()
{
    // Held between 64 and the device's largest texture size: 2048 with a largest size of 1024
    // gives 1024, and 32 gives 64.
    m_textureSize = std::clamp(m_textureSize, 64, std::max(64, m_device->MaxTextureSize));
    m_target = ModifierSupport::MakeRenderTarget(*m_device, m_textureSize);
    const uint32_t border = BorderColour(m_borderColor, m_borderAlpha);
    // The corners take the border colour and alpha while the centre keeps its own, so the colour
    // varies between them across each triangle.
    for (size_t i = 1; i < m_fan.size(); ++i)
        m_fan[i].color = border;
}

void CSceneBlur::Stop()
{
    m_target.reset();
}

void CSceneBlur::Apply()
{
    // The second drawing runs at this modifier's own frame; the scene's last frame and the device
    // camera are given back, so that a CameraFade after it repeats the player's frame, not this one.
    const float playerFrame = m_scene->LastFrame;
    const CSavedCamera saved(*m_device);
    m_device->SetRenderTarget(m_target.get(), 0);
    // Cleared first: where the scene leaves the target uncovered (the sky) it would otherwise show what
    // earlier frames or the texture's first contents left there.
    ModifierSupport::ClearTarget(*m_device);
    // Local seconds become scene frames at 30 per second. This draw changes the scene's LastFrame,
    // which is put back below.
    m_scene->DrawFrame(m_localTime * 30.0f);
    m_device->Clear(1);
    m_device->SetRenderTarget(nullptr, 0);
    m_scene->LastFrame = playerFrame;
    saved.Restore(*m_device);
    // ApplyCamera after Restore puts the restored camera into effect for the overlay and for later
    // drawing.
    m_device->ApplyCamera();

    m_device->PushMatrices();
    m_device->SetOrthographic(1, 1, 1, -1);
    m_device->SetLighting(false);
    m_device->SetDepthTest(false);
    m_device->SetCullMode(Cull::None);
    m_device->SetAlphaBlend(true);
    m_device->SetSrcBlend(Blend::SrcAlpha);
    m_device->SetDestBlend(Blend::InvSrcAlpha);
    m_device->SetTexture(0, m_target.get());
    // The fan covers the orthographic view with the scene texture, blended by the vertex alpha.
    m_device->Draw(Prim::TriangleFan, m_fan.data(), 6);
    m_device->PopMatrices();
}
