/*
 * Walks the chunk tree of a byte span. Open loads the file through m_file and passes its bytes to
 * OpenMemory, which clears the open-chunk stack, the header counter and the message context.
 * ReadChunkHeader checks the requested child's header against its parent's child area, or against
 * the file end for the top-level chunk, and pushes it. PopChunk closes the current chunk, and Data
 * gives a cursor over the current chunk's own bytes. Data and Fail rewrite the shared context, so
 * each message names the chunk being read.
 */
#include "scene/ChunkFile.h"

#include <cstring>

bool CChunkFile::Open(const std::string& path)
{
    if (!m_file.Open(path)) return false;
    // m_file keeps owning the bytes that the span points into, so they stay valid while this
    // object reads.
    OpenMemory(m_file.Bytes(), path);
    return true;
}

void CChunkFile::OpenMemory(std::span<const uint8_t> bytes, const std::string& path)
{
    m_bytes = bytes;
    m_stack.clear();
    m_headerReads = 0;
    m_context = ReadContext{path, true, 0, 0};
}

void CChunkFile::Fail(const Entry* chunk, uint64_t at, const std::string& what)
{
    // A failure with no parent, at the top-level chunk, reports chunk id 0 at offset 0.
    m_context.chunkId = chunk ? chunk->id : 0;
    m_context.chunkOffset = chunk ? chunk->start : 0;
    ModelDamage(m_context, at, what);
}

CChunkFile::Entry CChunkFile::ReadHeaderAt(uint64_t offset, uint64_t limit, uint32_t index, uint32_t count)
{
    const Entry* parent = m_stack.empty() ? nullptr : &m_stack.back();
    const std::string which =
        parent ? "child chunk " + std::to_string(index + 1) + " of " + std::to_string(count)
               : std::string("the top-level chunk");
    // Checked before the memcpy, so the header is never copied from beyond the limit; the sum is
    // 64-bit and cannot wrap.
    if (offset + 16 > limit)
        Fail(parent, offset,
             which +
                 (parent ? " does not fit in its parent" : " needs 16 header bytes; the file is shorter"));
    uint32_t header[4];
    std::memcpy(header, m_bytes.data() + offset, 16);
    ++m_headerReads;
    Entry e;
    e.start = offset;
    e.id = header[0];
    e.totalSize = header[1];
    e.dataSize = header[2];
    e.childCount = header[3];
    e.nextChildStart = offset + 16;
    // Must come before the data-size check, whose totalSize - 16 would wrap for a size below 16.
    if (e.totalSize < 16)
        Fail(&e, offset, "total size " + std::to_string(e.totalSize) + " is smaller than the header");
    if (offset + e.totalSize > limit)
        Fail(&e, offset,
             "total size " + std::to_string(e.totalSize) + " runs past " +
                 (parent ? "its parent" : "the end of the file") + " (" + std::to_string(limit - offset) +
                 " bytes left)");
    // The child area is what remains between header and data. For example, a total of 64 with a
    // data size of 16 leaves bytes 16 to 48 of the chunk for children.
    if (e.dataSize > e.totalSize - 16)
        Fail(&e, offset,
             "data size " + std::to_string(e.dataSize) + " does not fit in total size " +
                 std::to_string(e.totalSize));
    return e;
}

int64_t CChunkFile::ReadChunkHeader(uint32_t index)
{
    if (m_stack.empty())
    {
        // A file has exactly one top-level chunk, so any index other than 0 finds nothing.
        if (index != 0) return -1;
        m_stack.push_back(ReadHeaderAt(0, m_bytes.size(), 0, 1));
        return m_stack.back().id;
    }
    Entry& parent = m_stack.back();
    if (index >= parent.childCount) return -1;
    // The children lie between the header and the data.
    const uint64_t limit = parent.start + parent.totalSize - parent.dataSize;
    // For example, after child 2 has been read, a request for child 0 or child 5 starts this walk;
    // a request for child 3 does not.
    if (index != parent.nextChild)
    {
        // Out-of-order request: walk from the first child.
        parent.nextChild = 0;
        parent.nextChildStart = parent.start + 16;
        while (parent.nextChild < index)
        {
            // Each skipped sibling is fully checked and counted in HeaderReads.
            Entry sibling = ReadHeaderAt(parent.nextChildStart, limit, parent.nextChild, parent.childCount);
            parent.nextChildStart += sibling.totalSize;
            ++parent.nextChild;
        }
    }
    Entry child = ReadHeaderAt(parent.nextChildStart, limit, index, parent.childCount);
    // Remembering the position means the next in-order request skips the walk.
    parent.nextChild = index + 1;
    parent.nextChildStart += child.totalSize;
    m_stack.push_back(child);
    return child.id;
}

uint32_t CChunkFile::ChildCount() const
{
    // With no chunk open, the file itself counts as having its one top-level chunk.
    return m_stack.empty() ? 1 : m_stack.back().childCount;
}

void CChunkFile::PopChunk()
{
    if (!m_stack.empty()) m_stack.pop_back();
}

CByteCursor CChunkFile::Data()
{
    // Requires an open chunk.
    const Entry& e = m_stack.back();
    m_context.chunkId = e.id;
    m_context.chunkOffset = e.start;
    // The data sits at the end of the chunk. For example, start 100, total 64 and data 16 give the
    // range 148 to 164.
    const size_t begin = static_cast<size_t>(e.start + e.totalSize - e.dataSize);
    return CByteCursor(m_bytes, begin, begin + e.dataSize, &m_context);
}
