/*
 * Gives layers their script parameters and time window: CLayer draws only between StartTime and
 * StartTime plus LifeTime, counted from its time base, and CEnvelopeLayer derives that window from
 * its rising, stable and falling times and picks the phase operation each frame.
 */
#include "effects/Layer.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/SavedCamera.h"

CLayer::CLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CParameterTable(true), m_device(device), m_nestedOperations(nestedOperations)
{
    DeclareFloat("StartTime", &m_startTime);
    DeclareFloat("LifeTime", &m_lifeTime);
}

CLayer::~CLayer()
{
    Log("Destroying Layer [%s]", m_name.c_str());
}

void CLayer::ApplyNestedOps(const OperationList&) {}

void CLayer::SetTimeBase(float t)
{
    // -1 asks for the current frame time as base.
    m_timeBase = (t == -1.0f) ? FrameClock::Now() : t;
}

void CLayer::RenderIfLive()
{
    const float t = FrameClock::Now() - m_timeBase;
    m_localTime = t;
    if (t < m_startTime) return;
    // A LifeTime of -1 leaves the window open at its end.
    if (m_lifeTime != -1.0f && t > m_startTime + m_lifeTime) return;
    // Base 10, StartTime 2, LifeTime 5, now 14: t is 4, inside 2 to 7, so the layer draws with
    // local time 2.
    m_localTime = FrameClock::Now() - m_timeBase - m_startTime;
    if (!m_device)
    {
        Draw();
        return;
    }
    // Layers that draw in 3D set camera values of their own; the layers above get the ones from before
    // (their matrices come back with each layer's PopMatrices).
    const CSavedCamera camera(*m_device);
    Draw();
    if (!camera.Matches(*m_device)) camera.Restore(*m_device);
}

bool CLayer::IsAlive()
{
    m_localTime = FrameClock::Now() - m_timeBase;
    // A layer that has not reached StartTime yet still counts as alive.
    return m_lifeTime == -1.0f || FrameClock::Now() - m_timeBase <= m_startTime + m_lifeTime;
}

void CLayer::SetName(const std::string& name)
{
    m_name = name;
    m_autoDelete = false;
}

void CLayer::AddForwardedParameter(const std::string& name, const std::string& text)
{
    m_forwarded.push_back({name, text});
}

CEnvelopeLayer::CEnvelopeLayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CLayer(device, nestedOperations)
{
    DeclareFloat("RisingTime", &m_risingTime);
    DeclareFloat("FallingTime", &m_fallingTime);
    DeclareFloat("StableTime", &m_stableTime);
}

void CEnvelopeLayer::Start()
{
    m_timeBase = FrameClock::Now();
    m_phases = EnvelopePhases::From(m_risingTime, m_stableTime, m_fallingTime);
    // The life time becomes the envelope's length, replacing any LifeTime the script set.
    m_lifeTime = m_risingTime + m_stableTime + m_fallingTime;
}

void CEnvelopeLayer::Draw()
{
    m_phases.Dispatch(*this, m_localTime, m_fade, &CEnvelopeLayer::DrawRising, &CEnvelopeLayer::DrawStable,
                      &CEnvelopeLayer::DrawFalling);
}

void CEnvelopeLayer::DrawRising() {}

void CEnvelopeLayer::DrawFalling() {}

void CEnvelopeLayer::DrawStable() {}
