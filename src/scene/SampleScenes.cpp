/*
 * Builds small scenes in code by filling a CScene through its Add methods. Each Add function makes
 * its vertices, faces, materials, bones or animation blocks and hands them to the scene, which
 * owns them from then on. AddMesh is the common path for meshes: it measures the box and keeps the
 * scene's vertex and face totals in step. MakeEverything runs every Add function except the grid
 * on one scene, and MakeAll makes one scene per Add function plus that combined scene, each of 100
 * frames.
 */
#include "scene/SampleScenes.h"

#include <cmath>
#include <numbers>

namespace SampleScenes
{
namespace
{
// The one u, v pair is passed twice, so the last two pairs of fields get the same values.
Vertex V(float x, float y, float z, float nx, float ny, float nz, float u, float v,
         uint32_t colour = 0x7FFFFFFF)
{
    return Vertex{x, y, z, nx, ny, nz, colour, u, v, u, v};
}

// Position, colour and cone keys here leave w at 0; the rotation keys in AddSkinnedStrip pass it
// as the quaternion's w, for example 1 for no turn.
AnimKey Key(uint32_t frame, float x, float y, float z, float w = 0.0f)
{
    AnimKey k;
    k.frame = frame;
    k.value[0] = x;
    k.value[1] = y;
    k.value[2] = z;
    k.value[3] = w;
    return k;
}

// Ambient is a fifth of the diffuse colour, so diffuse {0.2, 0.4, 0.8} gives ambient {0.04, 0.08,
// 0.16}, and specular is always white. The returned reference is to the material the scene now
// owns.
CMaterial& AddMaterial(CScene& scene, const std::string& name, Vec3 diffuse, std::vector<MapPair> maps)
{
    auto m = std::make_unique<CMaterial>();
    m->Name = name;
    m->Ambient = {diffuse.x * 0.2f, diffuse.y * 0.2f, diffuse.z * 0.2f};
    m->Diffuse = diffuse;
    m->Specular = {1, 1, 1};
    m->Maps = std::move(maps);
    return *scene.AddMaterial(std::move(m));
}

CAnimBlock& AddBlock(CScene& scene, const std::string& name)
{
    auto b = std::make_unique<CAnimBlock>();
    b->Name = name;
    return *scene.AddAnimBlock(std::move(b));
}
} // namespace

// The scene's VertexTotal and FaceTotal grow here and not in CScene::AddMesh, so a mesh added to
// the scene directly leaves them unchanged.
CMesh& AddMesh(CScene& scene, const std::string& name, const std::string& material, Vec3 pivot,
               std::vector<Vertex> vertices, std::vector<Face> faces)
{
    auto mesh = std::make_unique<CMesh>();
    mesh->SetName(name);
    mesh->MaterialName = material;
    mesh->Position = {pivot.x, pivot.y, pivot.z, 0.0f};
    // With no vertices the box stays at the origin. Otherwise the first vertex seeds both corners,
    // so a box lying wholly on one side of zero is not stretched to reach it.
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const Vertex& v = vertices[i];
        if (i == 0) lo = hi = {v.x, v.y, v.z};
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    // The maximum corner is passed first.
    mesh->SetBox(hi, lo);
    mesh->Vertices = std::move(vertices);
    mesh->Faces = std::move(faces);
    // FaceCount mirrors the size of Faces, read after the move.
    mesh->FaceCount = static_cast<uint32_t>(mesh->Faces.size());
    scene.VertexTotal += mesh->Vertices.size();
    scene.FaceTotal += mesh->FaceCount;
    return *scene.AddMesh(std::move(mesh));
}

// Builds a cube of side 2 centred on its pivot, with 24 vertices and 12 triangles. Each face has
// its own four vertices, so every corner carries that face's flat normal.
void AddTexturedCube(CScene& scene)
{
    AddMaterial(scene, "CubeMat", {1, 1, 1}, {{"Diffuse", "cube.png"}});
    std::vector<Vertex> v;
    std::vector<Face> f;
    // Six faces, four vertices each, wound so that (p1 − p0) × (p2 − p0) points inwards (AddMesh).
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int s = 0; s < 6; ++s)
    {
        const float nx = n[s][0], ny = n[s][1], nz = n[s][2];
        // Two axes in the face plane, chosen so that the quad (−a−b, −a+b, a+b, a−b) turns about the
        // outward normal; its triangles take the corners the other way round.
        float ax, ay, az, bx, by, bz;
        if (nx != 0)
        {
            ax = 0, ay = 0, az = nx;
            bx = 0, by = 1, bz = 0;
        }
        else if (ny != 0)
        {
            ax = 1, ay = 0, az = 0;
            bx = 0, by = 0, bz = ny;
        }
        else
        {
            ax = -nz, ay = 0, az = 0;
            bx = 0, by = 1, bz = 0;
        }
        const uint32_t base = static_cast<uint32_t>(v.size());
        // u = (c0 + 1) / 2 takes −1..1 to 0..1, while v = (1 − c1) / 2 runs the other way, so the
        // corner (−1, 1) gets texture (0, 0).
        const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& c : corner)
            v.push_back(V(nx + c[0] * ax + c[1] * bx, ny + c[0] * ay + c[1] * by, nz + c[0] * az + c[1] * bz,
                          nx, ny, nz, (c[0] + 1) / 2, (1 - c[1]) / 2));
        // For the −z face, a = (1,0,0) and b = (0,1,0), so the corners are (−1,−1,−1), (−1,1,−1),
        // (1,1,−1) and (1,−1,−1). The triangle (0, 2, 1) then gives (2,2,0) × (0,2,0) = (0,0,4),
        // which points into the cube.
        f.push_back({base, base + 2, base + 1});
        f.push_back({base, base + 3, base + 2});
    }
    AddMesh(scene, "Cube01", "CubeMat", {0, 0, 0}, std::move(v), std::move(f));
}

// Builds a tube of radius 1 along +z from 9 rings set 1.25 apart, 10 long in all. Each ring has 17
// vertices because the seam vertex repeats at angle 2π with u = 1, which gives 153 vertices and 8
// × 16 × 2 = 256 triangles.
void AddTube(CScene& scene)
{
    const int segments = 16, rings = 9;
    std::vector<Vertex> v;
    std::vector<Face> f;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s <= segments; ++s)
        {
            const float a = 2.0f * std::numbers::pi_v<float> * s / segments;
            const float c = std::cos(a), sn = std::sin(a);
            v.push_back(V(c, sn, r * 1.25f, c, sn, 0, float(s) / segments, float(r) / (rings - 1)));
        }
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            // a and b are neighbours on ring r, and c and d sit in the same columns on ring r + 1,
            // with a row stride of 17. At r = 0, s = 0 the triangle (a, c, b) gives (0,0,1.25) ×
            // (−0.08,0.38,0) ≈ (−0.48,−0.10,0), which points towards the axis.
            const uint32_t a = r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            f.push_back({a, c, b});
            f.push_back({b, c, d});
        }
    AddMaterial(scene, "TubeMat", {0.6f, 0.7f, 1.0f}, {});
    AddMesh(scene, "Cylinder01.UserModif", "TubeMat", {0, 0, 5}, std::move(v), std::move(f));
}

void AddWaterQuad(CScene& scene)
{
    // A 20 × 20 quad lies in its own y = 0 plane, and its pivot puts it 2 below the origin. The
    // triangle (0, 2, 1) gives (20,0,20) × (0,0,20) = (0,−400,0), pointing down, so it is seen
    // from above.
    std::vector<Vertex> v = {
        V(-10, 0, -10, 0, 1, 0, 0, 0, 0x7F3060A0), V(-10, 0, 10, 0, 1, 0, 0, 1, 0x7F3060A0),
        V(10, 0, 10, 0, 1, 0, 1, 1, 0x7F3060A0), V(10, 0, -10, 0, 1, 0, 1, 0, 0x7F3060A0)};
    AddMaterial(scene, "WaterMat", {0.2f, 0.4f, 0.8f}, {{"Diffuse", "water.jpg"}, {"Env", "sky.jpg"}});
    AddMesh(scene, "Water.UserModif.Normals", "WaterMat", {0, -2, 0}, std::move(v), {{0, 2, 1}, {0, 3, 2}});
}

void AddCameraPath(CScene& scene)
{
    auto camera = std::make_unique<CCamera>();
    auto target = std::make_unique<CCameraTarget>();
    camera->SetName("Camera01");
    camera->Position = {0, 5, -20, 0};
    camera->FieldOfView = 0.75f;
    camera->Roll = 0.0f;
    target->SetName("Camera01.Target");
    target->Position = {0, 0, 0, 0};
    scene.AddCamera(std::move(camera), std::move(target));
    CAnimBlock& path = AddBlock(scene, "Camera01");
    // Key k at frame 25k takes angle kπ/8 on a circle of radius 20 at height 5. Frame 0 is (0, 5,
    // −20), the static position, and frame 100 is (20, 5, 0), a quarter turn. Over the same keys,
    // field of view grows from 0.75 to 0.95 and roll from 0 to 0.08.
    for (uint32_t k = 0; k <= 4; ++k)
    {
        const float a = k * std::numbers::pi_v<float> / 8;
        path.Position.push_back(Key(k * 25, 20 * std::sin(a), 5, -20 * std::cos(a)));
        AnimKey fov;
        fov.frame = k * 25;
        fov.fieldOfView = 0.75f + 0.05f * k;
        path.FieldOfView.push_back(fov);
        AnimKey roll;
        roll.frame = k * 25;
        roll.roll = 0.02f * k;
        path.Roll.push_back(roll);
    }
    // The target's block carries the target's name and drifts from the origin to (0, 1, 5) over
    // the 100 frames.
    CAnimBlock& look = AddBlock(scene, "Camera01.Target");
    look.Position = {Key(0, 0, 0, 0), Key(100, 0, 1, 5)};
}

void AddLights(CScene& scene)
{
    auto omni = std::make_unique<CLight>();
    omni->SetName("Omni01");
    omni->Type = 0;
    omni->Position = {5, 10, -5, 0};
    omni->Colour = {1, 0.9f, 0.8f};
    // The properties are text lines separated by CR LF.
    omni->SetUserProperties("Strength = 30\r\nRange = 100\r\nAttenuation1 = 0.5");
    scene.AddLight(std::move(omni));

    auto spot = std::make_unique<CLight>();
    spot->SetName("Spot01.Dyna");
    spot->Type = 1;
    spot->Position = {0, 10, 0, 0};
    spot->Target = {0, 0, 0, 0};
    spot->InnerCone = 0.3f;
    spot->OuterCone = 0.6f;
    spot->Colour = {0.5f, 0.5f, 1};
    scene.AddLight(std::move(spot));
    // Over 50 frames the spot's colour goes from its static (0.5, 0.5, 1) to (1, 0.5, 0.5), the
    // cones widen from 0.6 to 0.8 and from 0.3 to 0.4, and it slides from x 0 to 3 at height 10.
    // Each first key repeats the static value.
    CAnimBlock& block = AddBlock(scene, "Spot01.Dyna");
    block.Colour = {Key(0, 0.5f, 0.5f, 1), Key(50, 1, 0.5f, 0.5f)};
    block.OuterCone = {Key(0, 0.6f, 0, 0), Key(50, 0.8f, 0, 0)};
    block.InnerCone = {Key(0, 0.3f, 0, 0), Key(50, 0.4f, 0, 0)};
    block.Position = {Key(0, 0, 10, 0), Key(50, 3, 10, 0)};
}

// Makes a unit circle and an ellipse 2 wide and 0.5 high, each of 12 vertices in the same order
// with the same faces, both at pivot (6, 0, 0). The fan (0, i, i + 1) for i = 1..10 gives 10
// triangles.
void AddMorphPair(CScene& scene)
{
    std::vector<Vertex> a, b;
    std::vector<Face> f;
    const int n = 12;
    for (int i = 0; i < n; ++i)
    {
        const float t = 2.0f * std::numbers::pi_v<float> * i / n;
        a.push_back(V(std::cos(t), std::sin(t), 0, 0, 0, -1, 0, 0));
        b.push_back(V(2 * std::cos(t), 0.5f * std::sin(t), 0, 0, 0, -1, 0, 0));
    }
    for (uint32_t i = 1; i + 1 < n; ++i)
        f.push_back({0, i, i + 1});
    // a, b and f are passed by copy, so the same face list serves both meshes.
    AddMesh(scene, "Blob.MorphSrc.f0", "", {6, 0, 0}, a, f);
    AddMesh(scene, "Blob.MorphDest.f30.c0", "", {6, 0, 0}, b, f);
}

// Builds a strip 1 wide and 4 high from five rows of two vertices at y = 0..4, giving 10 vertices
// and 8 triangles, and binds it to a root bone and a tip bone.
void AddSkinnedStrip(CScene& scene)
{
    std::vector<Vertex> v;
    std::vector<Face> f;
    for (int i = 0; i <= 4; ++i)
    {
        v.push_back(V(-0.5f, float(i), 0, 0, 0, -1, 0, i / 4.0f));
        v.push_back(V(0.5f, float(i), 0, 0, 0, -1, 1, i / 4.0f));
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        f.push_back({2 * i, 2 * i + 1, 2 * i + 2});
        f.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2});
    }
    CMesh& strip = AddMesh(scene, "Strip", "", {-6, 0, 0}, std::move(v), std::move(f));
    auto root = std::make_unique<CBone>();
    root->SetName("Bone01");
    auto tip = std::make_unique<CBone>();
    tip->SetName("Bone02");
    // The value is the opposite of the y = 2 at which the tip's position keys place it.
    tip->BoneMatrix[13] = -2.0f; // into the tip bone's space
    // tip.get() is taken before tip moves into Bones. Moving the unique_ptr leaves the object
    // where it is, so the child pointer stays valid.
    root->AddChild(tip.get());
    for (uint32_t i = 0; i < 10; ++i)
    {
        // Vertex i lies in row i / 2, and the tip's weight is row / 4. Row 0 goes wholly to the
        // root, row 2 (vertices 4 and 5) gets 0.5 each, and row 4 goes wholly to the tip. The two
        // weights of a vertex always sum to 1.
        const float w = (i / 2) / 4.0f;
        root->Weights.push_back({i, 1.0f - w});
        tip->Weights.push_back({i, w});
    }
    // Rotation keys are quaternions (x, y, z, w): (0, 0, sin h, cos h) turns 2h = 0.5 radians
    // about z by frame 50. The tip's key is the inverse of that, −0.5 radians.
    const float h = 0.25f;
    root->OwnBlock->Rotation = {Key(0, 0, 0, 0, 1), Key(50, 0, 0, std::sin(h), std::cos(h))};
    root->OwnBlock->Position = {Key(0, 0, 0, 0), Key(50, 0, 0, 0)};
    tip->OwnBlock->Rotation = {Key(0, 0, 0, 0, 1), Key(50, 0, 0, -std::sin(h), std::cos(h))};
    tip->OwnBlock->Position = {Key(0, 0, 2, 0), Key(50, 0, 2, 0)};
    strip.Bones.push_back(std::move(root));
    strip.Bones.push_back(std::move(tip));
}

void AddEveryFlagMesh(CScene& scene)
{
    // Adds a single triangle with no material, whose name strings together the flag tokens.
    AddMesh(scene,
            "Every.Alpha.AlphaMap.EnvMap.Floor.Wire.MorphDest.f5.e9.c1.Loop.NoCull.NoLight.NoDynaLight"
            ".Hide.NoFog.Ray.RootLod.Lod.UserModif.NoMipMap.UserRead.Normals.Mirror.BinMap",
            "", {0, 0, 0},
            {V(0, 0, 0, 0, 0, -1, 0, 0, 0x7F102030), V(0, 1, 0, 0, 0, -1, 0, 1, 0x7F102030),
             V(1, 0, 0, 0, 0, -1, 1, 0, 0x7F102030)},
            {{0, 1, 2}});
}

void AddGrid(CScene& scene, int meshCount, int verticesPerMesh, int facesPerMesh)
{
    // side = max(2, ⌊√verticesPerMesh⌋), so 100 vertices give side 10, and vertex i sits at column
    // i % 10 and row i / 10 with a sine ripple as its height. Each mesh's pivot is one unit
    // further along x.
    const int side = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(verticesPerMesh))));
    for (int m = 0; m < meshCount; ++m)
    {
        std::vector<Vertex> v;
        v.reserve(verticesPerMesh);
        for (int i = 0; i < verticesPerMesh; ++i)
        {
            const float x = float(i % side), z = float(i / side);
            v.push_back(V(x, std::sin(x * 0.3f + z * 0.2f), z, 0, 1, 0, x / side, z / side, 0x7F808080));
        }
        std::vector<Face> f;
        f.reserve(facesPerMesh);
        for (int i = 0; i < facesPerMesh; ++i)
        {
            // Face pair i / 2 sits on quad corner a. The modulo by verticesPerMesh − side − 1 (89
            // for 100 vertices, so a runs 0..88) keeps a + side + 1 within the vertices and
            // repeats quads once more faces are asked for. It needs verticesPerMesh above side +
            // 1.
            const uint32_t a = static_cast<uint32_t>((i / 2) % (verticesPerMesh - side - 1));
            f.push_back(
                i % 2 ? Face{a + 1, a + static_cast<uint32_t>(side) + 1, a + static_cast<uint32_t>(side)}
                      : Face{a, a + 1, a + static_cast<uint32_t>(side)});
        }
        AddMesh(scene, "Grid" + std::to_string(m), "", {float(m), 0, 0}, std::move(v), std::move(f));
    }
}

std::unique_ptr<CScene> MakeEverything()
{
    auto scene = std::make_unique<CScene>();
    // FrameCount 100 matches the last camera key.
    scene->FrameCount = 100;
    AddTexturedCube(*scene);
    AddTube(*scene);
    AddWaterQuad(*scene);
    AddCameraPath(*scene);
    AddLights(*scene);
    AddMorphPair(*scene);
    AddSkinnedStrip(*scene);
    AddEveryFlagMesh(*scene);
    // A small hierarchy: the tube hangs under the cube.
    scene->Meshes[0]->AddChild(scene->Meshes[1].get());
    return scene;
}

std::vector<std::pair<std::string, std::unique_ptr<CScene>>> MakeAll()
{
    std::vector<std::pair<std::string, std::unique_ptr<CScene>>> all;
    // Each entry is a fresh 100-frame scene holding one Add function's objects, appended to all
    // through the by-reference capture.
    auto one = [&](const std::string& file, void (*add)(CScene&))
    {
        auto scene = std::make_unique<CScene>();
        scene->FrameCount = 100;
        add(*scene);
        all.emplace_back(file, std::move(scene));
    };
    one("cube.zephomdl4", AddTexturedCube);
    one("tube.zephomdl4", AddTube);
    one("water.zephomdl4", AddWaterQuad);
    one("camera.zephomdl4", AddCameraPath);
    one("lights.zephomdl4", AddLights);
    one("morph.zephomdl4", AddMorphPair);
    one("skin.zephomdl4", AddSkinnedStrip);
    one("flags.zephomdl4", AddEveryFlagMesh);
    all.emplace_back("everything.zephomdl4", MakeEverything());
    return all;
}
} // namespace SampleScenes
