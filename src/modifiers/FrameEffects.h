#pragma once
// The modifiers that work on the picture of the scene: "Mercure" (the frame through a rippling
// liquid-metal sheet), "LensDeform" (the frame on a swirling grid) and "SceneBlur" (a low-resolution copy
// of the scene laid over the frame towards its borders). Mercure and LensDeform take over the scene's
// drawing in PreApply: from then until their Apply everything lands in their texture. Two of them alive
// at once nest, and the later PreApply wins.
#include "core/ParameterTable.h"
#include "effects/Modifier.h"
#include "modifiers/ModifierSupport.h"

#include <array>
#include <string>
#include <vector>

class CMercure : public CModifier
{
public:
    CMercure(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Mercure"; }
    void PreApply() override;
    void Apply() override;

    // The height of the sheet at a rest position (x, y) of vertex k, at time t, for the variant.
    float Height(int variant, float x, float y, int k, float t) const;
    // Heights, normals and bent texture coordinates of the whole grid at time t (the CPU part of Apply).
    void Bend(float t);
    const std::vector<Vertex>& GetGrid() const { return m_grid; }
    const std::vector<uint16_t>& GetIndices() const { return m_indices; }
    int GetGridSize() const { return m_gridSize; }
    int GetTextureSize() const { return m_textureSize; }

private:
    float m_waveCountX = 16.0f;
    float m_waveCountY = 16.0f;
    float m_attenuation = 700.0f;
    int m_gridSize = 40;
    int m_effect = 0;
    int m_variant = 0;
    int m_textureSize = 512;

    ModifierSupport::DeviceTexture m_target;
    ModifierSupport::DeviceVertexBuffer m_buffer;
    std::vector<Vertex> m_grid;
    std::vector<uint16_t> m_indices;
    std::vector<std::array<float, 3>> m_normals;
};

class CLensDeform : public CModifier
{
public:
    static constexpr int kSide = 26; // vertices per grid row

    CLensDeform(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "LensDeform"; }
    void PreApply() override;
    void Apply() override;

    // The swirled position of a rest position (x, y) at a local time.
    static std::array<float, 2> Swirl(float x, float y, float localTime);
    const std::vector<Vertex>& GetRestGrid() const { return m_grid; }

private:
    ModifierSupport::DeviceTexture m_target;
    ModifierSupport::DeviceVertexBuffer m_buffer;
    std::vector<Vertex> m_grid;
};

class CSceneBlur : public CModifier
{
public:
    CSceneBlur(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "SceneBlur"; }
    void Apply() override;

    // The ARGB colour of the border vertices.
    static uint32_t BorderColour(const ParamVector& colour, float alpha);
    int GetTextureSize() const { return m_textureSize; }
    const std::array<Vertex, 6>& GetFan() const { return m_fan; }

private:
    ParamVector m_borderColor{0.3f, 0.0f, 0.3f, 0.0f};
    float m_borderAlpha = 0.8f;
    int m_textureSize = 256;

    ModifierSupport::DeviceTexture m_target;
    std::array<Vertex, 6> m_fan{};
};
