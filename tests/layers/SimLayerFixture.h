#pragma once
// Fixture of the simulation-layer picture tests: a working folder with test images, a headless OpenGL
// device and the fixed-step clock, layers made through the layer factory and drawn directly (no
// sequencer), so that a test can draw the same layer twice or switch its drawing path.
#include "resources/FileSystemTestFolder.h"
#include "resources/ImageFixtures.h"

#include "app/HeadlessRunner.h"
#include "core/FrameClock.h"
#include "effects/Layer.h"
#include "layers/LayerFactory.h"
#include "render/gl/GLDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SimLayerFixture : public FileSystemFolder
{
protected:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override
    {
        FileSystemFolder::SetUp();
        FrameClock::Init();
        m_wasFixed = FrameClock::IsFixedStep();
        m_previousRate = FrameClock::GetStepsPerSecond();
        // A soft round spot, white, with its grey level as alpha.
        std::vector<uint32_t> spot(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                const double d = std::hypot(x - 15.5, y - 15.5) / 15.5;
                const auto g = static_cast<uint32_t>(255.0 * std::max(0.0, 1.0 - d));
                spot[static_cast<size_t>(y * 32 + x)] = g << 16 | g << 8 | g;
            }
        Put("spot.png", fixtures::WriteRgbPng(32, 32, spot));
    }

    void TearDown() override
    {
        StopAll();
        device.reset();
        FrameClock::SetFixedStep(m_wasFixed, m_previousRate);
        FileSystemFolder::TearDown();
    }

    void OpenDevice(int width, int height, float fps = 25.0f)
    {
        m_width = width;
        m_height = height;
        device = std::make_unique<CGLDevice>(true);
        ASSERT_GE(device->GetDriverCount(), 1);
        CRenderDriver* driver = device->GetDriver(0);
        ASSERT_FALSE(driver->types.empty());
        device->SelectDriver(driver);
        device->SelectDevice(&driver->types[0]);
        ASSERT_TRUE(device->Open(nullptr, false, width, height, 32)) << "no headless GL device";
        device->SetClearColorBuffer(true);
        device->SetClearColor(0, 0, 0, 0);
        FrameClock::SetFixedStep(true, fps);
        FrameClock::SetFrameNumber(0);
    }

    // Creates, parameterises and starts a layer at frame 0 (its time base).
    CLayer* Create(const std::string& type, const Parameters& parameters)
    {
        FrameClock::SetFrameNumber(0);
        auto layer = CLayerFactory::Instance().CreateLayer(device.get(), {}, type);
        for (const auto& [name, text] : parameters)
            layer->SetParameter(name, text);
        layer->Start();
        layer->SetTimeBase(0.0f);
        layers.push_back(std::move(layer));
        return layers.back().get();
    }

    // Clears, draws the given layers at clock frame `frame` and reads the picture back.
    HeadlessFrame Render(const std::vector<CLayer*>& drawn, int frame)
    {
        FrameClock::SetFrameNumber(static_cast<uint32_t>(frame));
        device->Clear(0);
        device->BeginScene();
        for (CLayer* layer : drawn)
            layer->RenderIfLive();
        device->EndScene();
        return ReadFrame(*device, m_width, m_height);
    }

    void StopAll()
    {
        for (auto& layer : layers)
            layer->Stop();
        layers.clear();
    }

    std::unique_ptr<CGLDevice> device;
    std::vector<std::unique_ptr<CLayer>> layers;

private:
    int m_width = 0, m_height = 0;
    bool m_wasFixed = false;
    float m_previousRate = 0.0f;
};

// Largest per-channel difference of two frames of the same size.
inline int WorstDifference(const HeadlessFrame& a, const HeadlessFrame& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return worst;
}

// Sum of all channel values: a quick measure of how much light a frame holds.
inline long Brightness(const HeadlessFrame& f)
{
    long sum = 0;
    for (uint8_t v : f.rgb)
        sum += v;
    return sum;
}
