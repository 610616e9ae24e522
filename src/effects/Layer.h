#pragma once
// The timeline bases of the drawable effects. A layer lives from StartTime to StartTime + LifeTime
// after its time base; an envelope layer splits that life into rising, stable and falling phases and
// computes the Fade factor (0..1) that effects fade with.
#include "core/ParameterTable.h"
#include "effects/Envelope.h"
#include "script/ScriptRecords.h"

#include <string>
#include <vector>

class CRenderDevice;

class CLayer : public CParameterTable
{
public:
    // Constructors must not touch the device: effects are also created without one (script check).
    CLayer(CRenderDevice* device, const OperationList& nestedOperations);
    // Logs "Destroying Layer [name]".
    ~CLayer() override;

    // Called once, after the layer is placed and its script parameters are set: load resources here.
    virtual void Start() = 0;
    // Called once before deletion: give device and sound resources back here.
    virtual void Stop() = 0;
    // The CREATE/UPDATE/DELETE operations written inside the layer's block; called after Start and at
    // every UPDATE. Layers without nested operations ignore them.
    virtual void ApplyNestedOps(const OperationList& operations);
    // t exactly -1: the time base becomes Now().
    virtual void SetTimeBase(float t);
    // Per-frame drawing, only inside the life window, with LocalTime set.
    virtual void Draw() = 0;

    // Draws when the clock lies inside StartTime .. StartTime + LifeTime after the time base.
    void RenderIfLive();
    // True while the life has not ended (also before StartTime); always with LifeTime -1.
    bool IsAlive();
    // A named layer is never removed automatically.
    void SetName(const std::string& name);
    std::string GetName() const { return m_name; }
    // The effect name the script created the layer by ("WaterText"), set by the factory.
    void SetEffectName(const std::string& effect) { m_effectName = effect; }
    const std::string& GetEffectName() const { return m_effectName; }
    void AddForwardedParameter(const std::string& name, const std::string& text);

    const std::vector<Parameter>& GetForwardedParameters() const { return m_forwarded; }
    bool GetAutoDelete() const { return m_autoDelete; }
    float GetStartTime() const { return m_startTime; }
    float GetLifeTime() const { return m_lifeTime; }
    float GetLocalTime() const { return m_localTime; }
    float GetTimeBase() const { return m_timeBase; }
    CRenderDevice* GetDevice() const { return m_device; }
    const OperationList& GetNestedOperations() const { return m_nestedOperations; }

protected:
    float m_startTime = 0.0f;
    float m_localTime = 0.0f;
    float m_timeBase = 0.0f;
    float m_lifeTime = -1.0f;
    CRenderDevice* m_device; // not owned
    // A copy of the CREATE's nested operations, so that it outlives the time block it came from.
    OperationList m_nestedOperations;
    std::string m_name;
    std::string m_effectName;
    std::vector<Parameter> m_forwarded;
    bool m_autoDelete = true;
};

class CEnvelopeLayer : public CLayer
{
public:
    CEnvelopeLayer(CRenderDevice* device, const OperationList& nestedOperations);

    // TimeBase := Now(), then the phase ends; LifeTime becomes Rising + Stable + Falling.
    void Start() override;
    void Stop() override = 0;
    // Sets Fade for the phase of LocalTime and calls that phase's operation.
    void Draw() override;
    virtual void DrawRising();
    virtual void DrawFalling();
    virtual void DrawStable();

    float GetFade() const { return m_fade; }

protected:
    // Phase ends and factors, fixed by Start.
    EnvelopePhases m_phases{};
    float m_fade = 0.0f;
    float m_risingTime = 0.0f;
    float m_fallingTime = 0.0f;
    float m_stableTime = 0.0f;
};
