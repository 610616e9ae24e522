// Right-handed source coordinates (x right, y up, z towards the viewer) become the player's left-handed
// ones (z into the screen) by mirroring z: points (x, y, z) -> (x, y, -z). The faces keep their index
// order: a scene is drawn with clockwise culling, so its front faces are the ones that look
// counter-clockwise on the screen, which is how a source's front face (counter-clockwise) still looks
// after the mirror and the player's left-handed view. A rotation quaternion (x, y, z, w) becomes
// (-x, -y, z, w). The player applies a key's rotation matrix to row vectors, that
// is its transpose, so the key stores the conjugate of that: (x, y, -z, w).
#include "Converter.h"

#include "CameraOptics.h"
#include "scene/Scene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{
// Every animation is resampled at this rate: frame f of a range sits at (f − start) / 30 seconds,
// times the range's ticks per second in source time.
constexpr double kFramesPerSecond = 30.0;
// Name of the light AddKeyLight adds; UniqueName puts a number before its first dot if the name is
// taken.
constexpr const char* kKeyLightName = "KeyLight.dyna";

aiVector3D Mirror(const aiVector3D& v)
{
    // Used for points, normals and directions alike, since negating z is linear.
    return {v.x, v.y, -v.z};
}

// The player's key quaternion for a source rotation.
std::array<float, 4> KeyQuaternion(const aiQuaternion& q)
{
    return {q.x, q.y, -q.z, q.w};
}

// S·m·S with S = diag(1, 1, -1, 1), then transposed into the player's row-vector layout.
Matrix RowMatrix(const aiMatrix4x4& m)
{
    // A default aiMatrix4x4 is the identity, so setting c3 to −1 makes it S; S·m·S is m with both
    // the space it reads and the space it writes mirrored.
    aiMatrix4x4 s;
    s.c3 = -1.0f;
    const aiMatrix4x4 t = s * m * s;
    // The transpose reads t column by column, so its translation (a4, b4, c4) ends up as the last
    // row: a source translation (tx, ty, tz) arrives as (tx, ty, −tz, 1).
    return {t.a1, t.b1, t.c1, t.d1, t.a2, t.b2, t.c2, t.d2, t.a3, t.b3, t.c3, t.d3, t.a4, t.b4, t.c4, t.d4};
}

uint32_t PackColour(const aiColor4D& c)
{
    // Each channel is clamped to [0, 1] and rounded to a byte: 0.5 gives 127.5 + 0.5, stored as
    // 128.
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    // Packs 0xRRGGBB; alpha is dropped.
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

std::string Lower(std::string s)
{
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Interpolated channel values at a time in ticks.
aiVector3D SampleVector(const aiVectorKey* keys, unsigned count, double time, const aiVector3D& fallback)
{
    // Keys are taken in ascending time. A channel with no keys gives the fallback (the node's rest
    // value), and a time before the first key or after the last holds that key's value.
    if (count == 0) return fallback;
    if (time <= keys[0].mTime) return keys[0].mValue;
    for (unsigned i = 0; i + 1 < count; ++i)
        if (time < keys[i + 1].mTime)
        {
            // Linear between the keys that bracket the time: (0, 0, 0) at tick 0 and (10, 0, 0) at
            // tick 10 give (2.5, 0, 0) at tick 2.5.
            const double u = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
            return keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * static_cast<float>(u);
        }
    return keys[count - 1].mValue;
}

aiQuaternion SampleRotation(const aiQuatKey* keys, unsigned count, double time, const aiQuaternion& fallback)
{
    if (count == 0) return fallback;
    if (time <= keys[0].mTime) return keys[0].mValue;
    for (unsigned i = 0; i + 1 < count; ++i)
        if (time < keys[i + 1].mTime)
        {
            const double u = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
            aiQuaternion out;
            // Interpolate blends spherically; the result is normalised so the matrix rebuilt from
            // it in LocalAt stays a pure rotation.
            aiQuaternion::Interpolate(out, keys[i].mValue, keys[i + 1].mValue, static_cast<float>(u));
            return out.Normalize();
        }
    return keys[count - 1].mValue;
}

// One source animation laid onto the player's single timeline as frames start through start +
// frames − 1.
struct AnimationRange
{
    std::string name;
    uint32_t start = 0, frames = 1;
    double ticksPerSecond = 25.0;
    // Only channels whose node name was found are kept, keyed by node.
    std::map<const aiNode*, const aiNodeAnim*> channels;
    std::map<std::string, const aiMeshMorphAnim*> morphs; // by the name of the node or mesh they change
};

// Converts one imported scene. It is built once and Run is called once, since Run moves its result
// out.
class CConverter
{
public:
    CConverter(const aiScene& source, const fs::path& inPath, const fs::path& outFolder,
               const ConvertOptions& options)
        : m_src(source), m_options(options), m_inFolder(inPath.parent_path()), m_outFolder(outFolder),
          m_stem(inPath.stem().string())
    {
        // Lower-cased so .DAE and .dae are the same format.
        const std::string ext = Lower(inPath.extension().string());
        m_gltf = ext == ".gltf" || ext == ".glb";
        m_format = m_gltf          ? Format::Gltf
                   : ext == ".dae" ? Format::Collada
                   : ext == ".3ds" ? Format::ThreeDs
                   : ext == ".fbx" ? Format::Fbx
                                   : Format::Other;
        if (m_format == Format::Collada || m_format == Format::ThreeDs)
        {
            // Collada and 3DS files are read a second time as raw bytes. A file that cannot be
            // opened yields an empty text and so empty maps, and the camera code then uses its
            // fallbacks.
            std::ifstream in(inPath, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (m_format == Format::Collada)
                m_colladaOptics = ReadColladaOptics(text);
            else
                m_3dsBanks =
                    Read3dsCameraBanks(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        }
    }

    ConvertResult Run()
    {
        // The steps run in this order because each reads what an earlier one built. Node parents
        // and names come before channels are matched, and animated flags before meshes decide to
        // bake. Materials come before meshes take their names and tints, and meshes before unused
        // materials are dropped and the key light measures the bounds. Cameras come before the key
        // light picks its side.
        m_result.scene = std::make_unique<CScene>();
        IndexNodes(m_src.mRootNode, nullptr);
        PrepareAnimations();
        m_result.scene->FrameCount = m_frames;
        MarkAnimated();
        WriteMaterials();
        WriteNode(m_src.mRootNode, nullptr);
        DropUnusedMaterials();
        WriteCameras();
        WriteLights();
        // The key light is added only when the option asks for it and no source light survived
        // WriteLights.
        if (m_options.light && m_result.scene->Lights.empty()) AddKeyLight();
        WriteAnimationRanges();
        return std::move(m_result);
    }

private:
    // Per source node, filled by IndexNodes, PrepareAnimations, MarkAnimated and WriteNode in that
    // order.
    struct NodeInfo
    {
        const aiNode* parent = nullptr;
        bool hasChannel = false;    // some animation moves it
        bool animated = false;      // carries tracks: itself, an ancestor or a descendant has a channel
        CMesh* firstMesh = nullptr; // the mesh that stands for this node as a parent
    };

    // Problems that do not stop the conversion are collected for the caller rather than thrown.
    void Note(const std::string& text) { m_result.notes.push_back(text); }
    void BeforeWrite(const fs::path& path) const
    {
        // Called with each output path just before its file is written.
        if (m_options.beforeWrite) m_options.beforeWrite(path.string());
    }

    void IndexNodes(const aiNode* node, const aiNode* parent)
    {
        // The root is stored with a null parent, which ends every upward walk. When two nodes
        // share a name, m_byName keeps the later one in depth-first order.
        m_nodes[node].parent = parent;
        m_byName[node->mName.C_Str()] = node;
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            IndexNodes(node->mChildren[i], node);
    }

    // Every animation of the file, one after the other: each is a named range of frames, sampled at 30
    // frames per second from its own start.
    void PrepareAnimations()
    {
        uint32_t start = 0;
        for (unsigned i = 0; i < m_src.mNumAnimations; ++i)
        {
            const aiAnimation& animation = *m_src.mAnimations[i];
            AnimationRange range;
            // A rate of zero or less falls back to 25 ticks per second.
            range.ticksPerSecond = animation.mTicksPerSecond > 0 ? animation.mTicksPerSecond : 25.0;
            const double seconds = std::max(0.0, animation.mDuration / range.ticksPerSecond);
            range.start = start;
            // Both ends count, and the length is capped at an hour. For example, 50 ticks at 25
            // per second is 2 s, which is 60 frames plus the first, 61. The 1e-6 keeps a product
            // such as 59.9999999 from losing a frame.
            range.frames =
                static_cast<uint32_t>(std::floor(std::min(seconds, 3600.0) * kFramesPerSecond + 1e-6)) + 1;
            // Unnamed animations are numbered from 1 by their position: Animation1, Animation2,
            // and so on.
            range.name =
                animation.mName.length > 0 ? animation.mName.C_Str() : "Animation" + std::to_string(i + 1);
            for (unsigned c = 0; c < animation.mNumChannels; ++c)
            {
                const aiNodeAnim* channel = animation.mChannels[c];
                auto found = m_byName.find(channel->mNodeName.C_Str());
                // A channel for a node that is not in the scene is ignored.
                if (found == m_byName.end()) continue;
                range.channels[found->second] = channel;
                m_nodes[found->second].hasChannel = true;
            }
            // Morph channels are kept by name only; MorphChannel later matches them to a node or
            // mesh name.
            for (unsigned c = 0; c < animation.mNumMorphMeshChannels; ++c)
                range.morphs[animation.mMorphMeshChannels[c]->mName.C_Str()] =
                    animation.mMorphMeshChannels[c];
            // Ranges sit back to back: animations of 61 and 31 frames start at 0 and 61, for 92
            // frames in all.
            start += range.frames;
            m_ranges.push_back(std::move(range));
        }
        // A file without animations still has one frame, so frame 0 is always sampled.
        m_frames = std::max<uint32_t>(start, 1);
    }

    // The range a frame belongs to; none without animations.
    const AnimationRange* RangeAt(uint32_t frame) const
    {
        // Frames past the last range belong to the last range.
        for (const AnimationRange& r : m_ranges)
            if (frame < r.start + r.frames) return &r;
        return m_ranges.empty() ? nullptr : &m_ranges.back();
    }

    // A scene with two or more animations carries their ranges as the user properties of the hidden mesh
    // "AnimationRanges.Hide" ("name=first-last" lines), which `zepho-model info` lists.
    void WriteAnimationRanges()
    {
        // A single animation needs no ranges, since it is the whole timeline.
        if (m_ranges.size() < 2) return;
        std::string text;
        for (const AnimationRange& r : m_ranges)
        {
            std::string name = r.name;
            // An '=' in a name would break the name=first-last split.
            std::replace(name.begin(), name.end(), '=', '_');
            // Lines are joined by CRLF: ranges of 61 and 31 frames named Walk and Run give
            // Walk=0-60, then Run=61-91.
            text += (text.empty() ? "" : "\r\n") + name + "=" + std::to_string(r.start) + "-" +
                    std::to_string(r.start + r.frames - 1);
        }
        // Attached to the root node with no parent mesh; this runs after DropUnusedMaterials, so
        // that pass never sees it.
        CMesh& mesh = NewMesh(m_src.mRootNode, nullptr, std::string(kAnimationRangesMesh));
        mesh.SetBox({0, 0, 0}, {0, 0, 0});
        mesh.UserProperties = text;
    }

    void MarkAnimated()
    {
        for (auto& [node, info] : m_nodes)
        {
            // Only nodes an animation moves start the marking.
            if (!info.hasChannel) continue;
            // The node, its ancestors (their rotation reaches it) and its descendants.
            for (const aiNode* up = node; up; up = m_nodes[up].parent)
                m_nodes[up].animated = true;
            // std::function lets the lambda call itself for the descendants.
            std::function<void(const aiNode*)> down = [&](const aiNode* n)
            {
                m_nodes[n].animated = true;
                for (unsigned c = 0; c < n->mNumChildren; ++c)
                    down(n->mChildren[c]);
            };
            down(node);
        }
    }

    aiMatrix4x4 LocalAt(const aiNode* node, uint32_t frame) const
    {
        const AnimationRange* range = RangeAt(frame);
        // With no animations, or no channel for this node in the frame's range, the rest transform
        // is the answer.
        if (!range) return node->mTransformation;
        auto channel = range->channels.find(node);
        if (channel == range->channels.end()) return node->mTransformation;
        // The frame's time is counted in ticks from its range's start: frame 70 of a range
        // starting at 61, at 25 ticks per second, is 9 / 30 · 25 = 7.5 ticks.
        const double time = (frame - range->start) / kFramesPerSecond * range->ticksPerSecond;
        aiVector3D scale, position;
        aiQuaternion rotation;
        // The rest transform's parts stand in for any component whose channel has no keys.
        node->mTransformation.Decompose(scale, rotation, position);
        const aiNodeAnim& c = *channel->second;
        position = SampleVector(c.mPositionKeys, c.mNumPositionKeys, time, position);
        rotation = SampleRotation(c.mRotationKeys, c.mNumRotationKeys, time, rotation);
        scale = SampleVector(c.mScalingKeys, c.mNumScalingKeys, time, scale);
        return aiMatrix4x4(scale, rotation, position);
    }

    aiMatrix4x4 GlobalAt(const aiNode* node, uint32_t frame) const
    {
        aiMatrix4x4 m = LocalAt(node, frame);
        // Parents multiply on the left, so the product runs from the root down to the node.
        for (const aiNode* up = m_nodes.at(node).parent; up; up = m_nodes.at(up).parent)
            m = LocalAt(up, frame) * m;
        return m;
    }

    std::string UniqueName(std::string name, const std::string& fallback)
    {
        // An empty name takes the fallback, which is checked for uniqueness too.
        if (name.empty()) name = fallback;
        if (m_usedNames.insert(name).second) return name;
        // Keep the flags: the number goes before the first ".".
        const size_t dot = name.find('.');
        const std::string head = name.substr(0, dot);
        const std::string tail = dot == std::string::npos ? "" : name.substr(dot);
        for (int k = 1;; ++k)
        {
            std::string candidate = head + "_" + std::to_string(k) + tail;
            if (m_usedNames.insert(candidate).second) return candidate;
        }
    }

    // ---- materials and textures ----

    std::string WriteTextureFile(const std::string& reference)
    {
        // Each reference is resolved once: later materials using it get the same file name, and a
        // missing file is noted once.
        auto cached = m_textures.find(reference);
        if (cached != m_textures.end()) return cached->second;
        std::string name = ResolveTexture(reference);
        m_textures[reference] = name;
        return name;
    }

    std::string SavePng(const std::string& fileName, int w, int h, const uint8_t* rgba)
    {
        const fs::path out = m_outFolder / fileName;
        BeforeWrite(out);
        // The row stride is w · 4 bytes of RGBA.
        if (!stbi_write_png(out.string().c_str(), w, h, 4, rgba, w * 4))
        {
            Note("could not write texture " + out.string());
            // The file name comes back even when writing failed, so the material still names its
            // texture.
            return fileName;
        }
        m_result.writtenFiles.push_back(out.string());
        return fileName;
    }

    std::string ResolveTexture(const std::string& reference)
    {
        // A reference that names an embedded texture yields its data; otherwise the reference is
        // treated as a path.
        if (const aiTexture* embedded = m_src.GetEmbeddedTexture(reference.c_str()))
        {
            // Embedded textures are numbered in the order they are first met: <stem>_texture0,
            // <stem>_texture1, and so on.
            const std::string base = m_stem + "_texture" + std::to_string(m_embeddedCount++);
            // A height of zero marks compressed file data of mWidth bytes, described by the format
            // hint.
            if (embedded->mHeight == 0)
            {
                const std::string hint = Lower(embedded->achFormatHint);
                const auto* bytes = reinterpret_cast<const uint8_t*>(embedded->pcData);
                // PNG and JPEG data is written byte for byte.
                if (hint == "png" || hint == "jpg" || hint == "jpeg")
                {
                    const std::string fileName = base + (hint == "png" ? ".png" : ".jpg");
                    const fs::path out = m_outFolder / fileName;
                    BeforeWrite(out);
                    std::ofstream(out, std::ios::binary)
                        .write(reinterpret_cast<const char*>(bytes), embedded->mWidth);
                    m_result.writtenFiles.push_back(out.string());
                    return fileName;
                }
                // Other compressed formats are decoded to four-channel pixels and saved as PNG.
                int w = 0, h = 0, n = 0;
                uint8_t* pixels =
                    stbi_load_from_memory(bytes, static_cast<int>(embedded->mWidth), &w, &h, &n, 4);
                if (!pixels)
                {
                    Note("embedded texture " + reference + " (" + hint + ") could not be decoded");
                    // The PNG name is returned though nothing was written, so the material keeps
                    // the name the note mentions.
                    return base + ".png";
                }
                std::string name = SavePng(base + ".png", w, h, pixels);
                stbi_image_free(pixels);
                return name;
            }
            // Uncompressed texels are aiTexel structs; they are copied into RGBA byte order for
            // the PNG writer.
            std::vector<uint8_t> rgba(size_t(embedded->mWidth) * embedded->mHeight * 4);
            for (size_t i = 0; i < size_t(embedded->mWidth) * embedded->mHeight; ++i)
            {
                const aiTexel& t = embedded->pcData[i];
                rgba[i * 4 + 0] = t.r;
                rgba[i * 4 + 1] = t.g;
                rgba[i * 4 + 2] = t.b;
                rgba[i * 4 + 3] = t.a;
            }
            return SavePng(base + ".png", static_cast<int>(embedded->mWidth),
                           static_cast<int>(embedded->mHeight), rgba.data());
        }
        std::string relative = reference;
        // Backslashes become slashes so that paths written on Windows resolve elsewhere.
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // Relative paths are taken from the model's folder.
        fs::path source = fs::path(relative).is_absolute() ? fs::path(relative) : m_inFolder / relative;
        // When that misses, the bare file name next to the model is tried.
        if (!fs::exists(source)) source = m_inFolder / fs::path(relative).filename();
        const std::string ext = Lower(source.extension().string());
        // The output always uses the bare file name, placed in the output folder.
        const std::string fileName = fs::path(relative).filename().string();
        if (!fs::exists(source))
        {
            Note("texture " + reference + " not found; the material names " + fileName);
            return fileName;
        }
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg")
        {
            const fs::path out = m_outFolder / fileName;
            std::error_code ec;
            // Copying is skipped when the output is the source itself, as when the output folder
            // is the input's; an error in the comparison counts as different.
            if (!fs::exists(out) || !fs::equivalent(source, out, ec))
            {
                BeforeWrite(out);
                fs::copy_file(source, out, fs::copy_options::overwrite_existing, ec);
                // Only a successful copy is listed among the written files.
                if (!ec) m_result.writtenFiles.push_back(out.string());
            }
            return fileName;
        }
        // A format the player does not read (TGA, BMP, ...): decoded and written as PNG.
        int w = 0, h = 0, n = 0;
        uint8_t* pixels = stbi_load(source.string().c_str(), &w, &h, &n, 4);
        // wood.tga becomes wood.png.
        const std::string pngName = fs::path(fileName).stem().string() + ".png";
        if (!pixels)
        {
            Note("texture " + reference + " could not be decoded; the material names " + pngName);
            return pngName;
        }
        SavePng(pngName, w, h, pixels);
        stbi_image_free(pixels);
        return pngName;
    }

    void WriteMaterials()
    {
        // Material names are made distinct here. An empty or repeated name gets the source index:
        // two Metal materials at indices 2 and 5 become Metal and Metal_5, and an unnamed material
        // 0 becomes Material_0.
        std::set<std::string> names;
        for (unsigned i = 0; i < m_src.mNumMaterials; ++i)
        {
            const aiMaterial& src = *m_src.mMaterials[i];
            auto material = std::make_unique<CMaterial>();
            std::string name = src.GetName().C_Str();
            if (name.empty() || names.count(name))
                name = (name.empty() ? "Material" : name) + "_" + std::to_string(i);
            names.insert(name);
            material->Name = name;
            aiColor4D c(1, 1, 1, 1);
            auto colour = [&](const char* key, unsigned type, unsigned index, Vec3 fallback)
            {
                aiColor4D v;
                if (src.Get(key, type, index, v) == AI_SUCCESS) return Vec3{v.r, v.g, v.b};
                return fallback;
            };
            Vec3 diffuse = colour(AI_MATKEY_COLOR_DIFFUSE, Vec3{1, 1, 1});
            // A base colour, when present, overrides the diffuse colour.
            diffuse = colour(AI_MATKEY_BASE_COLOR, diffuse);
            material->Diffuse = diffuse;
            // Without an ambient colour, the material gets a fifth of its diffuse.
            material->Ambient =
                colour(AI_MATKEY_COLOR_AMBIENT, Vec3{diffuse.x * 0.2f, diffuse.y * 0.2f, diffuse.z * 0.2f});
            // Without a specular colour, the material has no highlight.
            material->Specular = colour(AI_MATKEY_COLOR_SPECULAR, Vec3{0, 0, 0});
            // A matte surface (Collada's lambert, for one) has no highlight, whatever specular colour the
            // importer gives it by default.
            int shading = aiShadingMode_Phong;
            if (src.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS &&
                (shading == aiShadingMode_Flat || shading == aiShadingMode_Gouraud ||
                 shading == aiShadingMode_NoShading || shading == aiShadingMode_Unlit))
                material->Specular = Vec3{0, 0, 0};
            float opacity = 1.0f;
            // Opacity stays 1 when the material has none.
            src.Get(AI_MATKEY_OPACITY, opacity);
            // Transparency is 1 − opacity on a 0–255 scale: opacity 0.25 gives 0.75 · 255 =
            // 191.25, stored as 191.
            material->Transparency =
                static_cast<uint8_t>(std::lround(std::clamp(1.0f - opacity, 0.0f, 1.0f) * 255));

            // The diffuse texture first, then a second texture when the material has one.
            std::vector<std::string> textures;
            aiString path;
            // The first diffuse texture, or else the first base colour texture.
            if (src.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS ||
                src.GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS)
                textures.push_back(path.C_Str());
            for (auto [type, index] :
                 {std::pair{aiTextureType_DIFFUSE, 1u}, std::pair{aiTextureType_LIGHTMAP, 0u},
                  std::pair{aiTextureType_REFLECTION, 0u}, std::pair{aiTextureType_EMISSIVE, 0u}})
            {
                // The loop takes the first candidate that differs from the first texture, then
                // stops. With no first texture it stops at once, so a second map never comes
                // alone.
                if (textures.size() != 1) break;
                if (src.GetTexture(type, index, &path) == AI_SUCCESS && path.C_Str() != textures[0])
                    textures.push_back(path.C_Str());
            }
            for (size_t t = 0; t < textures.size(); ++t)
                material->Maps.push_back({t == 0 ? "Diffuse" : "Map2", WriteTextureFile(textures[t])});
            // Unlit, the player colours a face with its vertex colours (times the texture): they carry the
            // base colour. glTF defines the base colour as a factor of the texture; the other formats
            // show a texture as it is, their diffuse colour being what stands in for a missing one.
            const bool textured = !textures.empty();
            // m_tints and m_materials grow in source material order, so a mesh's material index
            // reads both.
            m_tints.push_back(textured && !m_gltf ? Vec3{1, 1, 1} : diffuse);
            m_materials.push_back(material->Name);
            m_result.scene->AddMaterial(std::move(material));
        }
    }

    // Importers add a default material that no mesh may use; the player would only log its removal.
    void DropUnusedMaterials()
    {
        // Names are compared, which is unambiguous since WriteMaterials made them distinct.
        std::set<std::string> used;
        for (const auto& mesh : m_result.scene->Meshes)
            used.insert(mesh->MaterialName);
        auto& list = m_result.scene->Materials;
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const auto& m) { return !used.count(m->Name); }),
            list.end());
    }

    // ---- nodes and meshes ----

    void WriteNode(const aiNode* node, CMesh* parentMesh)
    {
        // Each triangle mesh of the node becomes one player mesh under parentMesh, and the first
        // of them stands for the node as parent of its children's meshes. A node that gets no mesh
        // passes parentMesh on. Its children then hang from the nearest ancestor that has one, and
        // its own transform reaches them through GlobalAt.
        NodeInfo& info = m_nodes[node];
        const std::string nodeName = node->mName.C_Str();
        const bool isRoot = node == m_src.mRootNode;
        CMesh* standIn = nullptr;
        for (unsigned k = 0; k < node->mNumMeshes; ++k)
        {
            const aiMesh& mesh = *m_src.mMeshes[node->mMeshes[k]];
            if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
                continue; // points and lines have no faces to draw
            CMesh* written = WriteMesh(node, mesh, parentMesh, nodeName);
            if (!standIn) standIn = written;
        }
        // A node without meshes that carries animation stays as an empty mesh, so its children keep
        // their parent.
        if (!standIn && info.animated && !isRoot) standIn = WriteEmpty(node, parentMesh, nodeName);
        // An animated root gets an empty mesh only if it has children to carry, named Root when
        // unnamed.
        if (!standIn && info.animated && isRoot && node->mNumChildren > 0)
            standIn = WriteEmpty(node, parentMesh, nodeName.empty() ? "Root" : nodeName);
        info.firstMesh = standIn;
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            WriteNode(node->mChildren[c], standIn ? standIn : parentMesh);
    }

    CMesh& NewMesh(const aiNode* node, CMesh* parentMesh, const std::string& name)
    {
        auto mesh = std::make_unique<CMesh>();
        // Names go through UniqueName, with Mesh for an empty one.
        mesh->SetName(UniqueName(name, "Mesh"));
        CMesh* added = m_result.scene->AddMesh(std::move(mesh));
        if (parentMesh) parentMesh->AddChild(added);
        // Records which source node each player mesh came from.
        m_meshNodes[added] = node;
        return *added;
    }

    CMesh* WriteEmpty(const aiNode* node, CMesh* parentMesh, const std::string& name)
    {
        CMesh& mesh = NewMesh(node, parentMesh, name);
        // The node's origin at frame 0, in the player's coordinates, is the empty's pivot; its
        // tracks move it from there.
        const aiVector3D pivot = Mirror(GlobalAt(node, 0) * aiVector3D(0, 0, 0));
        mesh.Position = {pivot.x, pivot.y, pivot.z, 0};
        mesh.SetBox({0, 0, 0}, {0, 0, 0});
        AddNodeTracks(node, mesh.Name);
        return &mesh;
    }

    CMesh* WriteMesh(const aiNode* node, const aiMesh& src, CMesh* parentMesh, const std::string& nodeName)
    {
        const NodeInfo& info = m_nodes[node];
        // The node's name is preferred, then the mesh's.
        CMesh& mesh = NewMesh(node, parentMesh, nodeName.empty() ? std::string(src.mName.C_Str()) : nodeName);
        // An out-of-range material index leaves MaterialName as CMesh sets it, and the tint white.
        if (src.mMaterialIndex < m_materials.size()) mesh.MaterialName = m_materials[src.mMaterialIndex];
        const Vec3 tint = src.mMaterialIndex < m_tints.size() ? m_tints[src.mMaterialIndex] : Vec3{1, 1, 1};
        const bool skinned = src.HasBones();
        // Static meshes are placed by their pivot alone: their vertices take the node's whole transform.
        // Animated ones keep local vertices and get tracks; skinned ones keep the mesh space.
        const bool bake = !skinned && !info.animated;
        // Frame 0 gives the pose from which the baked vertices, the pivot and the normal matrix
        // are taken.
        const aiMatrix4x4 global = GlobalAt(node, 0);
        aiVector3D pivot(0, 0, 0);
        // Skinned meshes keep a zero position: their bones place them.
        if (!skinned) pivot = Mirror(global * aiVector3D(0, 0, 0));
        mesh.Position = {pivot.x, pivot.y, pivot.z, 0};
        // The inverse transpose of the upper 3×3 keeps normals perpendicular to their faces under
        // non-uniform scale.
        aiMatrix3x3 normalMatrix(global);
        normalMatrix.Inverse().Transpose();

        mesh.Vertices.resize(src.mNumVertices);
        Vec3 lo{0, 0, 0}, hi{0, 0, 0};
        for (unsigned i = 0; i < src.mNumVertices; ++i)
        {
            Vertex& v = mesh.Vertices[i];
            aiVector3D p = src.mVertices[i];
            aiVector3D n = src.HasNormals() ? src.mNormals[i] : aiVector3D(0, 0, 0);
            if (bake)
            {
                p = global * p;
                n = normalMatrix * n;
            }
            // Baked vertices end up relative to the pivot. For a node at (5, 0, 2) and a vertex at
            // (1, 0, 0): world (6, 0, 2), mirrored (6, 0, −2), minus the pivot (5, 0, −2), gives
            // (1, 0, 0).
            p = Mirror(p) - (bake ? pivot : aiVector3D(0, 0, 0));
            n = Mirror(n);
            // A missing normal stays zero rather than being normalised.
            if (n.Length() > 0) n.Normalize();
            v = Vertex{p.x, p.y, p.z, n.x, n.y, n.z, 0xFFFFFF, 0, 0, 0, 0};
            if (src.HasTextureCoords(0))
            {
                // The first UV set fills both coordinate pairs of the vertex.
                v.u0 = v.u1 = src.mTextureCoords[0][i].x;
                v.v0 = v.v1 = src.mTextureCoords[0][i].y;
            }
            // The material's tint times the vertex colour; only red, green and blue reach the
            // packed value.
            aiColor4D c(tint.x, tint.y, tint.z, 1.0f);
            if (src.HasVertexColors(0))
            {
                const aiColor4D& own = src.mColors[0][i];
                c = aiColor4D(c.r * own.r, c.g * own.g, c.b * own.b, own.a);
            }
            v.color = PackColour(c);
            // The first vertex seeds the box; a mesh without vertices keeps a zero box.
            if (i == 0) lo = hi = {p.x, p.y, p.z};
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        mesh.SetBox(hi, lo);
        for (unsigned f = 0; f < src.mNumFaces; ++f)
        {
            const aiFace& face = src.mFaces[f];
            // Anything but a triangle is left out.
            if (face.mNumIndices != 3) continue;
            // Same order as the source: the front side stays in front for the scene's culling.
            mesh.Faces.push_back({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
        mesh.FaceCount = static_cast<uint32_t>(mesh.Faces.size());
        // Morph targets are converted for unskinned meshes only. They are placed by the same rule
        // as the vertices above: baked and pivot-relative, or local.
        if (src.mNumAnimMeshes > 0 && skinned)
            Note("morph targets of the skinned mesh \"" + mesh.Name + "\" are not converted");
        else if (src.mNumAnimMeshes > 0)
            WriteMorphChain(node, src, mesh,
                            [&](aiVector3D p)
                            { return Mirror(bake ? global * p : p) - (bake ? pivot : aiVector3D(0, 0, 0)); });
        // Skinned meshes are posed by bones and animated ones by their node's tracks; static ones
        // are already in place.
        if (skinned)
            WriteBones(src, mesh);
        else if (info.animated)
            AddNodeTracks(node, mesh.Name);
        return &mesh;
    }

    // ---- morph targets ----

    // The morph channel that drives the mesh in a range: named after its node or after the mesh.
    const aiMeshMorphAnim* MorphChannel(const AnimationRange& range, const aiNode* node,
                                        const aiMesh& src) const
    {
        // The node's name is tried first, then the mesh's.
        for (const std::string& name : {std::string(node->mName.C_Str()), std::string(src.mName.C_Str())})
        {
            auto found = range.morphs.find(name);
            if (found != range.morphs.end()) return found->second;
        }
        return nullptr;
    }

    // The targets' weights at a frame: the channel's keys, linear between them, or the file's own weights.
    std::vector<float> MorphWeights(const aiNode* node, const aiMesh& src, uint32_t frame) const
    {
        // Starts from the weights stored with each target, which stand when no channel drives the
        // mesh in this frame's range.
        std::vector<float> weights(src.mNumAnimMeshes);
        for (unsigned k = 0; k < src.mNumAnimMeshes; ++k)
            weights[k] = src.mAnimMeshes[k]->mWeight;
        const AnimationRange* range = RangeAt(frame);
        const aiMeshMorphAnim* channel = range ? MorphChannel(*range, node, src) : nullptr;
        if (!channel || channel->mNumKeys == 0) return weights;
        const double time = (frame - range->start) / kFramesPerSecond * range->ticksPerSecond;
        auto keyWeights = [&](const aiMeshMorphKey& key)
        {
            std::vector<float> w(src.mNumAnimMeshes, 0.0f);
            for (unsigned i = 0; i < key.mNumValuesAndWeights; ++i)
                if (key.mValues[i] < w.size()) w[key.mValues[i]] = static_cast<float>(key.mWeights[i]);
            return w;
        };
        const aiMeshMorphKey* keys = channel->mKeys;
        const unsigned count = channel->mNumKeys;
        // Clamped before the first key and after the last, and linear between, as in SampleVector.
        if (time <= keys[0].mTime) return keyWeights(keys[0]);
        for (unsigned i = 0; i + 1 < count; ++i)
            if (time < keys[i + 1].mTime)
            {
                const double u = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
                const std::vector<float> a = keyWeights(keys[i]), b = keyWeights(keys[i + 1]);
                for (size_t k = 0; k < weights.size(); ++k)
                    weights[k] = static_cast<float>(a[k] + (b[k] - a[k]) * u);
                return weights;
            }
        return keyWeights(keys[count - 1]);
    }

    // The player morphs a source mesh through a chain of destinations, each a whole copy of the mesh
    // reached at its start frame: the mesh becomes the source "MorphN_<name>.MorphSrc.f0" (its shape at
    // frame 0), and every frame where a weight key lies (and where each animation starts and ends) gets
    // a destination "MorphN_<name>.MorphDest.f<frame>.c<index>" with the shape the weights give there.
    void WriteMorphChain(const aiNode* node, const aiMesh& src, CMesh& mesh,
                         const std::function<aiVector3D(aiVector3D)>& place)
    {
        // Frame 0 is always a shape, since it becomes the source.
        std::set<uint32_t> frames{0};
        bool driven = false;
        for (const AnimationRange& range : m_ranges)
        {
            // Each animation starts and ends with its own shape, driven or not.
            frames.insert(range.start);
            frames.insert(range.start + range.frames - 1);
            const aiMeshMorphAnim* channel = MorphChannel(range, node, src);
            if (!channel) continue;
            driven = true;
            for (unsigned k = 0; k < channel->mNumKeys; ++k)
            {
                // Key times in ticks become frames, rounded and kept inside the range. A key at 12
                // ticks at 25 per second is 0.48 s, frame 14.4, rounded to 14. In a range starting
                // at 61, it marks frame 75.
                const double at =
                    std::round(channel->mKeys[k].mTime / range.ticksPerSecond * kFramesPerSecond);
                frames.insert(range.start +
                              static_cast<uint32_t>(std::clamp(at, 0.0, double(range.frames - 1))));
            }
        }
        constexpr size_t kMostShapes = 256; // each destination is a whole copy of the mesh
        // Too many shapes are thinned evenly, keeping the first and last: pick i of 256 is all[i ·
        // (n − 1) / 255]. Since n − 1 exceeds 255, each pick differs from the one before, so
        // exactly 256 remain.
        if (frames.size() > kMostShapes)
        {
            std::vector<uint32_t> all(frames.begin(), frames.end());
            frames.clear();
            for (size_t i = 0; i < kMostShapes; ++i)
                frames.insert(all[i * (all.size() - 1) / (kMostShapes - 1)]);
            Note("the morph of \"" + mesh.Name + "\" is kept at " + std::to_string(kMostShapes) + " of its " +
                 std::to_string(all.size()) + " key frames");
        }
        auto shape = [&](uint32_t frame)
        {
            // A shape is the base mesh plus each target's offset times its weight, then placed as
            // the mesh's vertices are.
            const std::vector<float> weights = MorphWeights(node, src, frame);
            std::vector<aiVector3D> out(src.mNumVertices);
            for (unsigned i = 0; i < src.mNumVertices; ++i)
            {
                aiVector3D p = src.mVertices[i];
                for (unsigned k = 0; k < src.mNumAnimMeshes; ++k)
                {
                    const aiAnimMesh& target = *src.mAnimMeshes[k];
                    // Targets with no positions or a different vertex count, and zero weights, add
                    // nothing.
                    if (target.mVertices && target.mNumVertices == src.mNumVertices && weights[k] != 0.0f)
                        p += (target.mVertices[i] - src.mVertices[i]) * weights[k];
                }
                out[i] = place(p);
            }
            return out;
        };
        auto setShape = [](CMesh& m, const std::vector<aiVector3D>& points)
        {
            for (size_t i = 0; i < points.size(); ++i)
                m.Vertices[i].x = points[i].x, m.Vertices[i].y = points[i].y, m.Vertices[i].z = points[i].z;
        };
        // The source mesh takes the frame-0 shape even when no channel drives it.
        setShape(mesh, shape(0));
        if (!driven) return; // the file's own weights, once and for all
        // The prefix names the chain: no other mesh's name may hold it.
        std::string base = mesh.Name.substr(0, mesh.Name.find('.'));
        base.erase(std::remove(base.begin(), base.end(), '"'), base.end());
        const std::string flags =
            mesh.Name.find('.') == std::string::npos ? "" : mesh.Name.substr(mesh.Name.find('.'));
        // Chains are numbered from 1 in the order meshes are written: a mesh named Face.Hide
        // becomes Morph1_Face.Hide.MorphSrc.f0, with the prefix Morph1_Face. A taken name gets a
        // number before its first dot.
        const std::string prefix = "Morph" + std::to_string(++m_morphChains) + "_" + base;
        mesh.SetName(UniqueName(prefix + flags + ".MorphSrc.f0", prefix));
        // The box holds every shape, so that the player never leaves the morphing mesh out of view.
        Vec3 lo = mesh.BoxMin, hi = mesh.BoxMax;
        // The box is widened from the frame-0 box to hold every shape of the chain.
        for (uint32_t frame : frames)
            for (const aiVector3D& p : shape(frame))
            {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        mesh.SetBox(hi, lo);
        uint32_t index = 0;
        // Frame 0 is the source, so destinations start after it: with frames {0, 30, 60} they are
        // <prefix>.MorphDest.f30.c0 and .f60.c1. They have no parent mesh; each copies the
        // source's vertex data and faces, then takes its own positions.
        for (uint32_t frame : frames)
        {
            if (frame == 0) continue;
            CMesh& dest =
                NewMesh(node, nullptr,
                        prefix + ".MorphDest.f" + std::to_string(frame) + ".c" + std::to_string(index++));
            dest.MaterialName = mesh.MaterialName;
            dest.Position = mesh.Position;
            dest.Vertices = mesh.Vertices;
            dest.Faces = mesh.Faces;
            dest.FaceCount = mesh.FaceCount;
            setShape(dest, shape(frame));
            // All shapes share the chain's box.
            dest.SetBox(mesh.BoxMax, mesh.BoxMin);
        }
    }

    // Writes one key per frame of the whole timeline, including frames of ranges that do not move
    // this node; those repeat its rest transform. The position is mirrored, the rotation turned
    // into the key form, and the scale kept as it is.
    void AddNodeTracks(const aiNode* node, const std::string& name)
    {
        auto block = std::make_unique<CAnimBlock>();
        block->Name = name;
        for (uint32_t frame = 0; frame < m_frames; ++frame)
        {
            aiVector3D scale, position;
            aiQuaternion rotation;
            LocalAt(node, frame).Decompose(scale, rotation, position);
            const aiVector3D p = Mirror(position);
            AnimKey pk;
            pk.frame = frame;
            pk.value[0] = p.x;
            pk.value[1] = p.y;
            pk.value[2] = p.z;
            block->Position.push_back(pk);
            AnimKey rk;
            rk.frame = frame;
            const auto q = KeyQuaternion(rotation);
            std::copy(q.begin(), q.end(), rk.value);
            block->Rotation.push_back(rk);
            AnimKey sk;
            sk.frame = frame;
            sk.value[0] = scale.x;
            sk.value[1] = scale.y;
            sk.value[2] = scale.z;
            block->Scale.push_back(sk);
        }
        m_result.scene->AddAnimBlock(std::move(block));
    }

    // Each bone gets its offset matrix in row form, its vertex weights, and position and rotation
    // keys for every frame.
    void WriteBones(const aiMesh& src, CMesh& mesh)
    {
        std::map<std::string, CBone*> bones;
        for (unsigned b = 0; b < src.mNumBones; ++b)
        {
            const aiBone& bone = *src.mBones[b];
            auto out = std::make_unique<CBone>();
            out->SetName(bone.mName.C_Str());
            out->BoneMatrix = RowMatrix(bone.mOffsetMatrix);
            for (unsigned w = 0; w < bone.mNumWeights; ++w)
                out->Weights.push_back({bone.mWeights[w].mVertexId, bone.mWeights[w].mWeight});
            // The player poses each bone from its own keys alone: they hold the bone's whole placement.
            auto node = m_byName.find(bone.mName.C_Str());
            // Keys hold the bone node's global transform, not its local one. A bone with no node
            // of its name gets identity keys, and scale is not keyed.
            for (uint32_t frame = 0; frame < m_frames; ++frame)
            {
                const aiMatrix4x4 global =
                    node != m_byName.end() ? GlobalAt(node->second, frame) : aiMatrix4x4();
                aiVector3D scale, position;
                aiQuaternion rotation;
                global.Decompose(scale, rotation, position);
                AnimKey pk;
                pk.frame = frame;
                const aiVector3D p = Mirror(position);
                pk.value[0] = p.x;
                pk.value[1] = p.y;
                pk.value[2] = p.z;
                out->OwnBlock->Position.push_back(pk);
                AnimKey rk;
                rk.frame = frame;
                const auto q = KeyQuaternion(rotation);
                std::copy(q.begin(), q.end(), rk.value);
                out->OwnBlock->Rotation.push_back(rk);
            }
            // Bones are looked up by name for parenting; a repeated name leaves the later bone in
            // the map.
            bones[out->Name] = out.get();
            mesh.Bones.push_back(std::move(out));
        }
        // Parents: the nearest ancestor node that is a bone of the same mesh.
        for (auto& bone : mesh.Bones)
        {
            auto node = m_byName.find(bone->Name);
            if (node == m_byName.end()) continue;
            // Ancestors that are not bones of this mesh are passed over; a bone with no such
            // ancestor stays a root.
            for (const aiNode* up = m_nodes[node->second].parent; up; up = m_nodes[up].parent)
            {
                auto parent = bones.find(up->mName.C_Str());
                if (parent != bones.end())
                {
                    parent->second->AddChild(bone.get());
                    break;
                }
            }
        }
        // Bones are ordered parents first, as the reader links a bone only to one it has read.
        std::stable_sort(mesh.Bones.begin(), mesh.Bones.end(),
                         [](const auto& a, const auto& b)
                         {
                             // Depth counts Parent links up from each bone; the stable sort keeps
                             // source order among bones of equal depth.
                             auto depth = [](const CSceneObject* o)
                             {
                                 int d = 0;
                                 for (; o->Parent; o = o->Parent)
                                     ++d;
                                 return d;
                             };
                             return depth(a.get()) < depth(b.get());
                         });
    }

    // ---- cameras and lights ----

    void WriteCameras()
    {
        // A camera is placed by the node of the same name. Without one, the identity stands in,
        // and its own position and direction are taken as world values.
        for (unsigned i = 0; i < m_src.mNumCameras; ++i)
        {
            const aiCamera& src = *m_src.mCameras[i];
            auto node = m_byName.find(src.mName.C_Str());
            const aiNode* n = node == m_byName.end() ? nullptr : node->second;
            // The glTF importer (assimp 5.2) copies the node's translation into the camera's own
            // position, which is relative to the node: it would count twice.
            const aiVector3D local = m_gltf && n ? aiVector3D(0, 0, 0) : src.mPosition;
            // The look direction is turned by the node's upper 3×3, then normalised since that
            // matrix may scale, and the target is set 10 units along it. A zero direction becomes
            // −z, which the mirror turns into +z.
            auto place = [&](uint32_t frame, aiVector3D& eye, aiVector3D& target)
            {
                const aiMatrix4x4 g = n ? GlobalAt(n, frame) : aiMatrix4x4();
                eye = g * local;
                aiVector3D dir = aiMatrix3x3(g) * src.mLookAt;
                if (dir.Length() == 0) dir = aiVector3D(0, 0, -1);
                dir.Normalize();
                target = eye + dir * 10.0f;
                eye = Mirror(eye);
                target = Mirror(target);
            };
            auto camera = std::make_unique<CCamera>();
            auto target = std::make_unique<CCameraTarget>();
            // The target takes the camera's name plus .Target, the name its track also uses.
            const std::string name = UniqueName(src.mName.C_Str(), "Camera");
            camera->SetName(name);
            target->SetName(name + ".Target");
            aiVector3D eye, look;
            place(0, eye, look);
            camera->Position = {eye.x, eye.y, eye.z, 0};
            target->Position = {look.x, look.y, look.z, 0};
            camera->FieldOfView = VerticalAngle(src);
            camera->Roll = RollAt(src, n, 0);
            m_result.scene->AddCamera(std::move(camera), std::move(target));
            // Only a camera whose node is animated, on a timeline of more than one frame, gets
            // tracks; every frame then gets an eye, a target and a roll key.
            if (n && m_nodes[n].animated && m_frames > 1)
            {
                auto path = std::make_unique<CAnimBlock>();
                auto aim = std::make_unique<CAnimBlock>();
                path->Name = name;
                aim->Name = name + ".Target";
                for (uint32_t frame = 0; frame < m_frames; ++frame)
                {
                    place(frame, eye, look);
                    AnimKey e, t;
                    e.frame = t.frame = frame;
                    e.value[0] = eye.x, e.value[1] = eye.y, e.value[2] = eye.z;
                    t.value[0] = look.x, t.value[1] = look.y, t.value[2] = look.z;
                    path->Position.push_back(e);
                    aim->Position.push_back(t);
                    AnimKey r;
                    r.frame = frame;
                    r.roll = RollAt(src, n, frame);
                    path->Roll.push_back(r);
                }
                m_result.scene->AddAnimBlock(std::move(path));
                m_result.scene->AddAnimBlock(std::move(aim));
            }
        }
    }

    // The vertical angle of the player for what the file means by the camera's angle.
    float VerticalAngle(const aiCamera& src) const
    {
        const float h = src.mHorizontalFOV;
        switch (m_format)
        {
        // The importer's 1.2 at aspect 1.5 gives a vertical angle of 0.8 rad; without an aspect
        // the value is kept as it is.
        case Format::Gltf:
            // The importer gives the file's vertical angle times the aspect ratio (none: times 1).
            return h / (src.mAspect > 0 ? src.mAspect : 1.0f);
        case Format::Collada:
        {
            // The importer gives the whole horizontal angle, lost when the file has only a vertical one
            // and misread when it has both: the file's own values decide.
            auto optics = m_colladaOptics.find(src.mName.C_Str());
            // The file's own values win when the camera's name is a key of the map read from the
            // file. Otherwise the importer's value is taken as the whole horizontal angle, with a
            // 4:3 default aspect.
            if (optics != m_colladaOptics.end())
                return static_cast<float>(ColladaVerticalAngle(optics->second));
            const float aspect = src.mAspect > 0 ? src.mAspect : 4.0f / 3.0f;
            return 2.0f * std::atan(std::tan(h / 2.0f) / aspect);
        }
        // Undoing the degrees-to-radians step recovers the lens in millimetres: a 50 mm lens gives
        // about 0.527 rad.
        case Format::ThreeDs:
            // The importer takes the lens (millimetres) for an angle in degrees.
            return static_cast<float>(LensVerticalAngle(h * 180.0 / 3.14159265358979323846));
        case Format::Fbx:
        {
            // The whole horizontal angle, with the file's aspect ratio.
            const float aspect = src.mAspect > 0 ? src.mAspect : 4.0f / 3.0f;
            return 2.0f * std::atan(std::tan(h / 2.0f) / aspect);
        }
        case Format::Other:
            break;
        }
        // The library's own statement: half the horizontal angle.
        const float aspect = src.mAspect > 0 ? src.mAspect : 4.0f / 3.0f;
        // Here h is a half angle, so its tangent is used undivided: h = π/4 at aspect 4/3 gives
        // tan = 1, then 0.75, and 2·atan(0.75) ≈ 1.287 rad.
        return 2.0f * std::atan(std::tan(h) / aspect);
    }

    // The camera's up direction in the source's world at a frame.
    aiVector3D UpAt(const aiCamera& src, const aiNode* node, uint32_t frame) const
    {
        aiVector3D up = src.mUp;
        // For 3DS the importer's up is replaced by z turned about the normalised look direction by
        // the file's bank. A bank of 0, or a camera missing from the bank map, gives (0, 0, 1).
        if (m_format == Format::ThreeDs)
        {
            // The importer turns its y axis about the view, which is no up for a z-up file: the bank
            // angle turns z, the file's up, about the view direction.
            auto bank = m_3dsBanks.find(src.mName.C_Str());
            const float degrees = bank == m_3dsBanks.end() ? 0.0f : bank->second;
            aiVector3D look = src.mLookAt;
            if (look.Length() > 0) look.Normalize();
            up = aiMatrix3x3(aiQuaternion(look, degrees * 3.14159265f / 180.0f).GetMatrix()) *
                 aiVector3D(0, 0, 1);
        }
        // The node's rotation then carries the up into the world, as it does the look direction.
        const aiMatrix4x4 g = node ? GlobalAt(node, frame) : aiMatrix4x4();
        return aiMatrix3x3(g) * up;
    }

    float RollAt(const aiCamera& src, const aiNode* node, uint32_t frame) const
    {
        // Eye, target and up are built as in WriteCameras and mirrored into the player's
        // coordinates, so the roll is measured in the frame the player uses. The direction needs
        // no normalising, since RollForUp takes only its angles.
        const aiMatrix4x4 g = node ? GlobalAt(node, frame) : aiMatrix4x4();
        const aiVector3D local = m_gltf && node ? aiVector3D(0, 0, 0) : src.mPosition;
        const aiVector3D eye = Mirror(g * local);
        aiVector3D dir = aiMatrix3x3(g) * src.mLookAt;
        if (dir.Length() == 0) dir = aiVector3D(0, 0, -1);
        const aiVector3D target = Mirror(g * local + dir);
        const aiVector3D up = Mirror(UpAt(src, node, frame));
        const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z},
                    u[3] = {up.x, up.y, up.z};
        return RollForUp(e, t, u);
    }

    // A white point light for a file without any: above and to the side of the scene's bounds, on the
    // side its first camera looks from (the player's default view looks from -z).
    void AddKeyLight()
    {
        // Bounds come from every mesh's vertices offset by its position. With no vertices they
        // stay at the origin, and the radius stays at its 0.001 floor.
        Vec3 lo{0, 0, 0}, hi{0, 0, 0};
        bool any = false;
        for (const auto& mesh : m_result.scene->Meshes)
            for (const Vertex& v : mesh->Vertices)
            {
                const Vec3 p{v.x + mesh->Position[0], v.y + mesh->Position[1], v.z + mesh->Position[2]};
                lo = any ? Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)} : p;
                hi = any ? Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)} : p;
                any = true;
            }
        const aiVector3D centre((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
        // The radius is half the box's diagonal.
        const float radius =
            std::max(0.5f * aiVector3D(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z).Length(), 1e-3f);
        // Without a camera, the light goes on the −z side.
        aiVector3D towards(0, 0, -1);
        if (!m_result.scene->Cameras.empty())
        {
            const auto& eye = m_result.scene->Cameras[0]->Position;
            const aiVector3D d = aiVector3D(eye[0], eye[1], eye[2]) - centre;
            if (d.Length() > 0) towards = d / d.Length();
        }
        // The side is towards × y: towards (0, 0, −1) gives (1, 0, 0), so the light sits at centre
        // + (r, 1.5r, −2r). A view along y has no side direction and takes x.
        aiVector3D side = towards ^ aiVector3D(0, 1, 0);
        if (side.Length() < 1e-3f) side = aiVector3D(1, 0, 0);
        side.Normalize();
        const aiVector3D at =
            centre + towards * (2 * radius) + aiVector3D(0, 1.5f * radius, 0) + side * radius;
        auto light = std::make_unique<CLight>();
        light->SetName(UniqueName(kKeyLightName, "Light"));
        // Type 0, the type WriteLights gives point lights.
        light->Type = 0;
        light->Position = {at.x, at.y, at.z, 0};
        light->Target = {centre.x, centre.y, centre.z, 0};
        light->Colour = {1, 1, 1};
        Note("added the key light \"" + light->Name + "\" at (" + std::to_string(at.x) + ", " +
             std::to_string(at.y) + ", " + std::to_string(at.z) + ")");
        m_result.scene->AddLight(std::move(light));
    }

    void WriteLights()
    {
        for (unsigned i = 0; i < m_src.mNumLights; ++i)
        {
            const aiLight& src = *m_src.mLights[i];
            // Only point, spot and directional lights are kept; other kinds are noted and skipped.
            if (src.mType != aiLightSource_POINT && src.mType != aiLightSource_SPOT &&
                src.mType != aiLightSource_DIRECTIONAL)
            {
                Note(std::string("light \"") + src.mName.C_Str() +
                     "\" is neither point, spot nor directional: left out");
                continue;
            }
            auto node = m_byName.find(src.mName.C_Str());
            const aiNode* n = node == m_byName.end() ? nullptr : node->second;
            auto place = [&](uint32_t frame, aiVector3D& position, aiVector3D& target)
            {
                const aiMatrix4x4 g = n ? GlobalAt(n, frame) : aiMatrix4x4();
                aiVector3D dir = aiMatrix3x3(g) * src.mDirection;
                if (dir.Length() == 0) dir = aiVector3D(0, 0, -1);
                dir.Normalize();
                // A directional light becomes a point 1000 units back along its direction from the
                // origin; the node's translation does not count.
                position = src.mType == aiLightSource_DIRECTIONAL ? dir * -1000.0f : g * src.mPosition;
                target = position + dir * 10.0f;
                position = Mirror(position);
                target = Mirror(target);
            };
            auto light = std::make_unique<CLight>();
            std::string wanted = src.mName.length > 0 ? src.mName.C_Str() : "Light";
            // With the light option, a name that lacks dyna in any case gets .Dyna appended.
            if (m_options.light && Lower(wanted).find("dyna") == std::string::npos) wanted += ".Dyna";
            const std::string name = UniqueName(wanted, "Light");
            light->SetName(name);
            light->Type = src.mType == aiLightSource_SPOT ? 1 : 0;
            if (src.mType == aiLightSource_DIRECTIONAL)
                Note("directional light \"" + name +
                     "\" becomes a point light far away against its direction");
            aiVector3D position, target;
            place(0, position, target);
            light->Position = {position.x, position.y, position.z, 0};
            light->Target = {target.x, target.y, target.z, 0};
            // Full cone angles; the glTF importer (assimp 5.2) passes on the file's half angles.
            const float coneScale = m_gltf ? 2.0f : 1.0f;
            // Cone angles stay 0 for point lights, including converted directional ones.
            light->InnerCone = light->Type ? src.mAngleInnerCone * coneScale : 0.0f;
            light->OuterCone = light->Type ? src.mAngleOuterCone * coneScale : 0.0f;
            // Physically based intensities can be far above 1: keep the hue, bring the peak to 1.
            const aiColor3D c = src.mColorDiffuse;
            // The floor of 1 leaves colours at or below 1 unchanged; (3, 1.5, 0) becomes (1, 0.5,
            // 0).
            const float peak = std::max({c.r, c.g, c.b, 1.0f});
            light->Colour = {c.r / peak, c.g / peak, c.b / peak};
            m_result.scene->AddLight(std::move(light));
            // As with cameras, an animated light gets a position track and a target track of one
            // key per frame.
            if (n && m_nodes[n].animated && m_frames > 1)
            {
                auto block = std::make_unique<CAnimBlock>();
                auto aim = std::make_unique<CAnimBlock>();
                block->Name = name;
                aim->Name = name + ".Target";
                for (uint32_t frame = 0; frame < m_frames; ++frame)
                {
                    place(frame, position, target);
                    AnimKey p, t;
                    p.frame = t.frame = frame;
                    p.value[0] = position.x, p.value[1] = position.y, p.value[2] = position.z;
                    t.value[0] = target.x, t.value[1] = target.y, t.value[2] = target.z;
                    block->Position.push_back(p);
                    aim->Position.push_back(t);
                }
                m_result.scene->AddAnimBlock(std::move(block));
                m_result.scene->AddAnimBlock(std::move(aim));
            }
        }
    }

    // Decides how VerticalAngle and UpAt read the importer's camera values; any unlisted extension
    // is Other.
    enum class Format
    {
        Gltf,
        Collada,
        ThreeDs,
        Fbx,
        Other
    };

    // The importer in ConvertModel owns this scene and outlives the converter.
    const aiScene& m_src;
    const ConvertOptions& m_options;
    // Besides Format::Gltf, this also decides the camera position rule and the doubling of light
    // cones.
    bool m_gltf = false;
    Format m_format = Format::Other;
    // Filled by the constructor for Collada and 3DS files only, keyed by node name and by object
    // name.
    std::map<std::string, ColladaOptics> m_colladaOptics;
    std::map<std::string, float> m_3dsBanks;
    fs::path m_inFolder, m_outFolder;
    std::string m_stem;
    ConvertResult m_result;
    // Every node of the tree, by pointer, after IndexNodes.
    std::map<const aiNode*, NodeInfo> m_nodes;
    // Channels, bones, cameras and lights are linked to nodes by name through this map.
    std::map<std::string, const aiNode*> m_byName;
    std::map<const CMesh*, const aiNode*> m_meshNodes;
    // Every name handed out by UniqueName, across meshes, cameras and lights.
    std::set<std::string> m_usedNames;
    std::vector<std::string> m_materials;
    std::vector<Vec3> m_tints; // per source material: what its vertex colours carry
    // Maps each texture reference to its output file name.
    std::map<std::string, std::string> m_textures;
    int m_embeddedCount = 0;
    std::vector<AnimationRange> m_ranges;
    int m_morphChains = 0;
    // Total frames across all ranges, at least 1.
    uint32_t m_frames = 1;
};
} // namespace

// The importer lives until Run returns, so the scene it owns stays valid for the whole conversion.
ConvertResult ConvertModel(const std::string& inPath, const std::string& outputFolder,
                           const ConvertOptions& options)
{
    Assimp::Importer importer;
    // Faces hold 16-bit indices: no mesh may pass 65,535 vertices.
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, 65535);
    // The triangle limit of 2^30 leaves the vertex limit to decide where meshes split.
    importer.SetPropertyInteger(AI_CONFIG_PP_SLM_TRIANGLE_LIMIT, 1 << 30);
    // Triangulation leaves only triangles for WriteMesh, and FlipUVs flips the v coordinate of
    // every UV. The validation step makes a malformed file fail here rather than in the converter.
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                           aiProcess_GenSmoothNormals | aiProcess_SplitLargeMeshes | aiProcess_SortByPType |
                           aiProcess_LimitBoneWeights | aiProcess_FlipUVs | aiProcess_ValidateDataStructure;
    const aiScene* scene = importer.ReadFile(inPath, flags);
    // A failed import throws with the importer's message, and a scene without a root node is
    // treated the same.
    if (!scene || !scene->mRootNode)
        throw std::runtime_error("Unable to convert [" + inPath + "]: " + importer.GetErrorString());
    return CConverter(*scene, inPath, outputFolder, options).Run();
}
