#pragma once
// The chunk tree of a ".zephomdl4" file. A chunk is a 16-byte header (id, total size, data size, child
// count), its children one after the other, then its own data. The file is read whole into memory; the
// stack of open chunks remembers where the next child of each starts, so visiting every child in order
// costs one header read per chunk.
#include "resources/DataFile.h"
#include "scene/ByteCursor.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CChunkFile
{
public:
    struct Entry
    {
        uint64_t start = 0;
        uint32_t id = 0;
        uint32_t totalSize = 0;
        uint32_t dataSize = 0;
        uint32_t childCount = 0;
        uint32_t nextChild = 0;      // index of the child that follows the last one read
        uint64_t nextChildStart = 0; // and where it starts
    };

    // Through the file search; false when the file is not found.
    bool Open(const std::string& path);
    // Bytes held by the caller, who keeps them alive while this object reads.
    void OpenMemory(std::span<const uint8_t> bytes, const std::string& path);

    // The id of the index-th child of the current chunk (of the file when no chunk is open; it has one
    // top-level chunk at offset 0), pushed as the new current chunk; -1 when there is no such child.
    // A header that does not fit in its parent or the file is fatal.
    int64_t ReadChunkHeader(uint32_t index);
    uint32_t ChildCount() const;
    void PopChunk();
    bool HasOpenChunk() const { return !m_stack.empty(); }
    size_t Depth() const { return m_stack.size(); }
    const Entry& Current() const { return m_stack.back(); }

    // A cursor over the current chunk's data; its messages name the chunk.
    CByteCursor Data();
    const std::string& Path() const { return m_context.path; }
    size_t FileSize() const { return m_bytes.size(); }
    std::span<const uint8_t> Bytes() const { return m_bytes; }
    // Chunk headers read so far: one per chunk when children are visited in order.
    uint64_t HeaderReads() const { return m_headerReads; }

private:
    Entry ReadHeaderAt(uint64_t offset, uint64_t limit, uint32_t index, uint32_t count);
    [[noreturn]] void Fail(const Entry* chunk, uint64_t at, const std::string& what);

    CDataFile m_file;
    std::span<const uint8_t> m_bytes;
    std::vector<Entry> m_stack;
    ReadContext m_context;
    uint64_t m_headerReads = 0;
};
