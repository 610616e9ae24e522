/*
 * Draws a metaball blob in four stages: ball placement, surface search, point sprites and spinning
 * rings. Each frame, PlaceBalls moves up to three field centres along cosine paths set by the
 * constructor's random motion values. CMetaballField::Search then subdivides a box around each
 * centre into an octree and stores one surface point for each marching-cubes triangle in the leaf
 * cells. DrawPoints turns the stored points into additive camera-facing sprites, and DrawRings
 * adds one spinning quad per ball. Frame wraps all of this in its own camera and render state and
 * puts the caller's camera, fog and matrices back afterwards.
 */
#include "layers/MetaballLayer.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/SavedCamera.h"
#include "layers/MarchingCubesTables.h"
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <cmath>
#include <cstdio>
#include <numbers>

// ---------------------------------------------------------------------------------------------------------
// Field and search

float CMetaballField::Field(float x, float y, float z) const
{
    // The field is the sum of the balls' falloffs. At distance 3, one ball gives (5-3)² * 0.2 =
    // 0.8. The 0.1 iso level is reached where (5-d)² = 0.5, so a lone ball's surface is a sphere
    // of radius about 4.29, inside the ±9 search box.
    float sum = 0.0f;
    for (int b = 0; b < BallCount; ++b)
    {
        const auto& c = Centres[static_cast<size_t>(b)];
        const float dx = x - c[0], dy = y - c[1], dz = z - c[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < kRadius) sum += (kRadius - d) * (kRadius - d) * kWeight;
    }
    return sum;
}

CMetaballField::Corners CMetaballField::CellCorners(float xmin, float xmax, float ymin, float ymax,
                                                    float zmin, float zmax)
{
    // Corners c0..c3 lie on the ymax face and c4..c7 on the ymin face, each face going round in
    // the same order. This matches the edge pairs in MarchingCubes::EdgeCorners.
    return {{{xmin, ymax, zmax},
             {xmax, ymax, zmax},
             {xmax, ymax, zmin},
             {xmin, ymax, zmin},
             {xmin, ymin, zmax},
             {xmax, ymin, zmax},
             {xmax, ymin, zmin},
             {xmin, ymin, zmin}}};
}

int CMetaballField::CubeIndex(const std::array<float, 8>& values)
{
    // A corner exactly at the iso level does not set its bit.
    int index = 0;
    for (int k = 0; k < 8; ++k)
        if (values[static_cast<size_t>(k)] < kIsoLevel) index |= 1 << k;
    return index;
}

std::array<float, 3> CMetaballField::EdgeVertex(const Corners& corners, const std::array<float, 8>& values,
                                                int edge)
{
    const auto a = static_cast<size_t>(MarchingCubes::EdgeCorners[edge][0]);
    const auto b = static_cast<size_t>(MarchingCubes::EdgeCorners[edge][1]);
    const float fa = values[a], fb = values[b];
    // A corner lying on the level, or two nearly equal values, returns a corner directly, so the
    // division below never uses a near-zero denominator.
    if (std::abs(kIsoLevel - fa) < 0.00001f) return corners[a];
    if (std::abs(kIsoLevel - fb) < 0.00001f) return corners[b];
    if (std::abs(fa - fb) < 0.00001f) return corners[a];
    // Linear interpolation along the edge. With fa = 0.05 and fb = 0.25, mu = 0.05 / 0.2 = 0.25,
    // so the vertex sits a quarter of the way from corner a.
    const float mu = (kIsoLevel - fa) / (fb - fa);
    return {corners[a][0] + mu * (corners[b][0] - corners[a][0]),
            corners[a][1] + mu * (corners[b][1] - corners[a][1]),
            corners[a][2] + mu * (corners[b][2] - corners[a][2])};
}

void CMetaballField::Search()
{
    // Each ball's box is searched on its own, so where boxes overlap the same surface can yield
    // points more than once.
    m_count = 0;
    m_evaluations = 0;
    for (int b = 0; b < BallCount; ++b)
    {
        const auto& c = Centres[static_cast<size_t>(b)];
        SearchBox(c[0] - kHalfSize, c[0] + kHalfSize, c[1] - kHalfSize, c[1] + kHalfSize, c[2] - kHalfSize,
                  c[2] + kHalfSize, 0);
    }
}

void CMetaballField::SearchBox(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax,
                               int depth)
{
    // The root box is always split without being sampled. Sampling begins at depth 1 with boxes 9
    // units wide and ends with depth-4 leaves 18 / 16 = 1.125 wide.
    if (depth > 0)
    {
        const Corners corners = CellCorners(xmin, xmax, ymin, ymax, zmin, zmax);
        std::array<float, 8> values;
        int above = 0, below = 0;
        for (size_t k = 0; k < 8; ++k)
        {
            values[k] = Field(corners[k][0], corners[k][1], corners[k][2]);
            // A corner exactly on the level counts as neither above nor below, so such a box is
            // never pruned.
            above += values[k] > kIsoLevel;
            below += values[k] < kIsoLevel;
        }
        m_evaluations += 8;
        // Wholly inside or wholly outside: no surface in this box.
        if (above == 8 || below == 8) return;
        if (depth >= kMaxDepth)
        {
            Polygonise(corners, values);
            return;
        }
    }
    const float xm = (xmin + xmax) * 0.5f, ym = (ymin + ymax) * 0.5f, zm = (zmin + zmax) * 0.5f;
    const int d = depth + 1;
    // The eight octants, lower z half first, each in c7, c6, c5, c4 corner order.
    SearchBox(xmin, xm, ymin, ym, zmin, zm, d);
    SearchBox(xm, xmax, ymin, ym, zmin, zm, d);
    SearchBox(xm, xmax, ym, ymax, zmin, zm, d);
    SearchBox(xmin, xm, ym, ymax, zmin, zm, d);
    SearchBox(xmin, xm, ymin, ym, zm, zmax, d);
    SearchBox(xm, xmax, ymin, ym, zm, zmax, d);
    SearchBox(xm, xmax, ym, ymax, zm, zmax, d);
    SearchBox(xmin, xm, ym, ymax, zm, zmax, d);
}

void CMetaballField::Polygonise(const Corners& corners, const std::array<float, 8>& values)
{
    // A cell adds at most five points. Stopping once 1995 are stored keeps m_count at or below
    // 1994 + 5 = 1999, within the 2000 sprites the batch reserves.
    if (m_count >= kEmitLimit) return;
    const int cube = CubeIndex(values);
    // An empty edge row means no edge changes side, for example when every corner is below the
    // level (cube 255).
    if (MarchingCubes::EdgeTable[static_cast<size_t>(cube)] == 0) return;
    // The first edge of every triangle gives one surface point.
    const auto& row = MarchingCubes::TriangleTable[static_cast<size_t>(cube)];
    // Stepping by three visits each triangle's first edge. The bound i <= 12 allows at most five
    // triangles.
    for (size_t i = 0; i <= 12 && row[i] != -1; i += 3)
    {
        const auto v = EdgeVertex(corners, values, row[i]);
        m_points[static_cast<size_t>(m_count++)] = {v[0], v[1], v[2], 0.0f};
    }
}

// ---------------------------------------------------------------------------------------------------------
// Layer

namespace
{
// Sprite template: strip order, texture inset by 0.002.
constexpr float kTemplate[4][4] = {{0.5f, -0.5f, 0.998f, 0.998f},
                                   {0.5f, 0.5f, 0.998f, 0.002f},
                                   {-0.5f, -0.5f, 0.002f, 0.998f},
                                   {-0.5f, 0.5f, 0.002f, 0.002f}};
// The rings' vertex buffer holds this many quads. With at most three balls, DrawRings never fills
// it in one frame.
constexpr int kRingQuads = 128;

// If the text does not start with a number, sscanf assigns nothing and `out` keeps its previous
// value. The result is true either way.
bool ParseFloat(const std::string& text, float& out)
{
    std::sscanf(text.c_str(), "%f", &out);
    return true;
}

uint32_t Grey4(float value)
{
    // Only the low byte of the truncated value is kept and copied into all four bytes. For
    // example, 50.7 becomes 0x32323232.
    const auto g = static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFu;
    return g * 0x01010101u;
}
} // namespace

CMetaballLayer::CMetaballLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    // The accessors capture member addresses, so script values are written straight into this
    // layer's fields.
    auto text = [this](std::string* member)
    {
        return [member](const std::string& value)
        {
            *member = value;
            return true;
        };
    };
    auto number = [](float* member)
    { return [member](const std::string& value) { return ParseFloat(value, *member); }; };
    DeclareAccessor("AlphaTexture", text(&m_alphaTexture));
    DeclareAccessor("Texture", text(&m_texture));
    DeclareAccessor("XOffset", number(&m_xOffset));
    DeclareAccessor("YOffset", number(&m_yOffset));
    DeclareAccessor("ZOffset", number(&m_zOffset));
    DeclareAccessor("XScale", number(&m_xScale));
    DeclareAccessor("YScale", number(&m_yScale));
    DeclareAccessor("ZScale", number(&m_zScale));
    DeclareAccessor("NBMeta",
                    [this](const std::string& value)
                    {
                        // A value that does not parse keeps the current count, which then goes
                        // through the same range check.
                        int count = m_nbMeta;
                        std::sscanf(value.c_str(), "%i", &count);
                        // The ball tables hold three balls.
                        if (count < 1 || count > CMetaballField::kMaxBalls)
                            FatalError("MetaballLayer : NBMeta [%d] is out of range, it must be 1, 2 or 3.",
                                       count);
                        m_nbMeta = count;
                        return true;
                    });
    DeclareString("AlphaTexture2", &m_alphaTexture2);
    DeclareString("Texture2", &m_texture2);

    // The motion values of the three balls, nine draws each (one discarded before the phases).
    for (auto& p : m_motion)
    {
        auto r = [] { return static_cast<float>(SharedRandom()); };
        // Each ball uses p0..p2 as amplitudes, p3..p5 as rates and p6..p8 as phases, as PlaceBalls
        // applies them. p7 is built from p6 and shifted by about π/2. Each ball makes exactly nine
        // draws, so changing their number or order changes the motion of every ball after it.
        p[0] = r() * 11.0f / 32768.0f;
        p[1] = r() * 11.0f / 32768.0f;
        p[2] = r() / 32768.0f;
        p[3] = r() / 16384.0f;
        p[4] = r() / 16384.0f;
        p[5] = r() / 16384.0f;
        SharedRandom();
        p[6] = r() * 3.14f / 32768.0f;
        p[7] = r() * p[6] * 3.14f / 32768.0f + 1.570796f;
        p[8] = r() * 3.14f / 32768.0f;
    }
}

CMetaballLayer::~CMetaballLayer() = default;

void CMetaballLayer::Start()
{
    CEnvelopeLayer::Start();
    // The motion centre is fixed here, so offsets set after Start take effect only at the next
    // Start.
    m_centre = {m_xOffset, m_yOffset, m_zOffset};
    m_batch.Reserve(CMetaballField::kCapacity);
    if (!m_device) return;
    m_pointTexture = m_device->CreateTexture();
    if (m_pointTexture)
    {
        if (!m_alphaTexture.empty()) m_pointTexture->SetAlphaMap(m_alphaTexture, 255);
        m_pointTexture->Load(m_texture);
    }
    if (!m_texture2.empty())
    {
        m_ringTexture = m_device->CreateTexture();
        if (m_ringTexture)
        {
            if (!m_alphaTexture2.empty()) m_ringTexture->SetAlphaMap(m_alphaTexture2, 255);
            m_ringTexture->Load(m_texture2);
        }
    }
    m_rings = m_device->CreateVertexBuffer();
    if (m_rings)
    {
        // Quad q uses vertices 4q..4q+3 as triangles (b, b+1, b+2) and (b+1, b+2, b+3), the same
        // winding as the strip template. For q = 2 the indices are 8, 9, 10, 9, 10, 11.
        m_rings->Create(false, kRingQuads * 4, kRingQuads * 6);
        if (uint16_t* indices = m_rings->LockIndices())
        {
            for (int q = 0; q < kRingQuads; ++q)
            {
                const int b = q * 4;
                const int quad[6] = {b, b + 1, b + 2, b + 1, b + 2, b + 3};
                for (int k = 0; k < 6; ++k)
                    indices[q * 6 + k] = static_cast<uint16_t>(quad[k]);
            }
            m_rings->UnlockIndices();
        }
    }
}

void CMetaballLayer::Stop()
{
    if (m_device)
    {
        if (m_pointTexture) m_device->DeleteTexture(m_pointTexture);
        if (m_ringTexture) m_device->DeleteTexture(m_ringTexture);
        if (m_rings) m_device->DeleteVertexBuffer(m_rings);
    }
    // Clearing the pointers lets a second Stop, or a Stop with no device, skip the device deletes.
    m_pointTexture = nullptr;
    m_ringTexture = nullptr;
    m_rings = nullptr;
    m_batch.Release();
}

void CMetaballLayer::PlaceBalls(float t)
{
    m_field.BallCount = m_nbMeta;
    for (int b = 0; b < m_nbMeta; ++b)
    {
        const auto& p = m_motion[static_cast<size_t>(b)];
        // Each axis follows centre + amplitude * cos(t * rate + phase). For example, with p0 = 5,
        // p3 = 1 and p6 = 0, x at t = 0 is m_centre[0] + 5.
        m_field.Centres[static_cast<size_t>(b)] = {m_centre[0] + std::cos(t * p[3] + p[6]) * p[0],
                                                   m_centre[1] + std::cos(t * p[4] + p[7]) * p[1],
                                                   m_centre[2] + std::cos(t * p[5] + p[8]) * p[2]};
    }
}

void CMetaballLayer::Frame()
{
    if (!m_device) return;
    CRenderDevice& device = *m_device;
    const float t = m_localTime;
    // The caller's camera, fog switch and matrices are captured before anything is changed, so the
    // end of Frame can put them back.
    const CSavedCamera camera(device);
    const bool fog = device.IsFogOn();
    device.PushMatrices();
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    // The camera circles the origin at radius 30 in x and z while its height swings at 0.9 times
    // that rate, all within the 50-unit far plane.
    device.SetCameraPosition(30.0f * std::cos(t), 30.0f * std::cos(0.9f * t), 30.0f * std::sin(t), 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetFieldOfView(std::numbers::pi_v<float> / 2.0f);
    device.SetNearPlane(1.0f);
    device.SetFarPlane(50.0f);
    device.SetCameraRoll(0);
    device.ApplyCamera();
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, 3);
    device.SetColorArg2(0, ColorArg::Texture);
    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(false);
    // One-to-one additive blending with depth testing off makes the result independent of sprite
    // order.
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetFog(false);
    device.SetDepthWrite(false);
    device.SetCullMode(Cull::None);
    device.SetTexture(0, m_pointTexture);

    PlaceBalls(t);
    // The search must follow PlaceBalls. DrawRings reads m_field.Centres, so it relies on this
    // same order.
    m_field.Search();
    DrawPoints(t);
    DrawRings(t);

    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
    // Layers above expect depth writes on, and the camera and fog they would have found without this one.
    device.SetDepthWrite(true);
    device.PopMatrices();
    camera.Restore(device);
    // Fog is only switched back on. If it was off on entry, the SetFog(false) above already
    // matches.
    if (fog) device.SetFog(true);
}

void CMetaballLayer::DrawPoints(float t)
{
    CRenderDevice& device = *m_device;
    const uint32_t color = Grey4(m_fade * kPointBrightness);
    const Matrix& v = device.GetViewMatrix();
    // The template corners turned to face the camera.
    std::array<std::array<float, 3>, 4> facing;
    for (size_t k = 0; k < 4; ++k)
    {
        const float cx = kTemplate[k][0], cy = kTemplate[k][1];
        // Each template corner is placed as x along (v[0], v[4], v[8]) plus y along (v[1], v[5],
        // v[9]) from the view matrix, so every sprite is a 1-unit square in the camera's plane.
        facing[k] = {v[0] * cx + v[1] * cy, v[4] * cx + v[5] * cy, v[8] * cx + v[9] * cy};
    }
    const float s2 = 2.0f * t, s4 = 4.0f * t;
    const int count = m_field.PointCount();
    const auto out = m_batch.Vertices();
    for (int i = 0; i < count; ++i)
    {
        const auto& p = m_field.Points()[static_cast<size_t>(i)];
        // A time-dependent sine wobble moves each point away from the surface, at twice t in x and
        // z and four times t in y.
        const float wx = p.x + std::sin(s2 + p.x), wy = p.y + std::sin(s4 + p.y),
                    wz = p.z + std::sin(s2 + p.z);
        Vertex* quad = &out[static_cast<size_t>(i) * 4];
        for (size_t k = 0; k < 4; ++k)
            quad[k] = Vertex{wx + facing[k][0],
                             wy + facing[k][1],
                             wz + facing[k][2],
                             0,
                             0,
                             0,
                             color,
                             kTemplate[k][2],
                             kTemplate[k][3],
                             0,
                             0};
        if (m_oneDrawPerQuad) device.Draw(Prim::TriangleStrip, quad, 4);
    }
    // The batch vertices were filled in the loop above, and count is at most 1999 quads, within
    // the kCapacity reserved in Start.
    if (!m_oneDrawPerQuad) m_batch.Draw(device, count);
}

void CMetaballLayer::DrawRings(float t)
{
    CRenderDevice& device = *m_device;
    device.SetTexture(0, m_ringTexture);
    if (!m_rings) return;
    const uint32_t color = Grey4(m_fade * kRingBrightness);
    Vertex* vertices = m_rings->LockVertices();
    if (!vertices) return;
    int quads = 0;
    for (int b = 0; b < m_nbMeta; ++b)
    {
        // The rings rotate in the xy plane only and are not turned toward the camera. The angle is
        // offset by 10 radians per ball, so the rings spin out of step with each other.
        const float alpha = (static_cast<float>(b) + t) * kRingSpin;
        const float c = std::cos(alpha), s = std::sin(alpha);
        const auto& centre = m_field.Centres[static_cast<size_t>(b)];
        for (size_t k = 0; k < 4; ++k)
        {
            const float x = kTemplate[k][0] * kRingSize, y = kTemplate[k][1] * kRingSize;
            vertices[quads * 4 + static_cast<int>(k)] =
                Vertex{x * c + y * s + centre[0], y * c - x * s + centre[1], centre[2], 0, 0, 0, color,
                       kTemplate[k][2],           kTemplate[k][3],           0,         0};
        }
        if (++quads == kRingQuads)
        {
            m_rings->UnlockVertices();
            m_rings->DrawTriangles();
            vertices = m_rings->LockVertices();
            quads = 0;
        }
    }
    m_rings->UnlockVertices();
    // Each ring quad uses four vertices and six indices from the index pattern built in Start.
    if (quads > 0) m_rings->DrawIndexed(Prim::TriangleList, quads * 4, quads * 6);
}

void CMetaballLayer::DrawRising()
{
    // All three envelope phases draw the same frame. Brightness follows m_fade through Grey4.
    Frame();
}

void CMetaballLayer::DrawFalling()
{
    Frame();
}

void CMetaballLayer::DrawStable()
{
    Frame();
}
