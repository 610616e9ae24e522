#pragma once
// "MDLPlayer": the layer that puts a 3D scene into a show. It owns a CScene loaded from MDLFile, turns its
// local time into animation frames (30 per second) and runs the scene modifiers created by the CREATE
// blocks nested in its own block around the scene's draw. "DotEffect" plays the same scene into a small
// target and shows it as a grid of textured dots whose size follows the picture's blue channel.
#include "effects/Layer.h"
#include "effects/Modifier.h"
#include "effects/QuadBatch.h"
#include "effects/SavedCamera.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CCamera;
class CMesh;
class CScene;
class CTexture;

class CMDLPlayer : public CLayer
{
public:
    // Animation frames per second of layer time.
    static constexpr float kFramesPerSecond = 30.0f;

    CMDLPlayer(CRenderDevice* device, const OperationList& nestedOperations);
    // Stops and deletes the modifiers still listed, then the scene.
    ~CMDLPlayer() override;

    void Start() override;
    // The modifiers are stopped and deleted before the scene's textures go back to the device (a
    // modifier may still hold one of them until its own Stop); then the scene goes.
    void Stop() override;
    // CREATE, UPDATE and DELETE of modifiers, in script order.
    void ApplyNestedOps(const OperationList& operations) override;
    // The layer's time base, then every modifier's.
    void SetTimeBase(float t) override;
    void Draw() override;

    // The animation frame shown at a local time: ForceFrame when set, else the time from CameraStartTime.
    float FrameAt(float localTime) const;

    // None after Stop.
    CScene* Scene() const { return m_scene.get(); }
    CCamera* Camera() const { return m_camera; }
    bool IsLoaded() const { return m_loaded; }
    // Bottom (applied first) to top.
    const std::vector<std::unique_ptr<CModifier>>& Modifiers() const { return m_modifiers; }

protected:
    // The scene player's frame: modifiers around the scene's draw, then the removal of one dead modifier.
    // It leaves the camera values, the fog switch and an identity world matrix as it found them.
    void DrawScene();

private:
    void OnCurrentCameraChanged();
    void UpdateRenderMode();
    void CreateModifier(const Operation& op);
    void UpdateModifier(const Operation& op);
    void DeleteModifier(const Operation& op);
    // Index of the first modifier named exactly `name`, or -1.
    int FindModifier(const std::string& name) const;
    void RemoveOneDeadModifier();
    void StopModifiers();

    std::unique_ptr<CScene> m_scene;
    std::vector<std::unique_ptr<CModifier>> m_modifiers;
    CCamera* m_camera = nullptr;
    std::optional<CSavedCamera> m_sceneCamera; // the device camera right after the last DrawFrame
    bool m_loaded = false;

    std::string m_file;
    std::string m_currentCamera;
    float m_nearPlane = 1.0f;
    float m_farPlane = 1000.0f;
    bool m_showBoxes = false;
    bool m_showMeshCount = false;
    int m_forceFrame = -1;
    float m_cameraStartTime = 0.0f;
    bool m_motionBlur = false;
    float m_blurTimeOffset = 1.0f;
    int m_blurImageCount = 3;
};

// Dot sizes 0..31 from the blue channel of a Side x Side picture in a device pixel layout: 16-bit pixels
// (5-6-5 or 5-5-5, blue in the low five bits) or 32-bit pixels (blue in the low byte), rows `pitch`
// bytes apart. Rows or pixels that the buffer does not hold, and other layouts, give size 0.
namespace DotSizes
{
constexpr int kSide = 64;
constexpr int kCount = kSide * kSide;
void FromPixels(std::span<const uint8_t> pixels, int pitch, int bits, std::span<uint8_t, kCount> sizes);
} // namespace DotSizes

class CDotEffect : public CMDLPlayer
{
public:
    CDotEffect(CRenderDevice* device, const OperationList& nestedOperations);
    ~CDotEffect() override;

    void Start() override;
    void Stop() override;
    void Draw() override;

    // Off (the default): the 4,096 dots go to the device in one streamed draw. On: one strip per dot,
    // the reference for the streamed path.
    void SetOneDrawPerQuad(bool on) { m_oneDrawPerQuad = on; }
    std::span<const uint8_t, DotSizes::kCount> Sizes() const { return m_sizes; }
    CTexture* RenderTarget() const { return m_target; }

private:
    void ReadSizes();
    void DrawDots();

    std::string m_textureMap;
    std::string m_alphaMap;
    CTexture* m_target = nullptr;
    CTexture* m_dotTexture = nullptr;
    std::array<uint8_t, DotSizes::kCount> m_sizes{};
    CQuadBatch m_batch;
    std::vector<CMesh*> m_mirrorsAside;
    bool m_oneDrawPerQuad = false;
};
