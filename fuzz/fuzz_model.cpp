// The model readers (chunked ".zephomdl4" and flat "MDL") and what a scene player does with a model on a
// device: the post-load steps with the device objects, the textures, two frames, then the release of its
// Stop, which must be safe also after a refused file. The first byte picks the reader (bit 0) and whether
// the device offers cube maps (bit 1, so mirror targets are made too); the rest is the file.
#include "FuzzSupport.h"
#include "scene/Scene.h"
#include "scene/SceneRecordingDevice.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    CSceneRecordingDevice device;
    device.CubeMapSupport = (selector & 2) != 0;
    auto scene = std::make_unique<CScene>(&device);
    Fuzz::Run(data + 1, size - 1,
              [&](std::span<const uint8_t> bytes)
              {
                  scene->LoadFromMemory(bytes, (selector & 1) ? "fuzz.mdl" : "fuzz.zephomdl4");
                  scene->PrepareTextures();
                  scene->DrawFrame(0.0f);
                  scene->DrawFrame(1.5f);
              });
    // The player's Stop: the materials' textures, then the scene with the rest of its device objects.
    scene->ReleaseTextures();
    scene.reset();
    return 0;
}
