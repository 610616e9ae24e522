#pragma once
// "Particles": the particle emitter of a scene. The particles are born at a mesh's animated position and
// may drift towards a second mesh; nine renderers (stream, directed stream, flickering cloud, three
// bouncing fountains, burst, frozen sprites, one-pixel points) run on the shared particle simulation. They
// are drawn after the scene through its camera, depth-tested but not written into depth, and only while
// the emitter is in view unless ForceVisible says otherwise. The sprites go to the device in one streamed
// draw, the points in one point-list draw.
#include "effects/Modifier.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadBatch.h"
#include "modifiers/ModifierSupport.h"

#include <array>
#include <string>

class CMesh;

class CParticles : public CModifier
{
public:
    CParticles(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);
    ~CParticles() override;

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Particles"; }
    void Apply() override;

    // Off (the default): the sprites go to the device in one streamed draw, AlphaType 1 materials turned
    // into vertex colours as the device's lighting computes them. On: one Draw (and one SetMaterial) per
    // sprite, the reference for the streamed path.
    void SetOneDrawPerQuad(bool on) { m_oneDrawPerQuad = on; }

    const Particles::Settings& Settings() const { return m_settings; }
    Particles::CParticleSystem& System() { return m_system; }
    CTexture* Texture() const { return m_texture.get(); }
    const CMesh* Emitter() const { return m_emitter; }
    const CMesh* Target() const { return m_target; }
    bool ForceVisible() const { return m_forceVisible; }
    int RenderType() const { return m_renderType; }

private:
    void OnEffectChanged();
    // S, the emitter's position now, and with a target the drift towards it.
    void EvaluateEmitter();
    void SetStates(CRenderDevice& device);
    void SendQuads(CRenderDevice& device, int quads);
    void SendPoints(CRenderDevice& device);

    Particles::Settings m_settings;
    std::string m_alphaTexture;
    std::string m_targetName;
    std::string m_textureFile;
    std::string m_emitterName;
    bool m_forceVisible = false;
    int m_renderType = 0;

    CMesh* m_emitter = nullptr;
    CMesh* m_target = nullptr;
    ModifierSupport::DeviceTexture m_texture;
    Particles::CParticleSystem m_system;
    CQuadBatch m_batch;
    bool m_oneDrawPerQuad = false;
    bool m_started = false;
};
