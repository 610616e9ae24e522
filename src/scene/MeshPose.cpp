/*
 * Does per-frame vertex work on the processor, with WorkingCopy as the unchanged source and
 * Vertices as the output. PoseMeshVertices walks the scene and, flag by flag, rebuilds normals,
 * blends morph-chain positions into Vertices and skins Vertices through the bones. Morphing and
 * skinning read WorkingCopy, so PrepareMeshVertices must have filled it. PoseLight works apart
 * from the meshes and updates a light from its animation blocks.
 */
#include "scene/MeshPose.h"

#include "scene/Animation.h"
#include "scene/Scene.h"

#include <cmath>

namespace
{
struct V3
{
    float x, y, z;
};

V3 Sub(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

V3 PositionOf(const Vertex& v)
{
    return {v.x, v.y, v.z};
}

// Scales v to length 1; a zero vector stays as it is.
V3 Normalised(const V3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

void SetPosition(std::array<float, 4>& to, const Vec3& from)
{
    to = {from.x, from.y, from.z, 0.0f};
}
} // namespace

void RecomputeNormals(CMesh& mesh)
{
    std::vector<Vertex>& v = mesh.Vertices;
    for (Vertex& vertex : v)
        vertex.nx = vertex.ny = vertex.nz = 0.0f;
    const size_t count = v.size();
    for (const Face& f : mesh.Faces)
    {
        if (f.a >= count || f.b >= count || f.c >= count) continue;
        const V3 a = PositionOf(v[f.a]), b = PositionOf(v[f.b]), c = PositionOf(v[f.c]);
        // (b - a) x (c - b) equals (b - a) x (c - a), so the normal follows the face's winding.
        // Each face normal is made unit length before summing, so large and small faces weigh the
        // same.
        const V3 n = Normalised(Cross(Sub(b, a), Sub(c, b)));
        for (uint32_t k : {f.a, f.b, f.c})
        {
            v[k].nx += n.x;
            v[k].ny += n.y;
            v[k].nz += n.z;
        }
    }
    // A vertex that no face uses keeps a zero normal, since Normalised leaves zero as it is.
    for (Vertex& vertex : v)
    {
        const V3 n = Normalised({vertex.nx, vertex.ny, vertex.nz});
        vertex.nx = n.x;
        vertex.ny = n.y;
        vertex.nz = n.z;
    }
}

void Morph(CMesh& source, float t)
{
    const std::vector<CMesh*>& chain = source.MorphChain;
    // Only pairs (i, i+1) are visited, so a chain of fewer than two entries changes nothing.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
    {
        const float s = static_cast<float>(chain[i]->MorphStartFrame);
        const float e = static_cast<float>(chain[i]->MorphEndFrame);
        if (!(s < t && t < e)) continue;
        // Example: start 10, end 30 and t = 15 give w = 0.25, so each position is 75% of entry i
        // and 25% of entry i+1. Because the test is strict, t exactly at 10 or 30 matches no
        // segment.
        const float w = (t - s) / (e - s);
        const std::vector<Vertex>& from = chain[i]->WorkingCopy;
        const std::vector<Vertex>& to = chain[i + 1]->WorkingCopy;
        // Only positions are blended, over the shortest of the three vertex lists; normals and
        // colours stay as they are.
        const size_t count = std::min({source.Vertices.size(), from.size(), to.size()});
        for (size_t k = 0; k < count; ++k)
        {
            Vertex& v = source.Vertices[k];
            v.x = w * to[k].x + (1.0f - w) * from[k].x;
            v.y = w * to[k].y + (1.0f - w) * from[k].y;
            v.z = w * to[k].z + (1.0f - w) * from[k].z;
        }
        return;
    }
}

void Skin(CMesh& mesh, float t)
{
    // Positions start at zero and each bone adds its weighted share, so a vertex that no bone
    // weights ends at the origin and weights that do not sum to 1 scale the position.
    for (Vertex& v : mesh.Vertices)
        v.x = v.y = v.z = 0.0f;
    const size_t count = std::min(mesh.Vertices.size(), mesh.WorkingCopy.size());
    for (const auto& bone : mesh.Bones)
    {
        const CAnimBlock* block = bone->AnimBlock;
        Matrix animated = IdentityMatrix();
        if (block && !block->Rotation.empty()) animated = AxisAngleMatrix(EvalSlerp(block->Rotation, t));
        const Vec3 fileTranslation{bone->Position[0], bone->Position[1], bone->Position[2]};
        const Vec3 p = block ? EvalSplineVec3(block->Position, t, fileTranslation) : fileTranslation;
        animated[12] = p.x;
        animated[13] = p.y;
        animated[14] = p.z;
        // The animated matrix is stored on the bone as well as used for this frame's positions.
        bone->Animated = animated;
        const Matrix s = MultiplyMatrix(bone->BoneMatrix, animated);
        for (const Weight& weight : bone->Weights)
        {
            if (weight.vertex >= count) continue;
            const Vertex& in = mesh.WorkingCopy[weight.vertex];
            Vertex& out = mesh.Vertices[weight.vertex];
            const float w = weight.weight;
            // The point (x, y, z, 1) is multiplied as a row vector, with the translation taken
            // from elements 12 to 14.
            out.x += w * (in.x * s[0] + in.y * s[4] + in.z * s[8] + s[12]);
            out.y += w * (in.x * s[1] + in.y * s[5] + in.z * s[9] + s[13]);
            out.z += w * (in.x * s[2] + in.y * s[6] + in.z * s[10] + s[14]);
        }
    }
    // World becomes identity, so no further transform is applied to the skinned positions.
    mesh.World = IdentityMatrix();
}

void PoseLight(CLight& light, float t)
{
    if (const CAnimBlock* block = light.AnimBlock)
    {
        // SetPosition stores 0 in the fourth component.
        if (!block->Position.empty()) SetPosition(light.Position, EvalSplineVec3(block->Position, t));
    }
    if (const CAnimBlock* target = light.TargetBlock)
        if (!target->Position.empty()) SetPosition(light.Target, EvalSplineVec3(target->Position, t));
    if (const CAnimBlock* block = light.AnimBlock)
    {
        if (!block->Colour.empty()) light.Colour = EvalSplineVec3(block->Colour, t);
        if (!block->OuterCone.empty()) light.OuterCone = EvalSplineSlot(block->OuterCone, t, KeySlot::X);
        if (!block->InnerCone.empty()) light.InnerCone = EvalSplineSlot(block->InnerCone, t, KeySlot::X);
    }
}

void PoseMeshVertices(CScene& scene, float t)
{
    for (const auto& owned : scene.Meshes)
    {
        CMesh& mesh = *owned;
        // The per-frame counters are reset on every mesh, including the ones skipped just below.
        mesh.PosedThisFrame = 0;
        mesh.CombinedThisFrame = 0;
        if (!(mesh.Flags & MeshFlag::Drawn) || (mesh.Flags & MeshFlag::Hide)) continue;
        if (mesh.Flags & MeshFlag::Normals) RecomputeNormals(mesh);
        if (mesh.Flags & MeshFlag::MorphSource) Morph(mesh, t);
        if (mesh.Flags & MeshFlag::Skinned) Skin(mesh, t);
    }
}
