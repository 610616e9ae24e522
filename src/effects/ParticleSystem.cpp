/*
 * Simulates particles and builds their draw data, for both the layer and the scene emitter, from
 * one Settings record. Start sizes every buffer from NBParticle, scales the sprite template and
 * seeds the first generation (the scene or the layer variant), and Stop empties the buffers.
 * Update clears the counts and runs the routine for the Effect. Most routines move each particle,
 * write four camera-facing corners and a material through EmitQuad, and rebirth particles whose
 * life has run out; the point list writes m_points instead. Fountains keep their flight state in
 * m_flights, and every random draw comes from the shared generator, so changing the call order
 * changes the results.
 */
#include "effects/ParticleSystem.h"

#include "core/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace Particles
{
namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.7853982f;

// R: rand() / 32768 (0 <= R < 1). R': rand() / 32767 (0 <= R' <= 1). A fresh draw at every call.
float R()
{
    return static_cast<float>(SharedRandom()) / 32768.0f;
}
float RPrime()
{
    return static_cast<float>(SharedRandom()) / 32767.0f;
}

uint32_t Grey3(uint32_t v)
{
    // Copies byte v into the three low colour bytes and leaves the top byte 0. Example: 0x80 gives
    // 0x808080. A v above 255 would spill into the next channel.
    return v | v << 8 | v << 16;
}

// The burst flies out from the origin of its particle's velocity record: zero for the layer (the world
// origin), the emitter's position at the particle's birth for the scene emitter.
void SetBurstOrigin(const Settings& s, Particle& p)
{
    if (!s.SceneEmitter) return;
    p.vx = s.SourceX;
    p.vy = s.SourceY;
    p.vz = s.SourceZ;
}

// Fade of renderers 0, 1 and 4: the share of life left, 0 once the life has run out.
float LifeFade(const Particle& p, float t)
{
    // Fade falls linearly from 1 at birth. Example: birth 2, life 4 and t 3 give 0.75, and t 6
    // gives 0. A t before birth gives a value above 1.
    if (p.birth + p.life > t) return (p.life - (t - p.birth)) / p.life;
    return 0.0f;
}
} // namespace

uint32_t ColorByte(double value255)
{
    if (!(value255 > 0.0)) return 0; // negative and NaN
    // Example: 127.9 gives 127, and 300 is capped at 255.
    return static_cast<uint32_t>(std::min(std::trunc(value255), 255.0));
}

uint32_t LitColor(float material, uint32_t vertexColor)
{
    // The material is clamped to 0..1 and rounded to a grey byte, and the vertex alpha is kept.
    // Example: material 0.5 gives lround(127.5) = 128, so 0x80xxxxxx becomes 0x80808080.
    const float m = std::clamp(material, 0.0f, 1.0f);
    const auto byte = static_cast<uint32_t>(std::lround(m * 255.0f));
    return (vertexColor & 0xFF000000u) | Grey3(byte);
}

std::array<Vertex, 4> CParticleSystem::SpriteTemplate()
{
    auto corner = [](float x, float y, float u, float v)
    { return Vertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, u, v, 0.0f, 0.0f}; };
    // The corners sit at ±1 in strip order, with the texture mirrored in u and kept 0.002 inside
    // its edges. Start multiplies x and y by XScale and YScale once.
    return {corner(1, -1, 0.002f, 0.998f), corner(1, 1, 0.002f, 0.002f), corner(-1, -1, 0.998f, 0.998f),
            corner(-1, 1, 0.998f, 0.002f)};
}

void CParticleSystem::Start(const Settings& s, float startTime)
{
    m_template = SpriteTemplate();
    for (Vertex& v : m_template)
    {
        v.x *= s.XScale;
        v.y *= s.YScale;
    }
    // A negative NBParticle gives zero particles and empty buffers.
    const auto count = static_cast<size_t>(std::max(s.NBParticle, 0));
    m_particles.assign(count, Particle{});
    m_flights.clear();
    // Flights exist only for fountain effects. Update runs a fountain only when m_flights matches
    // m_particles in size.
    if (IsFountain(s.Effect)) m_flights.assign(count, Flight{});
    m_quads.assign(count * 4, Vertex{});
    m_materials.assign(count, kNoMaterial);
    // Point vertices exist only for the scene emitter, so RunPoints writes nothing for the layer.
    m_points.assign(s.SceneEmitter ? count : 0, Vertex{});
    m_quadCount = 0;
    m_pointCount = 0;
    if (s.SceneEmitter)
        FirstSceneGeneration(s, startTime);
    else
        FirstGeneration(s, startTime);
}

void CParticleSystem::Stop()
{
    // Every buffer and count is emptied, so a later Update emits nothing until Start runs again.
    m_particles = {};
    m_flights = {};
    m_quads = {};
    m_materials = {};
    m_points = {};
    m_quadCount = 0;
    m_pointCount = 0;
}

void CParticleSystem::EnsureFlights(const Settings& s, float time)
{
    // Nothing happens when flights already exist or there are no particles. Otherwise every flight
    // is launched at `time`, and Sens is added only for Fountain.
    if (!m_flights.empty() || m_particles.empty()) return;
    m_flights.assign(m_particles.size(), Flight{});
    for (Flight& f : m_flights)
    {
        Launch(s, f, time, s.Effect == Fountain);
        f.birth = time;
    }
}

void CParticleSystem::FirstGeneration(const Settings& s, float startTime)
{
    const float ltp = s.LifeTimeParticules;
    for (size_t i = 0; i < m_particles.size(); ++i)
    {
        Particle& p = m_particles[i];
        p.x = s.SourceX;
        p.y = s.SourceY;
        p.z = s.SourceZ;
        switch (s.Effect)
        {
        case Stream:
            // Life lies in (ltp/2, ltp]. Birth uses two fresh draws and lies between -1 and life,
            // so particles start at different ages. Example: ltp 4 with R = 0.5 gives life 3.
            p.life = ltp - ltp * R() * 0.5f;
            p.birth = R() * p.life - R();
            break;
        case ExpandingRing:
        {
            // The particle is placed on a circle of Radius around the source at angle a in [0,
            // 2pi). Its climb rate vz lies between 0 and SensZ.
            const float a = R() * kTwoPi;
            p.x = s.SourceX + std::sin(a) * s.Radius;
            p.y = s.SourceY + std::cos(a) * s.Radius;
            p.vz = R() * s.SensZ;
            p.life = ltp - ltp * R() * 0.5f;
            p.birth = R() * p.life - R();
            break;
        }
        case FlickeringCloud:
            // Particles spread evenly over a box of Amplitude sides centred on the source, and
            // each gets the full life ltp.
            p.x += (R() - 0.5f) * s.AmplitudeX;
            p.y += (R() - 0.5f) * s.AmplitudeY;
            p.z += (R() - 0.5f) * s.AmplitudeZ;
            p.life = ltp;
            p.birth = R() * p.life - R();
            break;
        case Fountain:
        case FountainNoBias:
        case FountainNoBias2:
            // Start sized m_flights for these effects, so index i is valid. The particle record
            // itself is left at its defaults.
            Launch(s, m_flights[i], startTime, s.Effect == Fountain);
            m_flights[i].birth = startTime;
            break;
        case Burst:
            // A jitter of at most ±0.05 gives each particle its own direction away from the origin
            // in RunBurst. Fade 1 lets RunBurst draw it, and all particles share startTime as
            // their birth.
            p.x += (R() - 0.5f) * 0.1f;
            p.y += (R() - 0.5f) * 0.1f;
            p.z += (R() - 0.5f) * 0.1f;
            p.life = ltp - ltp * R() * 0.5f;
            p.fade = 1.0f;
            p.birth = startTime;
            break;
        default:
            break;
        }
        // Size falls in [1, 2) and spin in [-0.5, 0.5). Both are drawn for every effect, including
        // those that never read them.
        p.size = R() + 1.0f;
        p.spin = R() - 0.5f;
    }
}

namespace
{
// The tails of the scene emitter's first generation. Each R is drawn in the order written.
void TailA(Particle& p)
{
    // Fade falls in [0.8, 1]. r1 and r2 are named locals so that their draw order is fixed; C++
    // leaves the evaluation order of operands within one expression unspecified.
    p.fade = 0.8f + 0.2f * R();
    const float r1 = R();
    const float r2 = R();
    p.birth = r1 * p.life - r2;
}
void TailB(Particle& p, float ltp)
{
    p.life = ltp - ltp * R() * 0.5f;
    TailA(p);
}
// A point of the frozen shell: per axis, u = sin(R 2pi), then a radius between Radius and 1 times the
// axis' amplitude.
float ShellCoordinate(float source, float radius, float amplitude)
{
    // u lies in [-1, 1], so a coordinate can fall on either side of the source. Example: Radius
    // 0.5, a radius draw of 0.5, amplitude 2 and u 1 give source + (0.5 + 0.25) * 2 = source +
    // 1.5.
    const float u = std::sin(R() * kTwoPi);
    return source + (radius + R() * (1.0f - radius)) * amplitude * u;
}
} // namespace

void CParticleSystem::FirstSceneGeneration(const Settings& s, float startTime)
{
    const float ltp = s.LifeTimeParticules;
    for (size_t i = 0; i < m_particles.size(); ++i)
    {
        Particle& p = m_particles[i];
        p.x = s.SourceX;
        p.y = s.SourceY;
        p.z = s.SourceZ;
        switch (s.Effect)
        {
        case Stream:
        {
            // Each angle is rand * 2pi / 32768, so each offset lies in [-Amplitude, Amplitude] on
            // its axis.
            const float rx = static_cast<float>(SharedRandom()) * kTwoPi / 32768.0f;
            const float ry = static_cast<float>(SharedRandom()) * kTwoPi / 32768.0f;
            const float rz = static_cast<float>(SharedRandom()) * kTwoPi / 32768.0f;
            p.x += s.AmplitudeX * std::sin(rx);
            p.y += s.AmplitudeY * std::sin(ry);
            p.z += s.AmplitudeZ * std::sin(rz);
            p.vx = s.SensX, p.vy = s.SensY, p.vz = s.SensZ;
            p.life = ltp - ltp * R() * 0.5f;
            TailA(p);
            break;
        }
        case DirectedStream:
            // Velocity is drawn in ±Amplitude/2 on each axis, and the start is the source itself.
            // TailB then draws life, fade and birth in that order.
            p.vx = (R() - 0.5f) * s.AmplitudeX;
            p.vy = (R() - 0.5f) * s.AmplitudeY;
            p.vz = (R() - 0.5f) * s.AmplitudeZ;
            TailB(p, ltp);
            break;
        case FlickeringCloud:
            p.x += (R() - 0.5f) * s.AmplitudeX;
            p.y += (R() - 0.5f) * s.AmplitudeY;
            p.z += (R() - 0.5f) * s.AmplitudeZ;
            p.vx = s.SensX, p.vy = s.SensY, p.vz = s.SensZ;
            p.life = ltp;
            TailA(p);
            break;
        case Fountain:
        case FountainNoBias:
        case FountainNoBias2:
            Launch(s, m_flights[i], startTime, s.Effect == Fountain);
            m_flights[i].birth = startTime;
            break;
        case Burst:
            p.x += (R() - 0.5f) * 0.1f;
            p.y += (R() - 0.5f) * 0.1f;
            p.z += (R() - 0.5f) * 0.1f;
            // The velocity record holds the source, which RunBurst uses as this particle's burst
            // origin.
            SetBurstOrigin(s, p);
            p.life = ltp - ltp * R() * 0.5f;
            p.fade = 1.0f;
            p.birth = startTime;
            break;
        case FrozenSprites:
        case PointList:
            // Each axis draws its own u and radius, so the three coordinates are independent.
            p.x = ShellCoordinate(s.SourceX, s.Radius, s.AmplitudeX);
            p.y = ShellCoordinate(s.SourceY, s.Radius, s.AmplitudeY);
            p.z = ShellCoordinate(s.SourceZ, s.Radius, s.AmplitudeZ);
            // Both branches draw life first and then run TailA, so frozen sprites and points
            // consume draws in the same order.
            if (s.Effect == FrozenSprites)
            {
                p.life = ltp - ltp * R() * 0.5f;
                TailA(p);
            }
            else
                TailB(p, ltp);
            break;
        default:
            break;
        }
        // The tails end with size and spin; the fountains and the burst draw them here as well.
        p.size = R() + 1.0f;
        p.spin = R() - 0.5f;
    }
}

void CParticleSystem::Launch(const Settings& s, Flight& f, float time, bool withSens)
{
    // a is a heading in [0, 2pi] and b a tilt from the y axis of up to pi/4. The side speeds are
    // sin b times the amplitudes. The y speed is cos b times a third draw R' times Velocity, so b
    // = 0 launches straight along y at R' * Velocity.
    const float a = RPrime() * kTwoPi;
    const float b = RPrime() * kQuarterPi;
    f.bounced = false;
    f.launchPosition = {s.SourceX, s.SourceY, s.SourceZ, 0.0f};
    f.launchVelocity = {std::sin(b) * std::cos(a) * s.AmplitudeX + (withSens ? s.SensX : 0.0f), std::cos(b),
                        std::sin(b) * std::sin(a) * s.AmplitudeZ + (withSens ? s.SensZ : 0.0f), 0.0f};
    f.launchVelocity[1] = RPrime() * s.Velocity * f.launchVelocity[1];
    f.position = f.launchPosition;
    f.fade = 1.0f;
    // Launch does not set birth; each caller sets it, which lets a bounce keep the age running.
    f.life = s.LifeTimeParticules - s.LifeTimeParticules * R() * 0.5f;
    f.launchTime = time;
}

int CParticleSystem::Update(const Settings& s, const FrameInput& in)
{
    // Counts are reset before the renderer check, so an inactive renderer reports no quads and no
    // points.
    m_quadCount = 0;
    m_pointCount = 0;
    if (!IsRenderer(s)) return 0;
    switch (s.Effect)
    {
    case Stream:
        RunStream(s, in);
        break;
    case ExpandingRing: // DirectedStream for the scene emitter
        if (s.SceneEmitter)
            RunDirectedStream(s, in);
        else
            RunRing(s, in);
        break;
    case FrozenSprites:
        RunFrozenSprites(s, in);
        break;
    case PointList:
        RunPoints(s);
        break;
    case FlickeringCloud:
        RunCloud(s, in);
        break;
    case Burst:
        RunBurst(s, in);
        break;
    case Fountain:
    case FountainNoBias:
    case FountainNoBias2:
        // The fountain is skipped while the flights do not match the particle count, until
        // EnsureFlights or a Start with a fountain effect builds them.
        if (m_flights.size() == m_particles.size()) RunFountain(s, in, s.Effect == Fountain);
        break;
    default:
        break;
    }
    return m_quadCount;
}

void CParticleSystem::FaceCamera(const Matrix& v, float& x, float& y, float& z) const
{
    const float cx = x, cy = y, cz = z;
    // Multiplies the corner, as a column vector, by the upper-left 3x3 of the view matrix read by
    // rows, which is its transpose. For a pure rotation that is the inverse rotation, so the
    // sprite turns toward the camera. Translation is ignored.
    x = v[0] * cx + v[1] * cy + v[2] * cz;
    y = v[4] * cx + v[5] * cy + v[6] * cz;
    z = v[8] * cx + v[9] * cy + v[10] * cz;
}

template <typename CornerFn>
void CParticleSystem::EmitQuad(float cx, float cy, float cz, uint32_t color, float material,
                               CornerFn&& corner)
{
    // Writes at slot m_quadCount. Each routine emits at most one quad per particle or flight, and
    // that keeps the slot inside the buffers Start sized.
    Vertex* out = &m_quads[static_cast<size_t>(m_quadCount) * 4];
    for (int k = 0; k < 4; ++k)
    {
        Vertex v = m_template[static_cast<size_t>(k)];
        float x = v.x, y = v.y, z = v.z;
        // The corner is turned and scaled before the centre is added, so the sprite rotates about
        // its own centre.
        corner(x, y, z);
        v.x = cx + x;
        v.y = cy + y;
        v.z = cz + z;
        // The template's white is replaced by the given colour, while u and v stay.
        v.color = color;
        out[k] = v;
    }
    m_materials[static_cast<size_t>(m_quadCount)] = material;
    ++m_quadCount;
}

namespace
{
// Colour A of renderers 0, 1 and 2, and the material of AlphaType 1.
struct ColorA
{
    uint32_t color;
    float material;
};
ColorA MakeColorA(const Settings& s, float fade, float envelope, bool withAlpha)
{
    if (s.AlphaType == 1)
    {
        const uint32_t w = ColorByte(std::trunc(fade) * s.MaxIntensity * envelope * 255.0f);
        return {Grey3(w), fade * s.MaxIntensity * envelope};
    }
    // Example: fade 0.5, MaxIntensity 1 and envelope 1 give v = 127 (127.5 truncated). That is
    // 0x7F7F7F7F with alpha, or 0x7F7F7F without it.
    const uint32_t v = ColorByte(fade * s.MaxIntensity * envelope * 255.0f);
    return {withAlpha ? (Grey3(v) | v << 24) : Grey3(v), kNoMaterial};
}

// Colour M of the scene emitter: AlphaType 1 lights the quad with material m over a white vertex colour
// (alpha 0); otherwise the opacity v goes into the alpha byte over white.
ColorA MakeColorM(const Settings& s, float v, float m)
{
    if (s.AlphaType == 1) return {0xFFFFFFu, m};
    // v is clamped as a byte, so v 300 gives 0xFFFFFFFF.
    return {ColorByte(v) << 24 | 0xFFFFFFu, kNoMaterial};
}

// Spin by theta, then size factors, as the renderers apply them to a corner.
struct SpinSize
{
    float c, s, sx, sy;
    void operator()(float& x, float& y, float&) const
    {
        // Rotates (x, y) by theta about z, then applies separate x and y size factors. z is left
        // unchanged.
        const float tx = c * x + s * y;
        const float ty = -s * x + c * y;
        x = tx * sx;
        y = ty * sy;
    }
};
} // namespace

void CParticleSystem::RunStream(const Settings& s, const FrameInput& in)
{
    const float t = in.time;
    const Matrix& view = *in.view;
    for (size_t i = 0; i < m_particles.size(); ++i)
    {
        Particle& p = m_particles[i];
        p.fade = LifeFade(p, t);
        const ColorA color = s.SceneEmitter
                                 ? MakeColorM(s, p.fade * s.MaxIntensity * 255.0f, p.fade * s.MaxIntensity)
                                 : MakeColorA(s, p.fade, in.envelope, true);
        // The stream, burst and directed stream spin at ten times the spin value per unit of t.
        // The ring turns at the plain spin.
        const float theta = p.spin * t * 10.0f;
        const SpinSize turn{std::cos(theta), std::sin(theta), p.size * s.XScale, p.size * s.YScale};
        // The centre drifts 4 * age along Sens and sways with an amplitude that grows by half per
        // unit of age. The per-index phase offsets keep neighbours out of step. Example: age 2
        // gives a drift of 8 * Sens and a sway factor of 2.
        const float age = t - p.birth;
        const float a4 = 4.0f * age;
        const float sway = 0.5f * age + 1.0f;
        const float fi = static_cast<float>(i);
        const float cx = p.x + a4 * s.SensX + sway * std::cos(2.0f * t + 0.15f * fi) * s.AmplitudeX;
        const float cy = p.y + a4 * s.SensY + sway * std::sin(2.2f * t + 0.2f * fi) * s.AmplitudeY;
        const float cz = p.z + a4 * s.SensZ + sway * std::cos(2.2f * t + 0.2f * fi) * s.AmplitudeZ;
        EmitQuad(cx, cy, cz, color.color, color.material,
                 [&](float& x, float& y, float& z)
                 {
                     turn(x, y, z);
                     FaceCamera(view, x, y, z);
                 });
        // Rebirth comes after drawing, so this frame still shows the old particle and the new one
        // appears from the next Update.
        if (t - p.birth >= p.life)
        {
            p.x = s.SourceX + (R() - 0.5f) * s.AmplitudeX;
            p.y = s.SourceY;
            p.z = s.SourceZ + (R() - 0.5f) * s.AmplitudeY;
            p.size = R() + 1.0f;
            p.life = s.LifeTimeParticules - s.LifeTimeParticules * R() * 0.5f;
            p.birth = t;
            p.spin = R() - 0.5f;
        }
    }
}

void CParticleSystem::RunRing(const Settings& s, const FrameInput& in)
{
    const float t = in.time;
    for (Particle& p : m_particles)
    {
        p.fade = LifeFade(p, t);
        const ColorA color = MakeColorA(s, p.fade, in.envelope, false);
        const float theta = p.spin * t;
        const SpinSize turn{std::cos(theta), std::sin(theta), p.size * s.XScale, p.size * s.YScale};
        const float a4 = 4.0f * (t - p.birth);
        // The ring grows by scaling the position itself, about the world origin rather than the
        // source, by 1 + 4 age Amplitude, while z climbs at vz. Example: x 1, age 0.5 and
        // AmplitudeX 2 give 1 * (1 + 2 * 2) = 5. No FaceCamera is applied, so ring sprites stay in
        // the xy plane.
        EmitQuad(p.x * (1.0f + a4 * s.AmplitudeX), p.y * (1.0f + a4 * s.AmplitudeY), p.z + a4 * p.vz,
                 color.color, color.material, turn);
        if (t - p.birth >= p.life)
        {
            const float a = R() * kTwoPi;
            p.x = s.SourceX + std::sin(a) * s.Radius;
            p.y = s.SourceY + std::cos(a) * s.Radius;
            p.z = s.SourceZ;
            p.vz = R() * s.SensZ;
            p.size = R() + 1.0f;
            p.life = s.LifeTimeParticules - s.LifeTimeParticules * R() * 0.5f;
            p.birth = t;
            p.spin = R() - 0.5f;
        }
    }
}

void CParticleSystem::RunCloud(const Settings& s, const FrameInput& in)
{
    const float t = in.time;
    const Matrix& view = *in.view;
    for (Particle& p : m_particles)
    {
        // No lower bound here: the frame of rebirth draws a slightly negative fade.
        p.fade = (p.life - (t - p.birth)) / p.life;
        // Jitter, size and the three axis angles are redrawn every frame, which makes the cloud
        // flicker. They are drawn in this fixed order.
        const float jz = (R() - 0.5f) * 0.3f;
        const float jy = (R() - 0.5f) * 0.3f;
        const float jx = (R() - 0.5f) * 0.3f;
        p.size = R() + 1.0f;
        const ColorA color = s.SceneEmitter ? MakeColorM(s, p.fade * s.MaxIntensity, s.MaxIntensity)
                                            : MakeColorA(s, p.fade, in.envelope, true);
        const float az = s.SensZ + (R() - 0.5f) * 0.3f;
        const float ax = s.SensX + (R() - 0.5f) * 0.3f;
        const float ay = s.SensY + (R() - 0.5f) * 0.3f;
        // M = Rz(az) Rx(ax) Ry(ay), applied to the corner as a column vector.
        const float cz = std::cos(az), sz = std::sin(az);
        const float cx = std::cos(ax), sx = std::sin(ax);
        const float cy = std::cos(ay), sy = std::sin(ay);
        // rzx is Rz(az) times Rx(ax) multiplied out, and the loop below forms m = rzx * ry.
        const float rzx[3][3] = {{cz, sz * cx, sz * sx}, {-sz, cz * cx, cz * sx}, {0, -sx, cx}};
        float m[3][3];
        const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = rzx[r][0] * ry[0][c] + rzx[r][1] * ry[1][c] + rzx[r][2] * ry[2][c];
        const float sizeX = p.size * s.XScale, sizeY = p.size * s.YScale;
        EmitQuad(p.x + jx, p.y + jy, p.z + jz, color.color, color.material,
                 [&](float& x, float& y, float& z)
                 {
                     const float tx = m[0][0] * x + m[0][1] * y + m[0][2] * z;
                     const float ty = m[1][0] * x + m[1][1] * y + m[1][2] * z;
                     const float tz = m[2][0] * x + m[2][1] * y + m[2][2] * z;
                     x = tx * sizeX;
                     y = ty * sizeY;
                     z = tz;
                     FaceCamera(view, x, y, z);
                 });
        if (t - p.birth >= p.life)
        {
            p.x = s.SourceX + (R() - 0.5f) * s.AmplitudeX;
            p.y = s.SourceY + (R() - 0.5f) * s.AmplitudeY;
            p.z = s.SourceZ + (R() - 0.5f) * s.AmplitudeZ;
            // Rebirth restores the full life and fade 1. The next Update recomputes the fade from
            // the new birth.
            p.life = s.LifeTimeParticules;
            p.fade = 1.0f;
            p.birth = t;
            p.spin = R() - 0.5f;
        }
    }
}

void CParticleSystem::RunBurst(const Settings& s, const FrameInput& in)
{
    const float t = in.time;
    const Matrix& view = *in.view;
    for (Particle& p : m_particles)
    {
        // A fade of 0 or NaN skips the particle entirely, including its rebirth test.
        if (!(p.fade > 0.0f)) continue;
        p.fade = LifeFade(p, t);
        uint32_t color = 0xFFFFFF;
        float material = kNoMaterial;
        if (s.AlphaType == 1)
            material = s.MaxIntensity;
        else
            color = ColorByte(std::trunc(p.fade * s.MaxIntensity)) << 24 | 0xFFFFFFu;
        const float theta = p.spin * t * 10.0f;
        const SpinSize turn{std::cos(theta), std::sin(theta), p.size * s.XScale, p.size * s.YScale};
        const float a4 = 4.0f * (t - p.birth);
        // The position is the direction of flight from the burst's origin: the world origin for the
        // layer; the emitter's place at the particle's birth (kept in the velocity) for the scene, so that
        // a mesh away from the origin bursts where it stands.
        const float ox = s.SceneEmitter ? p.vx : 0.0f;
        const float oy = s.SceneEmitter ? p.vy : 0.0f;
        const float oz = s.SceneEmitter ? p.vz : 0.0f;
        const float dx = p.x - ox, dy = p.y - oy, dz = p.z - oz;
        // The height is a4 * dy minus Gravity times ((a4 - 1) dy)^2, scaled by AmplitudeY.
        // Example: dy 0.05 and age 0.5 give a4 = 2, bend 0.05 and y = oy + AmplitudeY (0.1 -
        // Gravity * 0.0025).
        const float bend = a4 * dy - dy;
        EmitQuad(ox + a4 * s.AmplitudeX * dx, oy + s.AmplitudeY * (a4 * dy - s.Gravity * bend * bend),
                 oz + a4 * s.AmplitudeZ * dz, color, material,
                 [&](float& x, float& y, float& z)
                 {
                     turn(x, y, z);
                     FaceCamera(view, x, y, z);
                 });
        if (t - p.birth >= p.life)
        {
            p.x = s.SourceX + (R() - 0.5f) * 0.1f;
            p.y = s.SourceY + (R() - 0.5f) * 0.1f;
            p.z = s.SourceZ + (R() - 0.5f) * 0.1f;
            SetBurstOrigin(s, p);
            p.size = R() + 1.0f;
            p.life = s.LifeTimeParticules;
            p.fade = 1.0f;
            p.birth = t;
            p.spin = R() - 0.5f;
        }
    }
}

void CParticleSystem::RunFountain(const Settings& s, const FrameInput& in, bool withSens)
{
    const float t = in.time;
    const Matrix& view = *in.view;
    for (Flight& f : m_flights)
    {
        const float dt = t - f.launchTime;
        const float age = t - f.birth;
        // After a bounce, gravity is 1.2 times stronger. The position is computed in closed form
        // from the last launch or bounce, so nothing accumulates from frame to frame, and
        // Gravity's sign decides which way y curves.
        const float g = f.bounced ? s.Gravity * 1.2f : s.Gravity;
        // Age counts from birth, which a bounce keeps, so the fade runs on across bounces. dt
        // counts from the last launch or bounce.
        f.fade = 1.0f - age / f.life;
        for (int k = 0; k < 3; ++k)
            f.position[static_cast<size_t>(k)] =
                f.launchPosition[static_cast<size_t>(k)] + dt * f.launchVelocity[static_cast<size_t>(k)];
        f.position[1] += (g / 2.0f) * dt * dt;
        f.position[3] = 0.0f;
        if (f.fade < 0.0f) f.fade = 0.0f;
        uint32_t color = 0xFFFFFF;
        float material = kNoMaterial;
        if (s.AlphaType == 1)
            material = s.MaxIntensity * f.fade;
        else
            color = ColorByte(std::trunc(s.MaxIntensity * f.fade)) << 24 | 0xFFFFFFu;
        EmitQuad(f.position[0], f.position[1], f.position[2], color, material,
                 [&](float& x, float& y, float& z)
                 {
                     x *= s.XScale;
                     y *= s.YScale;
                     FaceCamera(view, x, y, z);
                 });
        // Radius serves as the floor height. Below it, a flight that has already bounced and faded
        // out relaunches. Any other flight bounces with a new heading, a tilt factor of 0.9, or
        // 0.8 after earlier bounces, and a speed scaled by its current fade.
        if (f.position[1] < s.Radius)
        {
            // a and b are drawn even when the flight relaunches, so every floor contact uses these
            // two draws first.
            const float a = RPrime() * kTwoPi;
            const float b = RPrime() * kQuarterPi;
            if (f.bounced && f.fade <= 0.0f)
            {
                Launch(s, f, t, withSens);
                f.birth = t;
                continue;
            }
            const float d = std::sin(b);
            const float c = (f.bounced ? 0.8f : 0.9f) * std::cos(b);
            f.bounced = true;
            f.launchPosition = f.position;
            f.launchVelocity = {d * std::cos(a) * s.AmplitudeX, c, d * std::sin(a) * s.AmplitudeZ, 0.0f};
            // Example: first bounce with b 0, R' 1, fade 0.5 and Velocity 4 gives a y speed of 1 *
            // 0.5 * 4 * 0.9 = 1.8.
            f.launchVelocity[1] = RPrime() * f.fade * s.Velocity * f.launchVelocity[1];
            f.position = f.launchPosition;
            f.launchTime = t;
        }
    }
}
void CParticleSystem::RunDirectedStream(const Settings& s, const FrameInput& in)
{
    const float t = in.time;
    const Matrix& view = *in.view;
    for (Particle& p : m_particles)
    {
        p.fade = LifeFade(p, t);
        // The opacity is fade * MaxIntensity with no 255 factor. Under AlphaType 1 the material is
        // MaxIntensity alone.
        const ColorA color = MakeColorM(s, p.fade * s.MaxIntensity, s.MaxIntensity);
        const float theta = p.spin * t * 10.0f;
        const SpinSize turn{std::cos(theta), std::sin(theta), p.size * s.XScale, p.size * s.YScale};
        const float a4 = 4.0f * (t - p.birth);
        // Each particle moves 4 * age along its own velocity from the source.
        EmitQuad(p.x + a4 * p.vx, p.y + a4 * p.vy, p.z + a4 * p.vz, color.color, color.material,
                 [&](float& x, float& y, float& z)
                 {
                     turn(x, y, z);
                     FaceCamera(view, x, y, z);
                 });
        if (t - p.birth >= p.life)
        {
            p.x = s.SourceX;
            p.y = s.SourceY;
            p.z = s.SourceZ;
            p.vx = (R() - 0.5f) * s.AmplitudeX;
            p.vy = (R() - 0.5f) * s.AmplitudeY;
            p.vz = (R() - 0.5f) * s.AmplitudeZ;
            p.size = R() + 1.0f;
            p.life = s.LifeTimeParticules - s.LifeTimeParticules * R() * 0.5f;
            // Rebirth starts the fade anywhere in [0.8, 1], but the next Update replaces it with
            // LifeFade.
            p.fade = 0.8f + 0.2f * R();
            p.birth = t;
            p.spin = R() - 0.5f;
        }
    }
}

void CParticleSystem::RunFrozenSprites(const Settings& s, const FrameInput& in)
{
    // Nothing moves, fades or is reborn: every sprite keeps the place and opacity of the first generation.
    const Matrix& view = *in.view;
    for (const Particle& p : m_particles)
    {
        // Opacity and material are both p.fade * MaxIntensity, and p.fade comes from TailA, in
        // [0.8, 1].
        const float v = p.fade * s.MaxIntensity;
        const ColorA color = MakeColorM(s, v, v);
        EmitQuad(p.x, p.y, p.z, color.color, color.material,
                 [&](float& x, float& y, float& z)
                 {
                     x *= s.XScale;
                     y *= s.YScale;
                     FaceCamera(view, x, y, z);
                 });
    }
}

void CParticleSystem::RunPoints(const Settings& s)
{
    // The count is the smaller of the two sizes, so a layer, which has no point buffer, writes no
    // points.
    const size_t count = std::min(m_particles.size(), m_points.size());
    for (size_t i = 0; i < count; ++i)
    {
        const Particle& p = m_particles[i];
        Vertex& v = m_points[i];
        v = Vertex{};
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        // The colour is grey from MaxIntensity * fade without a 255 factor, with alpha 0. Every
        // field other than the position keeps its Vertex{} value.
        v.color = Grey3(ColorByte(s.MaxIntensity * p.fade));
    }
    m_pointCount = static_cast<int>(count);
}
} // namespace Particles
