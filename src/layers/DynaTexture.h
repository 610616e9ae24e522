#pragma once
// "DynaTexture": draws nothing; hands the parameters forwarded from the start block ("_Name value") to the
// procedural effect of the dynamic texture registered under TextureName.
#include "effects/Layer.h"

#include <string>

class CDynaTexture : public CEnvelopeLayer
{
public:
    CDynaTexture(CRenderDevice* device, const OperationList& nestedOperations);
    ~CDynaTexture() override;

    // Does not start the envelope: LifeTime keeps its script value (by default unlimited).
    void Start() override;
    void Stop() override;

    const std::string& GetTextureName() const { return m_textureName; }

private:
    std::string m_textureName;
};
