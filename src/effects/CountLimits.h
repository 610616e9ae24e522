#pragma once
// Upper limits of the counts a script or a model name asks for (particles, stars, flies, lines): each
// object of such a count takes memory at Start and drawing time every frame, so a mistyped count must stop
// the show with a message naming what asked for it instead of exhausting the memory or the frame time.
// The limits lie far above what the software renderer draws smoothly (docs/authoring.md gives those).
#include <string>

namespace CountLimits
{
constexpr int kParticles = 100000;        // "NBParticle" of the particle layer and the particle modifier
constexpr int kStreamParticles = 10000;   // ".c" of a scene light's particle stream
constexpr int kStarFieldObjects = 100000; // "Count" of the star field
constexpr int kFlies = 10000;             // "NBFlies" of the flies
constexpr int kLines = 10000;             // "NBLines" of the line layer

// "<type> [<name>]"; the type alone for an object without a name yet, the name alone when it begins with
// "<type> [" (a generated name).
std::string Owner(const std::string& type, const std::string& name);

// Fatal "<owner> : <parameter> <value> is above the limit of <limit>." when value > limit.
void Require(const std::string& owner, const std::string& parameter, long long value, int limit);
} // namespace CountLimits
