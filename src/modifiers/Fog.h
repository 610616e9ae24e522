#pragma once
// "Fog": the device's fog over the modifier's envelope, exponential or linear, optionally strongest near
// a mesh of the scene, with timed changes of colour.
#include "core/ParameterTable.h"
#include "effects/Modifier.h"

#include <array>
#include <string>

class CMesh;

// The fog one frame sets: the engine fog mode, its range and density, and the colour on the 0..1 scale.
struct FogSetting
{
    int mode = 0;
    float start = 0.0f;
    float end = 0.0f;
    float density = 0.0f;
};

class CFog : public CEnvelopeModifier
{
public:
    CFog(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Fog"; }
    void PreApplyRising() override;
    void PreApplyStable() override;
    void PreApplyFalling() override;

    // The distance factor of the object at a squared-free distance: 1 at the camera, 0 at Radius or farther.
    static float DistanceFactor(float radius, float distance);
    // The fog of one frame for the current parameters; stable chooses the stable phase's row.
    FogSetting Compute(bool stable, float objectFactor, float deviceNear, float deviceFar) const;
    // The colour in use, 0..255 per component.
    const std::array<float, 3>& GetCurrentColour() const { return m_currentColour; }

private:
    void PreApplyPhase(bool stable);
    void UpdateColour();
    float ObjectFactor() const;

    float m_startDensity = 0.0f;
    float m_endDensity = 0.0f;
    ParamVector m_color{};
    std::string m_object;
    float m_radius = 10.0f;
    float m_nearPlane = 1.0f;
    float m_farPlane = 1.0f;
    int m_effect = 0;
    float m_colorFadeTime = 0.0f;
    ParamVector m_newColor{};

    std::array<float, 3> m_currentColour = {255.0f, 255.0f, 255.0f};
    float m_fadeStart = -1.0f; // -1: no colour change; 0: one starts at the next frame
    CMesh* m_mesh = nullptr;   // not owned
};
