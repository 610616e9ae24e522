/*
 * Loads a scene from a file or from bytes and keeps its object lists. The path's extension picks
 * the flat or chunked reader, the reader fills the scene through the Add methods, and Prepare then
 * readies it and logs statistics with the time since loading began. A failure in reading or
 * preparing clears the scene before the exception passes on. The Add methods put each object in
 * its owning list, and meshes, camera targets, lights and markers also go into Objects, which
 * FindObject searches.
 */
#include "scene/Scene.h"

#include "core/Log.h"
#include "resources/DataFile.h"
#include "scene/ChunkReader.h"
#include "scene/FlatReader.h"
#include "scene/SceneSetup.h"

#include <cctype>
#include <chrono>

CScene::CScene(CRenderDevice* device) : Device(device), HaloQuad(SceneSpriteQuad()) {}

// Device objects go back in the body, before the member lists release the objects.
CScene::~CScene()
{
    ReleaseDeviceObjects();
}

namespace
{
// The cast to unsigned char keeps chars with the high bit set from reaching std::tolower as
// negative values, which are undefined for it.
std::string LowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the text after the last dot, upper-cased, so "Scene.zephomdl4" gives "ZEPHOMDL4". A path
// with no dot gives an empty string, which matches no reader.
std::string Extension(const std::string& path)
{
    size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

enum class Reader
{
    Flat,
    Chunked
};

// Extensions compare without regard to case, so "a.mdl" and "a.MDL" both read flat. Any other
// extension is fatal, and the message shows it as written. No value follows the FatalError call,
// so control must not come back from it.
Reader PickReader(const std::string& path)
{
    const std::string ext = Extension(path);
    if (ext == "MDL") return Reader::Flat;
    if (ext == "ZEPHOMDL4") return Reader::Chunked;
    size_t dot = path.rfind('.');
    FatalError("Unable to find loader for [%s] filetype.",
               dot == std::string::npos ? "" : path.substr(dot + 1).c_str());
}
} // namespace

// The reader is picked before the file is opened, so an unknown extension fails before any file
// search, and the open error names the format the extension asked for. Because the start time is
// taken first, the logged time includes reading the file.
void CScene::Load(const std::string& path)
{
    Log("-- Loading MDL ------------------");
    const auto started = std::chrono::steady_clock::now();
    const Reader reader = PickReader(path);
    CDataFile file;
    if (!file.Open(path))
    {
        if (reader == Reader::Chunked) FatalError("Unable to open MDLV4 file [%s]", path.c_str());
        FatalError("Unable to open MDL file [%s]", path.c_str());
    }
    ReadFromMemory(file.Bytes(), path);
    Prepare(started);
}

// Works like Load without the file, so the logged time covers only parsing and preparing.
void CScene::LoadFromMemory(std::span<const uint8_t> bytes, const std::string& path)
{
    Log("-- Loading MDL ------------------");
    const auto started = std::chrono::steady_clock::now();
    ReadFromMemory(bytes, path);
    Prepare(started);
}

// The reader follows path's extension even though the bytes are already in memory, so path must
// end in an MDL or ZEPHOMDL4 extension.
void CScene::ReadFromMemory(std::span<const uint8_t> bytes, const std::string& path)
{
    try
    {
        if (PickReader(path) == Reader::Chunked)
            CSceneChunkReader().Read(*this, bytes, path);
        else
            CSceneFlatReader().Read(*this, bytes, path);
    }
    catch (...)
    {
        // A read that stops part way leaves lists sized for objects never read: nothing of the file stays,
        // so that whoever releases the scene afterwards meets only whole objects.
        Clear();
        throw;
    }
}

// Statistics are logged only when PrepareScene succeeds. On failure the scene is cleared and the
// exception passes on.
void CScene::Prepare(std::chrono::steady_clock::time_point started)
{
    try
    {
        PrepareScene(*this);
    }
    catch (...)
    {
        Clear();
        throw;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    LogSceneStatistics(*this, seconds.count());
}

void CScene::Clear()
{
    // ReleaseDeviceObjects runs first, while the meshes and materials are still in their lists.
    // Name, Device and the camera offsets keep their values.
    ReleaseDeviceObjects();
    // The lists of pointers first, then the objects they point at.
    StaticMeshes.clear();
    AnimatedMeshes.clear();
    LodRoots.clear();
    MirrorMeshes.clear();
    HaloLights.clear();
    DynamicLights.clear();
    Objects.clear();
    ParticlePairs.clear();
    // CurrentCamera points into Cameras, so it is dropped before them.
    CurrentCamera = nullptr;
    Meshes.clear();
    Lights.clear();
    Cameras.clear();
    CameraTargets.clear();
    Markers.clear();
    Materials.clear();
    AnimBlocks.clear();
    FaceTotal = 0;
    VertexTotal = 0;
    FrameCount = 0;
}

CMesh* CScene::FindMesh(const std::string& name) const
{
    // A linear search by exact, case-sensitive name: the first match wins, and null means none.
    for (const auto& mesh : Meshes)
        if (mesh && mesh->Name == name) return mesh.get();
    return nullptr;
}

CSceneObject* CScene::FindObject(const std::string& name) const
{
    // Objects holds camera targets but not cameras, so a camera's name finds nothing here unless
    // another object shares it.
    for (CSceneObject* object : Objects)
        if (object && object->Name == name) return object;
    return nullptr;
}

CMaterial* CScene::FindMaterial(const std::string& name) const
{
    for (const auto& material : Materials)
        if (material && material->Name == name) return material.get();
    return nullptr;
}

CCamera* CScene::FindCamera(const std::string& name) const
{
    // Unlike the other finds, names compare lower-cased, so "camera01" finds "Camera01", and a
    // miss is fatal instead of giving null.
    const std::string wanted = LowerCase(name);
    for (const auto& camera : Cameras)
        if (camera && LowerCase(camera->Name) == wanted) return camera.get();
    FatalError("Could not find any camera named [%s]", name.c_str());
}

CMesh* CScene::AddMesh(std::unique_ptr<CMesh> mesh)
{
    // The object lives in the owning list, and Objects and the return value hold only its address.
    // That address stays fixed as the vectors grow, because the unique_ptr moves and the object
    // does not.
    Meshes.push_back(std::move(mesh));
    Objects.push_back(Meshes.back().get());
    return Meshes.back().get();
}

CCamera* CScene::AddCamera(std::unique_ptr<CCamera> camera, std::unique_ptr<CCameraTarget> target)
{
    // The target's address is taken before the move and stays valid after it. Only the target
    // enters Objects; the camera is reached through Cameras.
    camera->Target = target.get();
    Cameras.push_back(std::move(camera));
    CameraTargets.push_back(std::move(target));
    Objects.push_back(CameraTargets.back().get());
    return Cameras.back().get();
}

CLight* CScene::AddLight(std::unique_ptr<CLight> light)
{
    Lights.push_back(std::move(light));
    Objects.push_back(Lights.back().get());
    return Lights.back().get();
}

CMarker* CScene::AddMarker(std::unique_ptr<CMarker> marker)
{
    Markers.push_back(std::move(marker));
    Objects.push_back(Markers.back().get());
    return Markers.back().get();
}

CMaterial* CScene::AddMaterial(std::unique_ptr<CMaterial> material)
{
    // Materials and animation blocks never enter Objects.
    Materials.push_back(std::move(material));
    return Materials.back().get();
}

CAnimBlock* CScene::AddAnimBlock(std::unique_ptr<CAnimBlock> block)
{
    AnimBlocks.push_back(std::move(block));
    return AnimBlocks.back().get();
}
