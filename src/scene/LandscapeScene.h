#pragma once
// A small landscape for the scene modifiers' tests, benchmark and show: hills around a lake with a
// four-cornered water mesh, a few rocks, a ball that flies past the cameras (its distance drives fog),
// an overview camera circling the lake and a low camera at the shore.
#include "scene/Scene.h"

#include <memory>

namespace SampleScenes
{
// Mesh names: "Ground", "Water.UserModif.Normals", "Rock01".."Rock04", "FogBall"; cameras "Overview" and
// "Shore"; 300 frames. With textured the ground and the water name the maps "land.jpg" and "water.jpg";
// without, every colour comes from the vertices.
std::unique_ptr<CScene> MakeLandscape(bool textured);
} // namespace SampleScenes
