#pragma once
// Sending a particle frame's quads to the device, shared by the particle layer and the scene's particle
// emitter: either one streamed draw for all sprites (lit sprites get their material as vertex colour and
// lighting goes off), or one strip and one material per sprite, the reference of the streamed picture.
#include "effects/ParticleSystem.h"

class CRenderDevice;
class CQuadBatch;

namespace Particles
{
// Draws the first `quads` quads of the system's last Update. The batch must have room for them (Reserve
// with NBParticle); the streamed path allocates nothing.
void SendQuads(CRenderDevice& device, const CParticleSystem& system, CQuadBatch& batch, int quads,
               bool oneDrawPerQuad);
} // namespace Particles
