#pragma once
// A scene player in miniature for the modifier tests: the landscape scene on a headless device, the
// modifiers made by the factory, and one frame run in the player's order (camera set-up, PreApply of every
// modifier, the scene, Apply of every modifier, the second Apply pass when one asks for it).
#include "core/FrameClock.h"
#include "effects/Modifier.h"
#include "modifiers/ModifierFactory.h"
#include "render/GLTestSupport.h"
#include "resources/FileSystem.h"
#include "resources/ImageFixtures.h"
#include "scene/LandscapeScene.h"
#include "scene/ModelWriter.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class ModifierRig
{
public:
    explicit ModifierRig(int width = 320, int height = 240, const std::string& camera = "Overview")
        : device(OpenHeadlessDevice(width, height)), m_camera(camera)
    {
        FrameClock::SetFixedStep(true, 30.0f);
        FrameClock::SetFrameNumber(0);
        PutImages();
        if (!device) return;
        auto source = SampleScenes::MakeLandscape(true);
        scene = std::make_unique<CScene>(device.get());
        scene->LoadFromMemory(CSceneChunkWriter().Write(*source), "landscape.zephomdl4");
        scene->PrepareTextures();
    }
    ~ModifierRig()
    {
        for (auto& modifier : modifiers)
            modifier->Stop();
        modifiers.clear();
        FrameClock::SetFixedStep(false, 30.0f);
    }

    // A modifier from the factory with its parameters, started as the player starts it.
    CModifier& Add(const std::string& type,
                   const std::vector<std::pair<std::string, std::string>>& parameters)
    {
        auto modifier = CModifierFactory::Instance().CreateModifier(device.get(), scene.get(), {}, type);
        for (const auto& [name, value] : parameters)
            modifier->SetParameter(name, value);
        modifier->Start();
        modifiers.push_back(std::move(modifier));
        return *modifiers.back();
    }

    // One frame at the frame number (30 a second); the picture read back.
    RgbImage Frame(uint32_t frameNumber)
    {
        FrameClock::SetFrameNumber(frameNumber);
        device->SetClearColorBuffer(true);
        device->SetClearColor(0.45f, 0.6f, 0.85f, 1);
        device->Clear(0);
        device->BeginScene();
        device->SetNearPlane(1.0f);
        device->SetFarPlane(1000.0f);
        device->SetCullMode(Cull::CounterClockwise);
        device->ApplyCamera();
        device->SetDepthTest(true);
        device->SetDepthWrite(true);
        scene->SetCurrentCameraByName(m_camera);
        for (auto& modifier : modifiers)
            modifier->PreApplyIfLive();
        scene->DrawFrame(static_cast<float>(frameNumber));
        bool repeat = false;
        for (auto& modifier : modifiers)
        {
            modifier->ApplyIfLive();
            repeat = repeat || modifier->RepeatPass();
        }
        if (repeat)
            for (auto& modifier : modifiers)
                modifier->ReapplyIfLive();
        device->EndScene();
        return ReadBackBuffer(*device);
    }

    // The camera the scene is drawn from in the next frames.
    void UseCamera(const std::string& camera) { m_camera = camera; }

    // The small images the modifiers load ("white.png", "black.png"), in a folder of the file search.
    static void PutImages()
    {
        const auto folder =
            std::filesystem::temp_directory_path() / ("zepho-modifiers-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        for (const auto& [name, rgb] :
             {std::pair<const char*, uint32_t>{"white.png", 0xFFFFFF}, {"black.png", 0}})
        {
            const auto bytes = fixtures::SolidPng(8, 8, rgb);
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        // The landscape's maps: a light speckle for the ground, blue waves with white crests for the water
        // (so that the ripples show in the pictures).
        const int side = 64;
        std::vector<uint8_t> land, water;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const int speckle = 215 + ((x * 37 + y * 91) % 41);
                land.insert(land.end(), {uint8_t(speckle), uint8_t(speckle), uint8_t(speckle)});
                const bool crest = (x + y / 2) % 8 < 2 || y % 8 < 1;
                water.insert(water.end(), crest ? std::initializer_list<uint8_t>{230, 240, 255}
                                                : std::initializer_list<uint8_t>{40, 100, 170});
            }
        for (const auto& [name, samples] :
             {std::pair<const char*, const std::vector<uint8_t>&>{"land.jpg", land}, {"water.jpg", water}})
        {
            const auto bytes = fixtures::WriteJpeg(side, side, 3, samples);
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        CFileSystem::Reset();
        CFileSystem::AddSearchFolder(folder.string() + "/");
    }

    std::unique_ptr<CGLDevice> device;
    std::unique_ptr<CScene> scene;
    std::vector<std::unique_ptr<CModifier>> modifiers;

private:
    std::string m_camera;
};

// The mean absolute difference of two pictures of one size, per channel (0..255).
inline double MeanDifference(const RgbImage& a, const RgbImage& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return a.pixels.empty() ? 0.0 : sum / static_cast<double>(a.pixels.size());
}
