/*
 * Evaluates keyframed tracks at a frame and poses the scene from them. FindKeySegment locates the
 * pair of keys around a frame, scalar and vector tracks are blended by a uniform cubic B-spline
 * over four keys, and rotations by slerp between two. PoseHierarchy builds each animated mesh's
 * local matrix, multiplies it down its parent chain and places level-of-detail members at their
 * root; ChooseLevelsOfDetail then reads those world matrices, so it must run after PoseHierarchy
 * for the same frame. Combine relies on per-mesh marks that PoseHierarchy sets at the start of
 * each frame.
 */
#include "scene/Animation.h"

#include "scene/Scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
// FieldOfView and Roll have their own fields; any other slot is used directly as an index into
// value.
float Slot(const AnimKey& key, KeySlot slot)
{
    switch (slot)
    {
    case KeySlot::FieldOfView:
        return key.fieldOfView;
    case KeySlot::Roll:
        return key.roll;
    default:
        return key.value[static_cast<int>(slot)];
    }
}

// The B-spline over the four control keys around segment i (the ends repeat their neighbour key).
template <class Get> float SplineAt(const AnimTrack& track, const KeySegment& s, Get get)
{
    // Callers reject empty tracks. With one key that key is the value, and past the last key the
    // last key is returned exactly rather than the spline's blended end.
    if (s.single) return get(track.front());
    if (s.pastEnd) return get(track.back());
    const size_t n = track.size();
    const size_t i = s.i;
    // At the first segment p0 repeats key 0 and at the last p3 repeats key i + 1: with keys 0..2
    // and i = 1 the four are keys 0, 1, 2, 2.
    const float p0 = get(track[i == 0 ? 0 : i - 1]);
    const float p1 = get(track[i]);
    const float p2 = get(track[i + 1]);
    const float p3 = get(track[i + 2 < n ? i + 2 : i + 1]);
    // The weights sum to 1, so equal keys give that value back; at u = 0 the result is (p0 + 4 p1
    // + p2) / 6, not p1 itself.
    const std::array<float, 4> w = BSplineWeights(s.u);
    return p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3];
}

// Components of value in x, y, z, w order.
Quat KeyQuat(const AnimKey& key)
{
    return {key.value[0], key.value[1], key.value[2], key.value[3]};
}

// A null block counts as having no keys; track selects which member track is tested.
bool HasKeys(const CAnimBlock* block, AnimTrack CAnimBlock::*track)
{
    return block && !(block->*track).empty();
}

// PoseHierarchy marks every animated mesh with this; Combine sets it to 1 once the mesh is taken
// in, so each is combined once per frame.
constexpr uint8_t kToCombine = 2;

// child · parent down the chain; a parent that is not an animated mesh of this frame is taken as it
// stands. Walked without recursion (a chain can be as long as the file is): up to the first ancestor
// already combined, then down. The mark is set on the way up so that a parent loop in a damaged file
// ends.
void Combine(CSceneObject& object, std::vector<CSceneObject*>& path)
{
    // path belongs to the caller and is reused across meshes.
    path.clear();
    for (CSceneObject* o = &object; o && o->CombinedThisFrame == kToCombine; o = o->Parent)
    {
        o->CombinedThisFrame = 1;
        path.push_back(o);
    }
    // From the topmost collected object down, so each parent's World is already final when its
    // child multiplies by it.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (CSceneObject* parent = (*it)->Parent) (*it)->World = MultiplyMatrix((*it)->World, parent->World);
}

// Returns 0 when d is at or below distance(0), otherwise the first l with distance(l - 1) <= d <=
// distance(l), else the last index. With distances 0, 100, 300: d = 0 gives 0, d = 50 gives 1, d =
// 150 gives 2, d = 400 gives 2.
template <class Get> size_t ChooseIndex(size_t count, Get distance, int d)
{
    if (count == 0) return 0;
    if (distance(0) >= d) return 0;
    for (size_t l = 1; l < count; ++l)
        if (distance(l - 1) <= d && d <= distance(l)) return l;
    return count - 1;
}
} // namespace

// -2 returns lastFrame as it is. Otherwise the frame wraps by fmod, which keeps the sign of
// requested: 250 with 100 frames gives 50. With no frames the result is 0.
float WrapFrame(float requested, float lastFrame, uint32_t frameCount)
{
    if (requested == -2.0f) return lastFrame;
    if (frameCount == 0) return 0.0f;
    return std::fmod(requested, static_cast<float>(frameCount));
}

// Picks the segment i, i + 1 around t and the fraction u across it; i never exceeds n - 2. With
// key frames 0, 10, 20 and t = 15 the loop stops at i = 1, giving u = (15 - 10) / (20 - 10) = 0.5.
KeySegment FindKeySegment(const AnimTrack& track, float t)
{
    KeySegment s;
    const size_t n = track.size();
    if (n <= 1)
    {
        s.single = true;
        return s;
    }
    // Past the last key the segment is pinned to the final pair with u = 1.
    if (static_cast<float>(track[n - 1].frame) < t)
    {
        s.pastEnd = true;
        s.i = n - 2;
        s.u = 1.0f;
        return s;
    }
    size_t i = 0;
    // A t before the first key stays in segment 0 with u below 0.
    while (i + 1 < n - 1 && static_cast<float>(track[i + 1].frame) < t)
        ++i;
    s.i = i;
    const float f0 = static_cast<float>(track[i].frame);
    const float f1 = static_cast<float>(track[i + 1].frame);
    // Two keys on one frame are a jump: the earlier key before it, the later one from it on.
    if (f1 == f0)
        s.u = t >= f1 ? 1.0f : 0.0f;
    else
        s.u = (t - f0) / (f1 - f0);
    return s;
}

// Uniform cubic B-spline basis: at u = 0 the weights are 1/6, 4/6, 1/6, 0 and at u = 1 they are 0,
// 1/6, 4/6, 1/6, so neighbouring segments meet.
std::array<float, 4> BSplineWeights(float u)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float v = 1.0f - u;
    return {v * v * v / 6.0f, (3.0f * u3 - 6.0f * u2 + 4.0f) / 6.0f,
            (-3.0f * u3 + 3.0f * u2 + 3.0f * u + 1.0f) / 6.0f, u3 / 6.0f};
}

// An empty track yields the fallback.
float EvalSplineSlot(const AnimTrack& track, float t, KeySlot slot, float fallback)
{
    if (track.empty()) return fallback;
    return SplineAt(track, FindKeySegment(track, t), [slot](const AnimKey& k) { return Slot(k, slot); });
}

// The segment is found once and shared by the three components.
Vec3 EvalSplineVec3(const AnimTrack& track, float t, const Vec3& fallback)
{
    if (track.empty()) return fallback;
    const KeySegment s = FindKeySegment(track, t);
    return {SplineAt(track, s, [](const AnimKey& k) { return k.value[0]; }),
            SplineAt(track, s, [](const AnimKey& k) { return k.value[1]; }),
            SplineAt(track, s, [](const AnimKey& k) { return k.value[2]; })};
}

// A negative dot product flips q1 so the blend takes the shorter arc; nearly equal inputs keep
// linear weights, since sin(theta) would be near 0 as a divisor.
Quat Slerp(const Quat& q0, Quat q1, float u)
{
    float c = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
    if (c < 0.0f)
    {
        q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
        c = -c;
    }
    float w0 = 1.0f - u;
    float w1 = u;
    if (1.0f - c > 1e-6f)
    {
        // min keeps acos in range when rounding lifts the dot product just above 1.
        const float theta = std::acos(std::min(c, 1.0f));
        const float s = std::sin(theta);
        w0 = std::sin((1.0f - u) * theta) / s;
        w1 = std::sin(u * theta) / s;
    }
    return {q0.x * w0 + q1.x * w1, q0.y * w0 + q1.y * w1, q0.z * w0 + q1.z * w1, q0.w * w0 + q1.w * w1};
}

// Rotations blend only the segment's two keys, not four, but follow the same single-key and
// past-end rules.
Quat EvalSlerp(const AnimTrack& track, float t, const Quat& fallback)
{
    if (track.empty()) return fallback;
    const KeySegment s = FindKeySegment(track, t);
    if (s.single) return KeyQuat(track.front());
    if (s.pastEnd) return KeyQuat(track.back());
    return Slerp(KeyQuat(track[s.i]), KeyQuat(track[s.i + 1]), s.u);
}

// Fills the upper 3x3 from the quaternion and keeps identity elsewhere, leaving entries 12 to 14
// for a translation.
Matrix QuaternionMatrix(const Quat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix m = IdentityMatrix();
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * x * y - 2 * w * z;
    m[2] = 2 * x * z + 2 * w * y;
    m[4] = 2 * x * y + 2 * w * z;
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * y * z - 2 * w * x;
    m[8] = 2 * x * z - 2 * w * y;
    m[9] = 2 * y * z + 2 * w * x;
    m[10] = 1 - 2 * (x * x + y * y);
    return m;
}

// Takes q.w as the cosine of a half angle and x, y, z as an axis scaled by its sine; recovers and
// normalises that axis, then rebuilds a quaternion. A zero sine or an axis too short to normalise
// gives the identity.
Matrix AxisAngleMatrix(const Quat& q)
{
    const float half = std::acos(std::clamp(q.w, -1.0f, 1.0f));
    const float s = std::sin(half);
    if (s == 0.0f) return IdentityMatrix();
    float ax = q.x / s, ay = q.y / s, az = q.z / s;
    const float length = std::sqrt(ax * ax + ay * ay + az * az);
    if (length <= 0.0001f) return IdentityMatrix();
    ax /= length;
    ay /= length;
    az /= length;
    // The unit quaternion of that angle about the normalised axis gives the same matrix.
    const float sh = std::sin(half);
    return QuaternionMatrix({ax * sh, ay * sh, az * sh, std::cos(half)});
}

// Multiplies the first three entries of each of the four rows by x, y and z; LocalMatrix then
// overwrites the translation entries.
Matrix ScaleRows(const Matrix& m, const Vec3& scale)
{
    Matrix r = m;
    for (int row = 0; row < 4; ++row)
    {
        r[row * 4 + 0] *= scale.x;
        r[row * 4 + 1] *= scale.y;
        r[row * 4 + 2] *= scale.z;
    }
    return r;
}

// Animated values get their offsets; values taken from the camera's own fields get none. The
// target is the exception: its offset is always added, and with no target object the target is the
// offset alone. The position's fourth component is positionOffset[3].
CameraPose ComputeCameraPose(const CCamera& camera, float frame, const std::array<float, 4>& positionOffset,
                             const std::array<float, 4>& targetOffset, float fieldOfViewOffset,
                             float rollOffset)
{
    CameraPose pose;
    const CAnimBlock* block = camera.AnimBlock;
    if (HasKeys(block, &CAnimBlock::Position))
    {
        const Vec3 p = EvalSplineVec3(block->Position, frame);
        pose.position = {p.x + positionOffset[0], p.y + positionOffset[1], p.z + positionOffset[2],
                         positionOffset[3]};
        pose.animatedPosition = true;
    }
    else
        pose.position = camera.Position;
    pose.fieldOfView =
        HasKeys(block, &CAnimBlock::FieldOfView)
            ? EvalSplineSlot(block->FieldOfView, frame, KeySlot::FieldOfView) + fieldOfViewOffset
            : camera.FieldOfView;
    pose.roll = HasKeys(block, &CAnimBlock::Roll)
                    ? EvalSplineSlot(block->Roll, frame, KeySlot::Roll) + rollOffset
                    : camera.Roll;
    std::array<float, 4> target = {0, 0, 0, 0};
    if (camera.Target)
    {
        const CAnimBlock* targetBlock = camera.Target->AnimBlock;
        if (HasKeys(targetBlock, &CAnimBlock::Position))
        {
            const Vec3 p = EvalSplineVec3(targetBlock->Position, frame);
            target = {p.x, p.y, p.z, 0.0f};
        }
        else
            target = camera.Target->Position;
    }
    for (int k = 0; k < 4; ++k)
        pose.target[k] = target[k] + targetOffset[k];
    return pose;
}

// Rotation first, then scale, then translation in entries 12 to 14. An animated position is also
// stored in AnimatedPosition.
Matrix LocalMatrix(CSceneObject& object, float frame)
{
    const CAnimBlock* block = object.AnimBlock;
    Matrix l = IdentityMatrix();
    if (HasKeys(block, &CAnimBlock::Rotation)) l = QuaternionMatrix(EvalSlerp(block->Rotation, frame));
    if (HasKeys(block, &CAnimBlock::Scale)) l = ScaleRows(l, EvalSplineVec3(block->Scale, frame));
    if (HasKeys(block, &CAnimBlock::Position))
    {
        const Vec3 p = EvalSplineVec3(block->Position, frame);
        object.AnimatedPosition = {p.x, p.y, p.z, 0.0f};
        l[12] = p.x;
        l[13] = p.y;
        l[14] = p.z;
    }
    else
    {
        l[12] = object.Position[0];
        l[13] = object.Position[1];
        l[14] = object.Position[2];
    }
    return l;
}

// Every mesh is reset before any is posed, so marks from the previous frame never leak in; hidden
// meshes keep the identity as their local matrix.
void PoseHierarchy(CScene& scene, float frame)
{
    for (CMesh* mesh : scene.AnimatedMeshes)
    {
        mesh->World = IdentityMatrix();
        mesh->PosedThisFrame = 0;
        mesh->CombinedThisFrame = kToCombine;
    }
    for (CMesh* mesh : scene.AnimatedMeshes)
    {
        // A level-of-detail root is hidden whenever one of its levels shows; it is posed all the same,
        // since the level is placed and chosen by the root's matrix.
        const bool hidden = (mesh->Flags & MeshFlag::Hide) && !(mesh->Flags & MeshFlag::RootLod);
        // PosedThisFrame skips a mesh listed more than once.
        if (hidden || mesh->PosedThisFrame) continue;
        mesh->World = LocalMatrix(*mesh, frame);
        mesh->PosedThisFrame = 1;
    }
    std::vector<CSceneObject*> path;
    for (CMesh* mesh : scene.AnimatedMeshes)
        Combine(*mesh, path);
    // Every level of a group is drawn where its root is, also while the root moves.
    for (CMesh* root : scene.LodRoots)
        for (CMesh* level : root->LodGroup)
            if (level != root) level->World = root->World;
}

// The ChooseIndex rule over a plain list of distances.
size_t ChooseLodIndex(std::span<const int> distances, int d)
{
    return ChooseIndex(
        distances.size(), [&](size_t l) { return distances[l]; }, d);
}

// Reads root->World, so it needs this frame's PoseHierarchy first. Each group has every member
// hidden and then one shown.
void ChooseLevelsOfDetail(CScene& scene, const std::array<float, 4>& cameraPosition)
{
    for (CMesh* root : scene.LodRoots)
    {
        const std::vector<CMesh*>& group = root->LodGroup;
        if (group.empty()) continue;
        const float dx = cameraPosition[0] - root->World[12];
        const float dy = cameraPosition[1] - root->World[13];
        const float dz = cameraPosition[2] - root->World[14];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Truncated to an integer; a distance past the int range (or not a number) counts as the farthest.
        const int d = distance < static_cast<float>(INT_MAX) ? static_cast<int>(distance) : INT_MAX;
        // The root's own distance is 0 so that it stays first.
        const size_t chosen = ChooseIndex(
            group.size(), [&](size_t l) { return l == 0 ? 0 : group[l]->LodDistance; }, d);
        for (CMesh* member : group)
            member->Flags |= MeshFlag::Hide;
        group[chosen]->Flags &= ~MeshFlag::Hide;
    }
}

// Each Eval method forwards its own track to the shared evaluators.
Vec3 CAnimBlock::EvalPosition(float frame) const
{
    return EvalSplineVec3(Position, frame);
}

Vec3 CAnimBlock::EvalScale(float frame) const
{
    return EvalSplineVec3(Scale, frame);
}

Vec3 CAnimBlock::EvalColour(float frame) const
{
    return EvalSplineVec3(Colour, frame);
}

Quat CAnimBlock::EvalRotation(float frame) const
{
    return EvalSlerp(Rotation, frame);
}

float CAnimBlock::EvalFieldOfView(float frame) const
{
    return EvalSplineSlot(FieldOfView, frame, KeySlot::FieldOfView);
}

float CAnimBlock::EvalRoll(float frame) const
{
    return EvalSplineSlot(Roll, frame, KeySlot::Roll);
}

// Cone angles are read from slot X of their keys.
float CAnimBlock::EvalOuterCone(float frame) const
{
    return EvalSplineSlot(OuterCone, frame, KeySlot::X);
}

float CAnimBlock::EvalInnerCone(float frame) const
{
    return EvalSplineSlot(InnerCone, frame, KeySlot::X);
}

// Without position keys the static position is returned with 0 as its fourth component, as an
// animated one is.
std::array<float, 4> CSceneObject::GetPosition(float frame) const
{
    if (!HasKeys(AnimBlock, &CAnimBlock::Position)) return {Position[0], Position[1], Position[2], 0.0f};
    const Vec3 p = AnimBlock->EvalPosition(frame);
    return {p.x, p.y, p.z, 0.0f};
}
