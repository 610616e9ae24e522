#pragma once
// CVertexBuffer on the OpenGL device: a GL buffer object for the 44-byte vertices and one for the 16-bit
// indices, with CPU copies that the locks hand out (their contents are kept between locks).
#include "render/DeviceObjects.h"

#include <vector>

class CGLDevice;

class CGLVertexBuffer : public CVertexBuffer
{
public:
    explicit CGLVertexBuffer(CGLDevice* device) : m_device(device) {}
    ~CGLVertexBuffer() override;

    void Create(bool isStatic, int vertexCount, int indexCount) override;
    Vertex* LockVertices() override;
    void UnlockVertices() override;
    void DrawIndexed(int type, int vertexCount, int indexCount) override;
    void DrawTriangles() override;
    uint16_t* LockIndices() override;
    void UnlockIndices() override;
    int GetIndexCount() override { return int(m_indices.size()); }

private:
    void Release();

    CGLDevice* m_device;
    bool m_static = true;
    unsigned m_vertexBuffer = 0, m_indexBuffer = 0;
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
    int m_highestIndex = 0;
};
