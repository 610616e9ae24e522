#pragma once
// "WaterText": an image shown as the surface of rippling water filling the screen. A 64 x 64 height field
// steps on the absolute clock; while the music is loud, grey-level text maps are pressed into it one after
// the other, and the music level lifts the whole surface toward the viewer. The mesh is rewritten every
// frame (heights, normals, environment coordinates bent by the normals) through a dynamic vertex buffer.
#include "effects/Layer.h"
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CRenderDevice;
class CTexture;
class CVertexBuffer;

// One grey-level image resampled to the water grid: W x W values 0..255, image row 0 on grid row 0.
class CTextMap
{
public:
    static constexpr int W = 64;
    // Reads the PNG through the file search; a missing or unreadable file is the PNG reader's fatal error.
    explicit CTextMap(const std::string& fileName);
    // From pixels already decoded (three bytes a pixel, the first one taken).
    CTextMap(std::span<const uint8_t> rgb, int width, int height);

    std::span<const int32_t> Values() const { return m_values; }

private:
    void Resample(std::span<const uint8_t> rgb, int width, int height);
    std::vector<int32_t> m_values;
};

// The simulation and its mesh.
class CWaterSurface
{
public:
    static constexpr int N = 63; // cells per side
    static constexpr int W = N + 1;
    static constexpr int Points = W * W;
    static constexpr int IndexCount = N * N * 6;
    static constexpr int TriangleCount = N * N * 2;

    CWaterSurface();

    // Creates the dynamic vertex buffer (W² vertices, 23814 indices) and writes the rest grid and indices.
    void CreateMesh(CRenderDevice& device);
    void ReleaseMesh(CRenderDevice& device);

    // One simulation step: the newest heights spread to their eight neighbours into the other buffer.
    void Step();
    // Steps when more than StepInterval has passed since the last step (at most once), rewrites the mesh
    // for `level` and draws it, then presses in the pending text map.
    void StepAndDraw(float now, float level);
    // Writes positions, normals and texture coordinates of every point into `out` (W² vertices).
    void BuildVertices(float blend, float level, std::span<Vertex> out) const;

    float StepInterval = 0.3f;
    float LastStepTime = 0.0f;
    float SoundAttenuate = 0.0f;
    const CTextMap* Pending = nullptr;

    int Current() const { return m_current; }
    std::span<float> Heights(int buffer) { return m_heights[static_cast<size_t>(buffer)]; }
    std::span<const Vertex> Rest() const { return m_rest; }
    std::span<const uint16_t> Indices() const { return m_indices; }
    CVertexBuffer* Mesh() const { return m_mesh; }

private:
    int m_current = 0;
    std::array<std::vector<float>, 2> m_heights;
    std::vector<Vertex> m_rest;
    std::vector<uint16_t> m_indices;
    // Per-frame work space, sized once.
    mutable std::vector<std::array<float, 3>> m_normals;
    CVertexBuffer* m_mesh = nullptr;
};

class CWaterText : public CLayer
{
public:
    // The trigger level when a script gives none (the level the show's scripts use).
    static constexpr float kDefaultSoundTrigLevel = 0.5f;

    CWaterText(CRenderDevice* device, const OperationList& nestedOperations);
    ~CWaterText() override;

    void Start() override;
    void Stop() override;
    void Draw() override;

    CWaterSurface& Surface() { return m_surface; }
    int NextTextMap() const { return m_nextTextMap; }
    float LastTrigger() const { return m_lastTrigger; }
    size_t TextMapCount() const { return m_textMaps.size(); }
    const CTextMap* TextMap(size_t i) const { return &m_textMaps[i]; }
    float SoundTrigLevel() const { return m_soundTrigLevel; }

private:
    // The music level 0..1 (0 without a sound system).
    float MusicLevel() const;

    std::string m_textureFile;
    std::string m_envMapFile;
    std::string m_textMapList;
    float m_updateInterval = 1.0f;
    std::string m_alphaTexture;
    int m_effect = 0;
    float m_waterInterval = 0.3f;
    float m_soundTrigLevel = kDefaultSoundTrigLevel;
    float m_soundAttenuate = 0.0f;

    CWaterSurface m_surface;
    CTexture* m_water = nullptr;
    CTexture* m_environment = nullptr;
    std::vector<CTextMap> m_textMaps;
    int m_nextTextMap = 0;
    float m_lastTrigger = 0.0f;
};
