#pragma once
// "Eclosion": something bursts open at a mesh of the scene. Nine large textured petals turn and pulse
// around the mesh, an upright flash and a beam stand at its centre, and from a third of the rising time on
// 120 sparks are thrown up like a fountain, fall back and bounce on the floor (the mesh's height at frame
// 0). An envelope modifier with an eased Fade; it draws after the scene. The petals and the sparks go to
// the device in one streamed draw each.
#include "effects/Modifier.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadBatch.h"
#include "modifiers/ModifierSupport.h"
#include "render/RenderTypes.h"

#include <array>
#include <span>
#include <string>
#include <vector>

class CMesh;

class CEclosion : public CEnvelopeModifier
{
public:
    static constexpr int kPetalCount = 9;
    static constexpr int kSparkCount = 120;
    static constexpr float kSparkLife = 3.0f;
    static constexpr float kSparkGravity = -30.0f;
    static constexpr float kSparkScale = 10.0f;
    // Brightness factor when the script gives none: the brightest petal of routine 0 (pulse 0.48) gets
    // the alpha byte trunc(0.48 x 3.4 x 153) = 249, the whole pulse within one byte.
    static constexpr float kDefaultMaxIntensity = 3.4f;

    struct Petal
    {
        float spin;                  // turning rate about the view axis, radians per second
        float size;                  // a small factor of the petal's shape
        std::array<float, 3> unused; // drawn at start with the others; nothing draws with them
    };

    CEclosion(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations);
    ~CEclosion() override;

    void Start() override;
    void Stop() override;
    std::string GetTypeName() const override { return "Eclosion"; }
    void ApplyRising() override;
    void ApplyStable() override;
    void ApplyFalling() override;

    // The eased fades: rising 1.2u^2 - 0.2u (u = t / RisingTime), falling 1 - 2.2v + 1.2v^2.
    static float RisingFade(float u) { return 1.2f * u * u - 0.2f * u; }
    static float FallingFade(float v) { return 1.0f - 2.2f * v + 1.2f * v * v; }

    // Off (the default): the petals and the sparks each in one streamed draw, lit colours computed here.
    // On: one strip per quad with the lighting material set for each, the reference.
    void SetOneDrawPerQuad(bool on) { m_oneDrawPerQuad = on; }

    std::span<const Petal> PetalRecords() const { return m_petals; }
    std::span<const Particles::Flight> SparkRecords() const { return m_sparks; }
    float Floor() const { return m_floor; }
    // Sparks drawn in the last frame.
    int DrawnSparks() const { return m_drawnSparks; }
    // The routine chosen by Effect (0 or 1), or -1 when Effect names none.
    int Routine() const { return m_routine; }
    CMesh* Mesh() const { return m_mesh; }
    float GetMaxIntensity() const { return m_maxIntensity; }

private:
    struct RoutineShape;
    void SelectRoutine();
    void Frame();
    void SetUpStates(const RoutineShape& shape);
    void DrawPetals(const RoutineShape& shape, const std::array<float, 3>& p);
    void DrawFlash(const std::array<float, 3>& p);
    void DrawBeam(const RoutineShape& shape, const std::array<float, 3>& p);
    void DrawSparks(const std::array<float, 3>& relaunchPoint);
    void Launch(Particles::Flight& spark, const std::array<float, 3>& from, float time);
    // Colour of a quad drawn at brightness `value`: the alpha byte (AlphaType 0) or the material (1).
    void SetBrightness(float value, float alphaScale, std::span<Vertex> quad);
    void SendQuad(std::span<const Vertex> quad);
    void SendBatch(std::span<const Vertex> quads, std::span<const float> materials);
    std::array<float, 3> MeshPosition(float frame) const;

    int m_effect = 0;
    int m_alphaType = 0;
    std::string m_alphaTexture;
    std::string m_textureFile;
    std::string m_objectName;
    float m_amplitudeX = 30.0f;
    float m_amplitudeY = 30.0f;
    float m_amplitudeZ = 30.0f;
    float m_maxIntensity = kDefaultMaxIntensity;
    float m_sensX = 0.0f;
    float m_sensY = 1.0f;
    float m_sensZ = 0.0f;
    float m_velocity = 40.0f;

    int m_routine = 0;
    CMesh* m_mesh = nullptr;
    ModifierSupport::DeviceTexture m_texture;
    float m_floor = 0.0f;
    std::vector<Petal> m_petals;
    std::vector<Particles::Flight> m_sparks;
    // Per frame, sized by Start: the petals' and the sparks' quads and their materials.
    std::vector<Vertex> m_petalQuads;
    std::vector<float> m_petalMaterials;
    std::vector<Vertex> m_sparkQuads;
    std::vector<float> m_sparkMaterials;
    std::vector<Vertex> m_litQuads;
    CQuadBatch m_batch;
    int m_drawnSparks = 0;
    bool m_oneDrawPerQuad = false;
};
