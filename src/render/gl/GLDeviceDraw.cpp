// Drawing on the GL device: draw set-up, Draw/DrawIndexed via the stream rings, IsPointVisible, text.
#include "render/gl/GLDevice.h"

#include "core/Log.h"
#include "render/gl/GLDeviceInternal.h"
#include "render/gl/GLFont.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using GLDeviceInternal::InRange;

namespace
{
// Engine depth 0..1 to GL's -1..1 (z' = 2z - w) and a y flip, so that every render target keeps row 0 at
// the top (as textures loaded from files do). Column-major, as GL loads it.
const float kTargetFix[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};

// Sizes of the stream rings: a frame of a few thousand small draws fits many times before a ring wraps,
// and a draw larger than a ring falls back to client-side arrays.
constexpr int kStreamVertexCapacity = 1 << 16;
constexpr long kStreamIndexBytes = 1L << 18;

const GLenum kPrimitives[6] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,
                               GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
} // namespace

// --- drawing -----------------------------------------------------------------------------------------

void CGLDevice::PrepareDraw()
{
    MakeCurrent();
    if (m_projectionDirty)
    {
        // Row-vector matrices stored row by row are GL's column-major layout of the transposed
        // (column-vector) matrix, so they load unchanged.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(kTargetFix);
        glMultMatrixf(m_projection.data());
        m_projectionDirty = false;
        ++m_matrixUploads;
    }
    const bool lights = m_lightingOn && m_lightsDirty;
    if (m_modelviewDirty || lights)
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m_view.data());
        if (lights)
        {
            UploadLights();
            m_lightsDirty = false;
        }
        glMultMatrixf(m_world.data());
        m_modelviewDirty = false;
        ++m_matrixUploads;
    }
    const bool program = m_lightingOn && LightsNeedProgram();
    if (program != m_lightProgramBound) BindLightProgram(program);
    if (m_lightProgramBound && m_lightUniformsDirty) UploadLightProgramUniforms();
    SyncSampler(0);
    SyncSampler(1);
}

void CGLDevice::CreateStreamBuffers()
{
    glGenBuffers(1, &m_streamVertices);
    glBindBuffer(GL_ARRAY_BUFFER, m_streamVertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kStreamVertexCapacity) * GLsizeiptr(sizeof(Vertex)), nullptr,
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &m_streamIndices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIndexBytes, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_streamVertexNext = 0;
    m_streamIndexNext = 0;
}

void CGLDevice::PointArrays(const void* base)
{
    auto at = [base](size_t offset)
    { return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + offset); };
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, x)));
    glNormalPointer(GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, nx)));
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), at(offsetof(Vertex, color)));
    // Each unit reads the coordinate set its stage chose.
    auto coords = [&](int stage)
    { return at(m_stages[stage].coordSet == 0 ? offsetof(Vertex, u0) : offsetof(Vertex, u1)); };
    glClientActiveTexture(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), coords(1));
    glClientActiveTexture(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), coords(0));
}

void CGLDevice::SetVertexPointers(const void* base)
{
    // A device-side vertex buffer has its own buffer object bound: the arrays follow it, and the next
    // stream or caller-memory draw points them again.
    PointArrays(base);
    m_arraySource = ArraySource::Unknown;
    m_vertexBase = nullptr;
}

void CGLDevice::UseCallerArrays(const void* base)
{
    // The rings may be bound; caller memory is addressed with no buffer object bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Caller memory is read at the draw, so arrays already pointing at the same vertices stay as they are.
    if (m_arraySource == ArraySource::Caller && base == m_vertexBase) return;
    PointArrays(base);
    m_arraySource = ArraySource::Caller;
    m_vertexBase = base;
}

void CGLDevice::UseStreamArrays()
{
    // Binding the ring that is already bound costs the driver nothing; vertex buffers and uploads
    // elsewhere may have changed the bindings since the last draw.
    glBindBuffer(GL_ARRAY_BUFFER, m_streamVertices);
    if (m_arraySource == ArraySource::Stream) return;
    PointArrays(nullptr);
    m_arraySource = ArraySource::Stream;
    m_vertexBase = nullptr;
}

int CGLDevice::StreamVertices(const Vertex* vertices, int count)
{
    const GLsizeiptr bytes = GLsizeiptr(count) * GLsizeiptr(sizeof(Vertex));
    if (m_streamVertexNext + count > kStreamVertexCapacity)
    {
        // Wrapping: orphan the storage, so that draws still reading the old contents keep them while
        // the ring starts again in fresh storage without waiting.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kStreamVertexCapacity) * GLsizeiptr(sizeof(Vertex)), nullptr,
                     GL_STREAM_DRAW);
        m_streamVertexNext = 0;
    }
    const int first = m_streamVertexNext;
    // Unsynchronised: the range was never handed to a draw since the storage was last orphaned.
    void* target =
        glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(first) * GLintptr(sizeof(Vertex)), bytes,
                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!target) return -1;
    std::memcpy(target, vertices, size_t(bytes));
    if (!glUnmapBuffer(GL_ARRAY_BUFFER)) return -1;
    m_streamVertexNext = first + count;
    return first;
}

long CGLDevice::StreamIndices(const uint16_t* indices, int count)
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIndices);
    const long bytes = long(count) * long(sizeof(uint16_t));
    if (m_streamIndexNext + bytes > kStreamIndexBytes)
    {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIndexBytes, nullptr, GL_STREAM_DRAW);
        m_streamIndexNext = 0;
    }
    const long offset = m_streamIndexNext;
    void* target =
        glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, offset, bytes,
                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!target) return -1;
    std::memcpy(target, indices, size_t(bytes));
    if (!glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER)) return -1;
    m_streamIndexNext = offset + bytes;
    return offset;
}

void CGLDevice::Draw(int type, const Vertex* vertices, int vertexCount)
{
    if (!m_context || !vertices || !InRange(type, 6)) return;
    const int count = UsedElementCount(type, vertexCount);
    if (count <= 0) return;
    PrepareDraw();
    if (m_streaming && count <= kStreamVertexCapacity)
    {
        UseStreamArrays();
        const int first = StreamVertices(vertices, count);
        if (first >= 0)
        {
            glDrawArrays(kPrimitives[type], first, count);
            return;
        }
    }
    UseCallerArrays(vertices);
    glDrawArrays(kPrimitives[type], 0, count);
}

void CGLDevice::DrawIndexed(int type, const Vertex* vertices, int vertexCount, const uint16_t* indices,
                            int indexCount)
{
    // Indexed triangle fans draw nothing in this engine.
    if (!m_context || !vertices || !indices || !InRange(type, 5) || vertexCount <= 0) return;
    const int count = UsedElementCount(type, indexCount);
    if (count <= 0) return;
    // An index past the vertex list would make GL read outside the caller's memory.
    uint16_t lowest = 0xFFFF, highest = 0;
    for (int i = 0; i < count; ++i)
    {
        lowest = std::min(lowest, indices[i]);
        highest = std::max(highest, indices[i]);
    }
    if (highest >= vertexCount)
    {
        Log("Warning : DrawIndexed index %d outside %d vertices.", int(highest), vertexCount);
        return;
    }
    PrepareDraw();
    const int used = int(highest) - int(lowest) + 1;
    if (m_streaming && used <= kStreamVertexCapacity && long(count) * 2 <= kStreamIndexBytes)
    {
        // Only the vertices the indices reach are copied; the base vertex maps index `lowest` onto
        // the first of them.
        UseStreamArrays();
        const int first = StreamVertices(vertices + lowest, used);
        const long offset = first >= 0 ? StreamIndices(indices, count) : -1;
        if (offset >= 0)
        {
            glDrawRangeElementsBaseVertex(kPrimitives[type], lowest, highest, count, GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(uintptr_t(offset)),
                                          first - int(lowest));
            return;
        }
    }
    UseCallerArrays(vertices);
    glDrawRangeElements(kPrimitives[type], 0, highest, count, GL_UNSIGNED_SHORT, indices);
}

// --- point visibility --------------------------------------------------------------------------------

void CGLDevice::SetQueryArrays(bool restore)
{
    const auto set = [restore](GLenum array)
    { restore ? glEnableClientState(array) : glDisableClientState(array); };
    set(GL_COLOR_ARRAY);
    set(GL_NORMAL_ARRAY);
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0})
    {
        glClientActiveTexture(unit);
        set(GL_TEXTURE_COORD_ARRAY);
    }
}

bool CGLDevice::ProjectQueryPoint(float x, float y, float z, int& sx, int& sy, float& depth) const
{
    const Matrix m = MultiplyMatrix(MultiplyMatrix(m_world, m_view), m_projection);
    const float X = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float Y = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float Z = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float W = x * m[3] + y * m[7] + z * m[11] + m[15];
    // Behind the camera nothing is visible (the division would mirror the point onto the screen).
    if (!(W > 0.0f)) return false;
    sx = int(std::lround((X / W + 1.0f) * float(m_targetWidth) / 2.0f));
    sy = int(std::lround((1.0f - Y / W) * float(m_targetHeight) / 2.0f));
    depth = Z / W;
    if (sx < 0 || sx >= m_targetWidth || sy < 0 || sy >= m_targetHeight) return false;
    if (!(depth >= 0.0f && depth <= 1.0f)) return false;

    return true;
}

void CGLDevice::RunPointQuery(unsigned query, int sx, int sy, float depth)
{
    // The states the read-draw-read test leaves behind: stage 0 unbound and showing the diffuse colour,
    // fog and blending off, depth test on.
    SetTexture(0, nullptr);
    SetColorOp(0, ColorOp::SelectArg1);
    SetColorArg1(0, ColorArg::Diffuse);
    SetAlphaOp(0, AlphaOp::Disable);
    SetFog(false);
    SetAlphaBlend(false);
    SetDepthTest(true);

    // One point at the pixel's centre with the projected depth, counted by an occlusion query instead
    // of comparing two pixel reads: the same answer without leaving a dot in the picture.
    MakeCurrent();
    GLboolean colorMask[4], depthMask;
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const bool lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    if (m_lightProgramBound) BindLightProgram(false);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The query draws positions only: every other array still points at the last draw's vertices, which
    // may be gone (caller memory, a deleted vertex buffer), and GL reads every enabled array.
    SetQueryArrays(false);
    const float point[3] = {(float(sx) + 0.5f) / float(m_targetWidth) * 2.0f - 1.0f,
                            (float(sy) + 0.5f) / float(m_targetHeight) * 2.0f - 1.0f, depth * 2.0f - 1.0f};
    glColor4f(1, 1, 1, 1);
    // The point lives in this function's memory: no buffer object bound, and the arrays are pointed
    // again by the next draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexPointer(3, GL_FLOAT, 0, point);
    m_arraySource = ArraySource::Unknown;
    m_vertexBase = nullptr;
    SuspendFragmentCount();
    glBeginQuery(GL_SAMPLES_PASSED, query);
    glDrawArrays(GL_POINTS, 0, 1);
    glEndQuery(GL_SAMPLES_PASSED);
    ResumeFragmentCount();
    SetQueryArrays(true);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    glDepthMask(depthMask);
    if (lighting) glEnable(GL_LIGHTING);
}

void CGLDevice::BeginFragmentCount()
{
    if (!m_context || m_countingFragments) return;
    MakeCurrent();
    if (!m_fragmentQuery) glGenQueries(1, &m_fragmentQuery);
    m_fragmentsCounted = 0;
    m_countingFragments = true;
    glBeginQuery(GL_SAMPLES_PASSED, m_fragmentQuery);
}

uint64_t CGLDevice::EndFragmentCount()
{
    if (!m_countingFragments) return 0;
    MakeCurrent();
    SuspendFragmentCount();
    m_countingFragments = false;
    return m_fragmentsCounted;
}

void CGLDevice::SuspendFragmentCount()
{
    if (!m_countingFragments) return;
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(m_fragmentQuery, GL_QUERY_RESULT, &samples);
    m_fragmentsCounted += samples;
}

void CGLDevice::ResumeFragmentCount()
{
    if (m_countingFragments) glBeginQuery(GL_SAMPLES_PASSED, m_fragmentQuery);
}

bool CGLDevice::IsPointVisible(float x, float y, float z)
{
    if (!m_context) return false;
    int sx = 0, sy = 0;
    float depth = 0.0f;
    if (!ProjectQueryPoint(x, y, z, sx, sy, depth)) return false;
    RunPointQuery(m_occlusionQuery, sx, sy, depth);
    // Waits for the card: the caller needs the answer now.
    GLuint samples = 0;
    glGetQueryObjectuiv(m_occlusionQuery, GL_QUERY_RESULT, &samples);
    return samples > 0;
}

bool CGLDevice::IsPointVisibleLagged(const void* key, float x, float y, float z)
{
    if (!m_context) return false;
    PointQuery& point = m_pointQueries[key]; // a node is made once per key, never per frame
    MakeCurrent();
    if (point.pending)
    {
        GLuint available = 0;
        glGetQueryObjectuiv(point.query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available)
        {
            GLuint samples = 0;
            glGetQueryObjectuiv(point.query, GL_QUERY_RESULT, &samples);
            point.visible = samples > 0;
            point.pending = false;
        }
    }
    int sx = 0, sy = 0;
    float depth = 0.0f;
    if (!ProjectQueryPoint(x, y, z, sx, sy, depth))
    {
        point.visible = false;
        point.answered = true;
        return false;
    }
    if (!point.answered)
    {
        point.visible = IsPointVisible(x, y, z);
        point.answered = true;
        return point.visible;
    }
    // A test still running (the card is more than a frame behind) is left to finish: a new one would
    // only wait behind it.
    if (!point.pending)
    {
        if (!point.query) glGenQueries(1, &point.query);
        RunPointQuery(point.query, sx, sy, depth);
        point.pending = true;
    }
    return point.visible;
}

void CGLDevice::ForgetPointQuery(const void* key)
{
    const auto found = m_pointQueries.find(key);
    if (found == m_pointQueries.end()) return;
    if (found->second.query && m_context)
    {
        MakeCurrent();
        glDeleteQueries(1, &found->second.query);
    }
    m_pointQueries.erase(found);
}

// --- text --------------------------------------------------------------------------------------------

void CGLDevice::DrawText(int x, int y, const std::string& text)
{
    if (!m_context) return;
    MakeCurrent();
    if (!m_text) m_text = std::make_unique<CTextHelper>(MaxTextureSize);
    if (m_lightProgramBound) BindLightProgram(false);
    m_text->Draw(x, y, text, m_targetWidth, m_targetHeight);
}
