/*
 * Implements the modifier timeline. StartModifier names an unnamed modifier and sets its time
 * base. Each frame, PreApplyIfLive, ApplyIfLive and ReapplyIfLive pass through EnterLifeWindow,
 * which sets LocalTime and decides whether PreApply or Apply runs. The envelope variant fixes its
 * phase ends in Start and routes Apply and PreApply through EnvelopePhases::Dispatch to six
 * per-phase hooks, all empty here.
 */
#include "effects/Modifier.h"

#include "core/Format.h"
#include "core/FrameClock.h"
#include "core/Log.h"

#include <cstdio>

CModifier::CModifier(CRenderDevice* device, CScene* scene, const OperationList&)
    : CParameterTable(true), m_device(device), m_scene(scene)
{
    // Accessors, not typed parameters: the text is read with "%f" (an unreadable text leaves the value).
    DeclareAccessor("StartTime",
                    [this](const std::string& text)
                    {
                        // The accessor returns true even when sscanf reads nothing, so a bad
                        // StartTime or LifeTime is not reported.
                        std::sscanf(text.c_str(), "%f", &m_startTime);
                        return true;
                    });
    DeclareAccessor("LifeTime",
                    [this](const std::string& text)
                    {
                        std::sscanf(text.c_str(), "%f", &m_lifeTime);
                        return true;
                    });
}

CModifier::~CModifier()
{
    Log("Destroying Modifier [%s]", m_name.c_str());
}

void CModifier::SetTimeBase(float t)
{
    // Only exactly -1 means "now". Any other value, including other negatives, is used as given.
    m_timeBase = (t == -1.0f) ? FrameClock::Now() : t;
}

void CModifier::PreApply() {}

bool CModifier::EnterLifeWindow()
{
    // LocalTime first holds the time since the base, and keeps that raw value when the test fails.
    // Inside the window it is shifted by StartTime. Example: base 10, now 13, StartTime 2 and
    // LifeTime 5 give t = 3, which lies in [2, 7], so LocalTime = 1.
    const float t = FrameClock::Now() - m_timeBase;
    m_localTime = t;
    if (t < m_startTime) return false;
    // The end is inclusive, so t = StartTime + LifeTime still applies. LifeTime -1 never ends.
    if (m_lifeTime != -1.0f && t > m_startTime + m_lifeTime) return false;
    m_localTime = FrameClock::Now() - m_timeBase - m_startTime;
    return true;
}

void CModifier::ApplyIfLive()
{
    if (EnterLifeWindow())
        Apply();
    else
        m_repeatPass = false; // a second pass is asked for by the frame's own Apply, never by a past one
}

void CModifier::PreApplyIfLive()
{
    // Unlike ApplyIfLive, leaving the window here does not clear m_repeatPass.
    if (EnterLifeWindow()) PreApply();
}

void CModifier::ReapplyIfLive()
{
    if (m_repeatPass) return;
    ApplyIfLive();
}

bool CModifier::IsAlive()
{
    m_localTime = FrameClock::Now() - m_timeBase;
    // This is true before StartTime as well, and the end is inclusive as in EnterLifeWindow.
    return m_lifeTime == -1.0f || FrameClock::Now() - m_timeBase <= m_startTime + m_lifeTime;
}

void CModifier::SetName(const std::string& name)
{
    m_name = name;
    m_autoDelete = false;
}

void CModifier::StartModifier()
{
    // A name set earlier through SetName is kept. Example: type name "WaterPlane" and random value
    // 0x1A3 give "WaterPlane [1A3]".
    if (m_name.empty())
        m_name = Format("%s [%X]", GetTypeName().c_str(), static_cast<unsigned>(SharedRandom()));
    m_timeBase = FrameClock::Now();
    m_localTime = 0.0f;
}

CEnvelopeModifier::CEnvelopeModifier(CRenderDevice* device, CScene* scene,
                                     const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareFloat("RisingTime", &m_risingTime);
    DeclareFloat("FallingTime", &m_fallingTime);
    DeclareFloat("StableTime", &m_stableTime);
}

void CEnvelopeModifier::Start()
{
    StartModifier();
    // LifeTime is replaced by the sum of the three phase times, so any LifeTime set before Start
    // has no effect.
    m_phases = EnvelopePhases::From(m_risingTime, m_stableTime, m_fallingTime);
    m_lifeTime = m_risingTime + m_stableTime + m_fallingTime;
}

void CEnvelopeModifier::Stop() {}

void CEnvelopeModifier::Apply()
{
    // Dispatch receives LocalTime, a reference to m_fade and the three hooks. This path is reached
    // through ApplyIfLive, so LocalTime is already relative to StartTime.
    m_phases.Dispatch(*this, m_localTime, m_fade, &CEnvelopeModifier::ApplyRising,
                      &CEnvelopeModifier::ApplyStable, &CEnvelopeModifier::ApplyFalling);
}

void CEnvelopeModifier::PreApply()
{
    m_phases.Dispatch(*this, m_localTime, m_fade, &CEnvelopeModifier::PreApplyRising,
                      &CEnvelopeModifier::PreApplyStable, &CEnvelopeModifier::PreApplyFalling);
}

void CEnvelopeModifier::ApplyRising() {}

void CEnvelopeModifier::ApplyFalling() {}

void CEnvelopeModifier::ApplyStable() {}

void CEnvelopeModifier::PreApplyRising() {}

void CEnvelopeModifier::PreApplyFalling() {}

void CEnvelopeModifier::PreApplyStable() {}
