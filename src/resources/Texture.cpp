/*
 * Creates a texture bound to a render device; destruction is defaulted.
 */
#include "resources/Texture.h"

#include "render/RenderDevice.h"
#include "resources/DynamicTexture.h"

CTexture::CTexture(CRenderDevice* device) : Device(device) {}

CTexture::~CTexture() = default;
