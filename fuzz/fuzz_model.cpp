// The model readers (chunked ".zephomdl4" and flat "MDL") and the post-load steps of the scene: the first
// byte picks the reader, the rest is the file.
#include "FuzzSupport.h"
#include "scene/Scene.h"
#include "scene/SceneSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    return Fuzz::Run(data + 1, size - 1,
                     [selector](std::span<const uint8_t> bytes)
                     {
                         CScene scene;
                         // Read and prepared (no device: the device objects are left out).
                         scene.LoadFromMemory(bytes, (selector & 1) ? "fuzz.mdl" : "fuzz.zephomdl4");
                     });
}
