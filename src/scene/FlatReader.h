#pragma once
// The reader of the older flat model format (extension MDL, version 3.1): counts, then cameras, lights,
// meshes, markers, materials and animations one after the other, each object in its list slot.
#include <cstdint>
#include <span>
#include <string>

class CScene;

class CSceneFlatReader
{
public:
    // Through the file search; "Unable to open MDL file [%s]" when it is not found.
    void Read(CScene& scene, const std::string& path);
    void Read(CScene& scene, std::span<const uint8_t> bytes, const std::string& path);
};
