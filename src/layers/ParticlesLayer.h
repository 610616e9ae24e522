#pragma once
// "ParticlesLayer": a cloud of camera-facing textured sprites in a small perspective view of its own
// (camera two units in front of the origin), with seven renderers chosen by Effect: drifting stream (0),
// expanding ring (1), flickering cloud (2), bouncing fountains (3, 5, 6) and burst (4). The simulation is
// the shared CParticleSystem; the layer owns the texture and sends the sprites in streamed draws.
#include "core/ParameterTable.h"
#include "effects/Layer.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadBatch.h"

#include <string>

class CTexture;

class CParticlesLayer : public CEnvelopeLayer
{
public:
    CParticlesLayer(CRenderDevice* device, const OperationList& nestedOperations);
    ~CParticlesLayer() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // Off (the default): the sprites go to the device in one streamed draw, AlphaType 1 materials turned
    // into vertex colours as the device's lighting computes them. On: one Draw (and one SetMaterial) per
    // sprite, the reference for the streamed path.
    void SetOneDrawPerQuad(bool on) { m_oneDrawPerQuad = on; }

    const Particles::Settings& Settings() const { return m_settings; }
    Particles::CParticleSystem& System() { return m_system; }
    CTexture* Texture() const { return m_texture; }

private:
    void OnEffectChanged();
    void SyncSource();
    void Frame();

    Particles::Settings m_settings;
    ParamVector m_source;
    std::string m_alphaTexture;
    std::string m_textureFile;
    Particles::CParticleSystem m_system;
    CQuadBatch m_batch;
    CTexture* m_texture = nullptr;
    bool m_oneDrawPerQuad = false;
    bool m_started = false;
};
