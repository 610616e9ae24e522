// The device that draws nothing (tests/support/NullDevice.h) with vertex buffers kept in memory, so that
// the engine runs its whole vertex path and what a frame costs is the engine's own work.
#pragma once

#include "support/NullDevice.h"

#include <algorithm>
#include <memory>
#include <vector>

// A vertex buffer that keeps its arrays and draws nothing.
class CMemoryVertexBuffer : public CVertexBuffer
{
public:
    void Create(bool, int vertexCount, int indexCount) override
    {
        m_vertices.assign(size_t(std::max(vertexCount, 0)), Vertex{});
        m_indices.assign(size_t(std::max(indexCount, 1)), 0);
    }
    Vertex* LockVertices() override { return m_vertices.data(); }
    void UnlockVertices() override {}
    void DrawIndexed(int, int, int) override {}
    void DrawTriangles() override {}
    uint16_t* LockIndices() override { return m_indices.data(); }
    void UnlockIndices() override {}
    int GetIndexCount() override { return int(m_indices.size()); }

private:
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
};

// Hands out memory vertex buffers and owns them until they are deleted or the device ends.
class CMemoryDevice : public CNullDevice
{
public:
    CVertexBuffer* CreateVertexBuffer() override
    {
        m_buffers.push_back(std::make_unique<CMemoryVertexBuffer>());
        return m_buffers.back().get();
    }
    void DeleteVertexBuffer(CVertexBuffer* buffer) override
    {
        std::erase_if(m_buffers, [buffer](const auto& kept) { return kept.get() == buffer; });
    }

private:
    std::vector<std::unique_ptr<CMemoryVertexBuffer>> m_buffers;
};
