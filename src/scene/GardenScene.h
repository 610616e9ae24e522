#pragma once
// A night garden for the particle modifiers and the show: a steam cart circling a flower bud on a ring
// track with smoke coming out of its chimney, a lamp post for flies, a fire pit whose flames are a
// procedural fire texture, a hut and trees, a camera circling the garden and one looking at the flower.
#include "scene/Scene.h"

#include <memory>

namespace SampleScenes
{
// Meshes: "Ground", "Track", "Engine", "Chimney", "SmokeOut.Hide" (a point at the chimney's mouth),
// "LampPost", "Lamp", "Stem", "Bud", "FirePit", "Fire.Alpha.NoCull", "Hut", "Roof", "Tree01".."Tree04" with
// their crowns; cameras "Garden" (circling) and "Flower"; 480 frames (the cart goes round once). The fire's
// material maps "flame.jpg" as the procedural texture "flame" of the effect "Fire".
std::unique_ptr<CScene> MakeGarden();
} // namespace SampleScenes
