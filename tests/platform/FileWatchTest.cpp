// The inotify wrapper on a temporary folder: writes, renames over a file, deletions; nothing reported
// twice or before it happened; a missing folder refused.
#include "platform/FileWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
class FileWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("zepho-watch-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "GFX");
        Write("Script.txt", "one");
    }
    void TearDown() override { fs::remove_all(m_root); }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_root / name, std::ios::binary | std::ios::trunc) << text;
    }
    std::string Path(const std::string& name) const { return m_root.string() + "/" + name; }
    fs::path m_root;
};

TEST_F(FileWatch, ReportsWritesRenamesAndDeletionsOnce)
{
    Platform::CFileWatch watch;
    ASSERT_TRUE(watch.IsOpen());
    ASSERT_TRUE(watch.AddFolder(m_root.string()));
    ASSERT_TRUE(watch.AddFolder((m_root / "GFX").string()));
    EXPECT_TRUE(watch.AddFolder(m_root.string())); // again: accepted
    EXPECT_TRUE(watch.TakeChanges().empty());

    // Written twice before anyone asks: one change.
    Write("Script.txt", "two");
    Write("Script.txt", "three");
    EXPECT_EQ(watch.TakeChanges(), std::vector<std::string>{Path("Script.txt")});
    EXPECT_TRUE(watch.TakeChanges().empty());

    // An editor's save: a new file renamed over the old one (the temporary file shows up too).
    Write("GFX/.pic.swp", "x");
    fs::rename(m_root / "GFX/.pic.swp", m_root / "GFX/pic.png");
    const std::vector<std::string> renamed = watch.TakeChanges();
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), Path("GFX/pic.png")), renamed.end());

    fs::remove(m_root / "GFX/pic.png");
    EXPECT_EQ(watch.TakeChanges(), std::vector<std::string>{Path("GFX/pic.png")});
}

TEST_F(FileWatch, MissingFolderIsRefused)
{
    Platform::CFileWatch watch;
    EXPECT_FALSE(watch.AddFolder((m_root / "nowhere").string()));
    EXPECT_FALSE(watch.AddFolder(Path("Script.txt"))); // a file is no folder
    EXPECT_TRUE(watch.TakeChanges().empty());
}
} // namespace
