#pragma once
// A scene on the headless GL device in a fresh working folder, with the show clock in fixed steps of
// 1/30 s, and the frame loop of a scene player: PreApply for every modifier, the scene's frame, Apply,
// the second pass when a modifier asks for it.
#include "GlowRayScene.h"

#include "core/Exceptions.h"
#include "core/FrameClock.h"
#include "effects/Modifier.h"
#include "render/GLTestSupport.h"
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"
#include "scene/ModelWriter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ModifierFixture : public FileSystemFolder
{
protected:
    void SetUp() override
    {
        FileSystemFolder::SetUp();
        FrameClock::SetFixedStep(true, 30.0f);
        FrameClock::SetFrameNumber(0);
        PutImage("lamp.png", 32, 32,
                 [](int x, int y) { return ((x / 8 + y / 8) % 2) ? 0xFFE080u : 0xFF8000u; });
        PutImage("screen0.png", 16, 16, [](int, int) { return 0x2040FFu; });
        PutImage("red.png", 16, 16, [](int, int) { return 0xFF0000u; });
        PutImage("green.png", 16, 16, [](int, int) { return 0x00FF00u; });
        PutImage("blue.png", 16, 16, [](int, int) { return 0x0000FFu; });
        // Soft round spot and rings: bright in the middle, black at the border.
        PutImage("glow.png", 64, 64,
                 [](int x, int y)
                 {
                     const float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
                     const float d = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
                     const uint32_t c = static_cast<uint32_t>(255.0f * (1.0f - d) * (1.0f - d));
                     return (c << 16) | (c << 8) | c;
                 });
        PutImage("rings.png", 64, 64,
                 [](int x, int y)
                 {
                     const float dx = (x - 31.5f) / 32.0f, dy = (y - 31.5f) / 32.0f;
                     const float d = std::sqrt(dx * dx + dy * dy);
                     const bool ring = d < 1.0f && std::fmod(d * 4.0f, 1.0f) > 0.6f;
                     return ring ? 0x60FF60u : 0x000000u;
                 });
    }

    void TearDown() override
    {
        StopAll();
        if (m_scene) m_scene->ReleaseTextures();
        m_scene.reset();
        m_device.reset();
        FrameClock::SetFixedStep(false, 30.0f);
        FileSystemFolder::TearDown();
    }

    static void PutImage(const std::string& name, int w, int h,
                         const std::function<uint32_t(int, int)>& colour)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[static_cast<size_t>(y * w + x)] = colour(x, y);
        Put(name, fixtures::WriteRgbPng(w, h, pixels));
    }

    // The glow/ray scene (or another) on a headless device of 256 x 192.
    void LoadScene(CScene& source, int width = 256, int height = 192)
    {
        m_device = OpenHeadlessDevice(width, height);
        ASSERT_TRUE(m_device);
        m_scene = std::make_unique<CScene>(m_device.get());
        m_scene->LoadFromMemory(CSceneChunkWriter().Write(source), "glowray.zephomdl4");
        m_scene->PrepareTextures();
    }
    void LoadScene() { LoadScene(*glowray::MakeScene()); }

    // Creates a modifier on the scene, sets its parameters in order, starts it and puts its clock at 0.
    template <class Modifier>
    Modifier& Add(const std::vector<std::pair<std::string, std::string>>& parameters)
    {
        auto modifier = std::make_unique<Modifier>(m_device.get(), m_scene.get(), OperationList{});
        for (const auto& [name, text] : parameters)
            modifier->SetParameter(name, text);
        modifier->Start();
        modifier->SetTimeBase(0.0f);
        Modifier& result = *modifier;
        m_modifiers.push_back(std::move(modifier));
        return result;
    }

    void StopAll()
    {
        for (auto& modifier : m_modifiers)
            modifier->Stop();
        m_modifiers.clear();
    }

    // One frame of the player at clock frame n (scene frame n as well).
    void Frame(uint32_t n)
    {
        FrameClock::SetFrameNumber(n);
        CGLDevice& device = *m_device;
        device.SetClearColorBuffer(true);
        device.SetClearColor(m_clear[0], m_clear[1], m_clear[2], 1);
        device.Clear(0);
        device.BeginScene();
        device.SetNearPlane(1);
        device.SetFarPlane(1000);
        device.SetDepthTest(true);
        device.SetDepthWrite(true);
        for (auto& modifier : m_modifiers)
            modifier->PreApplyIfLive();
        m_scene->DrawFrame(static_cast<float>(n));
        for (size_t i = 0; i < m_modifiers.size(); ++i)
        {
            m_modifiers[i]->ApplyIfLive();
            if (m_modifiers[i]->RepeatPass())
                for (size_t j = 0; j < m_modifiers.size(); ++j)
                    if (j != i) m_modifiers[j]->ReapplyIfLive();
        }
        device.EndScene();
    }

    // The frames 0 ... n - 1 played, the last one read back.
    RgbImage PlayTo(uint32_t n)
    {
        for (uint32_t i = 0; i + 1 < n; ++i)
            Frame(i);
        Frame(n - 1);
        return ReadBackBuffer(*m_device);
    }

    // Largest per-channel difference of two frames.
    static int Difference(const RgbImage& a, const RgbImage& b)
    {
        int worst = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
        return worst;
    }

    float m_clear[3] = {0.05f, 0.05f, 0.1f};
    std::unique_ptr<CGLDevice> m_device;
    std::unique_ptr<CScene> m_scene;
    std::vector<std::unique_ptr<CModifier>> m_modifiers;
};
