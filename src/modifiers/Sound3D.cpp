/*
 * Plays a sound file as a 3D source tied to a mesh of the scene. Start reads the whole file into
 * m_bytes and tries to load it as music; when that gives no handle, it loads a 3D sample instead.
 * It then sets the 35 to 1000 distance range and finds the mesh. Apply starts playback on its
 * first call, then each frame puts the listener at the device camera and the source at the mesh's
 * animated position before committing the 3D state. Stop stops the channel and frees the music or
 * the sample, following the mode Start chose.
 */
#include "modifiers/Sound3D.h"

#include "core/Log.h"
#include "render/RenderDevice.h"
#include "resources/DataFile.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"

#include <cmath>

namespace
{
constexpr float kMinDistance = 35.0f;
constexpr float kMaxDistance = 1000.0f;

// A zero, NaN or infinite length gives the fallback instead of a division by it; a degenerate view
// column thus gives (0, 0, 1) as the front.
SoundVector Normalised(float x, float y, float z, SoundVector fallback)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0f) || !std::isfinite(length)) return fallback;
    return {x / length, y / length, z / length};
}
} // namespace

C3DSound::C3DSound(CRenderDevice* device, CScene* scene, const OperationList& nestedOperations)
    : CModifier(device, scene, nestedOperations)
{
    DeclareBool("Loop", &m_loop);
    DeclareString("File", &m_file);
    DeclareString("Object", &m_object);
}

CSoundSystem* C3DSound::Sound() const
{
    return m_device ? m_device->SoundSystem : nullptr;
}

void C3DSound::Start()
{
    {
        CDataFile file;
        if (!file.Open(m_file)) FatalError("Cannot open file [%s]", m_file.c_str());
        // The bytes are copied out before the file closes at the end of this block, and the music
        // or sample is loaded from that copy.
        m_bytes.assign(file.GetData(), file.GetData() + file.GetSize());
    }
    m_started = false;
    m_sampleMode = false;
    CSoundSystem* sound = Sound();
    if (sound)
    {
        // The module plays on its own handle: the show's music keeps the level that the layers follow.
        m_handle = sound->MusicLoad(m_bytes, m_loop ? 133u : 129u);
        // A zero handle from MusicLoad switches to sample mode.
        if (m_handle == 0)
        {
            m_sampleMode = true;
            // The load flags depend only on Loop.
            m_sample = CSoundSystem::RequireHandle(sound->SampleLoad(m_bytes, 1, m_loop ? 76u : 72u));
            SoundSampleInfo info;
            sound->SampleGetInfo(m_sample, info);
            // The sample's info is read, changed only in its two distance fields and written back,
            // so its other settings are kept.
            info.minDistance = kMinDistance;
            info.maxDistance = kMaxDistance;
            sound->SampleSetInfo(m_sample, info);
        }
        else
        {
            // In music mode, the same 35 to 1000 range goes on the music handle.
            sound->ChannelSet3DAttributes(m_handle, -1, kMinDistance, kMaxDistance, -1, -1, -1);
        }
    }
    // The mesh is looked up even without a sound system, so a missing mesh stops the show either
    // way.
    m_mesh = m_scene->FindMesh(m_object);
    if (!m_mesh) FatalError("Cannot find meshe [%s]", m_object.c_str());
}

void C3DSound::Stop()
{
    CSoundSystem* sound = Sound();
    if (sound)
    {
        // In sample mode, m_handle is the channel SamplePlay3D returned, or zero if Apply never
        // ran.
        if (m_handle) sound->ChannelStop(m_handle);
        if (m_sampleMode && m_sample)
            sound->SampleFree(m_sample);
        else if (!m_sampleMode && m_handle)
            sound->MusicFree(m_handle);
    }
    // The handles are cleared even with no sound system, so a second Stop does nothing.
    m_handle = m_sample = 0;
    m_started = false;
}

void C3DSound::PlaceListener(CSoundSystem& sound)
{
    // The camera's axes in world space are the columns of the view matrix: the third is where it looks,
    // the second is its up, roll included.
    const Matrix& view = m_device->GetViewMatrix();
    const float* camera = m_device->GetCameraPosition();
    const SoundVector position{camera[0], camera[1], camera[2]};
    const SoundVector velocity{};
    const SoundVector front = Normalised(view[2], view[6], view[10], {0.0f, 0.0f, 1.0f});
    const SoundVector top = Normalised(view[1], view[5], view[9], {0.0f, 1.0f, 0.0f});
    sound.Set3DPosition(&position, &velocity, &front, &top);
}

void C3DSound::Apply()
{
    CSoundSystem* sound = Sound();
    if (!sound) return;
    // Starting here rather than in Start makes playback begin with the modifier's first drawn
    // frame.
    if (!m_started)
    {
        if (m_sampleMode)
            m_handle = sound->SamplePlay3D(m_sample, nullptr, nullptr, nullptr);
        else
            sound->MusicPlay(m_handle);
        m_started = true;
    }
    // The mesh is sampled at 30 frames per unit of local time; 2.0 gives frame 60.
    const auto p = m_mesh->GetPosition(m_localTime * 30.0f);
    // The listener is placed before the source, so both are current when Apply3D commits them.
    PlaceListener(*sound);
    const SoundVector position{p[0], p[1], p[2]};
    const SoundVector still{};
    sound->ChannelSet3DPosition(m_handle, &position, &still, &still);
    sound->Apply3D();
}
