#pragma once
// Key-track evaluation and the pure posing steps of a scene frame: frame wrapping, the segment search
// shared by all tracks, the uniform cubic B-spline (positions, scales, colours, field of view, roll,
// cones), spherical interpolation of rotations, quaternion matrices, the camera pose values, the mesh
// hierarchy and the level-of-detail choice. Nothing here talks to the render device.
//
// The B-spline does not pass through the key values: it smooths the path between them, and the scenes
// were authored against that look.
#include "render/RenderDevice.h"
#include "scene/SceneObjects.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class CScene;

// The frame a draw poses: -2 exactly repeats lastFrame; anything else is wrapped into the frame count by
// the floating-point remainder (a negative request stays negative). A frame count of 0 poses frame 0.
float WrapFrame(float requested, float lastFrame, uint32_t frameCount);

// Where frame t falls in a track of at least one key: the segment index i (key i to key i+1) and the
// parameter u along it (not clamped, so t before the first key gives u < 0). pastEnd is set when t lies
// after the last key (the last key's values are then used unchanged); single is set for a one-key track.
struct KeySegment
{
    size_t i = 0;
    float u = 0.0f;
    bool pastEnd = false;
    bool single = false;
};
KeySegment FindKeySegment(const AnimTrack& track, float t);

// The B-spline weights of the four control keys at parameter u.
std::array<float, 4> BSplineWeights(float u);

// Which value of a key record a track reads.
enum class KeySlot
{
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
    FieldOfView = 4,
    Roll = 5
};

// Cubic B-spline of one slot of a track. An empty track gives fallback (it is never indexed).
float EvalSplineSlot(const AnimTrack& track, float t, KeySlot slot, float fallback = 0.0f);
// Cubic B-spline of slots 0..2.
Vec3 EvalSplineVec3(const AnimTrack& track, float t, const Vec3& fallback = {});
// Spherical interpolation of slots 0..3 (x, y, z, w), not renormalised. An empty track gives fallback.
Quat EvalSlerp(const AnimTrack& track, float t, const Quat& fallback = {});
Quat Slerp(const Quat& q0, Quat q1, float u);

// The rotation matrix of a quaternion (row-major, row vectors, no translation).
Matrix QuaternionMatrix(const Quat& q);
// The skinning form: the quaternion as an angle about an axis; a rotation whose axis length is at most
// 0.0001 is the identity. w outside [-1, 1] is clamped first, so the result is never NaN.
Matrix AxisAngleMatrix(const Quat& q);
// Row-major a · diag(sx, sy, sz, 1).
Matrix ScaleRows(const Matrix& m, const Vec3& scale);

// The values the camera is given at a frame: the position and its source, field of view, roll, target.
struct CameraPose
{
    std::array<float, 4> position = {0, 0, 0, 0};
    bool animatedPosition = false; // true when it came from keys (it then also becomes the scene camera)
    float fieldOfView = 0.0f;
    float roll = 0.0f;
    std::array<float, 4> target = {0, 0, 0, 0};
};
// Keyed values get their offsets; static position, field of view and roll do not; the target always
// gets CameraTargetOffset.
CameraPose ComputeCameraPose(const CCamera& camera, float frame, const std::array<float, 4>& positionOffset,
                             const std::array<float, 4>& targetOffset, float fieldOfViewOffset,
                             float rollOffset);

// The local matrix of a mesh at a frame: rotation keys, then scale keys, then the translation row from
// the position keys (also kept as AnimatedPosition) or the static Position.
Matrix LocalMatrix(CSceneObject& object, float frame);

// Poses the animated meshes of the scene: each not hidden (a level-of-detail root always) gets its local
// matrix, then every world matrix is combined with its parent's (child · parent) down the chain, each mesh
// once; then every level of a level-of-detail group takes its root's world matrix. The static meshes keep
// the world matrix set after loading.
void PoseHierarchy(CScene& scene, float frame);

// The level index for integer distance d in a group whose distances rise (root first).
size_t ChooseLodIndex(std::span<const int> distances, int d);
// For every LOD root: hides every member of its group, then shows the one its distance from the camera
// position chooses (the distance to the root's world translation, truncated to an integer).
void ChooseLevelsOfDetail(CScene& scene, const std::array<float, 4>& cameraPosition);
