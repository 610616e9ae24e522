/*
 * Turns a four-corner mesh into an n by n grid and runs a ripple simulation on it. Start checks
 * the mesh and the settings, replaces the geometry with the grid, rebuilds the mesh through
 * ModifierSupport and clears two height buffers. While the mesh is in view, each PreApply steps
 * the simulation once UpdateFrequency has passed. A step drops a peak when PeakFrequency has
 * passed and writes the next state into the other buffer. Display then moves every vertex along
 * the plane's normal by a height blended between the last two states. Stop hides the mesh.
 */
#include "modifiers/WaterPlane.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "modifiers/ModifierSupport.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace
{
// The flags whose per-frame vertex work uploads a mesh's moved vertices to the device.
constexpr uint32_t kPerFrameFlags =
    MeshFlag::Normals | MeshFlag::EnvMap | MeshFlag::BinMap | MeshFlag::MorphSource | MeshFlag::Skinned;
// Grids beyond 256 x 256 need indices past 16 bits.
constexpr int kLargestSquareSize = 256;

Vec3 Cross(const Vertex& a, const Vertex& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
} // namespace

CWaterPlane::CWaterPlane(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareString("Object", &m_object);
    DeclareInt("SquareSize", &m_squareSize);
    DeclareFloat("UpdateFrequency", &m_updateFrequency);
    DeclareFloat("PeakFrequency", &m_peakFrequency);
    DeclareFloat("PeakSize", &m_peakSize);
    DeclareFloat("Density", &m_density);
    DeclareBool("AlreadyMoving", &m_alreadyMoving);
    DeclareBool("InvertNormals", &m_invertNormals);
}

void CWaterPlane::Start()
{
    m_mesh = m_scene->FindMesh(m_object);
    if (!m_mesh) FatalError("Could not find meshe [%s]", m_object.c_str());
    if (m_mesh->Name.find(".UserModif") == std::string::npos)
        FatalError("Cannot use mesh [%s], must have the flag .UserModif", m_mesh->Name.c_str());
    if (m_mesh->VertexCount() != 4)
        FatalError("Cannot use mesh [%s], must have exactly 4 vertices, (Currently has %d)",
                   m_mesh->Name.c_str(), static_cast<int>(m_mesh->VertexCount()));
    // The drop position needs n - 5 >= 1 and the damping a divisor of at least 1.
    if (m_squareSize < 6 || m_squareSize > kLargestSquareSize)
        FatalError("WaterPlane [%s] : SquareSize must be between 6 and %d (is %d)", m_mesh->Name.c_str(),
                   kLargestSquareSize, m_squareSize);
    if (m_density < 1.0f)
        FatalError("WaterPlane [%s] : Density must be at least 1 (is %g)", m_mesh->Name.c_str(),
                   static_cast<double>(m_density));
    if (!(m_mesh->Flags & kPerFrameFlags))
        Log("Warning : WaterPlane mesh [%s] has no per-frame flag such as .Normals: the water will not move.",
            m_mesh->Name.c_str());

    // The normal is the cross product of the first two corners taken as vectors from the origin.
    // When it has zero length, the zero vector is kept and no vertex moves.
    const Vec3 normal = Cross(m_mesh->Vertices[0], m_mesh->Vertices[1]);
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    m_normal = length > 0.0f ? Vec3{normal.x / length, normal.y / length, normal.z / length} : normal;

    // The grid must exist before RebuildMesh, which makes the working copy hold the rest positions
    // that Display offsets from.
    BuildGrid();
    ModifierSupport::RebuildMesh(*m_scene, *m_mesh);

    const size_t cells = static_cast<size_t>(m_squareSize) * static_cast<size_t>(m_squareSize);
    for (auto& buffer : m_heights)
        buffer.assign(cells, 0.0f);
    m_current = 0;
    m_lastUpdate = 0.0f;
    m_lastDrop = 0.0f;
    // Interior cells start at random heights of about plus or minus a quarter of PeakSize;
    // PeakSize 4 gives -1 to just under 1. Border cells stay at 0.
    if (m_alreadyMoving)
        for (int i = 1; i < m_squareSize - 1; ++i)
            for (int j = 1; j < m_squareSize - 1; ++j)
                m_heights[0][static_cast<size_t>(i * m_squareSize + j)] =
                    (static_cast<float>(SharedRandom() % 1000) * 0.001f - 0.5f) * m_peakSize * 0.5f;
}

void CWaterPlane::BuildGrid()
{
    const int n = m_squareSize;
    const float fn = static_cast<float>(n);
    const Vertex c0 = m_mesh->Vertices[0], c1 = m_mesh->Vertices[1], c2 = m_mesh->Vertices[2],
                 c3 = m_mesh->Vertices[3];
    // The corners were copied above because this assign overwrites them.
    m_mesh->Vertices.assign(static_cast<size_t>(n * n), Vertex{});
    for (int i = 0; i < n; ++i)
    {
        const float fi = static_cast<float>(i);
        // Row i lies fi/n of the way from corner 0 to corner 2 on the left and from corner 1 to
        // corner 3 on the right. Because the division is by n, the last row sits at (n-1)/n, which
        // is 5/6 for n = 6.
        const float lx = c0.x + fi * (c2.x - c0.x) / fn, ly = c0.y + fi * (c2.y - c0.y) / fn,
                    lz = c0.z + fi * (c2.z - c0.z) / fn;
        const float rx = c1.x + fi * (c3.x - c1.x) / fn, ry = c1.y + fi * (c3.y - c1.y) / fn,
                    rz = c1.z + fi * (c3.z - c1.z) / fn;
        for (int j = 0; j < n; ++j)
        {
            const float fj = static_cast<float>(j);
            Vertex& v = m_mesh->Vertices[static_cast<size_t>(i * n + j)];
            v.x = lx + fj * (rx - lx) / fn;
            v.y = ly + fj * (ry - ly) / fn;
            v.z = lz + fj * (rz - lz) / fn;
            // Only the position, the colour and u0, v0 are set; other vertex fields keep their
            // Vertex{} values.
            v.color = 0xFFFFFFu;
            v.u0 = fj / fn;
            v.v0 = fi / fn;
        }
    }
    m_mesh->Faces.clear();
    // Each cell gets two triangles; n = 6 gives 2 * 5 * 5 = 50 faces.
    m_mesh->Faces.reserve(static_cast<size_t>(2 * (n - 1) * (n - 1)));
    const uint32_t un = static_cast<uint32_t>(n);
    for (uint32_t i = 0; i + 1 < un; ++i)
        for (uint32_t j = 0; j + 1 < un; ++j)
        {
            const uint32_t a = i * un + j;
            // Swapping the second and third corner of each triangle reverses its winding, and with
            // it the face normal.
            if (m_invertNormals)
            {
                m_mesh->Faces.push_back({a, a + un, a + 1});
                m_mesh->Faces.push_back({a + 1, a + un, a + un + 1});
            }
            else
            {
                m_mesh->Faces.push_back({a, a + 1, a + un});
                m_mesh->Faces.push_back({a + un, a + 1, a + un + 1});
            }
        }
    m_mesh->FaceCount = static_cast<uint32_t>(m_mesh->Faces.size());
}

void CWaterPlane::Stop()
{
    // Without a Start that found the mesh, Stop does nothing.
    if (!m_mesh) return;
    // The grid geometry is kept and the mesh is only hidden; its state block is recorded again so
    // the flag takes effect.
    m_mesh->Flags |= MeshFlag::Hide;
    m_scene->RecordMeshStateBlock(*m_mesh);
}

void CWaterPlane::WaveStep(const std::vector<float>& from, std::vector<float>& to, int n, int damping)
{
    // keep is 1/damping: damping 4 keeps 3/4 of each new height, and damping 1 sets the whole
    // interior to zero.
    const float keep = 1.0f / static_cast<float>(damping);
    for (int i = 1; i < n - 1; ++i)
        for (int j = 1; j < n - 1; ++j)
        {
            const size_t k = static_cast<size_t>(i * n + j), un = static_cast<size_t>(n);
            const float sum = from[k - 1] + from[k + 1] + from[k - un] + from[k + un] + from[k - un + 1] +
                              from[k + un - 1] + from[k - un - 1] + from[k + un + 1];
            // The buffer being written still holds the state from two steps back. Each cell's new
            // height is therefore twice the mean of its eight neighbours minus its own old height.
            // Border cells are never written.
            const float x = 0.25f * sum - to[k];
            to[k] = x - x * keep;
        }
}

void CWaterPlane::Drop(std::vector<float>& field, int n, int row, int column, float size)
{
    auto set = [&](int r, int c, float value)
    {
        // Points on or beyond the border are skipped, so the edge keeps its value.
        if (r > 0 && c > 0 && r < n - 1 && c < n - 1) field[static_cast<size_t>(r * n + c)] = value;
    };
    set(row, column, size);
    set(row, column - 1, size * 0.5f);
    set(row, column + 1, size * 0.5f);
    set(row - 1, column, size * 0.5f);
    set(row + 1, column, size * 0.5f);
}

void CWaterPlane::Step()
{
    const int n = m_squareSize;
    m_lastUpdate = m_localTime;
    // With PeakFrequency 0.5, a peak falls once more than 0.5 of local time has passed since the
    // last one.
    if (m_localTime - m_lastDrop > m_peakFrequency)
    {
        // Row and column fall in 4..n-2. With n = 6 the drop is always at cell (4, 4), and its
        // right and lower neighbours lie on the border, so Drop skips them.
        const int row = SharedRandom() % (n - 5) + 4;
        const int column = SharedRandom() % (n - 5) + 4;
        // The peak goes into the current state before the step, so it spreads from this update on.
        Drop(m_heights[static_cast<size_t>(m_current)], n, row, column, m_peakSize);
        m_lastDrop = m_localTime;
    }
    const size_t other = static_cast<size_t>(1 - m_current);
    // Density is truncated to an int, so 2.7 damps as 2.
    WaveStep(m_heights[static_cast<size_t>(m_current)], m_heights[other], n, static_cast<int>(m_density));
    // The buffers swap roles: the one just written becomes current, and the other holds the
    // previous state for Display's blend.
    m_current = static_cast<int>(other);
}

void CWaterPlane::Display()
{
    // A zero rhythm steps every frame: the new state shows at once.
    const float t = m_updateFrequency > 0.0f ? (m_localTime - m_lastUpdate) / m_updateFrequency : 1.0f;
    const auto& now = m_heights[static_cast<size_t>(m_current)];
    const auto& before = m_heights[static_cast<size_t>(1 - m_current)];
    // The loop runs to the smallest of the three sizes, so a working copy or buffer of another
    // length is not overrun.
    const size_t count = std::min({m_mesh->Vertices.size(), m_mesh->WorkingCopy.size(), now.size()});
    for (size_t k = 0; k < count; ++k)
    {
        const float h = (1.0f - t) * before[k] + t * now[k];
        const Vertex& rest = m_mesh->WorkingCopy[k];
        Vertex& v = m_mesh->Vertices[k];
        v.x = rest.x + h * m_normal.x;
        v.y = rest.y + h * m_normal.y;
        v.z = rest.z + h * m_normal.z;
    }
}

void CWaterPlane::PreApply()
{
    // An out-of-view mesh neither steps nor moves, so time off screen does not advance the water;
    // the next visible frame steps at most once.
    if (!m_mesh || !m_scene->IsMeshInView(*m_mesh)) return;
    if (m_localTime - m_lastUpdate > m_updateFrequency) Step();
    Display();
}
