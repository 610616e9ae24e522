#pragma once
// Bounded reading of model file bytes. Every read checks the end of its range first: a file that
// breaks its own sizes or counts ends the load with a fatal error that names the file and where the
// damage is, never with a read past the data or a huge allocation.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

// Where a cursor reads, for the messages: the file, and for the chunked format the chunk.
struct ReadContext
{
    std::string path;
    bool chunked = false;
    uint32_t chunkId = 0;
    uint64_t chunkOffset = 0;
};

// "Damaged MDLV4 file [path]: what (chunk 0x000000 at offset n, reading at m)." or, for the flat format,
// "Damaged MDL file [path]: what (at offset m)."
[[noreturn]] void ModelDamage(const ReadContext& context, uint64_t at, const std::string& what);

class CByteCursor
{
public:
    CByteCursor(std::span<const uint8_t> file, size_t begin, size_t end, const ReadContext* context)
        : m_file(file), m_pos(begin), m_end(end), m_context(context)
    {
    }

    size_t Position() const { return m_pos; }
    size_t End() const { return m_end; }
    size_t Remaining() const { return m_end - m_pos; }

    uint8_t U8()
    {
        Need(1, "a byte");
        return m_file[m_pos++];
    }
    uint16_t U16()
    {
        uint16_t v;
        Copy(&v, 2, "a 16-bit value");
        return v;
    }
    uint32_t U32()
    {
        uint32_t v;
        Copy(&v, 4, "a 32-bit value");
        return v;
    }
    float F32()
    {
        float v;
        Copy(&v, 4, "a real");
        return v;
    }
    void F32s(float* out, size_t count) { Copy(out, count * 4, "reals"); }
    // u32 byte count, then the bytes.
    std::string String()
    {
        const uint32_t size = U32();
        return Text(size, "a string");
    }
    // u8 byte count, then the bytes.
    std::string ShortString()
    {
        const uint8_t size = U8();
        return Text(size, "a short string");
    }
    void Skip(size_t count, const char* what)
    {
        Need(count, what);
        m_pos += count;
    }
    // A u32 record count whose records of recordSize bytes must all fit in the rest of the range.
    uint32_t Count(size_t recordSize, const char* what)
    {
        const size_t at = m_pos;
        const uint32_t n = U32();
        if (static_cast<uint64_t>(n) * recordSize > Remaining())
            Fail(at, std::string("count ") + std::to_string(n) + " of " + what + " (" +
                         std::to_string(recordSize) + " bytes each) runs past the data (" +
                         std::to_string(Remaining()) + " bytes left)");
        return n;
    }
    // Checks that count records of recordSize bytes fit without reading anything.
    void CheckRecords(uint64_t count, size_t recordSize, const char* what) const
    {
        if (count * recordSize > Remaining())
            Fail(m_pos, std::string("count ") + std::to_string(count) + " of " + what + " (" +
                            std::to_string(recordSize) + " bytes each) runs past the data (" +
                            std::to_string(Remaining()) + " bytes left)");
    }
    const uint8_t* Raw(size_t count, const char* what)
    {
        Need(count, what);
        const uint8_t* p = m_file.data() + m_pos;
        m_pos += count;
        return p;
    }

    [[noreturn]] void Fail(size_t at, const std::string& what) const { ModelDamage(*m_context, at, what); }
    const ReadContext& Context() const { return *m_context; }

private:
    void Need(size_t count, const char* what) const
    {
        if (count > Remaining())
            Fail(m_pos, std::string(what) + " of " + std::to_string(count) + " bytes runs past the data (" +
                            std::to_string(Remaining()) + " bytes left)");
    }
    void Copy(void* out, size_t count, const char* what)
    {
        Need(count, what);
        std::memcpy(out, m_file.data() + m_pos, count);
        m_pos += count;
    }
    std::string Text(size_t size, const char* what)
    {
        Need(size, what);
        std::string s(reinterpret_cast<const char*>(m_file.data() + m_pos), size);
        m_pos += size;
        return s;
    }

    std::span<const uint8_t> m_file;
    size_t m_pos;
    size_t m_end;
    const ReadContext* m_context;
};
