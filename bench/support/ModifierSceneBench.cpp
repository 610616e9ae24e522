/*
 * Builds a modifier benchmark's world in a fixed order and takes it down in reverse. The
 * constructor makes a scratch folder and makes it the working folder, writes the caller's files
 * there, opens the headless device, loads the given scene through the model reader, fixes the
 * clock, then creates, configures and starts the modifier. The destructor stops and frees the
 * modifier, then the scene's textures, the scene and the device, before going back to the previous
 * folder and deleting the scratch one.
 */
#include "support/ModifierSceneBench.h"

#include "core/FrameClock.h"
#include "modifiers/ModifierFactory.h"
#include "resources/FileSystem.h"
#include "scene/ModelWriter.h"

#include <cstdlib>
#include <unistd.h>

CModifierSceneBench::CModifierSceneBench(const std::string& tag, const std::function<void()>& putFiles,
                                         const CScene& source, const std::string& modifier,
                                         const BenchParameters& parameters)
{
    FrameClock::Init();
    // The process id keeps two runs with the same tag from sharing a folder.
    m_folder =
        std::filesystem::temp_directory_path() / ("zepho-bench-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder);
    // The search folders are reset before the defaults are added, so putFiles' files are found
    // through the scratch folder that is now the working folder.
    CFileSystem::Reset();
    CFileSystem::AddDefaultSearchFolders();
    if (putFiles) putFiles();

    device = OpenHeadlessDevice();
    scene = std::make_unique<CScene>(device.get());
    // The scene is serialised and read back as a ".zephomdl4" model, so it goes through the same
    // load path as a model file.
    scene->LoadFromMemory(CSceneChunkWriter().Write(source), tag + ".zephomdl4");
    scene->PrepareTextures();
    FrameClock::SetFixedStep(true, 30.0f);
    FrameClock::SetFrameNumber(0);
    // Baseline: no modifier is created, which the destructor checks.
    if (modifier.empty()) return;
    std::srand(1); // the same random particles and sparks in every run
    this->modifier = CModifierFactory::Instance().CreateModifier(device.get(), scene.get(), {}, modifier);
    // Parameters are set before Start so that Start sees them.
    for (const auto& [name, text] : parameters)
        this->modifier->SetParameter(name, text);
    this->modifier->Start();
    this->modifier->SetTimeBase(0.0f);
}

CModifierSceneBench::~CModifierSceneBench()
{
    // Objects made on the device go before the device: modifier, textures, scene, then the device
    // itself.
    if (modifier) modifier->Stop();
    modifier.reset();
    scene->ReleaseTextures();
    scene.reset();
    device.reset();
    FrameClock::SetFixedStep(false, 30.0f);
    // The scratch folder is left as the working folder before it is removed; the error_code form
    // keeps remove_all from throwing in the destructor.
    std::filesystem::current_path(m_previous);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void CModifierSceneBench::BeginFrame()
{
    device->Clear(0);
    device->BeginScene();
    device->SetNearPlane(1);
    device->SetFarPlane(1000);
    device->SetDepthTest(true);
    device->SetDepthWrite(true);
}
