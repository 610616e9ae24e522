#include "layers/ParticlesLayer.h"

#include "core/Log.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "effects/SavedCamera.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

using namespace Particles;

namespace
{
constexpr float kFieldOfView = 1.4765485f; // 84.6 degrees
} // namespace

CParticlesLayer::CParticlesLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    Particles::Settings& s = m_settings;
    DeclareInt("Effect", &s.Effect, [this] { OnEffectChanged(); });
    DeclareInt("AlphaType", &s.AlphaType);
    DeclareInt("NBParticle", &s.NBParticle);
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareString("Texture", &m_textureFile);
    DeclareFloat("AmplitudeX", &s.AmplitudeX);
    DeclareFloat("AmplitudeY", &s.AmplitudeY);
    DeclareFloat("AmplitudeZ", &s.AmplitudeZ);
    DeclareFloat("MaxIntensity", &s.MaxIntensity);
    DeclareFloat("SensX", &s.SensX);
    DeclareFloat("SensY", &s.SensY);
    DeclareFloat("SensZ", &s.SensZ);
    DeclareFloat("LifeTimeParticules", &s.LifeTimeParticules);
    DeclareFloat("Gravity", &s.Gravity);
    DeclareFloat("XScale", &s.XScale);
    DeclareFloat("YScale", &s.YScale);
    DeclareFloat("Velocity", &s.Velocity);
    DeclareFloat("Radius", &s.Radius);
    DeclareVector("SourceParticle", &m_source, [this] { SyncSource(); });
}

CParticlesLayer::~CParticlesLayer() = default;

void CParticlesLayer::OnEffectChanged()
{
    // The renderer table has seven entries; another value selects nothing (the layer then draws nothing).
    if (m_settings.Effect < 0 || m_settings.Effect >= RendererCount)
        Log("Warning : ParticlesLayer Effect %d is not a renderer (0..6), the layer draws nothing.",
            m_settings.Effect);
}

void CParticlesLayer::SyncSource()
{
    m_settings.SourceX = m_source.x;
    m_settings.SourceY = m_source.y;
    m_settings.SourceZ = m_source.z;
}

void CParticlesLayer::Start()
{
    CEnvelopeLayer::Start();
    if (m_device)
    {
        m_texture = m_device->CreateTexture();
        if (m_texture)
        {
            if (!m_alphaTexture.empty()) m_texture->SetAlphaMap(m_alphaTexture, 255);
            m_texture->Load(m_textureFile);
        }
    }
    SyncSource();
    m_system.Start(m_settings, m_startTime);
    m_batch.Reserve(std::max(m_settings.NBParticle, 0));
    m_started = true;
}

void CParticlesLayer::Stop()
{
    if (m_device && m_texture) m_device->DeleteTexture(m_texture);
    m_texture = nullptr;
    m_system.Stop();
    m_batch.Release();
    m_started = false;
}

void CParticlesLayer::Frame()
{
    if (!m_device || !m_started) return;
    if (m_settings.Effect < 0 || m_settings.Effect >= RendererCount) return;
    CRenderDevice& device = *m_device;
    const CSavedCamera camera(device);
    const bool fog = device.IsFogOn();
    device.PushMatrices();
    LayerDrawing::LookAtOrigin(device, 2, kFieldOfView, 0.01f, 30.0f);
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, 3);
    device.SetColorArg2(0, ColorArg::Texture);
    device.SetFog(false);
    LayerFamily::ApplyAlphaType(device, m_settings.AlphaType);

    device.SetTexture(0, m_texture);
    // A fountain chosen by UPDATE after Start gets its flight records now, launched from the source.
    if (IsFountain(m_settings.Effect)) m_system.EnsureFlights(m_settings, m_localTime);
    const Matrix view = device.GetViewMatrix();
    SendQuads(m_system.Update(m_settings, {m_localTime, m_fade, &view}));

    LayerFamily::RestoreStates(device);
    device.PopMatrices();
    // The layers above find the camera and fog they would have found without this one.
    camera.Restore(device);
    if (fog) device.SetFog(true);
}

void CParticlesLayer::SendQuads(int quads)
{
    CRenderDevice& device = *m_device;
    const auto source = m_system.Quads();
    const auto materials = m_system.Materials();
    if (m_oneDrawPerQuad)
    {
        for (int q = 0; q < quads; ++q)
        {
            if (materials[static_cast<size_t>(q)] != kNoMaterial)
                LayerFamily::SetUniformMaterial(device, materials[static_cast<size_t>(q)]);
            device.Draw(Prim::TriangleStrip, &source[static_cast<size_t>(q) * 4], 4);
        }
        return;
    }
    if (quads <= 0) return;
    // Lit sprites: the lighting of a quad with zero normals is its material's emissive plus ambient
    // (no global ambient in 2D), so the colour goes into the vertices and lighting is switched off.
    bool lit = false;
    const auto out = m_batch.Vertices();
    for (size_t q = 0; q < static_cast<size_t>(quads); ++q)
    {
        const float m = materials[q];
        for (size_t k = q * 4; k < q * 4 + 4; ++k)
        {
            out[k] = source[k];
            if (m != kNoMaterial) out[k].color = LitColor(m, source[k].color);
        }
        lit = lit || m != kNoMaterial;
    }
    if (lit) device.SetLighting(false);
    m_batch.Draw(device, quads);
}

void CParticlesLayer::DrawRising()
{
    Frame();
}

void CParticlesLayer::DrawFalling()
{
    Frame();
}

void CParticlesLayer::DrawStable()
{
    Frame();
}
