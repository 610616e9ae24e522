#pragma once
// A model file played as a show plays it: a scene player on a recording device with cube maps loads the
// file through the file search, then its Stop and its end release the scene. A refused file must leave
// nothing behind that the release could trip over.
#include "core/Exceptions.h"
#include "layers/MDLPlayer.h"
#include "resources/FileSystem.h"
#include "scene/SceneRecordingDevice.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace mdltest
{
// Loads bytes as the file `name` in a player and stops it; the fatal message of its Start, or "" when
// the file loads (it is then also drawn once before the stop).
inline std::string PlayAndStop(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zepho-playerload-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    CFileSystem::Reset();
    CFileSystem::AddDefaultSearchFolders();
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    std::string error;
    {
        CSceneRecordingDevice device;
        device.CubeMapSupport = true;
        CMDLPlayer player(&device, {});
        player.SetParameter("MDLFile", name);
        try
        {
            player.Start();
            player.Draw();
        }
        catch (const CUserException& e)
        {
            error = e.what();
        }
        player.Stop();
    }
    CFileSystem::Reset();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    return error;
}
} // namespace mdltest
