/*
 * Implements the GL vertex buffer as two CPU arrays mirrored into two GL buffer objects. Create
 * sizes both arrays and buffers; the locks hand out pointers into the CPU arrays, and each unlock
 * uploads the whole array again. UnlockIndices also records the highest index, which DrawIndexed
 * checks against the vertex count before it draws. Every GL call runs after MakeCurrent or
 * PrepareDraw so that it acts on the device's context.
 */
#include "render/gl/GLVertexBuffer.h"

#include "core/Log.h"
#include "render/gl/GLDevice.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace
{
// Draw type values index this table directly, so their order must match the types DrawIndexed
// accepts (0 to 4).
const GLenum kPrimitives[5] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};

} // namespace

CGLVertexBuffer::~CGLVertexBuffer()
{
    Release();
}

void CGLVertexBuffer::Release()
{
    // A buffer that was never created returns here without touching the GL context, as happens
    // when it is destroyed unused.
    if (!m_vertexBuffer && !m_indexBuffer) return;
    m_device->MakeCurrent();
    if (m_vertexBuffer) glDeleteBuffers(1, &m_vertexBuffer);
    if (m_indexBuffer) glDeleteBuffers(1, &m_indexBuffer);
    // Zeroing the handles makes a second Release a no-op and lets the unlock and draw guards see
    // that no buffer exists.
    m_vertexBuffer = m_indexBuffer = 0;
}

void CGLVertexBuffer::Create(bool isStatic, int vertexCount, int indexCount)
{
    Release();
    // 16-bit indices reach vertices 0 to 65535, so 65536 is the most vertices an index can
    // address.
    if (!m_device->IsOpen() || vertexCount <= 0 || vertexCount > 65536)
        FatalError("Unable to create VerteBuffer");
    if (indexCount < 0 || indexCount > (1 << 24)) FatalError("Unable to create IndexBuffer (%d)", indexCount);
    m_static = isStatic;
    m_vertices.assign(size_t(vertexCount), Vertex{});
    // At least one index slot is kept, so the GL index buffer is never sized zero; with indexCount
    // 0, GetIndexCount reports 1.
    m_indices.assign(size_t(std::max(indexCount, 1)), 0);
    m_highestIndex = 0;
    m_device->MakeCurrent();
    const GLenum usage = isStatic ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
    // Drains older GL errors so that the checks after each buffer creation report only errors from
    // these calls.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glGenBuffers(1, &m_vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vertices.size() * sizeof(Vertex)), m_vertices.data(), usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) FatalError("Unable to create VerteBuffer");
    glGenBuffers(1, &m_indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * sizeof(uint16_t)), m_indices.data(),
                 usage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) FatalError("Unable to create IndexBuffer (%d)", indexCount);
}

Vertex* CGLVertexBuffer::LockVertices()
{
    // Empty only before the first Create, since Create always allocates at least one vertex and
    // Release keeps the arrays.
    return m_vertices.empty() ? nullptr : m_vertices.data();
}

void CGLVertexBuffer::UnlockVertices()
{
    if (!m_vertexBuffer) return;
    m_device->MakeCurrent();
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(m_vertices.size() * sizeof(Vertex)), m_vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

uint16_t* CGLVertexBuffer::LockIndices()
{
    return m_indices.empty() ? nullptr : m_indices.data();
}

void CGLVertexBuffer::UnlockIndices()
{
    if (!m_indexBuffer) return;
    // The maximum covers every slot, including stale values kept from earlier locks, not only the
    // indices about to be drawn.
    m_highestIndex = m_indices.empty() ? 0 : *std::max_element(m_indices.begin(), m_indices.end());
    m_device->MakeCurrent();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(m_indices.size() * sizeof(uint16_t)),
                    m_indices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void CGLVertexBuffer::DrawIndexed(int type, int vertexCount, int indexCount)
{
    // Indexed triangle fans draw nothing in this engine.
    if (!m_vertexBuffer || type < 0 || type > 4) return;
    // Requests are clipped to what was allocated; asking for 300 indices from a 256-slot buffer
    // uses 256.
    indexCount = std::min(indexCount, int(m_indices.size()));
    vertexCount = std::min(vertexCount, int(m_vertices.size()));
    const int count = UsedElementCount(type, indexCount);
    if (count <= 0 || vertexCount <= 0) return;
    // A single out-of-range index anywhere in the array skips the whole draw with a warning rather
    // than letting GL read past the vertices.
    if (m_highestIndex >= int(m_vertices.size()))
    {
        Log("Warning : vertex buffer index %d outside %d vertices.", m_highestIndex, int(m_vertices.size()));
        return;
    }
    m_device->PrepareDraw();
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
    // Runs after the array buffer is bound, so the vertex layout it sets refers to that buffer.
    m_device->SetVertexPointers(nullptr);
    glDrawElements(kPrimitives[type], count, GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void CGLVertexBuffer::DrawTriangles()
{
    // Draws every allocated vertex and index slot as a triangle list.
    DrawIndexed(Prim::TriangleList, int(m_vertices.size()), int(m_indices.size()));
}
