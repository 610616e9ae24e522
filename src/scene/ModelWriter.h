#pragma once
// Writes a scene held in memory as a ".zephomdl4" file: the scene header, then every mesh (parents before
// their children) with its vertex data, faces, user properties, bones and skin weights, the cameras with
// their targets, the lights, the materials and the animation blocks. Reading the result gives back the
// same objects.
#include <cstdint>
#include <string>
#include <vector>

class CScene;

struct ModelWriteOptions
{
    // Rotation and bone-position tracks carry one record more than their count, as some exporters
    // write them; readers must ignore it.
    bool extraTrackRecord = false;
    // Leave the face-normal chunk out (it is never read; written only to show readers pass it over).
    bool faceNormals = false;
};

class CSceneChunkWriter
{
public:
    explicit CSceneChunkWriter(ModelWriteOptions options = {}) : m_options(options) {}
    // A mesh with more than 65,536 vertices cannot be written (faces are 16-bit): fatal.
    std::vector<uint8_t> Write(const CScene& scene) const;
    // Writes the file; false when it cannot be created.
    bool Save(const CScene& scene, const std::string& path) const;

private:
    ModelWriteOptions m_options;
};
