#pragma once
// Light rays shining out of a mesh ("Rays") and the volumetric placeholder ("Volumetric"), which only
// looks its mesh up.
#include "effects/Modifier.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>

class CMesh;
class CTexture;

class CRays : public CModifier
{
public:
    CRays(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Rays"; }
    void Apply() override;

    // Every Step-th face emits a ray (fixed by Start).
    int GetStep() const { return m_step; }
    // The ray length of face `face` at local time t.
    float RayLength(int face, float t) const;
    // The root colour: the Color components clamped to 0..255, alpha 0.
    uint32_t RootColour() const;
    // The quad of face `face` (its first two vertices and their extrusions), as a 4-vertex strip;
    // false when the face's indices do not fit the vertex array.
    bool BuildQuad(int face, float t, std::array<Vertex, 4>& quad) const;

private:
    std::string m_object;
    ParamVector m_color{255.0f, 0.0f, 255.0f, 0.0f};
    std::string m_texture;
    float m_rayPercentage = 50.0f;
    float m_raySize = 150.0f;
    float m_raySizeDelta = 50.0f;
    float m_raySpeed = 1.0f;

    CMesh* m_mesh = nullptr;     // not owned
    CTexture* m_image = nullptr; // owned, given back at Stop
    int m_step = 1;
};

class CVolumetric : public CModifier
{
public:
    CVolumetric(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override {}
    std::string GetTypeName() const override { return "Volumetric"; }
    void Apply() override {}

    CMesh* GetMesh() const { return m_mesh; }

private:
    std::string m_object;
    CMesh* m_mesh = nullptr; // not owned; none when the name matches no mesh
};

// The check shared by the modifiers that read a mesh's CPU vertices and faces while the show runs: only a
// mesh whose name carries a working-copy flag keeps them after its device objects are made. Fatal
// "Must specifiy the [.UserModif] for object [%s]" otherwise.
void RequireCpuVertices(const CMesh& mesh);
