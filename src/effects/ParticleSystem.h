#pragma once
// The particle simulation shared by the particle layer and the scene's particle modifiers: particle and
// flight records, the camera-facing sprite template, the first generation, and the renderers that move,
// colour and rebirth the particles. A frame's output is a list of quads (four vertices in triangle-strip
// order each) with the lighting material of each quad, or for the scene's point renderer a list of points;
// the caller chooses how to send them to the device. Nothing is allocated per frame: every array is sized
// by Start (or, for flights created by a later switch to a fountain, by EnsureFlights).
#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

using Matrix = std::array<float, 16>;

namespace Particles
{
// The renderers, by the value of Effect.
enum Renderer : int
{
    Stream = 0,
    ExpandingRing = 1,
    FlickeringCloud = 2,
    Fountain = 3,
    Burst = 4,
    FountainNoBias = 5,
    FountainNoBias2 = 6,
    RendererCount = 7, // the particle layer's renderers are 0..6
    // The scene emitter (Settings::SceneEmitter) has nine: renderer 1 is a directed stream there, and two
    // more draw a frozen cloud of sprites and a list of one-pixel points.
    DirectedStream = 1,
    FrozenSprites = 7,
    PointList = 8,
    SceneRendererCount = 9
};
inline bool IsFountain(int effect)
{
    return effect == Fountain || effect == FountainNoBias || effect == FountainNoBias2;
}

// The script settings of an emitter (defaults as scripts expect them).
struct Settings
{
    int Effect = 0;
    int AlphaType = 0;
    int NBParticle = 1;
    float AmplitudeX = 0, AmplitudeY = 0, AmplitudeZ = 0;
    float MaxIntensity = 255;
    float SensX = 0, SensY = 0, SensZ = 0;
    float LifeTimeParticules = 1;
    float Gravity = 1; // upward by default: scripts rely on rising fountains
    float XScale = 1, YScale = 1;
    float Velocity = 10;
    float Radius = 0.03f;
    float SourceX = 0, SourceY = 0, SourceZ = 0;
    // The scene modifier's rules instead of the layer's: its own first generation, colours with the
    // opacity in the alpha byte over white (no envelope), the directed stream as renderer 1, and renderers
    // 7 and 8.
    bool SceneEmitter = false;
};

// Number of renderers the settings' owner has (7 for the layer, 9 for the scene emitter).
inline int RendererCountOf(const Settings& s)
{
    return s.SceneEmitter ? SceneRendererCount : RendererCount;
}
inline bool IsRenderer(const Settings& s)
{
    return s.Effect >= 0 && s.Effect < RendererCountOf(s);
}

struct Particle
{
    float x, y, z;
    // The layer's expanding ring uses vz only; the directed stream all three; the scene's burst keeps the
    // emitter's position at the particle's birth here (the origin it flies out from).
    float vx, vy, vz;
    float spin; // -0.5..0.5
    float size; // 1..2
    float birth;
    float life;
    float fade; // the particle's own opacity
};

struct Flight
{
    bool bounced;
    std::array<float, 4> position;
    std::array<float, 4> launchPosition;
    std::array<float, 4> launchVelocity;
    float launchTime;
    float life;
    float birth;
    float fade;
};

// What a frame needs besides the settings.
struct FrameInput
{
    float time;         // LocalTime of the owner
    float envelope;     // the owner's Fade (renderers 0, 1 and 2 use it)
    const Matrix* view; // the device's current view matrix, for camera-facing sprites
};

// A quad's material value when no material is set (AlphaType other than 1).
inline constexpr float kNoMaterial = -1.0e30f;

class CParticleSystem
{
public:
    // Template corners (+1,-1), (+1,+1), (-1,-1), (-1,+1), colour 0xFFFFFFFF, texture inset by 0.002.
    static std::array<Vertex, 4> SpriteTemplate();

    // Scales the template by XScale/YScale once, makes NBParticle zeroed records (and flight records for
    // the fountains) and the first generation. startTime is the birth of the fountains and the burst.
    void Start(const Settings& s, float startTime);
    void Stop();
    // The flight records of the fountains, launched from the source at `time`, when they do not exist yet
    // (Effect switched to a fountain after Start).
    void EnsureFlights(const Settings& s, float time);

    // Runs renderer s.Effect for one frame. Effects outside the owner's renderers and fountains without
    // flight records emit nothing. Returns the number of quads written to Quads()/Materials() (0 for the
    // point renderer, whose output is Points()).
    int Update(const Settings& s, const FrameInput& in);

    // The quads of the last Update: 4 vertices each, strip order.
    std::span<const Vertex> Quads() const { return {m_quads.data(), static_cast<size_t>(m_quadCount) * 4}; }
    // Per quad: the material value the quad is drawn with (AlphaType 1), else kNoMaterial.
    std::span<const float> Materials() const
    {
        return {m_materials.data(), static_cast<size_t>(m_quadCount)};
    }

    // The points of the last Update of the point renderer (one per particle), else empty.
    std::span<const Vertex> Points() const { return {m_points.data(), static_cast<size_t>(m_pointCount)}; }

    std::span<Particle> ParticleRecords() { return m_particles; }
    std::span<Flight> FlightRecords() { return m_flights; }
    const std::array<Vertex, 4>& Template() const { return m_template; }

private:
    void FirstGeneration(const Settings& s, float startTime);
    void FirstSceneGeneration(const Settings& s, float startTime);
    void Launch(const Settings& s, Flight& f, float time, bool withSens);
    // Writes one quad: corner c of the template turned by `corner` then moved to the centre.
    template <typename CornerFn>
    void EmitQuad(float cx, float cy, float cz, uint32_t color, float material, CornerFn&& corner);
    void FaceCamera(const Matrix& v, float& x, float& y, float& z) const;
    void RunStream(const Settings& s, const FrameInput& in);
    void RunRing(const Settings& s, const FrameInput& in);
    void RunCloud(const Settings& s, const FrameInput& in);
    void RunBurst(const Settings& s, const FrameInput& in);
    void RunFountain(const Settings& s, const FrameInput& in, bool withSens);
    void RunDirectedStream(const Settings& s, const FrameInput& in);
    void RunFrozenSprites(const Settings& s, const FrameInput& in);
    void RunPoints(const Settings& s);

    std::array<Vertex, 4> m_template = SpriteTemplate();
    std::vector<Particle> m_particles;
    std::vector<Flight> m_flights;
    std::vector<Vertex> m_quads;
    std::vector<float> m_materials;
    std::vector<Vertex> m_points; // the scene emitter's point list
    int m_quadCount = 0;
    int m_pointCount = 0;
};

// Colour bytes of a value on the 0..255 scale: truncated toward zero and clamped to 0..255, so that a
// bright particle saturates instead of spilling into the neighbouring byte.
uint32_t ColorByte(double value255);
// The colour the device's lighting gives an unlit-normal quad drawn with a uniform material m (diffuse,
// ambient and emissive m, no global ambient): every channel m clamped to 0..1, alpha from the vertex.
uint32_t LitColor(float material, uint32_t vertexColor);
} // namespace Particles
