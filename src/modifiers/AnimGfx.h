#pragma once
// Images on a mesh of the scene: "AnimGfx" turns the first texture of the mesh's material into a
// flip-book; "OndesRadio" draws a pulsing, growing and fading wave picture at the mesh.
#include "effects/Modifier.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CMesh;
class CTexture;

class CAnimGfx : public CModifier
{
public:
    CAnimGfx(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "AnimGfx"; }
    void Apply() override {}
    void PreApply() override;

    int GetImageIndex() const { return m_imageIndex; }
    const std::vector<CTexture*>& GetImages() const { return m_images; }

private:
    int32_t m_alphaType = 0;
    std::string m_alphaTexture;
    std::string m_texture;
    float m_speedAnim = 1.0f;
    std::string m_objetName;

    CMesh* m_mesh = nullptr;          // not owned
    std::vector<CTexture*> m_images;  // owned, one per entry of the Texture list
    int m_imageIndex = 0;
    float m_lastStep = 0.0f;
};

class COndesRadio : public CModifier
{
public:
    COndesRadio(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "OndesRadio"; }
    void Apply() override;

    // The quad at local time t, or false in the quarters of the period that draw nothing.
    bool BuildQuad(float t, std::array<Vertex, 4>& quad) const;

private:
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_width = 2.0f;
    int32_t m_nbOndes = 1;
    std::string m_objetName;
    std::string m_alphaTexture;
    std::string m_texture;
    float m_rotateX = 0.0f;
    float m_rotateY = 0.0f;
    float m_rotateZ = 0.0f;

    CMesh* m_mesh = nullptr;     // not owned; none places the quad at the origin
    CTexture* m_image = nullptr; // owned
    std::array<Vertex, 4> m_template{};
};
