/*
 * Fills the scene objects the model readers create. SetUserProperties cuts the property text into
 * CR LF lines and hands each trimmed key and value to SetParameter. CLight declares its fields by
 * name so that those lines can set them, and it derives its halo, dynamic and particle flags from
 * its name. A bone creates its own animation block, and SetBox orders two corners into a box.
 */
#include "scene/SceneObjects.h"

#include <algorithm>
#include <cctype>

namespace
{
// Empty or all-space text returns an empty string, because begin runs up to end and the second
// loop never starts.
std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

CSceneObject::CSceneObject() : CParameterTable(false), World(IdentityMatrix()) {}
CSceneObject::~CSceneObject() = default;

void CSceneObject::SetName(const std::string& name)
{
    Name = name;
}

void CSceneObject::SetUserProperties(const std::string& text)
{
    UserProperties = text;
    size_t start = 0;
    // The loop runs while start is at most the size, so a trailing CR LF yields one last empty
    // line; that line has no "=" and is skipped.
    while (start <= text.size())
    {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = line.find('=');
        if (eq != std::string::npos)
        {
            // Split at every "=": the first two parts are the key and the value.
            size_t next = line.find('=', eq + 1);
            std::string key = Trim(line.substr(0, eq));
            // With no second "=", the length is npos and the value runs to the line end. The line
            // "b = 2 = 3" gives key "b" and value "2".
            std::string value = Trim(line.substr(eq + 1, next == std::string::npos ? next : next - eq - 1));
            SetParameter(key, value);
        }
        if (end == std::string::npos) break;
        start = end + 2;
    }
}

void CSceneObject::AddChild(CSceneObject* child)
{
    child->Parent = this;
    Children.push_back(child);
}

CBone::CBone()
    : BoneMatrix(IdentityMatrix()), Animated(IdentityMatrix()), OwnBlock(std::make_unique<CAnimBlock>())
{
    // AnimBlock points into OwnBlock, so it stays valid only as long as the bone holds that block.
    AnimBlock = OwnBlock.get();
}

CMesh::CMesh() = default;
CMesh::~CMesh() = default;

CBone* CMesh::FindBone(const std::string& name) const
{
    for (const auto& bone : Bones)
        if (bone->Name == name) return bone.get();
    return nullptr;
}

void CMesh::SetBox(const Vec3& a, const Vec3& b)
{
    BoxMax = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    BoxMin = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    // Bit 0 of i picks the x bound, bit 1 the y bound and bit 2 the z bound. For example, i = 5
    // gives (max.x, min.y, max.z); corner 0 is BoxMin and corner 7 is BoxMax.
    for (int i = 0; i < 8; ++i)
        BoxCorners[i] = {(i & 1) ? BoxMax.x : BoxMin.x, (i & 2) ? BoxMax.y : BoxMin.y,
                         (i & 4) ? BoxMax.z : BoxMin.z};
    BoxCentre = {(BoxMax.x + BoxMin.x) / 2, (BoxMax.y + BoxMin.y) / 2, (BoxMax.z + BoxMin.z) / 2};
}

CLight::CLight()
{
    DeclareVector("Specular", &Specular);
    DeclareFloat("Attenuation0", &Attenuation0);
    DeclareFloat("Attenuation1", &Attenuation1);
    DeclareFloat("Attenuation2", &Attenuation2);
    DeclareFloat("Range", &Range);
    DeclareString("MapFile", &MapFile);
    DeclareFloat("Strength", &Strength);
}

void CLight::SetName(const std::string& name)
{
    CSceneObject::SetName(name);
    // Each test matches anywhere in the lower-cased name, independently of the others, so
    // "Dyna_Halo" sets both Halo and Dyna.
    const std::string lower = Lower(name);
    Halo = lower.find("halo") != std::string::npos;
    Dyna = lower.find("dyna") != std::string::npos;
    ParticleSource = lower.find("particlegensrc") != std::string::npos;
    ParticleDest = lower.find("particlegendest") != std::string::npos;
}

CMaterial::CMaterial() : CParameterTable(false) {}
CMaterial::~CMaterial() = default;
