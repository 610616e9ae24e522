// 3D sound: channel positions and cones, the listener, distance, rolloff and doppler factors, Apply3D.
#include "sound/SoundSystem.h"

#include "sound/SoundSystemInternal.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace SoundSystemInternal;

namespace SoundSystemInternal
{
// Pushes a voice's committed state3D to its OpenAL source. In off mode the source is pinned on the
// listener with zero position, velocity and rolloff, so distance never attenuates it, though the
// distances and cone below are still written. Relative mode places the source relative to the
// listener, normal mode in world coordinates with the global rolloff passed in.
void Apply3DState(const CVoice& v, float rolloff)
{
    const C3DState& s = v.state3D;
    ALfloat p[3], d[3], vel[3];
    ToAl(s.position, p);
    ToAl(s.orientation, d);
    ToAl(s.velocity, vel);
    if (s.mode == CSoundSystem::k3DModeOff)
    {
        const ALfloat zero[3] = {0, 0, 0};
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcefv(v.source, AL_POSITION, zero);
        alSourcefv(v.source, AL_VELOCITY, zero);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    else
    {
        alSourcei(v.source, AL_SOURCE_RELATIVE, s.mode == CSoundSystem::k3DModeRelative ? AL_TRUE : AL_FALSE);
        alSourcefv(v.source, AL_POSITION, p);
        alSourcefv(v.source, AL_VELOCITY, vel);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, rolloff);
    }
    alSourcef(v.source, AL_REFERENCE_DISTANCE, s.minDistance);
    alSourcef(v.source, AL_MAX_DISTANCE, s.maxDistance);
    alSourcefv(v.source, AL_DIRECTION, d);
    alSourcef(v.source, AL_CONE_INNER_ANGLE, static_cast<float>(s.insideAngle));
    alSourcef(v.source, AL_CONE_OUTER_ANGLE, static_cast<float>(s.outsideAngle));
    // outsideVolume is a percentage from 0 to 100, so 50 becomes a cone outer gain of 0.5.
    alSourcef(v.source, AL_CONE_OUTER_GAIN, static_cast<float>(s.outsideVolume) / 100.0f);
}
} // namespace SoundSystemInternal

// Writes only into pending3D and marks the voice dirty, so nothing is audible until the next
// Apply3D commits it. Each argument that is out of range, zero or negative leaves its field as it
// was.
bool CSoundSystem::ChannelSet3DAttributes(uint32_t channel, int32_t mode, float minDistance,
                                          float maxDistance, int32_t insideAngle, int32_t outsideAngle,
                                          int32_t outsideVolume)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    CVoice* v = m.FindVoice(channel);
    if (!v) return Fail(kErrorHandle);
    if (!v->is3D) return Fail(kErrorNo3D);
    C3DState& s = v->pending3D;
    if (mode >= k3DModeNormal && mode <= k3DModeOff) s.mode = mode;
    if (minDistance > 0.0f) s.minDistance = minDistance;
    if (maxDistance > 0.0f) s.maxDistance = maxDistance;
    // Keeps the maximum distance at or above the minimum: raising the minimum to 10 with the
    // maximum at 5 and left unchanged makes the maximum 10 as well.
    s.maxDistance = std::max(s.maxDistance, s.minDistance);
    // Angles and the outside volume are capped at 360 and 100, and a negative value keeps the
    // current one.
    if (insideAngle >= 0) s.insideAngle = std::min(insideAngle, 360);
    if (outsideAngle >= 0) s.outsideAngle = std::min(outsideAngle, 360);
    if (outsideVolume >= 0) s.outsideVolume = std::min(outsideVolume, 100);
    v->dirty3D = true;
    return Succeed();
}

// A null pointer keeps that vector. The values are staged in pending3D and reach the source only
// in Apply3D.
bool CSoundSystem::ChannelSet3DPosition(uint32_t channel, const SoundVector* position,
                                        const SoundVector* orientation, const SoundVector* velocity)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    CVoice* v = m.FindVoice(channel);
    if (!v) return Fail(kErrorHandle);
    if (!v->is3D) return Fail(kErrorNo3D);
    if (position) v->pending3D.position = *position;
    if (orientation) v->pending3D.orientation = *orientation;
    if (velocity) v->pending3D.velocity = *velocity;
    v->dirty3D = true;
    return Succeed();
}

// Staged like the channel setters: the listener is sent to OpenAL at the next Apply3D, and null
// pointers keep the old vectors.
bool CSoundSystem::Set3DPosition(const SoundVector* position, const SoundVector* velocity,
                                 const SoundVector* front, const SoundVector* top)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    if (position) m.listenerPosition = *position;
    if (velocity) m.listenerVelocity = *velocity;
    if (front) m.listenerFront = *front;
    if (top) m.listenerTop = *top;
    m.listenerDirty = true;
    return Succeed();
}

// The distance factor must be positive because Apply3D divides the speed of sound by it. Rolloff
// and doppler are capped at 10, and a negative value keeps the current one.
bool CSoundSystem::Set3DFactors(float distance, float rolloff, float doppler)
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready()) return Fail(kErrorInit);
    if (distance > 0.0f) m.distanceFactor = distance;
    if (rolloff >= 0.0f) m.rolloffFactor = std::min(rolloff, 10.0f);
    if (doppler >= 0.0f) m.dopplerFactor = std::min(doppler, 10.0f);
    m.factorsDirty = true;
    return Succeed();
}

void CSoundSystem::Apply3D()
{
    Impl& m = *m_impl;
    std::lock_guard lock(m.mutex);
    if (!m.Ready())
    {
        Fail(kErrorInit);
        return;
    }
    // Everything of this frame reaches the mixer in one update.
    alDeferUpdatesSOFT();
    // Taken before factorsDirty is cleared. A changed rolloff must reach every 3D voice, even one
    // with no change of its own, because Apply3DState writes it per source.
    const bool rolloffChanged = m.factorsDirty && m.rolloffFactor != m.appliedRolloff;
    if (m.factorsDirty)
    {
        // A distance factor of 2 halves the speed of sound, so world units count as larger for the
        // doppler effect.
        alSpeedOfSound(kSpeedOfSound / m.distanceFactor);
        alDopplerFactor(m.dopplerFactor);
        m.appliedRolloff = m.rolloffFactor;
        m.factorsDirty = false;
    }
    if (m.listenerDirty)
    {
        ALfloat p[3], v[3];
        ToAl(m.listenerPosition, p);
        ToAl(m.listenerVelocity, v);
        alListenerfv(AL_POSITION, p);
        alListenerfv(AL_VELOCITY, v);
        // OpenAL wants a unit front and an up vector at right angles to it.
        SoundVector f = m.listenerFront, u = m.listenerTop;
        // A front of near-zero length leaves the listener orientation as it was, yet listenerDirty
        // is still cleared.
        const float fl = Length(f);
        if (fl > 1e-6f)
        {
            f = {f.x / fl, f.y / fl, f.z / fl};
            // Subtracts the part of the up vector that lies along the unit front, which leaves the
            // two at right angles.
            const float d = u.x * f.x + u.y * f.y + u.z * f.z;
            u = {u.x - d * f.x, u.y - d * f.y, u.z - d * f.z};
            float ul = Length(u);
            // When up is parallel to front, a world axis takes its place: front (0,1,0) has |y| =
            // 1, so up becomes (0,0,1), whose projection on front is zero.
            if (ul <= 1e-6f)
            {
                u = std::fabs(f.y) < 0.9f ? SoundVector{0, 1, 0} : SoundVector{0, 0, 1};
                const float d2 = u.x * f.x + u.y * f.y + u.z * f.z;
                u = {u.x - d2 * f.x, u.y - d2 * f.y, u.z - d2 * f.z};
                ul = Length(u);
            }
            u = {u.x / ul, u.y / ul, u.z / ul};
            ALfloat fa[3], ua[3];
            ToAl(f, fa);
            ToAl(u, ua);
            const ALfloat orientation[6] = {fa[0], fa[1], fa[2], ua[0], ua[1], ua[2]};
            alListenerfv(AL_ORIENTATION, orientation);
        }
        m.listenerDirty = false;
    }
    auto commit = [&](CVoice& v)
    {
        if (!v.is3D || (!v.dirty3D && !rolloffChanged)) return;
        // The staged state becomes the committed one only here, so Apply3DState always sees a
        // complete set.
        v.state3D = v.pending3D;
        v.dirty3D = false;
        Apply3DState(v, m.appliedRolloff);
    };
    // Streams and sample channels each carry a voice, and both kinds are committed.
    for (auto& [handle, stream] : m.streams)
        commit(stream->voice);
    for (auto& [handle, channel] : m.channels)
        commit(channel->voice);
    // Releases all the deferred listener, factor and source changes to the mixer at the same
    // moment.
    alProcessUpdatesSOFT();
    Succeed();
}
