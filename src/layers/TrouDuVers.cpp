/*
 * Flies through the tube of a loaded scene. Start loads the model, demands the tube mesh with kept
 * vertices and a textured material, makes the render target and the grid, and keeps the tube's own
 * texture so Stop can put it back. Each frame bends the tube vertices in place with Bend and draws
 * them with the layer's texture into the render target. It then scrolls them once more, draws them
 * with the model texture into the frame and resets them from WorkingCopy. Last, the render target
 * is drawn on the fan and on the grid, whose heights come from GridBump.
 */
#include "layers/TrouDuVers.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "effects/SavedCamera.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
// Vertices per grid side, 41 for the 40 cells, so the grid holds 1681 vertices. That is well under
// what 16-bit indices can reach.
constexpr int kSide = CTrouDuVers::kGrid + 1;

// A fresh value 0 .. 1 of the shared random generator.
float R()
{
    return static_cast<float>(SharedRandom()) / 32768.0f;
}

Vertex FanVertex(float x, float y, uint32_t colour, float u, float v)
{
    return Vertex{x, y, 0, 0, 0, 0, colour, u, v, 0, 0};
}
} // namespace

CTrouDuVers::CTrouDuVers(CRenderDevice* device, const OperationList& nestedOperations)
    : CEnvelopeLayer(device, nestedOperations)
{
    DeclareString("MDLFile", &m_mdlFile);
    DeclareString("AlphaTexture", &m_alphaTexture);
    DeclareString("Texture", &m_texture);
    // A triangle fan over the square -0.5 .. 0.5: the centre vertex at texel 0.5, 0.5, then the
    // four corners with the first repeated, so the fan closes into four triangles that cover the
    // whole texture.
    m_fan = {FanVertex(0, 0, 0xFFFFAAFF, 0.5f, 0.5f), FanVertex(0.5f, 0.5f, 0, 1, 0),
             FanVertex(0.5f, -0.5f, 0, 1, 1),         FanVertex(-0.5f, -0.5f, 0, 0, 1),
             FanVertex(-0.5f, 0.5f, 0, 0, 0),         FanVertex(0.5f, 0.5f, 0, 1, 0)};
}

CTrouDuVers::~CTrouDuVers() = default;

void CTrouDuVers::Start()
{
    CEnvelopeLayer::Start();
    // Without a device only the envelope starts; every draw then returns at once and Stop does
    // nothing.
    if (!m_device) return;
    m_scene = std::make_unique<CScene>(m_device);
    m_scene->Load(m_mdlFile);
    m_scene->PrepareTextures();
    // The layer bends the tube and swaps its texture: a model without them cannot fly (checked before the
    // layer makes anything of its own).
    m_tube = m_scene->FindMesh(kTubeName);
    if (!m_tube) FatalError("TrouDuVers : model [%s] has no mesh [%s].", m_mdlFile.c_str(), kTubeName);
    // Every frame copies WorkingCopy back over Vertices, so the two must have the same size.
    if (m_tube->WorkingCopy.size() != m_tube->Vertices.size() || m_tube->Vertices.empty())
        FatalError("TrouDuVers : mesh [%s] of model [%s] keeps no vertices.", kTubeName, m_mdlFile.c_str());
    if (!m_tube->Material || m_tube->Material->Textures.empty() || !m_tube->Material->Textures[0])
        FatalError("TrouDuVers : mesh [%s] of model [%s] has no material with a texture.", kTubeName,
                   m_mdlFile.c_str());
    m_target = m_device->CreateTexture();
    if (m_target) m_target->CreateRenderTarget(kTargetSize, "", 0);
    BuildGrid();
    m_tube->Flags |= MeshFlag::UserModif;
    m_scene->RecordMeshStateBlock(*m_tube);
    // The model's texture is kept before any draw replaces slot 0, so Stop can hand it back.
    m_modelTexture = m_tube->Material->Textures[0];
    m_layerTexture = LayerDrawing::LoadTexture(*m_device, m_alphaTexture, m_texture);
}

void CTrouDuVers::BuildGrid()
{
    m_grid = m_device->CreateVertexBuffer();
    if (!m_grid) return;
    // Sizes the buffer for 41 x 41 vertices and 6 indices for each of the 40 x 40 cells, 9600 in
    // all.
    m_grid->Create(false, kSide * kSide, 6 * kGrid * kGrid);
    if (Vertex* v = m_grid->LockVertices())
    {
        for (int k = 0; k <= kGrid; ++k)
            for (int i = 0; i <= kGrid; ++i)
            {
                const float fi = static_cast<float>(i) / kGrid, fk = static_cast<float>(k) / kGrid;
                // Positions span -27.5 .. 27.5 in x and y, and texture coordinates run from 1 down
                // to 0, so i = 0, k = 0 takes texel (1, 1). Colour and height are overwritten in
                // every frame.
                v[i + k * kSide] = Vertex{(fi - 0.5f) * 55.0f, (fk - 0.5f) * 55.0f, 0,         0, 0, 1,
                                          0xFFFFFFFF,          1.0f - fi,           1.0f - fk, 0, 0};
            }
        m_grid->UnlockVertices();
    }
    if (uint16_t* index = m_grid->LockIndices())
    {
        for (int j = 0; j < kGrid; ++j)
            for (int n = 0; n < kGrid; ++n)
            {
                // a is the cell's corner in row j and b the one in row j + 1; the triangles are
                // (a, a+1, b) and (b, a+1, b+1). Example j = 0, n = 0: 0, 1, 41, 41, 1, 42.
                const auto a = static_cast<uint16_t>(n + j * kSide),
                           b = static_cast<uint16_t>(n + (j + 1) * kSide);
                const uint16_t six[6] = {a, static_cast<uint16_t>(a + 1), b,
                                         b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1)};
                for (uint16_t value : six)
                    *index++ = value;
            }
        m_grid->UnlockIndices();
    }
}

void CTrouDuVers::Stop()
{
    if (!m_device) return;
    // The material gets its own texture back before the scene gives its textures back.
    if (m_tube && m_tube->Material && !m_tube->Material->Textures.empty())
        m_tube->Material->Textures[0] = m_modelTexture;
    if (m_scene) m_scene->ReleaseTextures();
    m_scene.reset();
    m_tube = nullptr;
    m_modelTexture = nullptr;
    if (m_layerTexture) m_device->DeleteTexture(m_layerTexture);
    if (m_target) m_device->DeleteTexture(m_target);
    if (m_grid) m_device->DeleteVertexBuffer(m_grid);
    m_layerTexture = m_target = nullptr;
    m_grid = nullptr;
}

void CTrouDuVers::DrawRising()
{
    Frame();
}

void CTrouDuVers::DrawFalling()
{
    Frame();
}

void CTrouDuVers::DrawStable()
{
    // The stable phase draws at full Fade; rising and falling use the Fade the envelope gives.
    m_fade = 1.0f;
    Frame();
}

void CTrouDuVers::Bend(Vertex& v, float t, float fade)
{
    // The texture scroll wraps into 0 .. 1: t = 2 and Fade 0.5 give 1.6, so 0.6 is taken from v0.
    const float s1 = std::fmod(t * fade * 1.6f, 1.0f);
    v.v0 -= s1;
    // The tube widens with depth: z = 10 gives g = 1 and h = 1.2, so x grows by 1.2 and y by 1.08.
    // The sideways swing k grows with g squared and is 0 at Fade 0.
    const float g = v.z * 0.1f;
    const float h = 0.2f * g + 1.0f;
    v.x = h * v.x;
    v.y = 0.9f * h * v.y;
    const auto k = static_cast<float>(fade * std::cos(g + 2 * t) * std::sin(g + 3 * t) * g * g * 0.6);
    v.x += std::sin(g + t) * k;
    v.y += std::cos(g + t) * k;
}

float CTrouDuVers::GridBump(int j, int l, float t, float fade)
{
    // The first two sines are 0 on the grid border and peak at the centre. sin((fade + 1) pi / 2)
    // times (1 - fade) is 1 at Fade 0 and 0 at Fade 1, so the stable phase leaves the grid flat.
    // Centre vertex at Fade 0.5 with sin(10 t) = 1: 0.707 x 0.5 x 25, about 8.8.
    const float fl = static_cast<float>(l) / kGrid, fj = static_cast<float>(j) / kGrid;
    return std::sin(fl * kPi) * std::sin(fj * kPi) * std::sin((fade + 1) * kPi / 2) * std::sin(10 * t) *
           (1 - fade) * 25;
}

void CTrouDuVers::DrawTube(CTexture* texture, bool blended)
{
    // The texture goes into slot 0, and the state block is recorded again after the texture and
    // flag change, before the mesh is drawn.
    m_tube->Material->Textures[0] = texture;
    if (blended)
        m_tube->Flags |= MeshFlag::Alpha;
    else
        m_tube->Flags &= ~MeshFlag::Alpha;
    m_scene->RecordMeshStateBlock(*m_tube);
    m_scene->DrawMesh(*m_tube);
}

void CTrouDuVers::Frame()
{
    // Nothing is drawn before a Start that found the tube, or after Stop.
    if (!m_device || !m_tube) return;
    CRenderDevice& d = *m_device;
    const float t = m_localTime, f = m_fade;
    // The layers above get the camera and matrices they had.
    const CSavedCamera saved(d);
    d.PushMatrices();

    d.SetRenderTarget(m_target, 0);
    d.SetNearPlane(0.2f);
    d.SetFarPlane(60.0f);
    // Camera sway: a jitter of up to +-0.025 from two fresh random values, plus a circle of radius
    // 0.7 times Fade. At Fade 0 only the jitter is left.
    const float y = (R() - 0.5f) * 0.05f + std::cos(4 * t) * f * 0.7f;
    const float x = (R() - 0.5f) * 0.05f + std::sin(3 * t) * f * 0.7f;
    d.SetCameraPosition(x, y, 1, 0);
    d.SetCameraTarget(0, 0, 2, 0);
    d.SetFieldOfView(1.2566371f);
    d.SetCameraRoll(0);
    d.ApplyCamera();
    d.SetColorOp(0, 1);
    d.SetColorArg1(0, 3);
    d.SetColorArg2(0, 2);
    d.SetFogColor(0, 0, 0);
    d.SetFogParameters(0, 20, 60, 1);
    d.SetFog(true);
    d.SetDepthTest(true);

    // Bend works in place on Vertices, which must be uploaded before the first draw sees them.
    for (Vertex& v : m_tube->Vertices)
        Bend(v, t, f);
    m_scene->UploadVertices(*m_tube);
    d.Clear(0);
    DrawTube(m_layerTexture, false);
    d.Clear(1);
    d.SetRenderTarget(nullptr, 0);

    // The second scroll comes on top of the bend and the first scroll, so the tube drawn into the
    // frame scrolls by s1 + s2 in all.
    const float s2 = std::fmod(t * f * 0.7f, 1.0f);
    for (Vertex& v : m_tube->Vertices)
        v.v0 -= s2;
    m_scene->UploadVertices(*m_tube);
    DrawTube(m_modelTexture, true);
    // The bend and the scrolls start from the untouched tube every frame.
    m_tube->Vertices = m_tube->WorkingCopy;

    d.SetFog(false);
    d.PushMatrices();
    d.SetOrthographic(1, 1, 1, -1);
    d.SetCullMode(0);
    d.SetLighting(true);
    d.SetAlphaBlend(true);
    d.SetSrcBlend(1);
    d.SetDestBlend(1);
    LayerFamily::SetUniformMaterial(d, 1.0f);
    d.SetTexture(0, m_target);
    // The render target, holding the tube drawn with the layer's texture, is spread over the fan
    // with the blending set just above.
    d.Draw(Prim::TriangleFan, m_fan.data(), 6);
    d.PopMatrices();

    d.PushMatrices();
    d.SetCullMode(0);
    LayerDrawing::LookAtOrigin(d, 20, 1.5707964f, 0.1f, 20.0f);
    if (m_grid)
    {
        // The grid is rewritten in every frame: each vertex gets the same colour and its GridBump
        // height, and keeps the x, y and texture coordinates from BuildGrid.
        if (Vertex* v = m_grid->LockVertices())
        {
            for (int l = 0; l <= kGrid; ++l)
                for (int j = 0; j <= kGrid; ++j)
                {
                    Vertex& g = v[j + l * kSide];
                    g.color = 0x77FFFFFF;
                    g.z = GridBump(j, l, t, f);
                }
            m_grid->UnlockVertices();
        }
        m_grid->DrawTriangles();
    }
    d.PopMatrices();
    d.SetLighting(false);
    d.SetAlphaBlend(false);

    // Put back what the flight changed for the layers above: depth test off as the 2D layers draw, and
    // the camera values (the matrices come back with the pop).
    d.SetDepthTest(false);
    saved.Restore(d);
    d.PopMatrices();
}
