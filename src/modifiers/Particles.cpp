#include "modifiers/Particles.h"

#include "core/Log.h"
#include "effects/CountLimits.h"
#include "effects/ParticleQuads.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>

using namespace Particles;

CParticles::CParticles(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    Particles::Settings& s = m_settings;
    s.SceneEmitter = true;
    DeclareInt("Effect", &s.Effect, [this] { OnEffectChanged(); });
    DeclareInt("AlphaType", &s.AlphaType);
    DeclareInt("NBParticle", &s.NBParticle);
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareString("TargetObjectName", &m_targetName);
    DeclareString("Texture", &m_textureFile);
    DeclareString("ObjetName", &m_emitterName);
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
    DeclareBool("ForceVisible", &m_forceVisible);
    DeclareInt("RenderType", &m_renderType);
}

CParticles::~CParticles() = default;

void CParticles::OnEffectChanged()
{
    // Said once, when the value is set; the emitter then draws nothing until Effect names a renderer.
    if (!IsRenderer(m_settings))
        Log("Warning : Particles Effect %d is not a renderer (0..8), the emitter draws nothing.",
            m_settings.Effect);
}

void CParticles::EvaluateEmitter()
{
    const float frame = m_localTime * 30.0f;
    const std::array<float, 4> s = m_emitter->GetPosition(frame);
    m_settings.SourceX = s[0];
    m_settings.SourceY = s[1];
    m_settings.SourceZ = s[2];
    if (!m_target) return;
    // A tenth of the way to the target per unit of drift: 10 units away gives a drift of length 1.
    const std::array<float, 4> t = m_target->GetPosition(frame);
    m_settings.SensX = 0.1f * (t[0] - s[0]);
    m_settings.SensY = 0.1f * (t[1] - s[1]);
    m_settings.SensZ = 0.1f * (t[2] - s[2]);
}

void CParticles::Start()
{
    StartModifier();
    CountLimits::Require(CountLimits::Owner(GetTypeName(), m_name), "NBParticle", m_settings.NBParticle,
                         CountLimits::kParticles);
    m_emitter = m_scene ? m_scene->FindMesh(m_emitterName) : nullptr;
    if (!m_emitter) FatalError("Cannot find object [%s]", m_emitterName.c_str());
    // No target named is the usual case, not worth a warning; a named one that is missing is.
    m_target = nullptr;
    if (!m_targetName.empty())
    {
        m_target = m_scene->FindMesh(m_targetName);
        if (!m_target) Log("Warning : Mesh %s not found, ignoring", m_targetName.c_str());
    }
    EvaluateEmitter();
    if (m_target) m_settings.Radius += m_target->GetPosition(m_localTime * 30.0f)[1];

    // The point renderer draws untextured: a script without a Texture gets no texture (loading an empty
    // name would be fatal), and sprites are then drawn plain.
    if (m_device && !m_textureFile.empty())
    {
        m_texture = ModifierSupport::DeviceTexture(m_device->CreateTexture(), {m_device});
        if (m_texture)
        {
            if (!m_alphaTexture.empty()) m_texture->SetAlphaMap(m_alphaTexture, 255);
            m_texture->Load(m_textureFile);
        }
    }
    // The first generation is born at LocalTime 0, the opening of the life window.
    m_system.Start(m_settings, 0.0f);
    m_batch.Reserve(std::max(m_settings.NBParticle, 0));
    m_started = true;
}

void CParticles::Stop()
{
    m_texture.reset();
    m_system.Stop();
    m_batch.Release();
    m_started = false;
}

void CParticles::SetStates(CRenderDevice& device)
{
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Diffuse);
    device.SetColorArg2(0, ColorArg::Texture);
    if (m_settings.AlphaType == 0 || m_settings.AlphaType == 1)
    {
        const bool additive = m_settings.AlphaType == 1;
        device.SetLighting(additive);
        device.SetAlphaBlend(true);
        device.SetDepthTest(true);
        device.SetAlphaOp(0, AlphaOp::Modulate);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::Diffuse);
        if (additive) device.SetAlphaOp(1, AlphaOp::Disable);
        device.SetSrcBlend(additive ? Blend::One : Blend::SrcAlpha);
        device.SetDestBlend(additive ? Blend::One : Blend::InvSrcAlpha);
    }
    if (m_renderType == 1)
    {
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
}

void CParticles::Apply()
{
    if (!m_device || !m_started || !m_emitter) return;
    if (!IsRenderer(m_settings)) return; // warned when Effect was set
    if (!m_forceVisible && !m_scene->IsMeshInView(*m_emitter)) return;
    CRenderDevice& device = *m_device;
    const bool fogWasOn = device.IsFogOn();
    const bool lightingWasOn = device.IsLightingOn();

    SetStates(device);
    device.SetDepthWrite(false);
    device.SetFog(false);

    EvaluateEmitter();
    // A fountain chosen by UPDATE after Start gets its flight records now, launched from the emitter.
    if (IsFountain(m_settings.Effect)) m_system.EnsureFlights(m_settings, m_localTime);
    const Matrix view = device.GetViewMatrix();
    const int quads = m_system.Update(m_settings, {m_localTime, 1.0f, &view});
    if (m_settings.Effect == PointList)
        SendPoints(device);
    else
    {
        device.SetTexture(0, m_texture.get());
        Particles::SendQuads(device, m_system, m_batch, quads, m_oneDrawPerQuad);
    }

    device.SetDepthWrite(true);
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
    // What draws after (the next modifiers, the layers above) finds fog and lighting as the scene left them.
    if (fogWasOn) device.SetFog(true);
    if (lightingWasOn) device.SetLighting(true);
}

void CParticles::SendPoints(CRenderDevice& device)
{
    device.SetTexture(0, nullptr);
    device.SetAlphaBlend(true);
    device.SetSrcBlend(Blend::One);
    device.SetDestBlend(Blend::One);
    // The points carry their grey in their colour: lit (AlphaType 1), they would show the colour of
    // whatever material was set last instead.
    if (m_settings.AlphaType == 1) device.SetLighting(false);
    const auto points = m_system.Points();
    if (!points.empty()) device.Draw(Prim::PointList, points.data(), static_cast<int>(points.size()));
}
