#include "InputCheck.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
constexpr uint64_t kTooMany = uint64_t(1) << 40; // past any count a file on a disk can hold

// A decimal count as written; numbers too long for 64 bits become kTooMany.
uint64_t ParseCount(const std::string& word, bool& ok)
{
    ok = !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(uint8_t(c)); });
    if (!ok) return 0;
    uint64_t value = 0;
    for (char c : word)
    {
        value = value * 10 + uint64_t(c - '0');
        if (value >= kTooMany) return kTooMany;
    }
    return value;
}

std::string Plural(uint64_t n, const std::string& what)
{
    return (n >= kTooMany ? std::string("more than 2^40") : std::to_string(n)) + " " + what;
}

std::string TooMany(const std::string& declared, size_t size)
{
    return "its header declares " + declared + ", more than its " + std::to_string(size) + " bytes can hold";
}

// OFF: a first line ending in "OFF", then vertex, face and edge counts (comments start with #).
std::string CheckOff(std::span<const uint8_t> bytes)
{
    std::string text(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 4096));
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string line;
    while (words.size() < 3 && std::getline(in, line))
    {
        std::istringstream w(line.substr(0, line.find('#')));
        for (std::string word; w >> word;)
            words.push_back(word);
    }
    if (!words.empty() && words[0].size() >= 3 && words[0].compare(words[0].size() - 3, 3, "OFF") == 0)
        words.erase(words.begin()); // the keyword (OFF, COFF, NOFF, ...)
    if (words.size() < 2) return {};
    bool okV = false, okF = false;
    const uint64_t vertices = ParseCount(words[0], okV), faces = ParseCount(words[1], okF);
    if (!okV || !okF) return {};
    // Each vertex needs at least "0 0 0\n", each face at least "0\n".
    if (vertices >= kTooMany || faces >= kTooMany || vertices * 6 + faces * 2 > bytes.size())
        return TooMany(Plural(vertices, "vertices") + " and " + Plural(faces, "faces"), bytes.size());
    return {};
}

size_t PlyTypeSize(const std::string& type)
{
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "double" || type == "float64") return 8;
    return 4;
}

// PLY: element lines with counts, each followed by its properties, up to end_header.
std::string CheckPly(std::span<const uint8_t> bytes)
{
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t headerEnd = all.find("end_header");
    if (headerEnd == std::string_view::npos) return {};
    std::istringstream in{std::string(all.substr(0, headerEnd))};
    bool binary = false;
    struct Element
    {
        std::string name;
        uint64_t count = 0;
        uint64_t least = 0; // bytes each element takes at least
    };
    std::vector<Element> elements;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "format")
        {
            std::string kind;
            w >> kind;
            binary = kind.rfind("binary", 0) == 0;
        }
        else if (key == "element")
        {
            Element e;
            std::string count;
            w >> e.name >> count;
            bool ok = false;
            e.count = ParseCount(count, ok);
            if (!ok) return {};
            elements.push_back(e);
        }
        else if (key == "property" && !elements.empty())
        {
            std::string type;
            w >> type;
            // A list holds at least its count; a scalar its size (binary) or a digit and a space (text).
            const std::string sized = type == "list" ? (w >> type, type) : type;
            elements.back().least += binary ? PlyTypeSize(sized) : 2;
        }
    }
    const uint64_t body = bytes.size() - headerEnd;
    uint64_t least = 0;
    std::string declared;
    for (const Element& e : elements)
    {
        if (e.count >= kTooMany) return TooMany(Plural(e.count, e.name + " elements"), bytes.size());
        least += e.count * std::max<uint64_t>(e.least, 1);
        declared += (declared.empty() ? "" : " and ") + Plural(e.count, e.name + " elements");
    }
    if (least > body) return TooMany(declared, bytes.size());
    return {};
}

// Binary STL: an 80-byte header, a u32 triangle count, then 50 bytes per triangle.
std::string CheckStl(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 84) return {};
    const std::string_view start(reinterpret_cast<const char*>(bytes.data()), 5);
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4); // little-endian, as the machines that read it
    const uint64_t needed = 84 + uint64_t(count) * 50;
    if (start == "solid" && needed != bytes.size()) return {}; // a text STL
    if (needed > bytes.size()) return TooMany(Plural(count, "triangles"), bytes.size());
    return {};
}
} // namespace

std::string CheckDeclaredCounts(const std::string& extension, std::span<const uint8_t> bytes)
{
    std::string ext = extension;
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".off") return CheckOff(bytes);
    if (ext == ".ply") return CheckPly(bytes);
    if (ext == ".stl") return CheckStl(bytes);
    return {};
}
