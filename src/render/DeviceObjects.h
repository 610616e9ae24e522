#pragma once
// Objects handed out by the render device: created empty, owned by the caller, given back to the device.
#include "render/RenderTypes.h"

#include <cstdint>

class CVertexBuffer
{
public:
    virtual ~CVertexBuffer() = default;
    // Static buffers are written once, others every frame. An index count of 0 becomes 1.
    virtual void Create(bool isStatic, int vertexCount, int indexCount) = 0;
    // The whole vertex array; previous contents are kept.
    virtual Vertex* LockVertices() = 0;
    virtual void UnlockVertices() = 0;
    virtual void DrawIndexed(int type, int vertexCount, int indexCount) = 0;
    // All indices as a triangle list.
    virtual void DrawTriangles() = 0;
    virtual uint16_t* LockIndices() = 0;
    virtual void UnlockIndices() = 0;
    virtual int GetIndexCount() = 0;
};

// Off-screen 2D surface in system memory, in the display's pixel format.
class CSurface
{
public:
    virtual ~CSurface() = default;
    virtual void Create(int width, int height) = 0;
    // Ten-argument operation with no effect in this device family.
    virtual void Reserved(int, int, int, int, int, int, int, int, int, int) {}
    virtual void* Lock(int* pitch) = 0;
    virtual void Unlock() = 0;
};
