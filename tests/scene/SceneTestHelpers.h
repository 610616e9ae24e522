#pragma once
#include "core/Exceptions.h"
#include "scene/Scene.h"

#include <memory>
#include <string>
#include <vector>

namespace mdltest
{
inline std::unique_ptr<CScene> Read(const std::vector<uint8_t>& bytes,
                                    const std::string& path = "test.zephomdl4")
{
    auto scene = std::make_unique<CScene>();
    scene->ReadFromMemory(bytes, path);
    return scene;
}

// The fatal message of a load, or "" when the file loads.
inline std::string ReadError(const std::vector<uint8_t>& bytes, const std::string& path = "test.zephomdl4")
{
    try
    {
        Read(bytes, path);
    }
    catch (const CUserException& e)
    {
        return e.what();
    }
    return "";
}
} // namespace mdltest
