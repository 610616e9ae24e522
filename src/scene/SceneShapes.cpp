/*
 * Builds meshes, materials, animation blocks and cameras for scenes assembled in code, handing
 * each object to the CScene that owns it. Shade and Lambert bake one fixed directional light into
 * per-vertex colours, so every box face, drum segment and cap carries a single colour on vertices
 * of its own. The box and drum builders fill local vertex and face arrays and pass them, with the
 * pivot and material name, to AddMesh. GridFaces and HeightField work as a pair over the same n,
 * because the faces index the row-by-row vertex order the height field produces.
 */
#include "scene/SceneShapes.h"

#include "scene/SampleScenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SampleScenes
{
uint32_t Shade(float r, float g, float b, float light)
{
    // Each channel is scaled by light, clamped to 0..1 and truncated to a byte: r = 0.5 with light
    // 1.1 gives 0.55 * 255 = 140.25, stored as 140.
    auto byte = [&](float c) { return static_cast<uint32_t>(std::clamp(c * light, 0.0f, 1.0f) * 255.0f); };
    // Alpha is always 0xFF; red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

float Lambert(float nx, float ny, float nz)
{
    // The light direction is not unit length; l divides the dot product to make up for it, while
    // the normal is expected to be unit length already.
    const float lx = -0.4f, ly = 0.8f, lz = -0.45f;
    const float l = std::sqrt(lx * lx + ly * ly + lz * lz);
    // Results lie between 0.35, the floor kept by faces turned away, and 1.1; an upward normal
    // gets 0.35 + 0.75 * 0.8 / 1.0012, about 0.95, so bright colours can clamp in Shade.
    return 0.35f + 0.75f * std::max(0.0f, (nx * lx + ny * ly + nz * lz) / l);
}

void AddPlainMaterial(CScene& scene, const std::string& name, std::vector<MapPair> maps)
{
    auto m = std::make_unique<CMaterial>();
    m->Name = name;
    // Diffuse and specular are white with a dim grey ambient; the maps are moved into the
    // material, and the scene takes ownership of it.
    m->Diffuse = {1, 1, 1};
    m->Ambient = {0.2f, 0.2f, 0.2f};
    m->Specular = {1, 1, 1};
    m->Maps = std::move(maps);
    scene.AddMaterial(std::move(m));
}

CMesh& AddShadedBox(CScene& scene, const std::string& name, const std::string& material, Vec3 pivot,
                    Vec3 half, Vec3 rgb)
{
    std::vector<Vertex> v;
    std::vector<Face> f;
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const auto& n : normals)
    {
        // a is a tangent of the face, the x axis for the top and bottom faces and the y axis for
        // the other four; b = n x a completes the frame.
        const float a[3] = {n[1] != 0 ? 1.0f : 0.0f, n[1] != 0 ? 0.0f : 1.0f, 0.0f};
        const float b[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
        const uint32_t base = static_cast<uint32_t>(v.size());
        const uint32_t colour = Shade(rgb.x, rgb.y, rgb.z, Lambert(n[0], n[1], n[2]));
        const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& c : corner)
        {
            // Corners are built on the cube [-1, 1] and scaled by half afterwards. For n = (0, 0,
            // -1), a = (0, 1, 0) and b = (1, 0, 0), giving (-1, -1, -1), (1, -1, -1), (1, 1, -1),
            // (-1, 1, -1).
            const float p[3] = {n[0] + c[0] * a[0] + c[1] * b[0], n[1] + c[0] * a[1] + c[1] * b[1],
                                n[2] + c[0] * a[2] + c[1] * b[2]};
            v.push_back(Vertex{p[0] * half.x, p[1] * half.y, p[2] * half.z, n[0], n[1], n[2], colour,
                               (c[0] + 1) / 2, (1 - c[1]) / 2, 0, 0});
        }
        // No face shares vertices with its neighbours, so the box has 24 vertices and 12
        // triangles, each face keeping its own normal and colour.
        f.push_back({base, base + 1, base + 2});
        f.push_back({base, base + 2, base + 3});
    }
    return AddMesh(scene, name, material, pivot, std::move(v), std::move(f));
}

CMesh& AddShadedDrum(CScene& scene, const std::string& name, const std::string& material, Vec3 pivot,
                     float radius, float halfHeight, int segments, Vec3 rgb)
{
    std::vector<Vertex> v;
    std::vector<Face> f;
    // With segments = 8 each side quad spans 45 degrees, and the mesh gets 4 * 8 + 2 * (1 + 8) =
    // 50 vertices and 32 triangles.
    const float step = 2 * std::numbers::pi_v<float> / static_cast<float>(segments);
    // The side: one flat-shaded quad per segment, wound like the box faces (inward cross product).
    for (int s = 0; s < segments; ++s)
    {
        const float a0 = static_cast<float>(s) * step, a1 = a0 + step, am = a0 + step / 2;
        // The normal is taken at the middle of the segment and shared by its four vertices, which
        // makes the side flat-shaded.
        const float nx = std::cos(am), nz = std::sin(am);
        const uint32_t colour = Shade(rgb.x, rgb.y, rgb.z, Lambert(nx, 0, nz));
        const uint32_t base = static_cast<uint32_t>(v.size());
        // u runs from 0 to 1 round the drum, with the last quad ending at a = 2 pi, u = 1; v is 0
        // on the top edge and 1 on the bottom.
        for (const auto& [a, y] : {std::pair{a0, -halfHeight}, std::pair{a0, halfHeight},
                                   std::pair{a1, halfHeight}, std::pair{a1, -halfHeight}})
            v.push_back(Vertex{radius * std::cos(a), y, radius * std::sin(a), nx, 0, nz, colour,
                               a / (2 * std::numbers::pi_v<float>), y > 0 ? 0.0f : 1.0f, 0, 0});
        f.push_back({base, base + 2, base + 1});
        f.push_back({base, base + 3, base + 2});
    }
    // The caps: fans around their centres.
    for (const float side : {1.0f, -1.0f})
    {
        const uint32_t colour = Shade(rgb.x, rgb.y, rgb.z, Lambert(0, side, 0));
        const uint32_t centre = static_cast<uint32_t>(v.size());
        // Each cap has its own centre and rim vertices, with the cap's normal and a circular
        // texture mapping centred on (0.5, 0.5).
        v.push_back(Vertex{0, side * halfHeight, 0, 0, side, 0, colour, 0.5f, 0.5f, 0, 0});
        for (int s = 0; s < segments; ++s)
        {
            const float a = static_cast<float>(s) * step;
            v.push_back(Vertex{radius * std::cos(a), side * halfHeight, radius * std::sin(a), 0, side, 0,
                               colour, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), 0, 0});
        }
        for (int s = 0; s < segments; ++s)
        {
            const uint32_t a = centre + 1 + static_cast<uint32_t>(s);
            // The modulo closes the fan by joining the last rim vertex back to the first.
            const uint32_t b = centre + 1 + static_cast<uint32_t>((s + 1) % segments);
            // The bottom cap's normal points the other way, so its triangles are wound in reverse
            // to stay inward-wound like the top cap and the side.
            if (side > 0)
                f.push_back({centre, a, b});
            else
                f.push_back({centre, b, a});
        }
    }
    return AddMesh(scene, name, material, pivot, std::move(v), std::move(f));
}

std::vector<Face> GridFaces(uint32_t n)
{
    std::vector<Face> f;
    // Written as i + 1 < n rather than i < n - 1 so that n = 0 cannot wrap around; n below 2 gives
    // no faces, and n = 3 gives 4 cells and 8 triangles.
    for (uint32_t i = 0; i + 1 < n; ++i)
        for (uint32_t j = 0; j + 1 < n; ++j)
        {
            // a is the cell's first vertex; a + 1 is its neighbour in the same row and a + n the
            // vertex one row further.
            const uint32_t a = i * n + j;
            f.push_back({a, a + 1, a + n});
            f.push_back({a + 1, a + n + 1, a + n});
        }
    return f;
}

std::vector<Vertex> HeightField(uint32_t n, float extent, float step,
                                const std::function<float(float, float)>& height,
                                const std::function<uint32_t(const Vertex&)>& colour)
{
    std::vector<Vertex> v;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
        {
            // Columns map j to x and rows map i to z: with n = 5 and extent = 10, x takes -10, -5,
            // 0, 5 and 10.
            const float x = -extent + 2 * extent * static_cast<float>(j) / static_cast<float>(n - 1);
            const float z = -extent + 2 * extent * static_cast<float>(i) / static_cast<float>(n - 1);
            // Central differences give (h(x - step) - h(x + step), 2 step, h(z - step) - h(z +
            // step)), which is (-dh/dx, 1, -dh/dz) scaled by 2 step, so a flat field gives (0, 1,
            // 0) after normalising.
            float nx = height(x - step, z) - height(x + step, z), ny = 2 * step,
                  nz = height(x, z - step) - height(x, z + step);
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len, ny /= len, nz /= len;
            // The colour stays 0 until the position and normal are set, because the colour
            // callback reads them; height is called five times for each vertex.
            Vertex vertex{
                x, height(x, z), z, nx, ny, nz, 0, static_cast<float>(j) / 4, static_cast<float>(i) / 4, 0,
                0};
            vertex.color = colour(vertex);
            v.push_back(vertex);
        }
    return v;
}

AnimKey PositionKey(uint32_t frame, float x, float y, float z)
{
    AnimKey k;
    // Only frame, the three values and fieldOfView are set, the others keep their defaults; the
    // field of view is the one AddCamera gives cameras.
    k.frame = frame;
    k.value[0] = x, k.value[1] = y, k.value[2] = z;
    k.fieldOfView = 0.8f;
    return k;
}

CAnimBlock& AddBlock(CScene& scene, const std::string& name)
{
    auto b = std::make_unique<CAnimBlock>();
    b->Name = name;
    // The scene takes the block, and the reference returned is to the block as the scene stores
    // it.
    return *scene.AddAnimBlock(std::move(b));
}

void AddCamera(CScene& scene, const std::string& name, std::array<float, 4> position,
               std::array<float, 4> target)
{
    auto camera = std::make_unique<CCamera>();
    auto aim = std::make_unique<CCameraTarget>();
    camera->SetName(name);
    camera->Position = position;
    camera->FieldOfView = 0.8f;
    // The target's name ends in ".Target", which lower-cased matches the ".target" suffix looked
    // for when animation blocks are attached to camera targets.
    aim->SetName(name + ".Target");
    aim->Position = target;
    scene.AddCamera(std::move(camera), std::move(aim));
}
} // namespace SampleScenes
