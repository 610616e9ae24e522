#pragma once
// "CameraFade": the frame cross-faded, over the modifier's life, with the same frame seen from another
// camera of the scene, drawn into a texture and laid over the screen.
#include "effects/Modifier.h"
#include "modifiers/ModifierSupport.h"

#include <array>
#include <string>

class CCameraFade : public CModifier
{
public:
    CCameraFade(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);
    ~CCameraFade() override;

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "CameraFade"; }
    void PreApply() override;
    void Apply() override;

    // The side of the target texture: 512, or 256 on a device whose largest texture is below 512.
    static int TargetSide(const CRenderDevice& device);
    // The alpha byte of the overlay at a local time: the target picture is invisible at 0 and covers the
    // frame at LifeTime.
    static uint32_t OverlayAlpha(float lifeTime, float localTime);

private:
    void DrawOverlay(uint32_t colour);

    std::string m_targetCamera;
    ModifierSupport::DeviceTexture m_target;
    ModifierSupport::DeviceTexture m_black;
    std::array<Vertex, 4> m_quad{};
};
