/*
 * Reads camera angles back from a model file's own contents where an importer's values lose them,
 * and does the angle arithmetic around them. Collada text is scanned in two passes: camera
 * definitions by id first, then each instance by its innermost enclosing node. That gives optics
 * per node name, which ColladaVerticalAngle turns into a vertical angle in radians. 3DS bytes are
 * walked as a tree of little-endian chunks to collect each named object's camera bank. The
 * scanning is plain string and byte search, so text or chunks it cannot match are skipped, or end
 * a walk, rather than raising an error.
 */
#include "CameraOptics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// The number inside <tag ...>number</tag> between begin and end, if there is one.
std::optional<double> TagNumber(std::string_view text, const std::string& tag)
{
    const size_t open = text.find("<" + tag);
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = text.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    // Up to 64 characters after the tag's '>' are copied so strtod reads a terminated string; for
    // <xfov sid="x">45.0</xfov> it parses 45 and stops at the '<'.
    const std::string value(text.substr(close + 1, std::min<size_t>(64, text.size() - close - 1)));
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // No digits (end left at the start) or an infinite or NaN result reads as an absent value, not
    // as 0.
    if (end == value.c_str() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The value of attribute name="..." inside the tag text.
std::string Attribute(std::string_view tag, const std::string& name)
{
    size_t at = 0;
    while ((at = tag.find(name + "=\"", at)) != std::string_view::npos)
    {
        // A whole attribute name only (not "sid" when looking for "id").
        if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1])))
        {
            ++at;
            continue;
        }
        // The value starts after the name, the '=' and the quote: for id="cam1" that is four
        // characters past the match. An unclosed quote gives empty, as if absent.
        const size_t start = at + name.size() + 2;
        const size_t end = tag.find('"', start);
        if (end == std::string_view::npos) return {};
        return std::string(tag.substr(start, end - start));
    }
    return {};
}

// The name a node holding the element at `at` gets: the innermost <node> still open there.
std::string EnclosingNodeName(std::string_view text, size_t at)
{
    // Walks backwards from the element. Each "</node>" met before an opening adds to closed, and
    // each real "<node" then cancels one, so closed sibling nodes are passed over. For <node
    // name="A"><node name="B"></node><instance_camera ...>, the walk meets B's close (closed 1),
    // then B's opening (closed 0), then A, whose name is returned.
    int closed = 0;
    size_t pos = at;
    while (pos > 0)
    {
        const size_t open = text.rfind("<node", pos - 1);
        const size_t shut = text.rfind("</node>", pos - 1);
        if (open == std::string_view::npos) return {};
        if (shut != std::string_view::npos && shut > open)
        {
            ++closed;
            pos = shut;
            continue;
        }
        pos = open;
        // "<node" must be the whole element name, not "<node_something".
        const char next = open + 5 < text.size() ? text[open + 5] : '>';
        if (next != ' ' && next != '>' && next != '\t' && next != '\n' && next != '\r') continue;
        if (closed > 0)
        {
            --closed;
            continue;
        }
        const size_t end = text.find('>', open);
        const std::string_view tag = text.substr(open, end == std::string_view::npos ? 0 : end - open);
        std::string name = Attribute(tag, "name");
        return name.empty() ? Attribute(tag, "id") : name;
    }
    return {};
}
} // namespace

std::map<std::string, ColladaOptics> ReadColladaOptics(std::string_view text)
{
    std::map<std::string, ColladaOptics> byId;
    for (size_t at = text.find("<camera"); at != std::string_view::npos; at = text.find("<camera", at + 1))
    {
        const size_t tagEnd = text.find('>', at);
        const size_t end = text.find("</camera>", at);
        if (tagEnd == std::string_view::npos || end == std::string_view::npos) break;
        const std::string id = Attribute(text.substr(at, tagEnd - at), "id");
        const std::string_view body = text.substr(tagEnd, end - tagEnd);
        const size_t perspective = body.find("<perspective");
        // Cameras without an id or a perspective are not recorded; a repeated id keeps its last
        // definition.
        if (id.empty() || perspective == std::string_view::npos) continue;
        const std::string_view p = body.substr(perspective);
        byId[id] = {TagNumber(p, "xfov"), TagNumber(p, "yfov"), TagNumber(p, "aspect_ratio")};
    }
    std::map<std::string, ColladaOptics> byNode;
    for (size_t at = text.find("<instance_camera"); at != std::string_view::npos;
         at = text.find("<instance_camera", at + 1))
    {
        const size_t tagEnd = text.find('>', at);
        if (tagEnd == std::string_view::npos) break;
        std::string url = Attribute(text.substr(at, tagEnd - at), "url");
        if (!url.empty() && url[0] == '#') url.erase(0, 1);
        auto optics = byId.find(url);
        const std::string node = EnclosingNodeName(text, at);
        // emplace keeps the first instance met for a node name; an instance of an unknown camera,
        // or outside any node, is dropped.
        if (optics != byId.end() && !node.empty()) byNode.emplace(node, optics->second);
    }
    return byNode;
}

double ColladaVerticalAngle(const ColladaOptics& optics)
{
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    if (optics.yfov) return *optics.yfov * kRadians;
    const double aspect = optics.aspect && *optics.aspect > 0 ? *optics.aspect : 4.0 / 3.0;
    const double x = optics.xfov ? *optics.xfov : 45.0;
    // A written yfov wins; otherwise the angle comes from xfov and aspect, each with a default.
    // For example, xfov 60 at aspect 16/9 gives 2·atan(tan 30° / 1.778) ≈ 0.628 rad, and the 45°
    // and 4:3 defaults give ≈ 0.603 rad.
    return 2.0 * std::atan(std::tan(x * kRadians / 2.0) / aspect);
}

namespace
{
uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float F32(const uint8_t* p)
{
    const uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Walks the chunks of [begin, end): main, editor and object chunks are opened; a camera chunk inside a
// named object gives its bank angle.
void Walk3ds(std::span<const uint8_t> bytes, size_t begin, size_t end, const std::string& object, int depth,
             std::map<std::string, float>& banks)
{
    if (depth > 8) return;
    size_t at = begin;
    while (at + 6 <= end)
    {
        const uint16_t id = U16(&bytes[at]);
        const uint32_t length = U32(&bytes[at + 2]);
        // The length counts the six-byte header. One shorter than that, or running past the
        // parent, ends this level's walk, and the enclosing level goes on after it.
        if (length < 6 || length > end - at) return;
        const size_t data = at + 6, stop = at + length;
        // The two container ids are entered keeping the current object name. An object chunk
        // supplies a NUL-terminated name for its children, and an unterminated one is skipped. A
        // camera chunk with at least 32 data bytes stores the float 24 bytes into its data as that
        // name's bank, and any other id is jumped over whole.
        if (id == 0x4D4D || id == 0x3D3D)
            Walk3ds(bytes, data, stop, object, depth + 1, banks);
        else if (id == 0x4000)
        {
            size_t nameEnd = data;
            while (nameEnd < stop && bytes[nameEnd] != 0)
                ++nameEnd;
            if (nameEnd < stop)
                Walk3ds(bytes, nameEnd + 1, stop,
                        std::string(reinterpret_cast<const char*>(&bytes[data]), nameEnd - data), depth + 1,
                        banks);
        }
        else if (id == 0x4700 && stop - data >= 32)
            banks[object] = F32(&bytes[data + 24]);
        at = stop;
    }
}
} // namespace

std::map<std::string, float> Read3dsCameraBanks(std::span<const uint8_t> bytes)
{
    std::map<std::string, float> banks;
    Walk3ds(bytes, 0, bytes.size(), "", 0, banks);
    return banks;
}

double LensVerticalAngle(double lens)
{
    // Zero, negative or NaN lenses get a 45° vertical angle; a 50 mm lens gives 2·atan(13.5 / 50)
    // ≈ 0.527 rad.
    if (!(lens > 0.001)) return 45.0 * 3.14159265358979323846 / 180.0;
    return 2.0 * std::atan(13.5 / lens); // half of the 27 mm film height
}

// Looking from the origin along +z, yaw and pitch are 0, so right0 is (1, 0, 0) and up0 is (0, 1,
// 0). An up of (0, 1, 0) then gives roll 0, and (1, 0, 0) gives atan2(1, 0) = π/2.
float RollForUp(const float eye[3], const float target[3], const float up[3])
{
    // The device's view at roll 0: yaw about y, then pitch; its right and up directions in the world.
    const float dx = target[0] - eye[0], dy = target[1] - eye[1], dz = target[2] - eye[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Eye and target at one point leave no view direction, so the roll is 0; an up along the view
    // does the same below.
    if (d <= 0.0f) return 0.0f;
    const float yaw = -std::atan2(dx, dz);
    const float pitch = std::asin(std::clamp(dy / d, -1.0f, 1.0f));
    const float sy = std::sin(yaw), cy = std::cos(yaw), sp = std::sin(pitch), cp = std::cos(pitch);
    const float right0[3] = {cy, 0.0f, sy};
    const float up0[3] = {sp * sy, cp, -cy * sp};
    // A roll r shows up0 * cos r + right0 * sin r as the picture's up.
    const float along = up[0] * up0[0] + up[1] * up0[1] + up[2] * up0[2];
    const float across = up[0] * right0[0] + up[1] * right0[1] + up[2] * right0[2];
    if (std::fabs(along) + std::fabs(across) < 1e-6f) return 0.0f;
    return std::atan2(across, along);
}
