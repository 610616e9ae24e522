#pragma once
// What the drawing code of several layers shares: the fixed perspective camera (rays, lines, text) looking
// at the origin from the z axis, the image texture with its optional alpha map, and points moved through
// a device matrix on the processor.
#include "render/RenderDevice.h"

#include <array>
#include <string>

class CTexture;

namespace LayerDrawing
{
// World = identity, then the camera at (0, 0, cameraZ) looking at the origin with a field of view of pi/4,
// no roll and the given planes, applied with ApplyCamera. The caller has pushed the matrices.
void SetCamera(CRenderDevice& device, float cameraZ, float nearPlane, float farPlane);

// The camera at (0, 0, cameraZ) looking at the origin with the given field of view and planes, no roll,
// applied with ApplyCamera; the world matrix is left as it is.
void LookAtOrigin(CRenderDevice& device, float cameraZ, float fieldOfView, float nearPlane, float farPlane);

// A quad from (-halfWidth, -halfHeight) to (halfWidth, halfHeight) at z = 0 in triangle-strip order (+x-y,
// +x+y, -x-y, -x+y), white, the texture kept 0.002 inside its edges.
std::array<Vertex, 4> InsetStrip(float halfWidth, float halfHeight);

// CreateTexture, SetAlphaMap(alphaTexture, 255) when an alpha map is named, Load(image). Null when the device
// makes no texture.
CTexture* LoadTexture(CRenderDevice& device, const std::string& alphaTexture, const std::string& image);

// (x, y, z, 1) · m for a row-vector matrix, the fourth component dropped (the matrices used are affine).
std::array<float, 3> TransformPoint(const Matrix& m, float x, float y, float z);
} // namespace LayerDrawing
