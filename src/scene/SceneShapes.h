#pragma once
// Building blocks of the scenes made in code (landscape, garden): flat-shaded boxes and drums with the
// light baked into their vertex colours, plain materials, animation blocks and cameras.
#include "scene/Scene.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SampleScenes
{
// An opaque ARGB colour: (r, g, b) in 0..1 times light, clamped.
uint32_t Shade(float r, float g, float b, float light);
// Light from the upper left, as the scenes bake it into vertex colours (they have no dynamic light).
float Lambert(float nx, float ny, float nz);

// A white material with the given maps.
void AddPlainMaterial(CScene& scene, const std::string& name, std::vector<MapPair> maps);
// A box of half sizes around its pivot, shaded per face. Each face is wound so that (p1 - p0) x (p2 - p0)
// points inwards: the scene's culling keeps those triangles seen from outside.
CMesh& AddShadedBox(CScene& scene, const std::string& name, const std::string& material, Vec3 pivot,
                    Vec3 half, Vec3 rgb);
// An upright drum (radius, half height) around its pivot, with its caps, in segments around.
CMesh& AddShadedDrum(CScene& scene, const std::string& name, const std::string& material, Vec3 pivot,
                     float radius, float halfHeight, int segments, Vec3 rgb);

// The two triangles of every cell of an n x n grid of vertices stored row by row.
std::vector<Face> GridFaces(uint32_t n);
// The n x n vertices, row by row along z, of a height field over [-extent, extent] in x and z: y from
// height(x, z), normals from height's differences over +-step, texture coordinates a quarter per cell,
// colour(vertex) given the vertex with its position and normal. GridFaces(n) makes its triangles.
std::vector<Vertex> HeightField(uint32_t n, float extent, float step,
                                const std::function<float(float, float)>& height,
                                const std::function<uint32_t(const Vertex&)>& colour);

AnimKey PositionKey(uint32_t frame, float x, float y, float z);
CAnimBlock& AddBlock(CScene& scene, const std::string& name);
void AddCamera(CScene& scene, const std::string& name, std::array<float, 4> position,
               std::array<float, 4> target);
} // namespace SampleScenes
