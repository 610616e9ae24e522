#pragma once
// Glows on a mesh of the scene: "Glow2", a camera-facing sprite at the mesh (its own picture drawn into a
// small target, or a texture following the mesh's animated scale), and "GlowEffect", enlarged additive
// redraws of the mesh with a glow texture, pulsing with time.
#include "effects/Modifier.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>

class CMesh;
class CTexture;

class CGlow2 : public CModifier
{
public:
    CGlow2(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Glow2"; }
    void Apply() override;

private:
    void DrawPictureSprite();
    void DrawTextureSprite();

    std::string m_objectName;
    int32_t m_effect = 0;
    int32_t m_alphaType = 0;
    std::string m_alphaTexture;
    std::string m_texture;
    float m_maxIntensity = 255.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    int32_t m_renderType = 0;

    CMesh* m_mesh = nullptr;      // not owned
    CTexture* m_image = nullptr;  // owned: the sprite texture of Effect 1
    CTexture* m_target = nullptr; // owned: the mesh's picture of Effect 0
    std::array<Vertex, 4> m_sprite{};
};

class CGlowEffect : public CModifier
{
public:
    CGlowEffect(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "GlowEffect"; }
    void Apply() override;

    // Whether the glow shows at local time t: only with an unlimited life, in the first and third quarter
    // of every period of the pulse.
    bool Glows(float t) const;

private:
    void DrawPasses(float g, const std::array<float, 4>& position);
    void ScaleAndDraw(uint32_t grey, float sx, float sy, float sz);

    float m_timeRatio = 1.0f;
    std::string m_texture;
    std::string m_alphaTexture;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_zScale = 1.0f;
    std::string m_objetName;

    CMesh* m_mesh = nullptr;            // not owned
    CTexture* m_glow = nullptr;         // owned
    uint32_t m_startFlags = 0;          // the mesh's flags before Start
};
