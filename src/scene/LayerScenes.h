#pragma once
// The scenes that the scene-drawing layers fly through, made in code so that the show's generator and the
// tests build the same models: an asteroid set (StarField's meshes), a glowing scene with an orbiting
// camera (FocalMDL) and the tunnel tube (TrouDuVers). Every mesh the layers bend or move carries
// ".UserModif", so the scene keeps its vertices on the processor.
#include "scene/Scene.h"

#include <memory>

namespace LayerScenes
{
// "Rock01.UserModif", "Rock02.UserModif", "Rock03.UserModif": lumpy spheres of about `verticesPerRock`
// vertices and about `radius`, centred on their pivot at the origin, shading baked into the vertex
// colours, material "RockMat" with the map "rock.jpg". StarField scales its meshes by a tenth of an
// object's speed (a hundredth in renderer 3), so rocks of a hundred units or more make objects of a few.
std::unique_ptr<CScene> MakeAsteroids(int verticesPerRock = 500, float radius = 150.0f);

// A ring of eight coloured cubes around a tall crystal, material "GlowMat" with the map "glowtex.jpg",
// and "Camera01" circling the ring once in 200 frames. withCamera false leaves the camera out.
std::unique_ptr<CScene> MakeGlowScene(bool withCamera = true);

// "Cylinder01.UserModif": a tube of radius 2.5 along +z from z = 0 to 60, seen from inside, its texture
// repeating six times along the length; material "TunnelMat" with the map `textureFile` (empty: a
// material without maps).
std::unique_ptr<CScene> MakeTunnel(const std::string& textureFile = "tunnelwall.jpg");
} // namespace LayerScenes
