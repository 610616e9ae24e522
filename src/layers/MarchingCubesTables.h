#pragma once
// The marching-cubes lookup tables in their common published form. Corners c0..c7 and edges e0..e11 are
// numbered as the metaball layer's cell search numbers them: e0 c0-c1, e1 c1-c2, e2 c2-c3, e3 c3-c0,
// e4 c4-c5, e5 c5-c6, e6 c6-c7, e7 c7-c4, e8 c0-c4, e9 c1-c5, e10 c2-c6, e11 c3-c7. The cube index has bit k
// set when corner k lies inside (below the iso level).
#include <array>
#include <cstdint>

namespace MarchingCubes
{
// Per cube index: bit e set when edge e crosses the surface.
extern const std::array<uint16_t, 256> EdgeTable;
// Per cube index: up to five triangles as triples of edge numbers, ended by -1.
extern const std::array<std::array<int8_t, 16>, 256> TriangleTable;
// The two corners of each edge.
inline constexpr int EdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
} // namespace MarchingCubes
