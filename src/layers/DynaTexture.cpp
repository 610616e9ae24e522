#include "layers/DynaTexture.h"

#include "render/DynamicTexture.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

CDynaTexture::CDynaTexture(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    DeclareString("TextureName", &m_textureName);
}

CDynaTexture::~CDynaTexture() = default;

void CDynaTexture::Start()
{
    if (!m_device) return;
    // A missing texture or one without an effect is not an error: there is simply nothing to configure.
    CTexture* texture = m_device->FindDynamicTexture(m_textureName);
    if (!texture || !texture->Effect) return;
    for (const Parameter& p : m_forwarded)
        texture->Effect->SetParameter(p.name, p.text);
}

void CDynaTexture::Stop() {}
