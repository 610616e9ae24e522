#pragma once
// Conversion of common 3D formats (glTF 2.0, OBJ, FBX, Collada, 3DS, ...) into a scene of the player,
// through the Open Asset Import Library.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CScene;

struct ConvertResult
{
    std::unique_ptr<CScene> scene;
    std::vector<std::string> notes;        // what was approximated or left out
    std::vector<std::string> writtenFiles; // textures written beside the output
};

// The hidden mesh whose user properties name the ranges of frames of a file's animations when it has
// two or more ("Walk=0-30", one a line).
inline constexpr const char* kAnimationRangesMesh = "AnimationRanges.Hide";

struct ConvertOptions
{
    // Adds the key light "KeyLight.dyna" when the file has no light, and makes the file's own lights
    // light the scene (the player lights a scene with its "dyna" lights only).
    bool light = false;
    // Told each file's path before the file is written, so that a failed conversion can remove it.
    std::function<void(const std::string&)> beforeWrite;
};

// Reads inPath and builds the scene; textures go into outputFolder, named relative to it. Throws
// std::runtime_error with the importer's message when the file cannot be read.
ConvertResult ConvertModel(const std::string& inPath, const std::string& outputFolder,
                           const ConvertOptions& options = {});
