/*
 * Sets the device fog each frame from the envelope phase. PreApplyPhase first moves the colour
 * fade on, then measures how near the named mesh is to the camera, builds the fog with Compute,
 * and sends colour, mode, range and density to the device. Rising and falling use Compute's fading
 * row, the stable phase its own row, and Stop switches the fog off.
 */
#include "modifiers/Fog.h"

#include "modifiers/ModifierSupport.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

CFog::CFog(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CEnvelopeModifier(device, scene, nestedOperations)
{
    DeclareFloat("StartDensity", &m_startDensity);
    DeclareFloat("EndDensity", &m_endDensity);
    DeclareVector("Color", &m_color);
    DeclareString("Object", &m_object);
    DeclareFloat("Radius", &m_radius);
    DeclareFloat("NearPlane", &m_nearPlane);
    DeclareFloat("FarPlane", &m_farPlane);
    DeclareInt("Effect", &m_effect);
    // Setting the time of a colour change starts one at the next frame.
    DeclareFloat("ColorFadeTime", &m_colorFadeTime, [this] { m_fadeStart = 0.0f; });
    DeclareVector("NewColor", &m_newColor);
}

void CFog::Start()
{
    CEnvelopeModifier::Start();
    // A name that matches no mesh leaves m_mesh null, and the fog then runs without an object and
    // without an error.
    m_mesh = m_scene ? m_scene->FindMesh(m_object) : nullptr;
}

void CFog::Stop()
{
    m_device->SetFog(false);
}

void CFog::PreApplyRising()
{
    PreApplyPhase(false);
}

void CFog::PreApplyFalling()
{
    PreApplyPhase(false);
}

void CFog::PreApplyStable()
{
    PreApplyPhase(true);
}

void CFog::UpdateColour()
{
    // A fadeStart of 0 marks a change requested through ColorFadeTime: this frame only records the
    // start time and keeps the current colour.
    if (m_fadeStart == 0.0f)
        m_fadeStart = m_localTime;
    else if (m_fadeStart != -1.0f)
    {
        if (m_fadeStart + m_colorFadeTime < m_localTime || m_colorFadeTime <= 0.0f)
        {
            // The change is over (a change of no time is over at once).
            m_color = m_newColor;
            m_fadeStart = -1.0f;
        }
        else
        {
            // Example: start 2, ColorFadeTime 4 and time 3 give d = 0.25, a quarter of the way to
            // NewColor. Color itself is replaced only when the change ends, so the next change
            // starts from NewColor.
            const float d = (m_localTime - m_fadeStart) / m_colorFadeTime;
            m_currentColour = {(1 - d) * m_color.x + d * m_newColor.x, (1 - d) * m_color.y + d * m_newColor.y,
                               (1 - d) * m_color.z + d * m_newColor.z};
        }
    }
    if (m_fadeStart == -1.0f) m_currentColour = {m_color.x, m_color.y, m_color.z};
}

float CFog::DistanceFactor(float radius, float distance)
{
    if (radius <= 0.0f) return 0.0f;
    // With Radius 10, distance 4 gives 0.6 and distance 10 or more gives 0; a radius of zero or
    // less gives 0 without dividing by it.
    return std::max(0.0f, radius - distance) / radius;
}

float CFog::ObjectFactor() const
{
    // The mesh frame counts from the modifier's start time, at 30 frames per second.
    const auto p = m_mesh->GetPosition((m_localTime - m_startTime) * 30.0f);
    const auto c = ModifierSupport::LastCameraPosition(*m_scene);
    const float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return DistanceFactor(m_radius, std::sqrt(dx * dx + dy * dy + dz * dz));
}

FogSetting CFog::Compute(bool stable, float f, float deviceNear, float deviceFar) const
{
    const bool withObject = m_mesh != nullptr;
    if (m_effect != 0)
    {
        // Linear fog with an object: the stable end is 0.005 × factor, so factor 0.6 gives end
        // 0.003.
        if (withObject) return {FogMode::Linear, m_nearPlane, stable ? 0.005f * f : m_nearPlane + f, 1.0f};
        if (stable) return {FogMode::Linear, m_nearPlane, m_farPlane, 1.0f};
        return {FogMode::Linear, m_nearPlane, m_nearPlane + m_farPlane * m_fade + m_nearPlane, 1.0f};
    }
    if (withObject) return {FogMode::Exp, deviceNear, deviceFar, stable ? 0.005f * f : f};
    // Exponential fog without an object: the density follows the envelope fade, so 0 to 0.02 at
    // fade 0.5 gives 0.01, and it stays at EndDensity while stable.
    const float density = stable ? m_endDensity : m_startDensity + m_fade * (m_endDensity - m_startDensity);
    return {FogMode::Exp, deviceNear, deviceFar, density};
}

void CFog::PreApplyPhase(bool stable)
{
    UpdateColour();
    const float f = m_mesh ? ObjectFactor() : 0.0f;
    const FogSetting fog = Compute(stable, f, m_device->GetNearPlane(), m_device->GetFarPlane());
    // The colour is kept on a 0..255 scale and the device takes it on 0..1.
    m_device->SetFogColor(m_currentColour[0] / 255.0f, m_currentColour[1] / 255.0f,
                          m_currentColour[2] / 255.0f);
    m_device->SetFogParameters(fog.mode, fog.start, fog.end, fog.density);
    m_device->SetFog(true);
}
