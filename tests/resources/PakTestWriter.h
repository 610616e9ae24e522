#pragma once
// A small PAK writer for the tests, written from the format description alone (not from CPakWriter),
// with every index field open to tampering so that tests can build damaged archives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

namespace paktest
{
inline std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

inline std::vector<uint8_t> Zlib(const std::vector<uint8_t>& in)
{
    uLongf size = compressBound(in.size());
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, in.data(), in.size());
    out.resize(size);
    return out;
}

struct RawEntry
{
    std::string name;           // written with its NUL unless packedName is given
    std::vector<uint8_t> block; // the data block as stored
    uint32_t realSize = 0;
    uint32_t flags = 0;
    std::optional<uint32_t> offset; // default: where the block really lands
    std::optional<uint32_t> nameLength;
    std::optional<std::vector<uint8_t>> packedName;
    std::optional<uint32_t> storedSize;
};

// An entry stored as is.
inline RawEntry Stored(const std::string& name, const std::vector<uint8_t>& data)
{
    return {name, data, uint32_t(data.size()), 0u, {}, {}, {}, {}};
}

// An entry whose block is zlib-compressed (whatever the sizes).
inline RawEntry Packed(const std::string& name, const std::vector<uint8_t>& data)
{
    return {name, Zlib(data), uint32_t(data.size()), 1u, {}, {}, {}, {}};
}

inline void U32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 24));
}

inline std::vector<uint8_t> PackedNameOf(const RawEntry& e)
{
    if (e.packedName) return *e.packedName;
    std::vector<uint8_t> name = Bytes(e.name);
    name.push_back(0);
    return Zlib(name);
}

// Header, count, index, blocks.
inline std::vector<uint8_t> Serialize(const std::vector<RawEntry>& entries,
                                      std::optional<uint32_t> count = {}, uint8_t versionLow = 0x00,
                                      uint8_t versionHigh = 0x04)
{
    size_t indexEnd = 9;
    for (const RawEntry& e : entries)
        indexEnd += 24 + PackedNameOf(e).size();
    std::vector<uint8_t> out = {'P', 'A', 'K', versionLow, versionHigh};
    U32(out, count.value_or(uint32_t(entries.size())));
    size_t at = indexEnd;
    for (const RawEntry& e : entries)
    {
        const std::vector<uint8_t> packed = PackedNameOf(e);
        U32(out, e.offset.value_or(uint32_t(at)));
        U32(out, e.nameLength.value_or(uint32_t(e.name.size() + 1)));
        U32(out, uint32_t(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        U32(out, e.storedSize.value_or(uint32_t(e.block.size())));
        U32(out, e.realSize);
        U32(out, e.flags);
        at += e.block.size();
    }
    for (const RawEntry& e : entries)
        out.insert(out.end(), e.block.begin(), e.block.end());
    return out;
}

// What a conforming writer makes of (path, contents) pairs: bare lower-case names, and with the
// compress option a member compressed only when that makes it smaller.
inline std::vector<uint8_t> Expected(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                                     bool compressOption)
{
    std::vector<RawEntry> entries;
    for (const auto& [path, data] : files)
    {
        std::string name =
            path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        RawEntry e = Stored(name, data);
        if (compressOption)
        {
            RawEntry packed = Packed(name, data);
            if (packed.block.size() < data.size()) e = packed;
        }
        entries.push_back(e);
    }
    return Serialize(entries);
}

// Text that compresses well, and bytes that do not.
inline std::vector<uint8_t> Repetitive(size_t size, char seed = 'a')
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(seed + (i / 7) % 5);
    return out;
}

inline std::vector<uint8_t> Noise(size_t size, uint32_t seed = 1)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}
} // namespace paktest
