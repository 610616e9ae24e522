#pragma once
// "Flash": a full-screen additive white quad whose brightness is the envelope's Fade.
#include "effects/Layer.h"
#include "effects/LayerFamily.h"

class CTexture;

class CFlash : public CEnvelopeLayer
{
public:
    static constexpr const char* ImageName = "white.NoDither.jpg";

    CFlash(CRenderDevice* device, const OperationList& nestedOperations);
    ~CFlash() override;

    void Start() override;
    void Stop() override;
    void DrawRising() override;
    void DrawFalling() override;
    void DrawStable() override;

    // The frame of a flash of brightness fade with the given white texture.
    static void DrawFrame(CRenderDevice& device, CTexture* white, float fade);

private:
    void Frame();

    CTexture* m_texture = nullptr;
};
