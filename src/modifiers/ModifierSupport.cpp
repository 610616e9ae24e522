/*
 * Holds helpers the modifiers share. It provides a loan list that lets several borrowers show
 * pictures in a material's first texture slot, textures and vertex buffers owned through their
 * device, the overlay and clear states, the last camera position, and the rebuild of an edited
 * mesh. The three loan functions work on one list per material: the first borrower saves
 * FirstTextureOwn, and it comes back into the slot after the last borrower leaves. RebuildMesh
 * prepares the vertices before it builds the device buffer, so the buffer is sized from the
 * prepared vertex count.
 */
#include "modifiers/ModifierSupport.h"

#include "scene/Animation.h"
#include "scene/MeshFlags.h"
#include "scene/Scene.h"

#include <algorithm>

namespace ModifierSupport
{
void BorrowFirstTexture(CMaterial& material, const void* borrower)
{
    // With no slot to lend, the call does nothing, and later Show and Return calls for this
    // borrower find no loan.
    if (material.Textures.empty()) return;
    // A borrower already on the list is not added again, so a second Start keeps its single loan.
    for (const auto& loan : material.FirstTextureLoans)
        if (loan.Borrower == borrower) return;
    // Only the first borrower saves the slot's texture, because a later one could find another
    // borrower's picture there. For example, A borrows while the slot holds T, then B borrows
    // while A shows pA: both loans start at T.
    if (material.FirstTextureLoans.empty()) material.FirstTextureOwn = material.Textures[0];
    // Until it shows a picture of its own, the borrower stands for the material's own texture: the slot
    // may hold another borrower's picture now, which goes when that one stops.
    material.FirstTextureLoans.push_back({borrower, material.FirstTextureOwn});
}

void ShowInFirstTexture(CMaterial& material, const void* borrower, CTexture* picture)
{
    for (auto& loan : material.FirstTextureLoans)
        if (loan.Borrower == borrower)
        {
            // The slot changes at once, even when a later borrower is on the list; Return still
            // puts back the latest loan's picture.
            loan.Texture = picture;
            if (!material.Textures.empty()) material.Textures[0] = picture;
            return;
        }
}

void ReturnFirstTexture(CMaterial& material, const void* borrower)
{
    auto& loans = material.FirstTextureLoans;
    const auto loan =
        std::find_if(loans.begin(), loans.end(),
                     [borrower](const CMaterial::TextureLoan& l) { return l.Borrower == borrower; });
    // An unknown borrower changes nothing.
    if (loan == loans.end()) return;
    loans.erase(loan);
    if (material.Textures.empty()) return;
    // For example, A and B borrowed and show pA and pB. When A returns, pB stays in the slot; when
    // B then returns, T comes back.
    material.Textures[0] = loans.empty() ? material.FirstTextureOwn : loans.back().Texture;
}

DeviceTexture MakeRenderTarget(CRenderDevice& device, int side)
{
    DeviceTexture texture(device.CreateTexture(), TextureRelease{&device});
    // If CreateTexture fails, the pointer is empty and is returned as is.
    if (texture) texture->CreateRenderTarget(side, "", 0);
    return texture;
}

DeviceVertexBuffer MakeVertexBuffer(CRenderDevice& device)
{
    return DeviceVertexBuffer(device.CreateVertexBuffer(), VertexBufferRelease{&device});
}

void BeginOverlay(CRenderDevice& device)
{
    device.SetRenderTarget(nullptr, 0);
    device.PushMatrices();
    device.SetOrthographic(1, 1, 1, -1);
    device.SetLighting(false);
    device.SetAlphaBlend(true);
    device.SetDepthTest(false);
    device.SetCullMode(Cull::None);
    device.SetAlphaOp(0, AlphaOp::SelectArg1);
    device.SetAlphaArg1(0, AlphaArg::Diffuse);
    device.SetSrcBlend(Blend::InvSrcAlpha);
    device.SetDestBlend(Blend::SrcAlpha);
}

void ClearTarget(CRenderDevice& device)
{
    // The option is saved and put back, so the caller's own clears keep their setting.
    const bool clearsColour = device.GetClearColorBuffer();
    device.SetClearColorBuffer(true);
    device.Clear(0);
    device.SetClearColorBuffer(clearsColour);
}

std::array<float, 4> LastCameraPosition(const CScene& scene)
{
    // The position is recomputed from LastFrame and the scene's offsets rather than read from the
    // device, whose camera may have changed since.
    if (scene.CurrentCamera)
        return ComputeCameraPose(*scene.CurrentCamera, scene.LastFrame, scene.CameraPositionOffset,
                                 scene.CameraTargetOffset, scene.FieldOfViewOffset, scene.RollOffset)
            .position;
    // The array starts at zero, so with neither a camera nor a device the origin comes back.
    std::array<float, 4> position{};
    if (scene.Device)
        for (size_t i = 0; i < position.size(); ++i)
            position[i] = scene.Device->GetCameraPosition()[i];
    return position;
}

void RebuildMesh(CScene& scene, CMesh& mesh)
{
    ApplyNameFlags(mesh);
    PrepareMeshVertices(mesh);
    // Without a device, the mesh keeps its new flags and prepared vertices but gets no buffer,
    // stored indices or state block.
    if (!scene.Device) return;
    CRenderDevice& device = *scene.Device;
    // The old buffer is deleted before the new one is made, so the mesh never holds two.
    if (mesh.VertexBuffer) device.DeleteVertexBuffer(mesh.VertexBuffer);
    mesh.VertexBuffer = device.CreateVertexBuffer();
    std::vector<uint16_t> indices;
    indices.reserve(mesh.Faces.size() * 3);
    const uint32_t count = mesh.VertexCount();
    for (const Face& face : mesh.Faces)
        for (uint32_t index : {face.a, face.b, face.c})
            indices.push_back(static_cast<uint16_t>(index < count ? index : 0));
    if (mesh.VertexBuffer)
    {
        mesh.VertexBuffer->Create(mesh.KeepsVertices, static_cast<int>(count),
                                  static_cast<int>(indices.size()));
        if (!indices.empty())
        {
            uint16_t* to = mesh.VertexBuffer->LockIndices();
            // If the lock fails, the copy is skipped but the indices are still unlocked.
            if (to) std::copy(indices.begin(), indices.end(), to);
            mesh.VertexBuffer->UnlockIndices();
        }
    }
    scene.UploadVertices(mesh);
    // The indices stay on the mesh after the buffer is filled; they are moved, not copied.
    mesh.Indices16 = std::move(indices);
    // The state block is recorded last, once the buffer and the uploaded vertices exist.
    scene.RecordMeshStateBlock(mesh);
}
} // namespace ModifierSupport
