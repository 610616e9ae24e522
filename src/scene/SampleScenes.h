#pragma once
// Small scenes made in code, for the tests, the benchmark and `zepho-model make-test-scenes`: every kind
// of object the model format carries, with names in the authoring language.
#include "scene/Scene.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SampleScenes
{
// Each Add function appends its objects to the scene.
void AddTexturedCube(CScene& scene);  // "Cube01", material "CubeMat" with the map "cube.png"
void AddTube(CScene& scene);          // "Cylinder01.UserModif", along +z
void AddWaterQuad(CScene& scene);     // "Water.UserModif.Normals", 4 vertices
void AddCameraPath(CScene& scene);    // "Camera01" with its target, both animated
void AddLights(CScene& scene);        // point "Omni01" with user properties, spot "Spot01.Dyna" animated
void AddMorphPair(CScene& scene);     // "Blob.MorphSrc.f0" and "Blob.MorphDest.f30.c0"
void AddSkinnedStrip(CScene& scene);  // "Strip" with two bones and weights
void AddEveryFlagMesh(CScene& scene); // one mesh whose name holds every flag text
// A grid of count meshes of about vertices / count vertices and faces / count faces each.
void AddGrid(CScene& scene, int meshCount, int verticesPerMesh, int facesPerMesh);

std::unique_ptr<CScene> MakeEverything(); // all of the above but the grid, 100 frames
// The scenes `zepho-model make-test-scenes` writes, by file name.
std::vector<std::pair<std::string, std::unique_ptr<CScene>>> MakeAll();

// A mesh from vertices relative to its pivot; the box is computed from them. The scene draws its meshes
// with clockwise culling, so a triangle is seen from the side away from which (p1 - p0) x (p2 - p0)
// points: on a closed shape seen from outside, that product points inwards.
CMesh& AddMesh(CScene& scene, const std::string& name, const std::string& material, Vec3 pivot,
               std::vector<Vertex> vertices, std::vector<Face> faces);
} // namespace SampleScenes
