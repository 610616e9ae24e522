/*
 * Implements the device-independent half of the render device: driver and video-mode selection,
 * camera values turned into view and projection matrices, and cached copies of the three matrices
 * that reach the API hooks only when they change. It also keeps the bookkeeping for fonts, dynamic
 * textures, shared state blocks and shared textures. Camera setters only store values. ApplyCamera
 * builds the view matrix from them and then calls ApplyPerspective, so the setters must come
 * before it. Matrices are 16 floats in row-major order for row vectors. Reference counts live
 * here, while the device subclass creates and frees the API objects through its hooks.
 */
#include "render/RenderDevice.h"

#include "core/Log.h"
#include "core/NameKey.h"
#include "render/Font.h"
#include "render/Texture.h"

#include <cmath>
#include <cstring>

Matrix IdentityMatrix()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Row-major product: entry (row, col) sums row of a times column of b. With row vectors, v · (a ·
// b) applies a first, so MultiplyMatrix(t, r) in ApplyCamera translates before it rotates.
Matrix MultiplyMatrix(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + col];
            r[row * 4 + col] = sum;
        }
    return r;
}

namespace
{
// Bitwise comparison of all 16 floats: 0.0 and -0.0 count as different, while two NaNs with
// identical bits count as equal.
bool SameBits(const Matrix& current, const float* m)
{
    return std::memcmp(current.data(), m, sizeof(float) * 16) == 0;
}

// Reads exactly 16 floats from m, so every caller must pass at least that many.
Matrix ToMatrix(const float* m)
{
    Matrix r;
    std::memcpy(r.data(), m, sizeof(float) * 16);
    return r;
}
} // namespace

// All three cached matrices start as identity, so a first matrix setter call with identity is
// skipped and never reaches the API hook.
CRenderDevice::CRenderDevice()
    : m_projection(IdentityMatrix()), m_view(IdentityMatrix()), m_world(IdentityMatrix())
{
}

CRenderDevice::~CRenderDevice() = default;

// --- drivers and selection ---------------------------------------------------------------------------

int CRenderDevice::GetDriverCount()
{
    return static_cast<int>(m_drivers.size());
}

// An index outside 0 .. count-1 is reported through FatalError before the vector is indexed.
CRenderDriver* CRenderDevice::GetDriver(int index)
{
    if (index < 0 || index >= GetDriverCount())
        FatalError("Invalid driver index %d (%d drivers).", index, GetDriverCount());
    return m_drivers[static_cast<size_t>(index)].get();
}

// Stores a heap copy, so pointers returned by GetDriver stay valid when later drivers grow the
// vector.
void CRenderDevice::AddDriver(const CRenderDriver& driver)
{
    m_drivers.push_back(std::make_unique<CRenderDriver>(driver));
}

void CRenderDevice::SelectDriver(CRenderDriver* driver)
{
    m_selectedDriver = driver;
}

void CRenderDevice::SelectDevice(CRenderDeviceType* type)
{
    m_selectedDevice = type;
}

void CRenderDevice::SelectVideoMode(CVideoMode* mode)
{
    m_selectedMode = mode;
}

CRenderDriver* CRenderDevice::GetSelectedDriver()
{
    return m_selectedDriver;
}

CRenderDeviceType* CRenderDevice::GetSelectedDevice()
{
    return m_selectedDevice;
}

CVideoMode* CRenderDevice::GetSelectedVideoMode()
{
    return m_selectedMode;
}

CVideoMode* CRenderDevice::UseOwnVideoMode(int width, int height, int bits)
{
    // A fresh object each time: the previous one may still be the selection the caller compares with.
    auto mode = std::make_unique<CVideoMode>();
    mode->width = width;
    mode->height = height;
    mode->bits = bits;
    mode->index = -1;
    m_ownMode = std::move(mode);
    SelectVideoMode(m_ownMode.get());
    return m_ownMode.get();
}

// --- frame -------------------------------------------------------------------------------------------

void CRenderDevice::SetClearColorBuffer(bool on)
{
    m_clearColorBuffer = on;
}

// The base ignores the rectangle; a device implementation may override it.
void CRenderDevice::SetWindowRect(const ScreenRect&) {}

// --- camera and matrices -----------------------------------------------------------------------------

void CRenderDevice::SetNearPlane(float value)
{
    m_nearPlane = value;
}

void CRenderDevice::SetFarPlane(float value)
{
    m_farPlane = value;
}

void CRenderDevice::SetFieldOfView(float value)
{
    m_fieldOfView = value;
}

void CRenderDevice::SetCameraRoll(float value)
{
    m_cameraRoll = value;
}

void CRenderDevice::SetCameraPosition(float x, float y, float z, float w)
{
    m_cameraPosition[0] = x;
    m_cameraPosition[1] = y;
    m_cameraPosition[2] = z;
    m_cameraPosition[3] = w;
}

void CRenderDevice::SetCameraTarget(float x, float y, float z, float w)
{
    m_cameraTarget[0] = x;
    m_cameraTarget[1] = y;
    m_cameraTarget[2] = z;
    m_cameraTarget[3] = w;
}

// Builds the view matrix from position, target and roll; the w components are not used. The
// default camera at (0,0,-5) looking at the origin gives d = 5, yaw 0 and pitch 0, so the rotation
// part of r stays identity and only the translation by (0,0,5) remains.
void CRenderDevice::ApplyCamera()
{
    const float px = m_cameraPosition[0], py = m_cameraPosition[1], pz = m_cameraPosition[2];
    const float dx = m_cameraTarget[0] - px, dy = m_cameraTarget[1] - py, dz = m_cameraTarget[2] - pz;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float yaw = -std::atan2(dx, dz);
    // A target on the camera position has no direction: look straight ahead rather than produce a
    // NaN matrix; rounding may also push dy / d a hair past 1.
    float pitch = 0.0f;
    if (d > 0.0f) pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, dy / d)));
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sr = std::sin(-m_cameraRoll), cr = std::cos(-m_cameraRoll);

    Matrix r = IdentityMatrix();
    r[0] = sr * sp * sy + cr * cy;
    r[1] = sp * cr * sy - sr * cy;
    r[2] = -sy * cp;
    r[4] = sr * cp;
    r[5] = cr * cp;
    r[6] = sp;
    r[8] = sy * cr - sr * sp * cy;
    r[9] = -cy * sp * cr - sr * sy;
    r[10] = cy * cp;

    // Translation by the negated camera position. It is multiplied before the rotation, so points
    // are first moved relative to the camera and then turned.
    Matrix t = IdentityMatrix();
    t[12] = -px;
    t[13] = -py;
    t[14] = -pz;
    const Matrix view = MultiplyMatrix(t, r);
    SetViewMatrix(view.data());
    // The projection is rebuilt on every ApplyCamera, so changes to the field of view and the
    // planes take effect here.
    ApplyPerspective();
}

// Perspective with c = cot(fov/2), and Aspect scaling x only. With the defaults fov 0.7, near 1
// and far 4000, q is 4000/3999 (about 1.00025) and p[14] is about -1.00025, so a point at z = near
// gets a depth numerator of 0.
void CRenderDevice::ApplyPerspective()
{
    const float f = m_fieldOfView, n = m_nearPlane, far = m_farPlane;
    const float s = std::sin(f / 2.0f);
    // Near and far planes closer than 0.01, or a half-angle sine under 0.01, leave the current
    // projection untouched rather than divide by almost zero.
    if (std::fabs(far - n) < 0.01f || std::fabs(s) < 0.01f) return;
    const float c = std::cos(f / 2.0f) / s;
    const float q = far / (far - n);
    Matrix p = IdentityMatrix();
    p[0] = c * Aspect;
    p[5] = c;
    p[10] = q;
    p[11] = 1.0f;
    p[14] = -q * n;
    // p[15] stays 1: the homogeneous w of a view-space point is z + 1.
    SetProjectionMatrix(p.data());
}

// Maps x in [-width/2, width/2] and y likewise onto [-1, 1], and z onto 0..1: z = zNear gives 0
// and z = zFar gives 1. View and world are reset to identity, so drawing happens directly in this
// space.
void CRenderDevice::SetOrthographic(float width, float height, float zNear, float zFar)
{
    Matrix p = IdentityMatrix();
    p[0] = 2.0f / width;
    p[5] = 2.0f / height;
    p[10] = 1.0f / (zFar - zNear);
    p[14] = -zNear / (zFar - zNear);
    const Matrix identity = IdentityMatrix();
    SetProjectionMatrix(p.data());
    SetViewMatrix(identity.data());
    SetWorldMatrix(identity.data());
}

// Each setter copies the floats only when they differ bitwise from the cache, and the Apply hook
// receives the stored copy, not the caller's array.
void CRenderDevice::SetProjectionMatrix(const float* m)
{
    if (SameBits(m_projection, m)) return;
    m_projection = ToMatrix(m);
    ApplyProjectionMatrix(m_projection);
}

void CRenderDevice::SetViewMatrix(const float* m)
{
    if (SameBits(m_view, m)) return;
    m_view = ToMatrix(m);
    ApplyViewMatrix(m_view);
}

void CRenderDevice::SetWorldMatrix(const float* m)
{
    if (SameBits(m_world, m)) return;
    m_world = ToMatrix(m);
    ApplyWorldMatrix(m_world);
}

// Pushes three matrices as one group in the order world, view, projection; PopMatrices takes them
// off in the reverse order.
void CRenderDevice::PushMatrices()
{
    m_matrixStack.push_back(m_world);
    m_matrixStack.push_back(m_view);
    m_matrixStack.push_back(m_projection);
}

void CRenderDevice::PopMatrices()
{
    // An unbalanced pop would read past the stack: keep the current matrices instead.
    if (m_matrixStack.size() < 3)
    {
        Log("Warning : PopMatrices without matching PushMatrices.");
        return;
    }
    const Matrix projection = m_matrixStack.back();
    m_matrixStack.pop_back();
    const Matrix view = m_matrixStack.back();
    m_matrixStack.pop_back();
    const Matrix world = m_matrixStack.back();
    m_matrixStack.pop_back();
    // Restores through the setters, so only the matrices that changed since the push reach the API
    // hooks.
    SetProjectionMatrix(projection.data());
    SetViewMatrix(view.data());
    SetWorldMatrix(world.data());
}

// Aims the camera at one of six cube faces from the point (x, y, z). Each table row holds a look
// direction followed by an up vector, and a face outside 0..5 goes to FatalError.
void CRenderDevice::SetCubeFaceCamera(float x, float y, float z, int face)
{
    static const float kFaces[6][6] = {
        {1, 0, 0, 0, 1, 0},  {-1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, -1},
        {0, -1, 0, 0, 0, 1}, {0, 0, 1, 0, 1, 0},  {0, 0, -1, 0, 1, 0},
    };
    if (face < 0 || face > 5) FatalError("Invalid cube face %d.", face);
    const float* f = kFaces[face];
    const float e[3] = {x, y, z};
    auto normalise = [](float v[3])
    {
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 0.0f)
            for (int i = 0; i < 3; ++i)
                v[i] /= len;
    };
    float zaxis[3] = {f[0], f[1], f[2]};
    normalise(zaxis);
    const float up[3] = {f[3], f[4], f[5]};
    // xaxis = up × zaxis and yaxis = zaxis × xaxis. For face 0 (look +x, up +y) this gives xaxis
    // (0,0,-1) and yaxis (0,1,0).
    float xaxis[3] = {up[1] * zaxis[2] - up[2] * zaxis[1], up[2] * zaxis[0] - up[0] * zaxis[2],
                      up[0] * zaxis[1] - up[1] * zaxis[0]};
    normalise(xaxis);
    const float yaxis[3] = {zaxis[1] * xaxis[2] - zaxis[2] * xaxis[1],
                            zaxis[2] * xaxis[0] - zaxis[0] * xaxis[2],
                            zaxis[0] * xaxis[1] - zaxis[1] * xaxis[0]};
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // The columns are the basis vectors and the last row moves the eye to the origin: the look-at
    // layout for row vectors.
    const Matrix look = {xaxis[0],       yaxis[0],       zaxis[0],       0, //
                         xaxis[1],       yaxis[1],       zaxis[1],       0, //
                         xaxis[2],       yaxis[2],       zaxis[2],       0, //
                         -dot(xaxis, e), -dot(yaxis, e), -dot(zaxis, e), 1};

    // ApplyCamera runs with a temporary square aspect and a fixed field of view, so it installs
    // the face projection. Only the two fields are put back afterwards; the projection already set
    // stays.
    const float savedFov = m_fieldOfView, savedAspect = Aspect;
    m_fieldOfView = 1.5707964f;
    Aspect = 1.0f;
    ApplyCamera();
    m_fieldOfView = savedFov;
    Aspect = savedAspect;

    // The camera view with its translation zeroed keeps only its rotation. That rotation is
    // applied first and the face look-at after it.
    Matrix rotation = m_view;
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    const Matrix view = MultiplyMatrix(rotation, look);
    SetViewMatrix(view.data());
}

// --- device objects ----------------------------------------------------------------------------------

int CRenderDevice::GetMaxTextureSize()
{
    // LowQuality caps the size at 512, whatever MaxTextureSize says.
    return LowQuality ? 512 : MaxTextureSize;
}

int CRenderDevice::IsReady()
{
    return m_ready ? 1 : 0;
}

// Fonts are created once per file name and then come from the cache. A CreateFont that returns
// null is not cached, so a later call tries again.
CFont* CRenderDevice::GetFont(const std::string& fileName)
{
    auto it = m_fonts.find(fileName);
    if (it != m_fonts.end()) return it->second.get();
    CFont* font = CreateFont(fileName);
    if (!font) return nullptr;
    m_fonts[fileName].reset(font);
    return font;
}

void CRenderDevice::ReleaseFonts()
{
    // The cache is moved out and cleared before any DeleteFont runs, so m_fonts is empty during
    // the deletions. The clear puts the moved-from map into a known empty state.
    auto fonts = std::move(m_fonts);
    m_fonts.clear();
    for (auto& entry : fonts)
        DeleteFont(entry.second.release());
}

// Entries are keyed by NameKey of the name, a 16-bit value. Registering again under a name with
// the same key replaces the pointer, and the map never owns the texture.
void CRenderDevice::RegisterDynamicTexture(const std::string& name, CTexture* texture)
{
    m_dynamicTextures[NameKey(name)] = texture;
}

void CRenderDevice::UnregisterDynamicTexture(const std::string& name)
{
    m_dynamicTextures.erase(NameKey(name));
}

CTexture* CRenderDevice::FindDynamicTexture(const std::string& name)
{
    auto it = m_dynamicTextures.find(NameKey(name));
    return it == m_dynamicTextures.end() ? nullptr : it->second;
}

// --- state blocks ------------------------------------------------------------------------------------

void CRenderDevice::EndStateBlock(int* handle, int key)
{
    // The recording is finished and counted as live first. With key -1 the caller owns the new
    // handle outright. For a key seen before, the fresh block is dropped and the caller gets the
    // earlier handle with its count raised: two EndStateBlock calls with key 7 leave one live
    // block with count 2.
    const int block = FinishStateBlock();
    m_liveStateBlocks.insert(block);
    if (handle) *handle = block;
    if (key == -1) return;
    auto it = m_stateBlocks.find(key);
    if (it == m_stateBlocks.end())
    {
        m_stateBlocks[key] = StateBlockEntry{block, 1};
        return;
    }
    DropStateBlock(block);
    if (handle) *handle = it->second.handle;
    ++it->second.refCount;
}

void CRenderDevice::DeleteStateBlock(int handle)
{
    // Each shared entry holding this handle loses one reference and is released at zero. A handle
    // that no shared entry holds is dropped at once, so a shared block with count 2 survives its
    // first DeleteStateBlock.
    bool held = false;
    for (auto it = m_stateBlocks.begin(); it != m_stateBlocks.end();)
    {
        if (it->second.handle != handle)
        {
            ++it;
            continue;
        }
        held = true;
        if (--it->second.refCount <= 0)
        {
            DropStateBlock(handle);
            it = m_stateBlocks.erase(it);
        }
        else
            ++it;
    }
    if (!held) DropStateBlock(handle);
}

void CRenderDevice::DropStateBlock(int handle)
{
    ReleaseStateBlock(handle);
    // Erasing by iterator removes a single occurrence from the multiset, so a reused handle
    // recorded elsewhere stays counted.
    auto live = m_liveStateBlocks.find(handle);
    if (live != m_liveStateBlocks.end()) m_liveStateBlocks.erase(live);
}

// --- shared texture cache ----------------------------------------------------------------------------

CRenderDevice::SharedTexture* CRenderDevice::FindSharedTexture(const std::string& cacheKey)
{
    // Returns a pointer into the map, which stays valid until ReleaseSharedTexture erases that
    // entry.
    auto it = m_sharedTextures.find(NameKey(cacheKey));
    return it == m_sharedTextures.end() ? nullptr : &it->second;
}

CRenderDevice::SharedTexture& CRenderDevice::AddSharedTexture(const std::string& cacheKey, uintptr_t handle)
{
    // An existing entry for the key is reused: its handle is replaced and its count reset to 1.
    // Width, height, bits and format keep their old values (zero for a new entry) for the caller
    // to fill.
    SharedTexture& entry = m_sharedTextures[NameKey(cacheKey)];
    entry.handle = handle;
    entry.refCount = 1;
    return entry;
}

bool CRenderDevice::ReleaseSharedTexture(const std::string& cacheKey)
{
    // Returns false both for an unknown key and while references remain. Only the release that
    // brings the count to zero erases the entry.
    auto it = m_sharedTextures.find(NameKey(cacheKey));
    if (it == m_sharedTextures.end()) return false;
    if (--it->second.refCount > 0) return false;
    m_sharedTextures.erase(it);
    return true;
}
