/*
 * Implements the drawing helpers that several layers share. SetCamera resets the world matrix to
 * identity and then hands off to LookAtOrigin with a pi/4 field of view. LookAtOrigin sets each
 * camera property and then applies the camera. The other helpers build a strip quad, load a
 * texture and move a point, and none of them touches render state.
 */
#include "effects/LayerDrawing.h"

#include "render/Texture.h"

#include <numbers>

namespace LayerDrawing
{
void SetCamera(CRenderDevice& device, float cameraZ, float nearPlane, float farPlane)
{
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    LookAtOrigin(device, cameraZ, std::numbers::pi_v<float> / 4.0f, nearPlane, farPlane);
}

void LookAtOrigin(CRenderDevice& device, float cameraZ, float fieldOfView, float nearPlane, float farPlane)
{
    device.SetCameraPosition(0, 0, cameraZ, 0);
    device.SetCameraTarget(0, 0, 0, 0);
    device.SetFieldOfView(fieldOfView);
    device.SetNearPlane(nearPlane);
    device.SetFarPlane(farPlane);
    device.SetCameraRoll(0);
    // ApplyCamera runs after every setter, so the camera it applies uses all six settings of this
    // call together.
    device.ApplyCamera();
}

std::array<Vertex, 4> InsetStrip(float halfWidth, float halfHeight)
{
    auto corner = [](float x, float y, float u, float v)
    { return Vertex{x, y, 0, 0, 0, 0, 0xFFFFFFFF, u, v, 0, 0}; };
    const float x = halfWidth, y = halfHeight;
    return {corner(x, -y, 0.998f, 0.998f), corner(x, y, 0.998f, 0.002f), corner(-x, -y, 0.002f, 0.998f),
            corner(-x, y, 0.002f, 0.002f)};
}

CTexture* LoadTexture(CRenderDevice& device, const std::string& alphaTexture, const std::string& image)
{
    CTexture* texture = device.CreateTexture();
    if (!texture) return nullptr;
    if (!alphaTexture.empty()) texture->SetAlphaMap(alphaTexture, 255);
    texture->Load(image);
    return texture;
}

std::array<float, 3> TransformPoint(const Matrix& m, float x, float y, float z)
{
    // Example: with a translation-only matrix where m[12..14] = (1, 2, 3), the point (1, 0, 0)
    // becomes (2, 2, 3). The entries m[3], m[7], m[11] and m[15] are never read.
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}
} // namespace LayerDrawing
