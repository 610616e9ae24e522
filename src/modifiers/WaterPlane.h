#pragma once
// "WaterPlane": a four-cornered mesh of the scene becomes an n x n grid that ripples like water. Drops
// fall at a fixed rhythm and a height-field wave step spreads them; the heights move the grid along the
// plane's normal, and the scene draws the mesh with its own material.
#include "effects/Modifier.h"
#include "scene/SceneObjects.h"

#include <array>
#include <string>
#include <vector>

class CWaterPlane : public CModifier
{
public:
    CWaterPlane(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "WaterPlane"; }
    void PreApply() override;
    void Apply() override {}

    // The wave step from one buffer into the other over the interior cells of an n x n field; border
    // cells are never written. damping is the integer divisor m: the new value loses 1/m of itself.
    static void WaveStep(const std::vector<float>& from, std::vector<float>& to, int n, int damping);
    // A drop centred on cell (row, column): the centre gets size, its four neighbours half of it; cells
    // on the border are left alone, so the wave step (which never rewrites them) keeps them flat.
    static void Drop(std::vector<float>& field, int n, int row, int column, float size);

    const Vec3& GetPlaneNormal() const { return m_normal; }
    const std::vector<float>& GetHeights(int buffer) const
    {
        return m_heights[static_cast<size_t>(buffer & 1)];
    }
    int GetCurrentBuffer() const { return m_current; }

private:
    void BuildGrid();
    void Step();
    void Display();

    std::string m_object;
    int m_squareSize = 32;
    float m_updateFrequency = 0.15f;
    float m_peakFrequency = 8.0f;
    float m_peakSize = 50.0f;
    float m_density = 100.0f;
    bool m_alreadyMoving = false;
    bool m_invertNormals = false;

    CMesh* m_mesh = nullptr; // not owned
    Vec3 m_normal{};
    std::array<std::vector<float>, 2> m_heights;
    int m_current = 0;
    float m_lastUpdate = 0.0f;
    float m_lastDrop = 0.0f;
};
