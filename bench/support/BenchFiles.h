// The files a benchmark writes for itself (pictures, models) before it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Parameters given to a layer or modifier by name, in order.
using BenchParameters = std::vector<std::pair<std::string, std::string>>;

// Writes the bytes as the file at path.
inline void PutFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
