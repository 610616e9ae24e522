/*
 * Draws a swarm of textured quads that circle a mesh of the scene. Start finds the mesh, loads the
 * texture, scales one quad template and gives each fly a random path centre and random turning
 * rates. Apply needs Start to have run: for each fly it turns the template by the view matrix,
 * places it at the fly's offset plus the mesh position, and then either gathers every quad into
 * one batch draw or draws them one by one. Stop gives back the texture, the flies and the batch,
 * and Apply sets its render states back at its end.
 */
#include "modifiers/Flies.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/CountLimits.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace
{
// R: 0 <= R < 1 from the shared generator.
float Unit()
{
    return static_cast<float>(SharedRandom()) / 32768.0f;
}

// One unit quad in strip order: right-bottom, right-top, left-bottom, left-top. u runs opposite to
// x, and both texture coordinates stop 0.002 short of 0 and 1.
std::array<Vertex, 4> FlyTemplate()
{
    return {{
        {1, -1, 0, 0, 0, 0, 0xFFFFFFFF, 0.002f, 0.998f, 0, 0},
        {1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 0.002f, 0.002f, 0, 0},
        {-1, -1, 0, 0, 0, 0, 0xFFFFFFFF, 0.998f, 0.998f, 0, 0},
        {-1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 0.998f, 0.002f, 0, 0},
    }};
}
} // namespace

// Each accessor binds a script parameter name, spelt as the scripts use it, to a member; the
// string setters accept any text.
CFlies::CFlies(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareAccessor("ZoneMin", ScanFloatSetter(&m_zoneMin));
    DeclareAccessor("ZoneMax", ScanFloatSetter(&m_zoneMax));
    DeclareAccessor("NBFlies", ScanIntSetter(&m_count));
    DeclareAccessor("ObjetName",
                    [this](const std::string& text)
                    {
                        m_objectName = text;
                        return true;
                    });
    DeclareAccessor("AlphaTexture",
                    [this](const std::string& text)
                    {
                        m_alphaTexture = text;
                        return true;
                    });
    DeclareAccessor("Texture",
                    [this](const std::string& text)
                    {
                        m_textureFile = text;
                        return true;
                    });
    MarkFileParameter("Texture");
    DeclareAccessor("XScale", ScanFloatSetter(&m_xScale));
    DeclareAccessor("YScale", ScanFloatSetter(&m_yScale));
}

CFlies::~CFlies() = default;

void CFlies::Start()
{
    // The fly count is checked against CountLimits::kFlies before any fly is allocated from it.
    CountLimits::Require(CountLimits::Owner(GetTypeName(), m_name), "NBFlies", m_count, CountLimits::kFlies);
    m_mesh = m_scene ? m_scene->FindMesh(m_objectName) : nullptr;
    // Without the named mesh there is nothing to circle, so the modifier stops with a fatal error;
    // without a scene the lookup is skipped and the same error follows.
    if (!m_mesh) FatalError("Cannot find objet [%s]", m_objectName.c_str());
    if (m_device)
    {
        m_texture = m_device->CreateTexture();
        // The alpha map is attached before Load, and only when AlphaTexture was given.
        if (!m_alphaTexture.empty()) m_texture->SetAlphaMap(m_alphaTexture, 255);
        m_texture->Load(m_textureFile);
    }
    // The template is scaled once here and Apply only copies it, so a change to XScale or YScale
    // after Start has no effect until the next Start.
    m_template = FlyTemplate();
    for (Vertex& v : m_template)
    {
        v.x *= m_xScale;
        v.y *= m_yScale;
    }
    // A negative NBFlies yields no flies.
    const int count = std::max(m_count, 0);
    m_flies.assign(static_cast<size_t>(count), Fly{});
    for (Fly& fly : m_flies)
    {
        for (float& h : fly.home)
        {
            const float a = static_cast<float>(SharedRandom());
            // Unit() times a sine lies in (-1, 1), so each home coordinate falls within ZoneMax -
            // ZoneMin of ZoneMin; with ZoneMin 0 and ZoneMax 1 it lies in (-1, 1).
            h = m_zoneMin + Unit() * std::sin(a) * (m_zoneMax - m_zoneMin);
        }
        // Starting rates lie in [-1, 1) radians per second.
        for (float& w : fly.rates)
            w = (Unit() - 0.5f) * 2.0f;
        // factorA lies in [0.2, 1) and factorB in [0.6, 1).
        fly.factorA = Unit() * 0.8f + 0.2f;
        fly.factorB = Unit() * 0.4f + 0.6f;
    }
    // The batch has room for one quad per fly; Apply leaves out any quad that would not fit.
    m_batch.Reserve(count);
}

void CFlies::Stop()
{
    // After Stop the fly list is empty, so an Apply before the next Start draws no flies.
    if (m_device && m_texture) m_device->DeleteTexture(m_texture);
    m_texture = nullptr;
    m_flies.clear();
    m_batch.Release();
}

std::array<float, 3> CFlies::Offset(const Fly& fly, float t) const
{
    // ZoneMin + (ZoneMax - ZoneMin): the orbit radius is ZoneMax.
    const float r = m_zoneMin + (m_zoneMax - m_zoneMin);
    return {fly.home[0] + r * std::cos(fly.rates[0] * t), fly.home[1] + r * std::cos(fly.rates[1] * t),
            fly.home[2] + r * std::sin(fly.rates[2] * t)};
}

void CFlies::Apply()
{
    // m_mesh is set only when Start found a scene, so m_scene is non-null whenever m_mesh is. No
    // state is touched while the mesh is out of view.
    if (!m_device || !m_mesh || !m_scene->IsMeshInView(*m_mesh)) return;
    CRenderDevice& device = *m_device;
    const float t = m_localTime;
    const Matrix identity = IdentityMatrix();
    // With the identity world matrix, the corners built below are world coordinates.
    device.SetWorldMatrix(identity.data());
    // Local time in seconds becomes the mesh's frame at 30 frames per second; only the first three
    // components are used.
    const std::array<float, 4> p = m_mesh->GetPosition(t * 30.0f);

    const bool fogWasOn = device.IsFogOn();
    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(true);
    // Texture alpha is multiplied by vertex alpha and texture colour by vertex colour, blended
    // over the scene by that alpha. Depth is tested but not written, so flies hide behind scene
    // geometry without hiding one another.
    device.SetAlphaOp(0, AlphaOp::Modulate);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetAlphaArg2(0, AlphaArg::Diffuse);
    device.SetSrcBlend(Blend::SrcAlpha);
    device.SetDestBlend(Blend::InvSrcAlpha);
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Diffuse);
    device.SetColorArg2(0, ColorArg::Texture);
    device.SetFog(false);
    device.SetDepthWrite(false);
    device.SetTexture(0, m_texture);

    const Matrix& v = device.GetViewMatrix();
    const std::span<Vertex> batch = m_batch.Vertices();
    std::array<Vertex, 4> quad{};
    int quads = 0;
    for (Fly& fly : m_flies)
    {
        // Each axis angle is rate × t over the whole local time. Rates replaced below for a stray
        // fly, which lie in [-0.05, 0.05), take effect in the next frame and put the fly at once
        // on another point of its path.
        const std::array<float, 3> c = Offset(fly, t);
        // A fly is stray when its offset from the mesh reaches ZoneMax, wherever the mesh stands.
        if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) >= m_zoneMax)
            for (float& w : fly.rates)
                w = (Unit() - 0.5f) * 0.1f;
        for (size_t i = 0; i < 4; ++i)
        {
            const Vertex& s = m_template[i];
            quad[i] = s;
            // Each corner is turned by the view matrix's elements 0..2, 4..6 and 8..10, which
            // keeps the quad facing the camera, then moved by the fly's offset and the mesh
            // position.
            quad[i].x = v[0] * s.x + v[1] * s.y + v[2] * s.z + c[0] + p[0];
            quad[i].y = v[4] * s.x + v[5] * s.y + v[6] * s.z + c[1] + p[1];
            quad[i].z = v[8] * s.x + v[9] * s.y + v[10] * s.z + c[2] + p[2];
        }
        // In the per-quad mode every fly is its own four-vertex strip. Otherwise quads are copied
        // in order into the batch while four more vertices fit, and later flies are left out of
        // this frame.
        if (m_oneDrawPerQuad)
            device.Draw(Prim::TriangleStrip, quad.data(), 4);
        else if (static_cast<size_t>(quads) * 4 + 4 <= batch.size())
        {
            std::copy(quad.begin(), quad.end(), batch.begin() + quads * 4);
            ++quads;
        }
    }
    // One draw of `quads` quads from the batch; nothing is sent when no quad was gathered.
    if (!m_oneDrawPerQuad && quads > 0) m_batch.Draw(device, quads);

    // States are set back for what draws next: alpha op off, depth writes on, blending off.
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetDepthWrite(true);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
    // The modifiers after this one and the layers above find the fog as the scene left it.
    if (fogWasOn) device.SetFog(true);
}
