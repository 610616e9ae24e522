#include "layers/MDLPlayer.h"

#include "core/FrameClock.h"
#include "core/Log.h"
#include "effects/EffectError.h"
#include "effects/LayerDrawing.h"
#include "effects/LayerFamily.h"
#include "effects/SavedCamera.h"
#include "modifiers/ModifierFactory.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CMDLPlayer::CMDLPlayer(CRenderDevice* device, const OperationList& nestedOperations)
    : CLayer(device, nestedOperations), m_scene(std::make_unique<CScene>(device))
{
    DeclareString("MDLFile", &m_file);
    MarkFileParameter("MDLFile");
    DeclareString("CurrentCamera", &m_currentCamera, [this] { OnCurrentCameraChanged(); });
    DeclareFloat("NearPlane", &m_nearPlane);
    DeclareFloat("FarPlane", &m_farPlane);
    DeclareBool("ShowBBoxes", &m_showBoxes);
    DeclareBool("ShowMesheCount", &m_showMeshCount);
    DeclareInt("ForceFrame", &m_forceFrame);
    DeclareFloat("CameraStartTime", &m_cameraStartTime);
    DeclareBool("MotionBlur", &m_motionBlur, [this] { UpdateRenderMode(); });
    DeclareFloat("BlurTimeDecal", &m_blurTimeOffset, [this] { UpdateRenderMode(); });
    DeclareInt("BlurImgCount", &m_blurImageCount, [this] { UpdateRenderMode(); });
    m_name = LayerFamily::GeneratedName("MDLPlayer Layer [%X]");
}

CMDLPlayer::~CMDLPlayer()
{
    StopModifiers();
}

void CMDLPlayer::OnCurrentCameraChanged()
{
    if (m_loaded) m_camera = m_scene->FindCamera(m_currentCamera);
}

void CMDLPlayer::UpdateRenderMode()
{
    if (!m_scene) return;
    m_scene->SetRenderMode(m_motionBlur ? 1 : 0);
    m_scene->SetBlurTimeOffset(m_blurTimeOffset);
    m_scene->SetBlurImageCount(m_blurImageCount);
}

void CMDLPlayer::Start()
{
    m_timeBase = FrameClock::Now();
    m_sceneCamera.reset();
    m_scene->Load(m_file);
    m_scene->PrepareTextures();
    // The defaults reach the scene too, not only values a script changed.
    UpdateRenderMode();
    for (const auto& modifier : m_modifiers)
        modifier->Start();
    m_loaded = true;
    if (!m_currentCamera.empty()) m_camera = m_scene->FindCamera(m_currentCamera);
}

void CMDLPlayer::StopModifiers()
{
    for (const auto& modifier : m_modifiers)
        modifier->Stop();
    m_modifiers.clear();
}

void CMDLPlayer::Stop()
{
    StopModifiers();
    if (!m_scene) return;
    m_scene->ReleaseTextures();
    // The rest of the scene's device objects (vertex buffers, state blocks, mirror targets, halo
    // textures) go with the scene itself, now rather than whenever the layer object is freed.
    m_scene.reset();
    m_camera = nullptr;
    m_loaded = false;
}

void CMDLPlayer::ApplyNestedOps(const OperationList& operations)
{
    for (const Operation& op : operations)
    {
        switch (op.kind)
        {
        case OperationKind::Create:
            CreateModifier(op);
            break;
        case OperationKind::Update:
            UpdateModifier(op);
            break;
        case OperationKind::Delete:
            DeleteModifier(op);
            break;
        default:
            break;
        }
    }
}

void CMDLPlayer::CreateModifier(const Operation& op)
{
    SEffectPlace place = PlaceOf(op);
    CModifier* modifier = nullptr;
    try
    {
        std::unique_ptr<CModifier> owned =
            CModifierFactory::Instance().CreateModifier(m_device, m_scene.get(), op.nested, op.target);
        modifier = owned.get();
        if (op.insertAtBottom)
            m_modifiers.insert(m_modifiers.begin(), std::move(owned));
        else
            m_modifiers.push_back(std::move(owned));
        if (!op.name.empty()) modifier->SetName(op.name);
        place.name = modifier->GetName();
        for (const Parameter& p : op.parameters)
        {
            place.parameter = p.name;
            modifier->SetParameter(p.name, p.text);
        }
        place.parameter.clear();
        modifier->Start();
        // Start names an unnamed modifier.
        place.name = modifier->GetName();
    }
    catch (...)
    {
        if (modifier) place.name = modifier->GetName();
        RethrowWithPlace(place, modifier);
    }
    // A modifier created by a later UPDATE counts its StartTime and LifeTime from the player's time base,
    // as the ones created with the player do (the sequencer sets theirs with the player's); without this
    // most modifiers would count from the clock's origin.
    if (m_loaded) modifier->SetTimeBase(m_timeBase);
}

int CMDLPlayer::FindModifier(const std::string& name) const
{
    for (size_t i = 0; i < m_modifiers.size(); ++i)
        if (m_modifiers[i]->GetName() == name) return static_cast<int>(i);
    return -1;
}

void CMDLPlayer::UpdateModifier(const Operation& op)
{
    SEffectPlace place = PlaceOf(op);
    CModifier* modifier = nullptr;
    try
    {
        const int at = FindModifier(op.target);
        if (at < 0) FatalError("Could not find any MDLModifier named [%s].", op.target.c_str());
        modifier = m_modifiers[static_cast<size_t>(at)].get();
        place.effect = modifier->GetTypeName();
        place.name = modifier->GetName();
        for (const Parameter& p : op.parameters)
        {
            place.parameter = p.name;
            modifier->SetParameter(p.name, p.text);
        }
        place.parameter.clear();
        if (op.restart) modifier->SetTimeBase(-1.0f);
        const auto it = m_modifiers.begin() + at;
        if (op.move == MoveKind::Top)
            std::rotate(it, it + 1, m_modifiers.end());
        else if (op.move == MoveKind::Bottom)
            std::rotate(m_modifiers.begin(), it, it + 1);
    }
    catch (...)
    {
        RethrowWithPlace(place, modifier);
    }
}

void CMDLPlayer::DeleteModifier(const Operation& op)
{
    const int at = FindModifier(op.target);
    if (at < 0) return;
    const auto it = m_modifiers.begin() + at;
    (*it)->Stop();
    m_modifiers.erase(it);
}

void CMDLPlayer::SetTimeBase(float t)
{
    CLayer::SetTimeBase(t);
    for (const auto& modifier : m_modifiers)
        modifier->SetTimeBase(t);
}

float CMDLPlayer::FrameAt(float localTime) const
{
    if (m_forceFrame != -1) return static_cast<float>(m_forceFrame);
    return (m_cameraStartTime + localTime) * kFramesPerSecond;
}

void CMDLPlayer::Draw()
{
    DrawScene();
}

void CMDLPlayer::DrawScene()
{
    if (!m_device || !m_scene) return;
    CRenderDevice& device = *m_device;
    // What the layers above would otherwise inherit from the scene: its camera, its fog switch and the
    // world matrix of the last mesh drawn.
    const CSavedCamera savedCamera(device);
    const bool fogWasOn = device.IsFogOn();
    device.PushMatrices();

    m_scene->ShowBoxes = m_showBoxes;
    m_scene->ShowMeshCount = m_showMeshCount;
    // The modifiers' PreApply works with the scene's camera as its last frame left it (view tests, camera
    // distances), not with the camera of the layer below that the restore at the end gave back.
    if (m_sceneCamera) m_sceneCamera->Restore(device);
    device.SetNearPlane(m_nearPlane);
    device.SetFarPlane(m_farPlane);
    device.SetCullMode(Cull::CounterClockwise);
    device.ApplyCamera();
    device.SetDepthTest(true);
    device.SetDepthWrite(true);
    if (m_camera) m_scene->SetCurrentCamera(m_camera);

    for (const auto& modifier : m_modifiers)
        modifier->PreApplyIfLive();
    m_scene->DrawFrame(FrameAt(m_localTime));
    m_sceneCamera.emplace(device);
    for (const auto& modifier : m_modifiers)
        modifier->ApplyIfLive();
    const bool repeat = std::any_of(m_modifiers.begin(), m_modifiers.end(),
                                    [](const auto& modifier) { return modifier->RepeatPass(); });
    if (repeat)
        for (const auto& modifier : m_modifiers)
            modifier->ReapplyIfLive();
    RemoveOneDeadModifier();

    device.PopMatrices();
    savedCamera.Restore(device);
    const Matrix identity = IdentityMatrix();
    device.SetWorldMatrix(identity.data());
    if (device.IsFogOn() != fogWasOn) device.SetFog(fogWasOn);
    // The rest states of the layers above: no depth test, no culling, no alpha from stage 0 (the motion
    // blur's passes take it from the texture factor).
    device.SetDepthTest(false);
    device.SetCullMode(Cull::None);
    device.SetAlphaOp(0, AlphaOp::Disable);
}

void CMDLPlayer::RemoveOneDeadModifier()
{
    for (auto it = m_modifiers.begin(); it != m_modifiers.end(); ++it)
    {
        CModifier& modifier = **it;
        if (modifier.GetAutoDelete() && !modifier.IsAlive())
        {
            modifier.Stop();
            m_modifiers.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------------

namespace DotSizes
{
void FromPixels(std::span<const uint8_t> pixels, int pitch, int bits, std::span<uint8_t, kCount> sizes)
{
    std::fill(sizes.begin(), sizes.end(), uint8_t{0});
    const int bytes = bits == 16 ? 2 : bits == 32 ? 4 : 0;
    if (bytes == 0 || pitch < kSide * bytes) return;
    for (int r = 0; r < kSide; ++r)
    {
        const size_t row = static_cast<size_t>(r) * static_cast<size_t>(pitch);
        if (row + static_cast<size_t>(kSide * bytes) > pixels.size()) return;
        for (int c = 0; c < kSide; ++c)
        {
            const uint8_t* p = pixels.data() + row + static_cast<size_t>(c * bytes);
            uint8_t size = 0;
            if (bytes == 2)
            {
                uint16_t v = 0;
                std::memcpy(&v, p, 2);
                size = static_cast<uint8_t>(v & 0x1F);
            }
            else
            {
                uint32_t v = 0;
                std::memcpy(&v, p, 4);
                size = static_cast<uint8_t>((v & 0xFF) >> 3);
            }
            sizes[static_cast<size_t>(r * kSide + c)] = size;
        }
    }
}
} // namespace DotSizes

namespace
{
// The dot template: corners in strip order, the texture mirrored in u and kept inside its edges.
constexpr std::array<Vertex, 4> kDotTemplate = {{
    {1, -1, 0, 0, 0, 0, 0xFFFFFFFF, 0.002f, 0.998f, 0, 0},
    {1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 0.002f, 0.002f, 0, 0},
    {-1, -1, 0, 0, 0, 0, 0xFFFFFFFF, 0.998f, 0.998f, 0, 0},
    {-1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 0.998f, 0.002f, 0, 0},
}};

constexpr float kDotFieldOfView = 0.7853982f;
constexpr float kDotCameraDistance = 5.0f;
// Half the height the camera sees in the dots' plane (field of view pi/4): the grid fills the frame as the
// scene would, instead of a 1-unit square in the middle. The device's projection gives a point the
// homogeneous w = z + 1, so the plane 5 units in front of the camera is seen as if it stood 6 away.
const float kGridHalfHeight = (kDotCameraDistance + 1.0f) * std::tan(kDotFieldOfView / 2.0f);
} // namespace

CDotEffect::CDotEffect(CRenderDevice* device, const OperationList& nestedOperations)
    : CMDLPlayer(device, nestedOperations)
{
    DeclareAccessor("TextureMap",
                    [this](const std::string& text)
                    {
                        m_textureMap = text;
                        return true;
                    });
    DeclareAccessor("AlphaMap",
                    [this](const std::string& text)
                    {
                        m_alphaMap = text;
                        return true;
                    });
}

CDotEffect::~CDotEffect() = default;

void CDotEffect::Start()
{
    CMDLPlayer::Start();
    if (!m_device) return;
    m_target = m_device->CreateTexture();
    m_dotTexture = m_device->CreateTexture();
    m_target->CreateRenderTarget(DotSizes::kSide, "", 0);
    m_sizes.fill(0);
    if (!m_alphaMap.empty()) m_dotTexture->SetAlphaMap(m_alphaMap, 255);
    m_dotTexture->Load(m_textureMap);
    m_batch.Reserve(DotSizes::kCount);
}

void CDotEffect::Stop()
{
    if (m_device && m_target) m_device->DeleteTexture(m_target);
    m_target = nullptr;
    CMDLPlayer::Stop();
    if (m_device && m_dotTexture) m_device->DeleteTexture(m_dotTexture);
    m_dotTexture = nullptr;
    m_batch.Release();
}

void CDotEffect::Draw()
{
    if (!m_device || !m_target || !Scene()) return;
    CRenderDevice& device = *m_device;
    const CSavedCamera savedCamera(device);
    const bool lightingWasOn = device.IsLightingOn();

    device.SetRenderTarget(m_target, 0);
    device.Clear(0);
    {
        // The scene's mirror pass ends by going back to the screen, which would send the rest of the
        // scene past the dot target: mirrors are not rendered here (a 64 x 64 picture shows no reflection).
        CScene& scene = *Scene();
        std::swap(scene.MirrorMeshes, m_mirrorsAside);
        DrawScene();
        std::swap(scene.MirrorMeshes, m_mirrorsAside);
    }
    device.SetRenderTarget(nullptr, 0);

    device.SetAlphaOp(0, AlphaOp::Modulate);
    device.SetAlphaArg1(0, AlphaArg::Texture);
    device.SetAlphaArg2(0, AlphaArg::Diffuse);
    device.SetSrcBlend(Blend::SrcAlpha);
    device.SetDestBlend(Blend::InvSrcAlpha);
    device.SetTexture(0, m_dotTexture);

    LayerDrawing::LookAtOrigin(device, -kDotCameraDistance, kDotFieldOfView, 1.0f, 1500.0f);
    device.SetLighting(false);
    device.SetAlphaBlend(true);

    ReadSizes();
    DrawDots();

    // The layers above get neither the dots' blending nor their texture.
    device.SetAlphaOp(0, AlphaOp::Disable);
    device.SetAlphaBlend(false);
    device.SetTexture(0, nullptr);
    savedCamera.Restore(device);
    device.ApplyCamera();
    device.SetLighting(lightingWasOn);
}

void CDotEffect::ReadSizes()
{
    int pitch = 0;
    const void* pixels = m_target->Lock(&pitch);
    if (!pixels)
    {
        m_sizes.fill(0);
        return;
    }
    const size_t bytes = static_cast<size_t>(std::max(pitch, 0)) * static_cast<size_t>(m_target->Height);
    DotSizes::FromPixels({static_cast<const uint8_t*>(pixels), bytes}, pitch, m_target->Bits, m_sizes);
    m_target->Unlock();
}

void CDotEffect::DrawDots()
{
    const float aspect = m_device->GetAspect() > 0.0f ? m_device->GetAspect() : 0.75f;
    const float halfHeight = kGridHalfHeight;
    const float halfWidth = kGridHalfHeight / aspect;
    // Size 31 makes a dot as tall as its cell (the template's corners lie 1 unit from its centre).
    const float sizeScale = halfHeight / 64.0f / 31.0f;
    std::array<Vertex, 4> dot{};
    const std::span<Vertex> batch = m_batch.Vertices();
    int quads = 0;
    for (int r = 0; r < DotSizes::kSide; ++r)
        for (int c = 0; c < DotSizes::kSide; ++c)
        {
            const float s = m_sizes[static_cast<size_t>(r * DotSizes::kSide + c)] * sizeScale;
            // Row 0 of the target is the picture's top row; each dot sits in the middle of its cell, so
            // that the outer cells end at the frame's edges.
            const float dx = ((static_cast<float>(c) + 0.5f) / 64.0f - 0.5f) * 2.0f * halfWidth;
            const float dy = (0.5f - (static_cast<float>(r) + 0.5f) / 64.0f) * 2.0f * halfHeight;
            for (size_t i = 0; i < 4; ++i)
            {
                dot[i] = kDotTemplate[i];
                dot[i].x = kDotTemplate[i].x * s + dx;
                dot[i].y = kDotTemplate[i].y * s + dy;
                dot[i].z = kDotTemplate[i].z * s;
            }
            if (m_oneDrawPerQuad)
                m_device->Draw(Prim::TriangleStrip, dot.data(), 4);
            else if (s > 0.0f && static_cast<size_t>(quads) * 4 + 4 <= batch.size())
            {
                // A dot of size 0 covers no pixel: the streamed draw leaves it out.
                std::copy(dot.begin(), dot.end(), batch.begin() + quads * 4);
                ++quads;
            }
        }
    if (!m_oneDrawPerQuad && quads > 0) m_batch.Draw(*m_device, quads);
}
