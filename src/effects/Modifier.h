#pragma once
// The timeline bases of scene modifiers: effects attached to a scene player's scene, applied around the
// scene's drawing. Same life window as layers; the envelope variant computes Fade the same way.
#include "core/ParameterTable.h"
#include "effects/Envelope.h"
#include "script/ScriptRecords.h"

#include <string>

class CRenderDevice;
class CScene;

class CModifier : public CParameterTable
{
public:
    // Constructors must not touch the device or the scene: modifiers are also created without them
    // (script check). The nested operations are not used by modifiers.
    CModifier(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);
    // Logs "Destroying Modifier [name]".
    ~CModifier() override;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The registered name, for example "WaterPlane".
    virtual std::string GetTypeName() const = 0;
    // t exactly -1: the time base becomes Now().
    virtual void SetTimeBase(float t);
    // Per-frame work after the scene is drawn, inside the life window.
    virtual void Apply() = 0;
    // Per-frame work before the scene is drawn, inside the life window.
    virtual void PreApply();

    void ApplyIfLive();
    void PreApplyIfLive();
    // As ApplyIfLive, except for a modifier that asked for the second pass itself.
    void ReapplyIfLive();
    bool IsAlive();
    void SetName(const std::string& name);
    std::string GetName() const { return m_name; }
    // Names an unnamed modifier "<type name> [<random hex>]" and starts its clock.
    void StartModifier();
    // Set during Apply to ask the scene player for a second Apply pass over the other modifiers.
    bool RepeatPass() const { return m_repeatPass; }

    bool GetAutoDelete() const { return m_autoDelete; }
    float GetStartTime() const { return m_startTime; }
    float GetLifeTime() const { return m_lifeTime; }
    float GetLocalTime() const { return m_localTime; }
    float GetTimeBase() const { return m_timeBase; }
    CRenderDevice* GetDevice() const { return m_device; }
    CScene* GetScene() const { return m_scene; }

protected:
    // The life window test shared by the three IfLive operations; false outside the window.
    bool EnterLifeWindow();

    float m_startTime = 0.0f;
    float m_lifeTime = -1.0f;
    float m_localTime = 0.0f;
    float m_timeBase = 0.0f;
    CRenderDevice* m_device; // not owned
    CScene* m_scene;         // not owned
    std::string m_name;
    bool m_repeatPass = false;
    bool m_autoDelete = true;
};

class CEnvelopeModifier : public CModifier
{
public:
    CEnvelopeModifier(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    // StartModifier, then the phase ends; LifeTime becomes Rising + Stable + Falling.
    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override = 0;
    void Apply() override;
    void PreApply() override;
    virtual void ApplyRising();
    virtual void ApplyFalling();
    virtual void ApplyStable();
    virtual void PreApplyRising();
    virtual void PreApplyFalling();
    virtual void PreApplyStable();

    float GetFade() const { return m_fade; }

protected:
    // Phase ends and factors, fixed by Start.
    EnvelopePhases m_phases{};
    float m_fade = 0.0f;
    float m_risingTime = 0.0f;
    float m_fallingTime = 0.0f;
    float m_stableTime = 0.0f;
};
