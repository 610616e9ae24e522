// What zepho-model reads from a source file itself, before and beside the 3D library: the declared counts
// of OFF, PLY and binary STL headers, the optics of Collada cameras and the bank angles of 3DS cameras. The
// first byte picks the reader, the rest is the file.
#include "FuzzSupport.h"
#include "model/CameraOptics.h"
#include "model/InputCheck.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    return Fuzz::Run(data + 1, size - 1,
                     [selector](std::span<const uint8_t> bytes)
                     {
                         switch (selector % 5)
                         {
                         case 0:
                             CheckDeclaredCounts(".off", bytes);
                             break;
                         case 1:
                             CheckDeclaredCounts(".ply", bytes);
                             break;
                         case 2:
                             CheckDeclaredCounts(".stl", bytes);
                             break;
                         case 3:
                             for (const auto& [name, optics] : ReadColladaOptics(std::string_view(
                                      reinterpret_cast<const char*>(bytes.data()), bytes.size())))
                                 ColladaVerticalAngle(optics);
                             break;
                         default:
                             Read3dsCameraBanks(bytes);
                         }
                     });
}
