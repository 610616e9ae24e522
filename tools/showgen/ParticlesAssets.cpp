// The particle emitter's assets: a night scene with a little engine that drives across a field with smoke
// rising from its chimney, a forge throwing sparks, a firework and the stars ("chimney.zephomdl4"), and the
// sprites: a smoke puff with its alpha map, an ember and a star flare (both for additive drawing).
#include "ShowgenCommon.h"

#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"
#include "scene/Scene.h"

#include <fstream>
#include <memory>

namespace
{
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A box of half sizes (hx, hy, hz) around its pivot with outward normals, one colour.
void AddBox(CScene& scene, const std::string& name, Vec3 pivot, Vec3 half, uint32_t colour)
{
    const float corner[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    };
    const float normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    for (int s = 0; s < 6; ++s)
    {
        const auto base = static_cast<uint32_t>(vertices.size());
        // Sides facing up are lighter, those facing down darker: a little shape without lights.
        const float shade = normal[s][1] > 0 ? 1.0f : normal[s][1] < 0 ? 0.45f : (s < 2 ? 0.8f : 0.65f);
        const auto channel = [&](int shift)
        { return static_cast<uint32_t>(static_cast<float>((colour >> shift) & 0xFF) * shade) << shift; };
        const uint32_t shaded = 0xFF000000u | channel(16) | channel(8) | channel(0);
        for (int i = 0; i < 4; ++i)
            vertices.push_back(Vertex{corner[s][i][0] * half.x, corner[s][i][1] * half.y,
                                      corner[s][i][2] * half.z, normal[s][0], normal[s][1], normal[s][2],
                                      shaded, 0, 0, 0, 0});
        // Wound inwards: the scene's culling shows the outside (SampleScenes::AddMesh).
        faces.push_back({base, base + 2, base + 1});
        faces.push_back({base, base + 3, base + 2});
    }
    SampleScenes::AddMesh(scene, name, "Plain", pivot, std::move(vertices), std::move(faces));
}

AnimKey Key(uint32_t frame, float x, float y, float z)
{
    AnimKey key;
    key.frame = frame;
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    return key;
}

// The engine drives from x = -12 to x = +12 over frames 0..600 (20 s). A part of it stands at `offset`
// from the engine's reference point and gets the same track from there.
constexpr float kRoadStart = -12.0f;

void AddDriving(CScene& scene, const std::string& name, Vec3 offset, Vec3 half, uint32_t colour)
{
    AddBox(scene, name, {kRoadStart + offset.x, offset.y, offset.z}, half, colour);
    auto block = std::make_unique<CAnimBlock>();
    block->Name = name;
    for (uint32_t k = 0; k <= 6; ++k)
    {
        const float x = kRoadStart + 4.0f * static_cast<float>(k);
        // A gentle bump in the road halfway.
        const float y = k == 3 ? 0.3f : 0.0f;
        block->Position.push_back(Key(k * 100, x + offset.x, y + offset.y, offset.z));
    }
    scene.AddAnimBlock(std::move(block));
}

std::unique_ptr<CScene> ChimneyScene()
{
    auto scene = std::make_unique<CScene>();
    scene->FrameCount = 600;
    auto material = std::make_unique<CMaterial>();
    material->Name = "Plain";
    material->Ambient = {0.2f, 0.2f, 0.2f};
    material->Diffuse = {1, 1, 1};
    scene->AddMaterial(std::move(material));

    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    camera->Position = {-3, 3.5f, -15, 0};
    camera->FieldOfView = 0.85f;
    target->SetName("Camera01.Target");
    target->Position = {0, 3, 2, 0};
    scene->AddCamera(std::move(camera), std::move(target));
    auto pan = std::make_unique<CAnimBlock>();
    pan->Name = "Camera01";
    pan->Position = {Key(0, -3, 3.5f, -15), Key(300, 0, 3.2f, -14), Key(600, 3, 3.5f, -15)};
    scene->AddAnimBlock(std::move(pan));

    AddBox(*scene, "Ground", {0, -0.1f, 5}, {30, 0.1f, 15}, 0xFF28301C);
    AddBox(*scene, "Road", {0, 0.005f, 0}, {30, 0.01f, 1.2f}, 0xFF4A4238);
    // The engine: a body, a cab and the chimney, all on one track.
    AddDriving(*scene, "Loco", {0, 0.7f, 0}, {1.4f, 0.5f, 0.6f}, 0xFF2050A0);
    AddDriving(*scene, "Cab", {-0.9f, 1.5f, 0}, {0.5f, 0.4f, 0.6f}, 0xFF8A2020);
    AddDriving(*scene, "Chimney", {0.7f, 1.75f, 0}, {0.18f, 0.55f, 0.18f}, 0xFF807870);
    // Where the smoke drifts: up and back from the chimney, travelling with it (too small to see).
    AddDriving(*scene, "SmokeDrift", {-1.1f, 6.5f, 1.5f}, {0.01f, 0.01f, 0.01f}, 0xFF000000);

    // The forge by the road, the firework's launch point and the middle of the sky.
    AddBox(*scene, "Forge", {5, 0.45f, 3.5f}, {0.7f, 0.45f, 0.5f}, 0xFF504848);
    AddBox(*scene, "ForgeFire", {5, 0.95f, 3.5f}, {0.3f, 0.05f, 0.3f}, 0xFFFF7020);
    AddBox(*scene, "Firework", {-4, 8, 8}, {0.02f, 0.02f, 0.02f}, 0xFF000000);
    AddBox(*scene, "SkyCentre", {0, 10, 14}, {0.02f, 0.02f, 0.02f}, 0xFF000000);
    return scene;
}

// A soft puff of smoke: light grey with a little turbulence; its alpha map is the same shape.
showgen::Image SmokePuff(bool alpha)
{
    showgen::Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const double dx = (x - 31.5) / 31.5, dy = (y - 31.5) / 31.5;
            const double n = 0.5 + 0.25 * std::sin(x * 0.45 + std::sin(y * 0.3) * 2.0) +
                             0.25 * std::sin(y * 0.5 + std::cos(x * 0.35) * 2.0);
            const double d = std::sqrt(dx * dx + dy * dy) * (0.85 + 0.3 * n);
            const double k = std::clamp(1.0 - d, 0.0, 1.0);
            if (alpha)
            {
                const int a = static_cast<int>(255.0 * k * k);
                image.Set(x, y, a, a, a);
            }
            else
            {
                const int g = 170 + static_cast<int>(60.0 * n);
                image.Set(x, y, g, g, g + 6);
            }
        }
    return image;
}

// A glowing ember for additive drawing: a white-hot core fading through orange to black.
showgen::Image Ember()
{
    showgen::Image image(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
            const double k = std::clamp(1.0 - d, 0.0, 1.0);
            image.Set(x, y, static_cast<int>(255 * std::min(1.0, 1.6 * k)), static_cast<int>(230 * k * k),
                      static_cast<int>(160 * k * k * k * k));
        }
    return image;
}

// A star: a small round core with four thin rays, blue-white, for additive drawing.
showgen::Image StarFlare()
{
    showgen::Image image(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const double dx = std::abs(x - 15.5) / 15.5, dy = std::abs(y - 15.5) / 15.5;
            const double core = std::clamp(1.0 - std::hypot(dx, dy) * 3.0, 0.0, 1.0);
            const double rays = std::clamp(1.0 - dx, 0.0, 1.0) * std::clamp(1.0 - dy * 12.0, 0.0, 1.0) +
                                std::clamp(1.0 - dy, 0.0, 1.0) * std::clamp(1.0 - dx * 12.0, 0.0, 1.0);
            const double k = std::min(1.0, core + 0.7 * rays);
            image.Set(x, y, static_cast<int>(200 * k), static_cast<int>(220 * k), static_cast<int>(255 * k));
        }
    return image;
}
} // namespace

bool MakeParticlesAssets(const std::string& dir)
{
    return WriteBytes(dir + "/chimney.zephomdl4", CSceneChunkWriter().Write(*ChimneyScene())) &&
           showgen::WritePng(dir + "/smokepuff.png", SmokePuff(false)) &&
           showgen::WritePng(dir + "/smokepuffalpha.png", SmokePuff(true)) &&
           showgen::WritePng(dir + "/ember.png", Ember()) &&
           showgen::WritePng(dir + "/starflare.png", StarFlare());
}
