#include "layers/ParticlesLayer.h"

#include "core/Log.h"
#include "effects/CountLimits.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "effects/ParticleQuads.h"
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
    CountLimits::Require(CountLimits::Owner("ParticlesLayer", m_name), "NBParticle", m_settings.NBParticle,
                         CountLimits::kParticles);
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
    // The fountains and the burst are born when the life window opens: LocalTime counts from StartTime,
    // so that moment is LocalTime 0 (a birth at StartTime would run their clocks backwards by it).
    m_system.Start(m_settings, 0.0f);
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
    Particles::SendQuads(device, m_system, m_batch, m_system.Update(m_settings, {m_localTime, m_fade, &view}),
                         m_oneDrawPerQuad);

    LayerFamily::RestoreStates(device);
    device.PopMatrices();
    // The layers above find the camera and fog they would have found without this one.
    camera.Restore(device);
    if (fog) device.SetFog(true);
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
