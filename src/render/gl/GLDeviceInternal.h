#pragma once
// Helpers shared by the source files of the GL device.
#include <algorithm>
#include <cstdint>

namespace GLDeviceInternal
{
inline bool InRange(int value, int count)
{
    return value >= 0 && value < count;
}

// Floats are turned into bytes by truncation, as the original device did.
inline uint32_t ToByte(float v)
{
    return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}
} // namespace GLDeviceInternal
