// The set-up the modifier frame benchmarks share: a scene made in code, loaded on the headless device at
// 1024x768 in a scratch folder of its own, the clock on fixed 30 fps steps, and at most one modifier
// created by name and started. Everything goes again at destruction, the working folder included.
#pragma once

#include "support/BenchFiles.h"
#include "support/HeadlessBench.h"

#include "effects/Modifier.h"
#include "scene/Scene.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class CModifierSceneBench
{
public:
    // tag names the scratch folder; putFiles writes the pictures the scene and the modifier read, with
    // that folder as the working folder. An empty modifier name makes the baseline: the scene alone.
    CModifierSceneBench(const std::string& tag, const std::function<void()>& putFiles, const CScene& source,
                        const std::string& modifier = "", const BenchParameters& parameters = {});
    ~CModifierSceneBench();
    CModifierSceneBench(const CModifierSceneBench&) = delete;
    CModifierSceneBench& operator=(const CModifierSceneBench&) = delete;

    // The start of every frame: clear, BeginScene, near 1 and far 1000, depth test and writes on.
    void BeginFrame();

    std::unique_ptr<CGLDevice> device;
    std::unique_ptr<CScene> scene;
    std::unique_ptr<CModifier> modifier;

private:
    std::filesystem::path m_folder, m_previous;
};
