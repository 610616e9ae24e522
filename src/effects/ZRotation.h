#pragma once
// The world matrix of a turn about the screen's normal, as the image layers spin their pictures: rows
// (cos, sin, 0, 0), (-sin, cos, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1) for row vectors.
#include <array>
#include <cmath>

inline std::array<float, 16> ZRotation(float theta)
{
    const float c = std::cos(theta), s = std::sin(theta);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
