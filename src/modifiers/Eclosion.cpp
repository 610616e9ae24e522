/*
 * Draws a blooming light at a scene mesh: camera-facing petals, a flash, a tall camera-facing
 * beam, and sparks that fall, bounce on the mesh's starting height and are thrown again. The
 * envelope phases set the fade m_fade and run Frame. Frame picks one of two RoutineShape rows by
 * Effect, sets the render states, draws petals, flash, beam and then sparks, and puts depth, fog
 * and lighting back. Start must run first, since it seeds the petals and sparks from the shared
 * generator and sizes every buffer the draws write into.
 */
#include "modifiers/Eclosion.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/LayerFamily.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace
{
// Float π, 2π and π/4; kQuarterPi bounds the tilt of every spark throw.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.7853982f;

// r: 0..999 from the shared generator.
float Thousandth()
{
    // Example: a draw of 1234 gives 234 × 0.001 = 0.234. Each helper here takes one draw from the
    // shared generator, so the number of calls, not only their results, fixes every later random
    // value.
    return static_cast<float>(SharedRandom() % 1000) * 0.001f;
}
// R: 0 <= R < 1.
float Unit()
{
    return static_cast<float>(SharedRandom()) / 32768.0f;
}
// R': 0 <= R' <= 1.
float UnitClosed()
{
    return static_cast<float>(SharedRandom()) / 32767.0f;
}

// Strip corners (+h,-h), (+h,+h), (-h,-h), (-h,+h), white, texture inset by 0.002.
std::array<Vertex, 4> QuadTemplate(float h)
{
    auto corner = [](float x, float y, float u, float v)
    { return Vertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, u, v, 0.0f, 0.0f}; };
    return {corner(h, -h, 0.002f, 0.998f), corner(h, h, 0.002f, 0.002f), corner(-h, -h, 0.998f, 0.998f),
            corner(-h, h, 0.998f, 0.002f)};
}
// Built once: the half-side 100 is the base for petals, flash and beam, and 0.1 is the base for
// sparks, each scaled further where used.
const std::array<Vertex, 4> kQuad = QuadTemplate(100.0f);
const std::array<Vertex, 4> kSpark = QuadTemplate(0.1f);

// The corner turned to face the camera: the view matrix's rotation applied to it.
void FaceCamera(const Matrix& v, float& x, float& y, float& z)
{
    // All three results read the original x, y and z, hence the temporaries. Only the upper 3 × 3
    // block is used, so the view's translation never moves the corner.
    const float fx = v[0] * x + v[1] * y + v[2] * z;
    const float fy = v[4] * x + v[5] * y + v[6] * z;
    const float fz = v[8] * x + v[9] * y + v[10] * z;
    x = fx;
    y = fy;
    z = fz;
}

uint32_t AlphaOnWhite(double value255)
{
    // White with alpha from the value; with the texture-times-diffuse stage this sets only
    // transparency.
    return Particles::ColorByte(value255) << 24 | 0xFFFFFFu;
}
} // namespace

// What the two routines do differently.
struct CEclosion::RoutineShape
{
    float lowering;      // the centre lies this far below the mesh
    bool depthTestOff;   // petals and flash drawn without the depth test
    float petalQ;        // Q = Size x petalQ
    float petalQx;       // x factor: sin(phi) + petalQx x Q x f
    float petalScale;    // overall petal scale
    float petalMaterial; // material s x MaxIntensity x petalMaterial (AlphaType 1)
    float petalByte;     // alpha byte trunc(s x MaxIntensity x petalByte) (AlphaType 0)
    float beamX, beamY;  // beam corner factors
};

namespace
{
constexpr float kNoMaterial = Particles::kNoMaterial;
}

CEclosion::CEclosion(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CEnvelopeModifier(device, scene, nestedOperations)
{
    // Setting Effect runs SelectRoutine at once, so m_routine follows each new Effect value.
    DeclareInt("Effect", &m_effect, [this] { SelectRoutine(); });
    DeclareInt("AlphaType", &m_alphaType);
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareString("Texture", &m_textureFile);
    MarkFileParameter("Texture");
    DeclareString("ObjetName", &m_objectName);
    DeclareFloat("AmplitudeX", &m_amplitudeX);
    DeclareFloat("AmplitudeY", &m_amplitudeY);
    DeclareFloat("AmplitudeZ", &m_amplitudeZ);
    DeclareFloat("MaxIntensity", &m_maxIntensity);
    DeclareFloat("SensX", &m_sensX);
    DeclareFloat("SensY", &m_sensY);
    DeclareFloat("SensZ", &m_sensZ);
    DeclareFloat("Velocity", &m_velocity);
}

CEclosion::~CEclosion() = default;

void CEclosion::SelectRoutine()
{
    // Any other value sets -1, which makes Frame return before drawing; it is logged, not fatal.
    if (m_effect == 0 || m_effect == 1)
    {
        m_routine = m_effect;
        return;
    }
    m_routine = -1;
    Log("Warning : Eclosion Effect %d is not a routine (0 or 1), the modifier draws nothing.", m_effect);
}

std::array<float, 3> CEclosion::MeshPosition(float frame) const
{
    // Without a mesh the effect stays at the world origin; the w component is dropped.
    if (!m_mesh) return {0.0f, 0.0f, 0.0f};
    const std::array<float, 4> p = m_mesh->GetPosition(frame);
    return {p[0], p[1], p[2]};
}

void CEclosion::Start()
{
    CEnvelopeModifier::Start();
    m_mesh = m_scene ? m_scene->FindMesh(m_objectName) : nullptr;
    // A missing mesh is only logged; the centre and the floor then come from the origin.
    if (!m_mesh) Log("Could not find %s", m_objectName.c_str());
    const std::array<float, 3> p0 = MeshPosition(0.0f);

    // Without a device no texture is made, and Frame later returns at once.
    if (m_device)
    {
        m_texture = ModifierSupport::DeviceTexture(m_device->CreateTexture(),
                                                   ModifierSupport::TextureRelease{m_device});
        if (m_texture)
        {
            if (!m_alphaTexture.empty()) m_texture->SetAlphaMap(m_alphaTexture, 255);
            m_texture->Load(m_textureFile);
        }
    }

    // The draws keep their order: two unused, Size, three unused, Spin.
    m_petals.assign(kPetalCount, Petal{});
    // Each petal takes seven draws. The size is (0.2..0.6995) × 0.01, so about 0.002 to 0.007, and
    // the spin runs from -1 to 0.998. The unused values still advance the generator and stay
    // within ± their scale (5, 5, 3).
    for (Petal& petal : m_petals)
    {
        Thousandth();
        Thousandth();
        petal.size = (Thousandth() * 0.5f + 0.2f) * 0.01f;
        const float scale[3] = {5.0f, 5.0f, 3.0f};
        for (size_t i = 0; i < 3; ++i)
            petal.unused[i] = std::sin(Thousandth() * kPi - kPi / 2.0f) * scale[i];
        petal.spin = (Thousandth() - 0.5f) * 2.0f;
    }

    // The floor is the mesh's height at frame 0, fixed for the whole run, so sparks bounce there
    // even if the mesh moves later.
    m_floor = p0[1];
    // Every spark leaves that point at time 0 but is drawn only from a third of the rising time
    // on, so the first sparks are already in flight when they appear.
    m_sparks.assign(kSparkCount, Particles::Flight{});
    for (Particles::Flight& spark : m_sparks)
        Launch(spark, p0, 0.0f);

    // Each per-frame buffer is sized once here; the draws write into them by index and never grow
    // them.
    m_petalQuads.assign(kPetalCount * 4, Vertex{});
    m_petalMaterials.assign(kPetalCount, kNoMaterial);
    m_sparkQuads.assign(kSparkCount * 4, Vertex{});
    m_sparkMaterials.assign(kSparkCount, kNoMaterial);
    m_litQuads.assign(kSparkCount * 4, Vertex{});
    m_batch.Reserve(kSparkCount);
    m_drawnSparks = 0;
}

void CEclosion::Launch(Particles::Flight& spark, const std::array<float, 3>& from, float time)
{
    // The fountain's launch without the Sens terms: inside a cone of 45 degrees around +y.
    const float a = UnitClosed() * kTwoPi;
    const float b = UnitClosed() * kQuarterPi;
    spark.bounced = false;
    spark.launchPosition = {from[0], from[1], from[2], 0.0f};
    spark.launchVelocity = {std::sin(b) * std::cos(a) * m_amplitudeX, std::cos(b),
                            std::sin(b) * std::sin(a) * m_amplitudeZ, 0.0f};
    spark.launchVelocity[1] *= UnitClosed() * m_velocity;
    spark.position = spark.launchPosition;
    spark.fade = 1.0f;
    spark.launchTime = time;
    // launchTime restarts the ballistic path at each bounce while birth stays, so the fade keeps
    // counting from the original throw.
    spark.birth = time;
    // The life lies between half and all of kSparkLife: R = 0 gives the full life, and R near 1
    // gives about half.
    spark.life = kSparkLife - kSparkLife * Unit() * 0.5f;
}

void CEclosion::Stop()
{
    // Frees everything Start made; Frame then finds no sparks and draws nothing until the next
    // Start.
    m_texture.reset();
    m_petals.clear();
    m_sparks.clear();
    m_petalQuads.clear();
    m_petalMaterials.clear();
    m_sparkQuads.clear();
    m_sparkMaterials.clear();
    m_litQuads.clear();
    m_batch.Release();
}

void CEclosion::ApplyRising()
{
    // The share of the rising phase elapsed, 0 at its start and 1 at its end.
    m_fade = RisingFade(m_localTime / m_risingTime);
    Frame();
}

void CEclosion::ApplyStable()
{
    m_fade = 1.0f;
    Frame();
}

void CEclosion::ApplyFalling()
{
    // No falling time: the envelope has ended when this phase is reached.
    m_fade = m_fallingTime > 0.0f ? FallingFade((m_localTime - m_phases.stableEnd) / m_fallingTime) : 0.0f;
    Frame();
}

void CEclosion::Frame()
{
    // Cleared first, so that an early return reports no sparks drawn.
    m_drawnSparks = 0;
    if (!m_device || m_routine < 0 || m_sparks.empty()) return;
    // Row 0 puts the centre 5 units below the mesh, turns the depth test off, uses small petals (Q
    // × 0.1) with an alpha byte of 153 × value, and a beam with half extents 10 × 1500 at full
    // fade. Row 1 centres on the mesh with the depth test on, uses ten times the x factor, and a
    // 300 × 1000 beam.
    static const RoutineShape kShapes[2] = {
        {5.0f, true, 0.1f, 1.0f, 0.8f, 0.6f, 153.0f, 0.1f, 15.0f},
        {0.0f, false, 1.0f, 10.0f, 1.0f, 1.0f, 1.0f, 3.0f, 10.0f},
    };
    const RoutineShape& shape = kShapes[m_routine];
    CRenderDevice& device = *m_device;
    const float t = m_localTime;
    const bool fogWasOn = device.IsFogOn();
    const bool lightingWasOn = device.IsLightingOn();

    const Matrix identity = IdentityMatrix();
    // Identity world, because every vertex below is built directly in world coordinates around p.
    device.SetWorldMatrix(identity.data());
    // The local time times 30 gives the frame at which the mesh's position is sampled.
    const std::array<float, 3> mesh = MeshPosition(t * 30.0f);
    const std::array<float, 3> p = {mesh[0], mesh[1] - shape.lowering, mesh[2]};

    SetUpStates(shape);
    // Lit quads with zero normals take their material's emissive colour (the scene device has no ambient
    // light): the streamed path puts that colour into the vertices and draws unlit, without a material
    // change per quad.
    if (m_alphaType == 1 && !m_oneDrawPerQuad) device.SetLighting(false);
    DrawPetals(shape, p);
    DrawFlash(p);
    DrawBeam(shape, p);
    // Relaunched sparks leave from the mesh, never from below the floor they bounce on: from there they
    // would bounce at once, again and again, until a throw strong enough lifts them over the floor.
    if (t >= m_risingTime / 3.0f) DrawSparks({mesh[0], std::max(mesh[1], m_floor), mesh[2]});

    // Lighting is forced off first so that it is back on only if it was on before Frame; depth
    // writes come back on and stage-0 alpha is turned off for the scene's meshes.
    device.SetDepthWrite(true);
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetLighting(false);
    device.SetAlphaBlend(false);
    // What the modifiers after this one and the layers above expect: the scene's depth test, fog and
    // lighting as they were.
    device.SetDepthTest(true);
    if (lightingWasOn) device.SetLighting(true);
    if (fogWasOn) device.SetFog(true);
}

void CEclosion::SetUpStates(const RoutineShape& shape)
{
    CRenderDevice& device = *m_device;
    // No culling: the petal factors change sign with sin and cos, which mirrors the quads, and
    // both faces must show.
    device.SetCullMode(Cull::None);
    if (m_alphaType == 1)
    {
        // Additive blending: each quad adds its lit colour to the frame, so overlaps brighten
        // instead of hiding each other.
        device.SetLighting(true);
        device.SetAlphaBlend(true);
        device.SetSrcBlend(Blend::One);
        device.SetDestBlend(Blend::One);
    }
    else
    {
        device.SetLighting(false);
        device.SetAlphaBlend(true);
        device.SetAlphaOp(0, AlphaOp::Modulate);
        device.SetAlphaArg1(0, AlphaArg::Texture);
        device.SetAlphaArg2(0, AlphaArg::Diffuse);
        device.SetSrcBlend(Blend::SrcAlpha);
        device.SetDestBlend(Blend::InvSrcAlpha);
    }
    // Routine 1 turns the depth test on here. Routine 0 turns it off at the end, after the texture
    // is bound, and DrawFlash turns it back on for the beam and sparks.
    if (!shape.depthTestOff) device.SetDepthTest(true);
    // The colour is the texture times the vertex colour (or the lighting), whatever the last mesh of the
    // scene left in the stage.
    device.SetColorOp(0, ColorOp::Modulate);
    device.SetColorArg1(0, ColorArg::Diffuse);
    device.SetColorArg2(0, ColorArg::Texture);
    device.SetFog(false);
    // Depth writes off, so the translucent quads do not hide one another through drawing order.
    device.SetDepthWrite(false);
    device.SetTexture(0, m_texture.get());
    if (shape.depthTestOff) device.SetDepthTest(false);
}

void CEclosion::SetBrightness(float value, float alphaScale, std::span<Vertex> quad)
{
    if (m_alphaType == 1)
    {
        // The per-quad path sets the device material once for the quad; the streamed path has
        // lighting off and folds the value into the vertex colours.
        if (m_oneDrawPerQuad)
            LayerFamily::SetUniformMaterial(*m_device, value);
        else
            for (Vertex& v : quad)
                v.color = Particles::LitColor(value, v.color);
        return;
    }
    // Example: a value of 200.7 truncates to 200 before the byte is made. alphaScale is 1 in each
    // call here, from DrawFlash and DrawBeam.
    const uint32_t color = AlphaOnWhite(std::trunc(value * alphaScale));
    for (Vertex& v : quad)
        v.color = color;
}

void CEclosion::SendQuad(std::span<const Vertex> quad)
{
    m_device->Draw(Prim::TriangleStrip, quad.data(), 4);
}

void CEclosion::SendBatch(std::span<const Vertex> quads, std::span<const float> materials)
{
    CRenderDevice& device = *m_device;
    const size_t count = quads.size() / 4;
    // A quad with kNoMaterial keeps whichever material was set last. In the callers here that
    // happens only with AlphaType 0, where lighting is off.
    if (m_oneDrawPerQuad)
    {
        for (size_t q = 0; q < count; ++q)
        {
            if (materials[q] != kNoMaterial) LayerFamily::SetUniformMaterial(device, materials[q]);
            SendQuad(quads.subspan(q * 4, 4));
        }
        return;
    }
    if (count == 0) return;
    // Lighting is off on this path: the material's colour goes into the vertices.
    for (size_t q = 0; q < count; ++q)
        for (size_t k = q * 4; k < q * 4 + 4; ++k)
        {
            // Quads without a material keep their own colours, which carry the alpha byte of
            // AlphaType 0.
            m_litQuads[k] = quads[k];
            if (materials[q] != kNoMaterial)
                m_litQuads[k].color = Particles::LitColor(materials[q], quads[k].color);
        }
    // One draw for all count quads, through the batch reserved in Start.
    m_batch.Draw(device, std::span<const Vertex>(m_litQuads).first(count * 4));
}

void CEclosion::DrawPetals(const RoutineShape& shape, const std::array<float, 3>& p)
{
    const float t = m_localTime;
    const float f = m_fade;
    const Matrix& view = m_device->GetViewMatrix();
    for (size_t k = 0; k < m_petals.size(); ++k)
    {
        const Petal& petal = m_petals[k];
        // Example, routine 1 with size 0.005, f = 1, k = 0 and t = 0: q = 0.005, phi = 0, sx = 10
        // × 0.005 = 0.05 and sy = 1.005. That puts the corners at x ±5 and y ±100.5 before the
        // spin.
        const float q = petal.size * shape.petalQ;
        // Each petal runs one radian ahead of the previous one, so they swell and shrink out of
        // step.
        const float phi = static_cast<float>(k) + t;
        const float sx = (std::sin(phi) + shape.petalQx * q * f) * f * shape.petalScale;
        const float sy = (q + std::cos(phi)) * f * shape.petalScale;
        const float angle = petal.spin * t;
        const float c = std::cos(angle), s = std::sin(angle);
        std::span<Vertex> quad(&m_petalQuads[k * 4], 4);
        for (size_t i = 0; i < 4; ++i)
        {
            const float x0 = kQuad[i].x * sx, y0 = kQuad[i].y * sy;
            // Turned in its own plane by spin × t, then turned to face the camera, then moved to
            // the centre.
            float x = c * x0 + s * y0, y = -s * x0 + c * y0, z = kQuad[i].z;
            FaceCamera(view, x, y, z);
            quad[i] = kQuad[i];
            quad[i].x = x + p[0];
            quad[i].y = y + p[1];
            quad[i].z = z + p[2];
            // White with zero alpha: AlphaType 0 overwrites it below, and AlphaType 1 passes it to
            // LitColor with the material value.
            quad[i].color = 0x00FFFFFFu;
        }
        // One random draw per petal per frame adds a flicker of up to 0.08. Example with AlphaType
        // 0, routine 0, MaxIntensity 1 and pulse 0.4: the byte is trunc(0.4 × 153) = 61.
        const float pulse = std::fabs(std::sin(phi)) * 0.4f + Thousandth() * 0.08f;
        const float value = pulse * m_maxIntensity;
        if (m_alphaType == 1)
            m_petalMaterials[k] = value * shape.petalMaterial;
        else
        {
            m_petalMaterials[k] = kNoMaterial;
            const uint32_t color = AlphaOnWhite(std::trunc(value * shape.petalByte));
            for (Vertex& v : quad)
                v.color = color;
        }
    }
    SendBatch(m_petalQuads, m_petalMaterials);
}

void CEclosion::DrawFlash(const std::array<float, 3>& p)
{
    const float t = m_localTime;
    const float f = m_fade;
    std::array<Vertex, 4> quad = kQuad;
    // Offsets from the centre; the narrowing below scales them, not the centre's own coordinates, so the
    // flash stays at the mesh wherever the mesh stands.
    std::array<std::array<float, 2>, 4> offset{};
    // In routine 1 the width breathes with time: dx runs from 0 to 2 with sin(t).
    const float dx = m_routine == 1 ? std::sin(t) + 1.0f : 1.0f;
    const float dz = m_routine == 1 ? std::cos(t) + 1.0f : 1.0f;
    for (size_t i = 0; i < 4; ++i)
        offset[i] = {dx * kQuad[i].x * f, dz * kQuad[i].z * f};
    // Brightness is set once; place only moves the corners, so both routine-1 draws share it.
    SetBrightness(f * m_maxIntensity, 1.0f, quad);
    const auto place = [&](float narrowing)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            quad[i].x = offset[i][0] * narrowing + p[0];
            quad[i].y = kQuad[i].y + p[1];
            quad[i].z = offset[i][1] * narrowing + p[2];
        }
    };
    if (m_routine == 0)
    {
        // In routine 0, AlphaType 1 keeps the full half-width of 100 × f, and AlphaType 0 narrows
        // it to 1 × f.
        place(m_alphaType == 1 ? 1.0f : 0.01f);
        SendQuad(quad);
        // Depth test back on, so the beam and sparks of routine 0 are hidden behind the scene.
        m_device->SetDepthTest(true);
        return;
    }
    // Routine 1 draws two copies, the second at nine tenths of the width, which makes the middle
    // denser.
    place(1.0f);
    SendQuad(quad);
    place(0.9f);
    SendQuad(quad);
}

void CEclosion::DrawBeam(const RoutineShape& shape, const std::array<float, 3>& p)
{
    const float f = m_fade;
    const Matrix& view = m_device->GetViewMatrix();
    std::array<Vertex, 4> quad = kQuad;
    for (size_t i = 0; i < 4; ++i)
    {
        // Example, routine 0 at f = 1: half extents of 100 × 0.1 = 10 across and 100 × 15 = 1500
        // up, then turned to face the camera.
        float x = kQuad[i].x * f * shape.beamX, y = kQuad[i].y * f * shape.beamY, z = kQuad[i].z;
        FaceCamera(view, x, y, z);
        quad[i].x = x + p[0];
        quad[i].y = y + p[1];
        quad[i].z = z + p[2];
    }
    SetBrightness(f * m_maxIntensity, 1.0f, quad);
    SendQuad(quad);
}

void CEclosion::DrawSparks(const std::array<float, 3>& relaunchPoint)
{
    const float t = m_localTime;
    // Until the stable phase ends, spent sparks are thrown again.
    const bool relaunching = t < m_phases.stableEnd;
    const Matrix& view = m_device->GetViewMatrix();
    int quads = 0;
    for (Particles::Flight& spark : m_sparks)
    {
        const float dt = t - spark.launchTime;
        const float age = t - spark.birth;
        // Gravity is 1.2 times stronger once a spark has bounced.
        const float g = spark.bounced ? kSparkGravity * 1.2f : kSparkGravity;
        // The fade counts from birth, so bounces do not renew it. It goes from 1 at launch to 0 at
        // the end of life and is held at 0 afterwards.
        spark.fade = 1.0f - age / spark.life;
        for (size_t k = 0; k < 3; ++k)
            spark.position[k] = spark.launchPosition[k] + dt * spark.launchVelocity[k];
        // The position is the launch point plus v·dt plus g/2·dt² since the last throw or bounce;
        // only y gets gravity.
        spark.position[1] += (g / 2.0f) * dt * dt;
        spark.position[3] = 0.0f;
        if (spark.fade < 0.0f) spark.fade = 0.0f;
        const bool belowFloor = spark.position[1] < m_floor;
        const bool spent = spark.bounced && spark.fade <= 0.0f;
        // Once the stable phase is over a spent spark on the floor is gone for good.
        if (belowFloor && spent && !relaunching) continue;

        // Drawn sparks are packed at the front of the buffers, so the slot is the count drawn so
        // far, not the spark's index.
        std::span<Vertex> quad(&m_sparkQuads[static_cast<size_t>(quads) * 4], 4);
        for (size_t i = 0; i < 4; ++i)
        {
            float x = kSpark[i].x * kSparkScale, y = kSpark[i].y * kSparkScale, z = kSpark[i].z;
            FaceCamera(view, x, y, z);
            quad[i] = kSpark[i];
            quad[i].x = x + spark.position[0];
            quad[i].y = y + spark.position[1];
            quad[i].z = z + spark.position[2];
        }
        if (m_alphaType == 1)
        {
            // AlphaType 1 puts the brightness in the material and leaves the vertex colour white
            // with zero alpha.
            m_sparkMaterials[static_cast<size_t>(quads)] = m_maxIntensity * spark.fade;
            for (Vertex& v : quad)
                v.color = 0xFFFFFFu;
        }
        else
        {
            m_sparkMaterials[static_cast<size_t>(quads)] = kNoMaterial;
            const uint32_t color = AlphaOnWhite(std::trunc(m_maxIntensity * spark.fade));
            for (Vertex& v : quad)
                v.color = color;
        }
        ++quads;

        if (!belowFloor) continue;
        // Both angles are drawn for every spark below the floor, including one about to be
        // relaunched.
        const float a = UnitClosed() * kTwoPi;
        const float b = UnitClosed() * kQuarterPi;
        // A spent spark only gets here while relaunching; after the stable phase it was skipped
        // above.
        if (spent)
        {
            // Drawn this frame where it fell; thrown again from the centre.
            Launch(spark, relaunchPoint, t);
            continue;
        }
        const float d = std::sin(b);
        // The upward part keeps 0.9 on the first bounce and 0.8 after, and is then scaled by a
        // random factor, the fade and Velocity. Example with b = 0, fade 0.5, R' = 1 and Velocity
        // 2 on a first bounce: vy = 0.9 × 1 × 0.5 × 2 = 0.9.
        const float c = (spark.bounced ? 0.8f : 0.9f) * std::cos(b);
        spark.bounced = true;
        spark.launchPosition = spark.position;
        spark.launchVelocity = {d * std::cos(a) * m_amplitudeX, c, d * std::sin(a) * m_amplitudeZ, 0.0f};
        spark.launchVelocity[1] = UnitClosed() * spark.fade * m_velocity * spark.launchVelocity[1];
        spark.position = spark.launchPosition;
        spark.launchTime = t;
    }
    // The number of spark quads drawn this frame, kept for the accessor.
    m_drawnSparks = quads;
    SendBatch(std::span<const Vertex>(m_sparkQuads).first(static_cast<size_t>(quads) * 4),
              std::span<const float>(m_sparkMaterials).first(static_cast<size_t>(quads)));
}
