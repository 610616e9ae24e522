#pragma once
// Which side of its triangles a mesh shows. The scene draws meshes with clockwise culling, so a triangle
// is seen from the side away from which (p1 - p0) x (p2 - p0) points; on a closed shape seen from outside
// that product points inwards. A mesh wound the other way shows its inside: far faces in front, textures
// mirrored, flat pieces invisible from where they are meant to be seen.
#include "scene/SceneObjects.h"

#include <cstdint>

struct SWindingCount
{
    uint32_t faces = 0;     // faces counted (degenerate ones are not)
    uint32_t backwards = 0; // of those, faces wound to be seen from the other side
};

// Counts the faces of the mesh wound against the side they are meant to be seen from: the side their vertex
// normals point to, or for a face without normals, the outside of the mesh (away from its vertices' centre).
SWindingCount CountBackwardFaces(const CMesh& mesh);
