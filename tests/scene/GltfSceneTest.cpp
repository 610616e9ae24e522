// A scene as a new user brings one: written in glTF by a modelling program (here by hand), converted by
// zepho-model, loaded and prepared on a device and posed. At frame k the camera, a child mesh of an
// animated parent and a skinned vertex are where the glTF animation puts them at k / 30 seconds (the
// converter mirrors z); the keys are linear and sampled every frame, which the position B-spline keeps.
#include "scene/GltfFixture.h"
#include "scene/SceneRecordingDevice.h"
#include "scene/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace gltftest;
namespace fs = std::filesystem;

namespace
{
// Arm (a triangle at x = 2) turns a quarter about z in one second and carries Hand three units up its y;
// the camera slides from x = 0 to x = 4 at z = 10; Strip's first vertex (1, 0, 0) hangs on Bone01, which
// turns a quarter about z in the same second.
std::string SceneGltf()
{
    std::vector<uint8_t> b;
    Put<float>(b, {0, 0, 0, 1, 0, 0, 0, 1, 0});                      // 0: triangle, 36 bytes
    Put<uint16_t>(b, {0, 1, 2, 0});                                  // 36: indices (padded), 8
    Put<float>(b, {0, 1});                                           // 44: times, 8
    Put<float>(b, {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f});       // 52: rotations, 32
    Put<float>(b, {0, 0, 10, 4, 0, 10});                             // 84: camera path, 24
    Put<float>(b, {1, 0, 0, 1, 1, 0, 0, 1, 0});                      // 108: strip, 36
    Put<uint8_t>(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});           // 144: joints, 12
    Put<float>(b, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});             // 156: weights, 48
    Put<float>(b, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); // 204: inverse bind, 64
    return R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 2, 3, 4]}],
  "nodes": [
    {"name": "Arm", "mesh": 0, "translation": [2, 0, 0], "children": [1]},
    {"name": "Hand", "mesh": 0, "translation": [0, 3, 0]},
    {"name": "Cam", "camera": 0, "translation": [0, 0, 10]},
    {"name": "Strip", "mesh": 1, "skin": 0},
    {"name": "Bone01"}
  ],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "aspectRatio": 1.333, "znear": 0.1, "zfar": 100}}],
  "skins": [{"joints": [4], "inverseBindMatrices": 8}],
  "meshes": [
    {"name": "TriMesh", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]},
    {"name": "StripMesh", "primitives": [{"attributes": {"POSITION": 5, "JOINTS_0": 6, "WEIGHTS_0": 7}, "indices": 1}]}
  ],
  "buffers": [{"byteLength": 268, "uri": "data:application/octet-stream;base64,)" +
           Base64(b) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 36},
    {"buffer": 0, "byteOffset": 36, "byteLength": 6},
    {"buffer": 0, "byteOffset": 44, "byteLength": 8},
    {"buffer": 0, "byteOffset": 52, "byteLength": 32},
    {"buffer": 0, "byteOffset": 84, "byteLength": 24},
    {"buffer": 0, "byteOffset": 108, "byteLength": 36},
    {"buffer": 0, "byteOffset": 144, "byteLength": 12},
    {"buffer": 0, "byteOffset": 156, "byteLength": 48},
    {"buffer": 0, "byteOffset": 204, "byteLength": 64}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
    {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC4"},
    {"bufferView": 4, "componentType": 5126, "count": 2, "type": "VEC3"},
    {"bufferView": 5, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 6, "componentType": 5121, "count": 3, "type": "VEC4"},
    {"bufferView": 7, "componentType": 5126, "count": 3, "type": "VEC4"},
    {"bufferView": 8, "componentType": 5126, "count": 1, "type": "MAT4"}
  ],
  "animations": [{"channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}},
                               {"sampler": 1, "target": {"node": 2, "path": "translation"}},
                               {"sampler": 0, "target": {"node": 4, "path": "rotation"}}],
                  "samplers": [{"input": 2, "output": 3, "interpolation": "LINEAR"},
                               {"input": 2, "output": 4, "interpolation": "LINEAR"}]}]
})";
}
} // namespace

TEST(GltfScene, ConvertedSceneWithCameraHierarchyAndSkinPosesAsTheFileSays)
{
    const fs::path dir = fs::temp_directory_path() / ("zepho-gltfscene-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "room.gltf", std::ios::binary) << SceneGltf();
    const std::string command = std::string(ZEPHO_BINARY_DIR) + "/zepho-model convert " +
                                (dir / "room.gltf").string() + " " + (dir / "room.zephomdl4").string() +
                                " > " + (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << Slurp(dir / "log.txt");
    const std::string bytes = Slurp(dir / "room.zephomdl4");
    fs::remove_all(dir);

    CSceneRecordingDevice device;
    CScene scene(&device);
    scene.LoadFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), "room.zephomdl4");
    ASSERT_EQ(scene.FrameCount, 31u);
    std::string names;
    for (const auto& object : scene.Objects)
        names += "[" + object->Name + "] ";
    for (const auto& camera : scene.Cameras)
        names += "camera [" + camera->Name + "] ";
    ASSERT_EQ(scene.Cameras.size(), 1u) << names;
    // The converter names the camera after its node with a suffix: "Cam_1".
    scene.SetCurrentCameraByName(scene.Cameras[0]->Name);
    CMesh* hand = scene.FindMesh("Hand");
    ASSERT_NE(hand, nullptr);
    CMesh* strip = nullptr;
    for (const auto& mesh : scene.Meshes)
        if (!mesh->Bones.empty()) strip = mesh.get();
    ASSERT_NE(strip, nullptr);

    // Inside the animation: at its ends the B-spline smooths toward the neighbour keys (the known look).
    for (int frame : {5, 10, 15, 24})
    {
        SCOPED_TRACE(frame);
        scene.DrawFrame(static_cast<float>(frame));
        const float t = static_cast<float>(frame) / 30.0f;
        const float angle = t * 1.5707964f;
        // The camera: x from 0 to 4, z = 10 mirrored.
        EXPECT_NEAR(device.GetCameraPosition()[0], 4.0f * t, 1e-3f);
        EXPECT_NEAR(device.GetCameraPosition()[1], 0.0f, 1e-4f);
        EXPECT_NEAR(device.GetCameraPosition()[2], -10.0f, 1e-4f);
        // Hand's origin: (0, 3, 0) turned with Arm, plus Arm's (2, 0, 0).
        EXPECT_NEAR(hand->World[12], 2.0f - 3.0f * std::sin(angle), 1e-3f);
        EXPECT_NEAR(hand->World[13], 3.0f * std::cos(angle), 1e-3f);
        EXPECT_NEAR(hand->World[14], 0.0f, 1e-4f);
        // The skinned vertex (1, 0, 0) turned with its bone.
        ASSERT_FALSE(strip->Vertices.empty());
        EXPECT_NEAR(strip->Vertices[0].x, std::cos(angle), 1e-3f);
        EXPECT_NEAR(strip->Vertices[0].y, std::sin(angle), 1e-3f);
        EXPECT_NEAR(strip->Vertices[0].z, 0.0f, 1e-4f);
    }
}
