/*
 * Turns dotted markers in a mesh name into flags, morph frames and the choice of whether the mesh
 * works on a copy of its vertices. ApplyNameFlags walks a fixed table whose rows either OR in a
 * flag or call a handler, and the handlers read numeric tokens through NameToken and NameNumber.
 * PrepareMeshVertices then builds the working copy from that choice, so it has to run after
 * ApplyNameFlags.
 */
#include "scene/MeshFlags.h"

#include "core/Log.h"
#include "scene/SceneObjects.h"

#include <cctype>
#include <charconv>

namespace
{
void MorphSource(CMesh& mesh);
void MorphDest(CMesh& mesh);
void NoLight(CMesh& mesh);

// One row of the name table: the marker text, the flag to OR in (0 when a handler does the work),
// an optional handler, and whether a match clears KeepsVertices.
struct FlagRow
{
    const char* text;
    uint32_t flag;
    void (*handler)(CMesh&);
    bool needsWorkingCopy;
};

// Tested in this order; ".Alpha" also matches ".AlphaMap" by design of the substring test.
const FlagRow kRows[] = {
    {".Alpha", MeshFlag::Alpha, nullptr, false},
    {".AlphaMap", MeshFlag::AlphaMap, nullptr, false},
    {".EnvMap", MeshFlag::EnvMap, nullptr, true},
    {".Floor", MeshFlag::Floor, nullptr, false},
    {".Wire", MeshFlag::Wire, nullptr, false},
    {".MorphSrc", 0, MorphSource, true},
    {".MorphDest", 0, MorphDest, true},
    {".NoCull", MeshFlag::NoCull, nullptr, false},
    {".NoLight", 0, NoLight, false},
    {".NoDynaLight", MeshFlag::NoDynaLight, nullptr, false},
    {".Hide", MeshFlag::Hide, nullptr, false},
    {".NoFog", MeshFlag::NoFog, nullptr, false},
    {".Ray", MeshFlag::Ray, nullptr, false},
    {".RootLod", MeshFlag::RootLod, nullptr, false},
    {".Lod", MeshFlag::Lod, nullptr, false},
    {".UserModif", MeshFlag::UserModif, nullptr, true},
    {".NoMipMap", MeshFlag::NoMipMap, nullptr, false},
    {".UserRead", MeshFlag::UserRead, nullptr, false},
    {".Normals", MeshFlag::Normals, nullptr, true},
    {".Mirror", MeshFlag::Mirror, nullptr, false},
    {".BinMap", MeshFlag::BinMap, nullptr, true},
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Returns the number after marker; a missing or non-numeric value goes to FatalError.
int RequiredNumber(const CMesh& mesh, const char* marker)
{
    std::optional<int> value = NameNumber(mesh.Name, marker);
    if (!value) FatalError("Error : Could not find start frame for Morph object [%s].", mesh.Name.c_str());
    return *value;
}

void MorphSource(CMesh& mesh)
{
    // ORs in a fixed flag mask, then reads the start frame from ".f"; ".Loop" is matched only as
    // written, never in lower case.
    mesh.Flags |= 0x40020;
    mesh.MorphStartFrame = RequiredNumber(mesh, ".f");
    if (mesh.Name.find(".Loop") != std::string::npos) mesh.Flags |= MeshFlag::MorphLoop;
}

void MorphDest(CMesh& mesh)
{
    // Replaces Drawn with MorphDest and keeps the other bits set so far, so the destination is not
    // drawn itself. ".e" is optional and ".c" is required.
    mesh.Flags = (mesh.Flags & ~MeshFlag::Drawn) | MeshFlag::MorphDest;
    mesh.MorphStartFrame = RequiredNumber(mesh, ".f");
    if (std::optional<int> end = NameNumber(mesh.Name, ".e")) mesh.MorphEndFrame = *end;
    mesh.MorphChainIndex = RequiredNumber(mesh, ".c");
}

void NoLight(CMesh& mesh)
{
    // Fills the RGB bytes and keeps alpha: 0x80102030 becomes 0x80FFFFFF.
    for (Vertex& v : mesh.Vertices)
        v.color |= 0x00FFFFFFu;
}
} // namespace

std::optional<std::string> NameToken(const std::string& name, const std::string& marker)
{
    size_t at = name.find(marker);
    if (at == std::string::npos) return std::nullopt;
    std::string value;
    bool quoted = false;
    // Only the first occurrence of marker is read. With the name Box.m"a.b".x and the marker ".m"
    // the result is a.b, because the dot between the quotes does not end the token.
    for (size_t i = at + marker.size(); i < name.size(); ++i)
    {
        char c = name[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '.' && !quoted)
            break;
        else
            value += c;
    }
    return value;
}

std::string NamePrefix(const std::string& name)
{
    bool quoted = false;
    for (size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] == '"')
            quoted = !quoted;
        else if (name[i] == '.' && !quoted)
            return name.substr(0, i);
    }
    return name;
}

std::optional<int> NameNumber(const std::string& name, const std::string& marker)
{
    std::optional<std::string> token = NameToken(name, marker);
    if (!token || token->empty()) return std::nullopt;
    int value = 0;
    const char* begin = token->data();
    const char* end = begin + token->size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars stops at the first non-digit, so "10x" gives 10 and a leading minus is accepted;
    // a token that starts with a letter gives none.
    if (ec != std::errc() || ptr == begin) return std::nullopt;
    return value;
}

void ApplyNameFlags(CMesh& mesh)
{
    // Resetting first means a second call on the same mesh gives the same result instead of piling
    // up flags.
    mesh.Flags = MeshFlag::Drawn;
    mesh.KeepsVertices = true;
    for (const FlagRow& row : kRows)
    {
        const std::string text = row.text;
        // Markers match case-sensitively, either as written or fully in lower case; a mixed form
        // such as ".NOCULL" matches neither.
        if (mesh.Name.find(text) == std::string::npos && mesh.Name.find(Lower(text)) == std::string::npos)
            continue;
        if (row.handler)
            row.handler(mesh);
        else
            mesh.Flags |= row.flag;
        // Once any matching row clears KeepsVertices, no later row sets it back.
        if (row.needsWorkingCopy) mesh.KeepsVertices = false;
    }
}

void PrepareMeshVertices(CMesh& mesh)
{
    if (!mesh.Bones.empty())
    {
        mesh.Flags |= MeshFlag::Skinned;
        mesh.KeepsVertices = false;
        for (Vertex& v : mesh.Vertices)
        {
            // Position is folded into the vertices here, so a second run would add it twice.
            v.x += mesh.Position[0];
            v.y += mesh.Position[1];
            v.z += mesh.Position[2];
        }
    }
    if (!mesh.KeepsVertices) mesh.WorkingCopy = mesh.Vertices;
}

bool InPrefixGroup(const std::string& name, const std::string& prefix)
{
    return name.find(prefix) != std::string::npos;
}
