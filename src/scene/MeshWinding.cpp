/*
 * Works out which side each usable face is meant to be seen from and compares that with its
 * winding. The intended side comes from the sum of the face's vertex normals. Where those cancel,
 * it comes from the direction from the mean of all vertices to the face centre.
 */
#include "scene/MeshWinding.h"

namespace
{
Vec3 Sub(const Vertex& p, const Vertex& q)
{
    return {p.x - q.x, p.y - q.y, p.z - q.z};
}
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

SWindingCount CountBackwardFaces(const CMesh& mesh)
{
    const auto& v = mesh.Vertices;
    SWindingCount count;
    if (v.empty()) return count;
    Vec3 centre{0, 0, 0};
    for (const Vertex& p : v)
        centre = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
    const float n = static_cast<float>(v.size());
    centre = {centre.x / n, centre.y / n, centre.z / n};
    for (const Face& f : mesh.Faces)
    {
        if (f.a >= v.size() || f.b >= v.size() || f.c >= v.size()) continue;
        const Vertex &p0 = v[f.a], &p1 = v[f.b], &p2 = v[f.c];
        const Vec3 cross = Cross(Sub(p1, p0), Sub(p2, p0));
        if (Dot(cross, cross) < 1e-12f) continue; // degenerate: nothing to see
        Vec3 seen{p0.nx + p1.nx + p2.nx, p0.ny + p1.ny + p2.ny, p0.nz + p1.nz + p2.nz};
        if (Dot(seen, seen) < 1e-6f)
            seen = {(p0.x + p1.x + p2.x) / 3 - centre.x, (p0.y + p1.y + p2.y) / 3 - centre.y,
                    (p0.z + p1.z + p2.z) / 3 - centre.z};
        ++count.faces;
        // The drawn side lies opposite the cross product, so a face counts as backwards when its
        // cross product points toward the intended side; a zero dot product counts too.
        if (Dot(cross, seen) >= 0) ++count.backwards;
    }
    return count;
}
