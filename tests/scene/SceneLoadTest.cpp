// CScene::Load: the reader by extension (any case), through the file search, and its messages.
#include "scene/ModelBytes.h"
#include "scene/SceneTestHelpers.h"

#include "resources/FileSystem.h"
#include "scene/ModelWriter.h"
#include "scene/SampleScenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace mdltest;

namespace
{
// Each test runs in its own scratch directory, made the current one, with a DATA folder and a
// freshly reset file search carrying only its default folders.
class SceneLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = std::filesystem::current_path();
        // The process id keeps concurrent test processes apart. Removing the folder first clears
        // anything left by a run that stopped before TearDown.
        m_root = std::filesystem::temp_directory_path() / ("zepho-scene-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "DATA");
        std::filesystem::current_path(m_root);
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
    }
    void TearDown() override
    {
        // Reset drops this test's search folders before the old directory comes back and the
        // scratch folder is deleted.
        CFileSystem::Reset();
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }
    static void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Returns the message of a CUserException from Load, or an empty string when Load succeeds.
    // Any other exception type reaches the test.
    static std::string LoadError(const std::string& path)
    {
        CScene scene;
        try
        {
            scene.Load(path);
        }
        catch (const CUserException& e)
        {
            return e.what();
        }
        return "";
    }
    std::filesystem::path m_previous, m_root;
};
} // namespace

TEST_F(SceneLoad, ChunkedFileByExtensionInAnyCase)
{
    const auto bytes = CSceneChunkWriter().Write(*SampleScenes::MakeEverything());
    // The same bytes are written into DATA under one spelling and into the root under another.
    // Each load must succeed and keep the spelling asked for as the scene name.
    Put(m_root / "DATA" / "dent.ZephoMDL4", bytes);
    Put(m_root / "dent.zephomdl4", bytes);
    for (const char* name : {"dent.ZephoMDL4", "dent.zephomdl4"})
    {
        CScene scene;
        scene.Load(name);
        EXPECT_EQ(scene.Name, name);
        EXPECT_EQ(scene.FrameCount, 100u);
        EXPECT_EQ(scene.Meshes.size(), 7u);
    }
}

TEST_F(SceneLoad, FlatFileByExtension)
{
    Bytes b;
    // A flat header: "MDL", two version bytes, then nine 32-bit fields. The fourth field is
    // expected to become FrameCount (12).
    b.Raw("MDL", 3).U8(1).U8(3).U32(0).U32(0).U32(0).U32(12).U32(0).U32(0).U32(0);
    Put(m_root / "old.Mdl", b.b);
    CScene scene;
    scene.Load("old.Mdl");
    EXPECT_EQ(scene.FrameCount, 12u);
    EXPECT_EQ(scene.Name, "old.Mdl");
}

TEST_F(SceneLoad, Messages)
{
    // The brackets hold the text after the dot exactly as given, and they are empty when the name
    // has no dot. The missing-file messages show which reader the extension picked.
    EXPECT_EQ(LoadError("scene.obj"), "Unable to find loader for [obj] filetype.");
    EXPECT_EQ(LoadError("noextension"), "Unable to find loader for [] filetype.");
    EXPECT_EQ(LoadError("missing.zephomdl4"), "Unable to open MDLV4 file [missing.zephomdl4]");
    EXPECT_EQ(LoadError("missing.MDL"), "Unable to open MDL file [missing.MDL]");
}
