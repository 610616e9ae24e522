#pragma once
// "Flies": a swarm of small camera-facing sprites circling a mesh of the scene, each on its own slow
// Lissajous path; a fly that strays beyond ZoneMax gets new, slower turning rates. Drawn after the scene,
// only while the mesh is in view, with the sprites sent in one streamed draw.
#include "effects/Modifier.h"
#include "effects/QuadBatch.h"
#include "render/RenderTypes.h"

#include <array>
#include <span>
#include <string>
#include <vector>

class CMesh;
class CTexture;

class CFlies : public CModifier
{
public:
    struct Fly
    {
        std::array<float, 3> home;  // centre of the fly's path, relative to the mesh
        std::array<float, 3> rates; // turning rates (radians per second) of x, y, z
        float factorA, factorB;     // drawn at start with the others, not used for drawing
    };

    CFlies(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);
    ~CFlies() override;

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Flies"; }
    void Apply() override;

    // Off (the default): one streamed draw for the swarm. On: one strip per fly, the reference.
    void SetOneDrawPerQuad(bool on) { m_oneDrawPerQuad = on; }
    std::span<const Fly> FlyRecords() const { return m_flies; }
    // The fly's offset from the mesh at local time t (the path without the mesh's own position).
    std::array<float, 3> Offset(const Fly& fly, float t) const;

private:
    float m_zoneMin = 0.0f;
    float m_zoneMax = 1.0f;
    int m_count = 1;
    std::string m_objectName;
    std::string m_alphaTexture;
    std::string m_textureFile;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;

    CMesh* m_mesh = nullptr;
    CTexture* m_texture = nullptr;
    std::array<Vertex, 4> m_template{};
    std::vector<Fly> m_flies;
    CQuadBatch m_batch;
    bool m_oneDrawPerQuad = false;
};
