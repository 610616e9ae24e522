#pragma once
// Checks made on a model file before the 3D library reads it: element counts that the file's own header
// declares must fit into the file's size, so a damaged or hostile header is refused at once instead of
// making the library reserve memory for billions of elements.
#include <cstdint>
#include <span>
#include <string>

// The reason to refuse the file (one sentence without the file name), or an empty text. Formats whose
// headers declare counts (OFF, PLY, binary STL) are checked; the others pass.
std::string CheckDeclaredCounts(const std::string& extension, std::span<const uint8_t> bytes);
