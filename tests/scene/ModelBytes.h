/*
 * Builds model-file bytes for tests. Bytes appends raw fields and length-prefixed strings through
 * chained calls; Chunk nests child chunks under a four-field header whose values can each be
 * overridden. The helpers below build header, mesh-data, position and face chunks from these.
 * LogCapture collects log lines into a vector while it is alive.
 */
#pragma once
// Model file bytes built in the tests straight from the format's layout (16-byte chunk headers, little-
// endian fields), independent of the library's writer, with every header field open to tampering.
#include "core/Log.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mdltest
{
struct Bytes
{
    // Reserved up front: GCC 12 otherwise warns of overflows in the first small writes to an empty vector.
    Bytes() { b.reserve(256); }
    std::vector<uint8_t> b;
    Bytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // U16, U32 and F32 copy the value's bytes as they lie in memory, so the field's byte order is
    // the host's.
    Bytes& U16(uint16_t v) { return Raw(&v, 2); }
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& F3(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    Bytes& Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        return Raw(s.data(), s.size());
    }
    // Short stores the length in one byte, so only the low 8 bits of the size are kept.
    Bytes& Short(const std::string& s)
    {
        U8(static_cast<uint8_t>(s.size()));
        return Raw(s.data(), s.size());
    }
    Bytes& Raw(const void* p, size_t n)
    {
        const size_t at = b.size();
        b.resize(at + n);
        // The guard keeps memcpy from being called with an empty range, where p may be null.
        if (n > 0) std::memcpy(b.data() + at, p, n);
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

struct Chunk
{
    uint32_t id = 0;
    std::vector<uint8_t> data;
    std::vector<Chunk> children;
    // Tampering: header values written instead of the true ones.
    std::optional<uint32_t> total, dataSize, childCount;

    Chunk(uint32_t chunkId, const Bytes& d = {}, std::vector<Chunk> kids = {})
        : id(chunkId), data(d.b), children(std::move(kids))
    {
    }
    // Each child's full built size is counted, not its overridable total. For example, 4 data
    // bytes plus one childless child with 12 data bytes gives 16 + 4 + (16 + 12) = 48.
    uint32_t TrueTotal() const
    {
        uint32_t t = 16 + static_cast<uint32_t>(data.size());
        for (const Chunk& c : children)
            t += static_cast<uint32_t>(c.Build().size());
        return t;
    }
    // Header order is id, total, data size, child count; children are written before this chunk's
    // own data. Overrides change only this chunk's header.
    std::vector<uint8_t> Build() const
    {
        Bytes out;
        out.U32(id).U32(total.value_or(TrueTotal()));
        out.U32(dataSize.value_or(static_cast<uint32_t>(data.size())));
        out.U32(childCount.value_or(static_cast<uint32_t>(children.size())));
        for (const Chunk& c : children)
            out.Append(c.Build());
        out.Append(data);
        return out.b;
    }
};

inline Chunk Header(uint32_t frames, std::vector<Chunk> kids = {})
{
    return Chunk(0x000001, Bytes().U32(frames), std::move(kids));
}

// After the three strings come the position and two corners, one unit above it and one unit below
// it on each axis.
inline Bytes MeshData(const std::string& name, const std::string& parent = "",
                      const std::string& material = "", float px = 0, float py = 0, float pz = 0)
{
    Bytes d;
    d.Str(name)
        .Str(parent)
        .Str(material)
        .F3(px, py, pz)
        .F3(px + 1, py + 1, pz + 1)
        .F3(px - 1, py - 1, pz - 1);
    return d;
}

// n positions (i, 2i, 3i).
inline Chunk Positions(uint32_t n)
{
    Bytes d;
    d.U32(n);
    for (uint32_t i = 0; i < n; ++i)
        d.F3(float(i), float(2 * i), float(3 * i));
    return Chunk(0x110001, d);
}

inline Chunk Faces(std::vector<std::array<uint16_t, 3>> faces)
{
    Bytes d;
    d.U32(static_cast<uint32_t>(faces.size()));
    for (auto& f : faces)
        d.U16(f[0]).U16(f[1]).U16(f[2]);
    return Chunk(0x110004, d);
}

// Collects log lines while alive.
class LogCapture
{
public:
    // The sink keeps a raw pointer to this object, so it must not be moved while capturing; the
    // destructor clears the sink.
    LogCapture() { SetLogSink(&LogCapture::Take, this); }
    ~LogCapture() { SetLogSink(nullptr, nullptr); }
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    static void Take(void* self, const std::string& text)
    {
        static_cast<LogCapture*>(self)->lines.push_back(text);
    }
};
} // namespace mdltest
