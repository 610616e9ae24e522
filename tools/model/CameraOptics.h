#pragma once
// What a source file means by its cameras' angles, where the 3D library's own reading loses it. Every
// importer of the library states a camera's angle its own way (whole or half, horizontal or vertical,
// degrees taken for radians); these helpers read the few values back from the file itself.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

// The perspective of a Collada camera as written (degrees; absent values empty).
struct ColladaOptics
{
    std::optional<double> xfov, yfov, aspect;
};

// The optics of each Collada camera instance, by the name of the node that holds it (its name, or its
// id when it has none), read from the document's text.
std::map<std::string, ColladaOptics> ReadColladaOptics(std::string_view text);

// The vertical angle in radians a Collada camera means; a missing aspect ratio is the viewport's, taken
// as 4:3.
double ColladaVerticalAngle(const ColladaOptics& optics);

// The bank (roll) angle in degrees of each 3DS camera, by object name, read from the file's chunks.
std::map<std::string, float> Read3dsCameraBanks(std::span<const uint8_t> bytes);

// The vertical angle in radians of a 3DS camera whose lens is `lens` millimetres: the film is 36 mm
// wide, the picture 4:3.
double LensVerticalAngle(double lens);

// The player's roll for a camera at eye looking at target whose up direction is up (player
// coordinates): the angle that turns the camera's upright view (roll 0) into the one with that up.
float RollForUp(const float eye[3], const float target[3], const float up[3]);
