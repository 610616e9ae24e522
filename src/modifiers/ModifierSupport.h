#pragma once
// What the scene modifiers share: device objects owned through the device that made them, the 2D overlay
// state of the modifiers that draw over the frame, and the rebuild of a mesh whose geometry a modifier
// replaced.
#include "render/DeviceObjects.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"

#include <array>
#include <memory>

class CScene;
class CMesh;
class CMaterial;

namespace ModifierSupport
{
// Gives a texture back to its device.
struct TextureRelease
{
    CRenderDevice* device = nullptr;
    void operator()(CTexture* texture) const
    {
        if (device && texture) device->DeleteTexture(texture);
    }
};
using DeviceTexture = std::unique_ptr<CTexture, TextureRelease>;

// Gives a vertex buffer back to its device.
struct VertexBufferRelease
{
    CRenderDevice* device = nullptr;
    void operator()(CVertexBuffer* buffer) const
    {
        if (device && buffer) device->DeleteVertexBuffer(buffer);
    }
};
using DeviceVertexBuffer = std::unique_ptr<CVertexBuffer, VertexBufferRelease>;

// Several modifiers may show pictures of their own in the first texture slot of one material (two
// flip-books, a glow on a flip-book), started and stopped in any order. Each borrows the slot at Start,
// shows its pictures through it and gives it back at Stop, before its pictures go: the slot then shows the
// picture of the latest borrower still there, or the material's own texture once all are gone, so that it
// never refers to a picture that was given back. The material must have a first texture.
void BorrowFirstTexture(CMaterial& material, const void* borrower);
void ShowInFirstTexture(CMaterial& material, const void* borrower, CTexture* picture);
void ReturnFirstTexture(CMaterial& material, const void* borrower);

// A texture of the device, made a square render target of the given side (no name, not a cube).
DeviceTexture MakeRenderTarget(CRenderDevice& device, int side);
DeviceVertexBuffer MakeVertexBuffer(CRenderDevice& device);

// The overlay state: back to the screen, matrices pushed, SetOrthographic(1, 1, 1, -1), lighting off,
// alpha blending on, depth test off, no culling, stage 0 alpha from the diffuse colour, source blend the
// inverse source alpha and destination blend the source alpha. The caller pops the matrices.
void BeginOverlay(CRenderDevice& device);

// Clears the colour (with the device's clear colour) and depth of the current target, whatever the
// device's colour-clearing option says.
void ClearTarget(CRenderDevice& device);

// Where the scene's camera stood in the frame it drew last (the device's camera when the scene has none).
// The device's own camera values may have been put back since, for the layers drawn in between.
std::array<float, 4> LastCameraPosition(const CScene& scene);

// After a modifier replaced a mesh's vertices and faces: the name flags again (the working copy becomes a
// copy of the new vertices), a new vertex buffer with the new faces, and the mesh state block again.
void RebuildMesh(CScene& scene, CMesh& mesh);
} // namespace ModifierSupport
