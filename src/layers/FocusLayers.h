#pragma once
// The focus layers. "FocalGFX" pulls focus on a picture: a blurred copy swells in and gives way to the
// sharp image as the layer fades in, and the other way round as it fades out. "FocalMDL" plays a 3D scene
// and lays a 64 x 64 copy of it over the frame, tinted and shaped by an alpha map, so that the scene glows.
#include "effects/Layer.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CScene;
class CTexture;

class CFocalGFX : public CEnvelopeLayer
{
public:
    CFocalGFX(CRenderDevice* device, const OperationList& nestedOperations);
    ~CFocalGFX() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // Opacity bytes of the two images at a Fade; -1 when the image is not drawn.
    static int BlurredAlpha(float fade);
    static int SharpAlpha(float fade);

    const std::array<Vertex, 4>& Quad() const { return m_quad; }
    float XScale() const { return m_xScale; }
    float YScale() const { return m_yScale; }

private:
    void Frame();
    void DrawImage(CTexture* texture, int alpha);

    std::string m_blurryMap, m_alphaMap, m_origMap;
    float m_xScale = 1, m_yScale = 1;
    std::array<Vertex, 4> m_quad{};
    CTexture* m_blurred = nullptr;
    CTexture* m_sharp = nullptr;
};

class CFocalMDL : public CEnvelopeLayer
{
public:
    static constexpr int kTargetSize = 64;

    CFocalMDL(CRenderDevice* device, const OperationList& nestedOperations);
    ~CFocalMDL() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    CScene* Scene() const { return m_scene.get(); }
    CTexture* RenderTarget() const { return m_target; }
    CTexture* Tint() const { return m_tint; }
    const std::array<Vertex, 4>& Quad() const { return m_quad; }

private:
    void Frame();
    // A scene without a camera is looked at from in front (-z) of its meshes, all of them in view.
    void SetDefaultCamera();

    std::string m_alphaMap, m_mdlFile;
    std::array<Vertex, 4> m_quad{};
    std::unique_ptr<CScene> m_scene;
    CTexture* m_target = nullptr;
    CTexture* m_tint = nullptr;
    std::array<float, 3> m_defaultEye{0, 0, -5}, m_defaultTarget{0, 0, 0};
};
