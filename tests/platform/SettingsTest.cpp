/*
 * Tests the settings store, which keeps integer values in an INI-style file, one section per key
 * path, under a user or a machine-wide directory taken from environment variables. The fixture
 * points both directories at a fresh folder under the temp directory, named by process ID and test
 * name, and removes it afterwards, so every test starts with no file. Values read back from lines
 * "name=dword:<number>" inside the key's section. A table test shows which malformed contents give
 * the caller's default. Other tests cover launcher value normalisation, the mode tables,
 * replacement of the file by rename, failed writes, and keeping sections of other keys.
 */
#include "platform/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process ID and test name keep parallel runs and separate tests apart. remove_all
        // clears whatever an earlier interrupted run left there.
        m_root =
            fs::temp_directory_path() / ("zepho-settings-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        m_user = m_root / "user";
        m_system = m_root / "system";
        // The third argument 1 overwrites any value already set. KeyPathAndFile shows the user key
        // file is m_user/settings.ini and the machine-wide one is m_system/settings.ini.
        setenv("ZEPHO_SETTINGS_DIR", m_user.c_str(), 1);
        setenv("ZEPHO_SYSTEM_SETTINGS_DIR", m_system.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZEPHO_SETTINGS_DIR");
        unsetenv("ZEPHO_SYSTEM_SETTINGS_DIR");
        fs::remove_all(m_root);
    }
    void WriteUserFile(const std::string& text)
    {
        fs::create_directories(m_user);
        // Binary mode so that CR bytes and NUL bytes in the table contents reach the file
        // unchanged.
        std::ofstream(m_user / "settings.ini", std::ios::binary) << text;
    }
    std::string ReadUserFile()
    {
        std::ifstream in(m_user / "settings.ini", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_root, m_user, m_system;
};

TEST_F(Settings, KeyPathAndFile)
{
    // The second argument chooses the file: false the user file, true the machine-wide one, as the
    // third check shows.
    const CSettingsKey key(LauncherSubKey, false);
    EXPECT_EQ(key.GetKeyPath(), "Software\\Zepho Group\\Vaspe by Zepho Group");
    EXPECT_EQ(fs::path(key.GetFilePath()), m_user / "settings.ini");
    EXPECT_EQ(fs::path(CSettingsKey("Other", true).GetFilePath()), m_system / "settings.ini");
}

TEST_F(Settings, MissingFileGivesDefaults)
{
    const CSettingsKey key(LauncherSubKey, false);
    EXPECT_EQ(key.ReadSetting("Resolution", 0), 0);
    EXPECT_EQ(key.ReadSetting("Fullscreen", 1), 1);
    const SLauncherSettings launcher = ReadLauncherSettings();
    EXPECT_EQ(launcher.resolution, 0);
    EXPECT_EQ(launcher.pixelDepth, 0);
    EXPECT_TRUE(launcher.fullscreen);
    // Reading with no file gives defaults without creating the file.
    EXPECT_FALSE(fs::exists(m_user / "settings.ini"));
}

TEST_F(Settings, WrittenValuesReadBack)
{
    const CSettingsKey key(LauncherSubKey, false);
    // The values cover both signed extremes. The table below shows a hand-written "dword:-1" is
    // refused, so negative values must be stored in another form that the reader accepts.
    for (int value : {0, 1, 2, -1, 123456789, INT32_MIN, INT32_MAX})
    {
        ASSERT_TRUE(key.WriteSetting("Resolution", value));
        EXPECT_EQ(key.ReadSetting("Resolution", 42), value);
    }
    // Another key and another value in the same file are untouched.
    const CSettingsKey other("Other Show", false);
    ASSERT_TRUE(other.WriteSetting("Resolution", 9));
    ASSERT_TRUE(key.WriteSetting("PixelDepth", 1));
    // Writing another section and another name left Resolution at the loop's last value,
    // INT32_MAX.
    EXPECT_EQ(key.ReadSetting("Resolution", 42), INT32_MAX);
    EXPECT_EQ(key.ReadSetting("PixelDepth", 42), 1);
    EXPECT_EQ(other.ReadSetting("Resolution", 42), 9);
    // A name never written in the "Other Show" section gives the default 42, not the launcher
    // key's value.
    EXPECT_EQ(other.ReadSetting("PixelDepth", 42), 42);
}

struct SFileCase
{
    const char* name;
    std::string contents;
    int expected; // read with default 5
};

// Lets gtest print a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const SFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsFile : public Settings, public ::testing::WithParamInterface<SFileCase>
{
};

TEST_P(SettingsFile, BadDataGivesTheDefault)
{
    WriteUserFile(GetParam().contents);
    EXPECT_EQ(CSettingsKey(LauncherSubKey, false).ReadSetting("Resolution", 5), GetParam().expected);
}

// The section header for LauncherSubKey: its key path from KeyPathAndFile in brackets.
const std::string Section = "[Software\\Zepho Group\\Vaspe by Zepho Group]\n";

// Each case is named after its name field, so a failure reads like
// Table/SettingsFile.BadDataGivesTheDefault/too_large. Spaces and CRLF around the header, name and
// value are accepted. Only "dword:" followed by decimal digits alone is read, and 4294967296, one
// past the 32-bit unsigned range, is refused. Lines outside the section, a header without its
// closing bracket, and in garbage_around the "junk line" and the nameless "=dword:3" are all
// passed over. In binary, NUL and control bytes refuse the whole file even with a good section
// after them.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        SFileCase{"good", Section + "Resolution=dword:2\n", 2},
        SFileCase{"crlf_and_spaces",
                  "\r\n" + Section.substr(0, Section.size() - 1) + "\r\n  Resolution = dword:1 \r\n", 1},
        SFileCase{"empty", "", 5}, SFileCase{"no_section", "Resolution=dword:2\n", 5},
        SFileCase{"other_section", "[Software\\Zepho Group\\Other]\nResolution=dword:2\n", 5},
        SFileCase{"string_typed", Section + "Resolution=sz:2\n", 5},
        SFileCase{"untyped", Section + "Resolution=2\n", 5},
        SFileCase{"not_a_number", Section + "Resolution=dword:two\n", 5},
        SFileCase{"empty_number", Section + "Resolution=dword:\n", 5},
        SFileCase{"negative", Section + "Resolution=dword:-1\n", 5},
        SFileCase{"too_large", Section + "Resolution=dword:4294967296\n", 5},
        SFileCase{"trailing_text", Section + "Resolution=dword:2x\n", 5},
        SFileCase{"broken_section", "[Software\\Zepho Group\\Vaspe by Zepho Group\nResolution=dword:2\n", 5},
        SFileCase{"binary", std::string("\0\x01\xff[\n=", 6) + Section + "Resolution=dword:2\n", 5},
        SFileCase{"garbage_around", "%%%\n" + Section + "junk line\n=dword:3\nResolution=dword:1\n", 1}),
    [](const ::testing::TestParamInfo<SFileCase>& info) { return std::string(info.param.name); });

TEST_F(Settings, UnreadableFileGivesDefaults)
{
    // A folder where the file should be cannot be read as a file.
    fs::create_directories(m_user / "settings.ini");
    // The directory cannot be opened as a file, so the default 3 comes back rather than an error.
    EXPECT_EQ(CSettingsKey(LauncherSubKey, false).ReadSetting("Resolution", 3), 3);
}

TEST_F(Settings, LauncherValuesAreNormalised)
{
    // Values outside each setting's range give the defaults: resolution 7 becomes 0, depth 2
    // becomes 0, and Fullscreen 3 gives full screen.
    WriteUserFile(Section + "Resolution=dword:7\nPixelDepth=dword:2\nFullscreen=dword:3\n");
    SLauncherSettings launcher = ReadLauncherSettings();
    EXPECT_EQ(launcher.resolution, 0);
    EXPECT_EQ(launcher.pixelDepth, 0);
    EXPECT_TRUE(launcher.fullscreen);

    WriteUserFile(Section + "Resolution=dword:2\nPixelDepth=dword:1\nFullscreen=dword:0\n");
    launcher = ReadLauncherSettings();
    EXPECT_EQ(launcher.resolution, 2);
    EXPECT_EQ(launcher.pixelDepth, 1);
    EXPECT_FALSE(launcher.fullscreen);

    // "sz:" values are not read as numbers, so resolution and full screen come back at their
    // defaults.
    WriteUserFile(Section + "Resolution=sz:2\nFullscreen=sz:0\n");
    launcher = ReadLauncherSettings();
    EXPECT_EQ(launcher.resolution, 0);
    EXPECT_TRUE(launcher.fullscreen);
}

TEST_F(Settings, LauncherSettingsRoundTrip)
{
    // The fields go in the order resolution, pixel depth, full screen, as they are read back
    // below.
    ASSERT_TRUE(WriteLauncherSettings({1, 1, false}));
    const SLauncherSettings launcher = ReadLauncherSettings();
    EXPECT_EQ(launcher.resolution, 1);
    EXPECT_EQ(launcher.pixelDepth, 1);
    EXPECT_FALSE(launcher.fullscreen);
}

TEST(LauncherSettings, ModeTables)
{
    struct
    {
        // Indexes 0, 1 and 2 select the three modes. 3, -1 and 7 fall back to 640x480, the same as
        // index 0.
        int index, width, height;
    } const cases[] = {{0, 640, 480}, {1, 800, 600},  {2, 1024, 768},
                       {3, 640, 480}, {-1, 640, 480}, {7, 640, 480}};
    for (const auto& c : cases)
    {
        int width = 0, height = 0;
        ResolutionSize(c.index, width, height);
        EXPECT_EQ(width, c.width) << c.index;
        EXPECT_EQ(height, c.height) << c.index;
    }
    // Depth index 1 gives 32 bits. 0 and the out-of-range 2 give 16.
    EXPECT_EQ(PixelDepthBits(0), 16);
    EXPECT_EQ(PixelDepthBits(1), 32);
    EXPECT_EQ(PixelDepthBits(2), 16);
}

TEST_F(Settings, MachineWideKeyReadsTheSystemFile)
{
    fs::create_directories(m_system);
    std::ofstream(m_system / "settings.ini") << Section << "Resolution=dword:2\n";
    EXPECT_EQ(CSettingsKey(LauncherSubKey, true).ReadSetting("Resolution", 0), 2);
    // The user key does not fall back to the machine-wide file: with no user file it gives the
    // default 0.
    EXPECT_EQ(CSettingsKey(LauncherSubKey, false).ReadSetting("Resolution", 0), 0);
}

TEST_F(Settings, WriteReplacesTheFileAtomically)
{
    const CSettingsKey key(LauncherSubKey, false);
    ASSERT_TRUE(key.WriteSetting("Resolution", 1));
    struct stat before
    {
    };
    ASSERT_EQ(stat((m_user / "settings.ini").c_str(), &before), 0);
    ASSERT_TRUE(key.WriteSetting("Resolution", 2));
    struct stat after
    {
    };
    ASSERT_EQ(stat((m_user / "settings.ini").c_str(), &after), 0);
    // A new file was renamed over the old one: never a half-written file in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(key.ReadSetting("Resolution", 0), 2);
    for (const auto& entry : fs::directory_iterator(m_user))
        EXPECT_EQ(entry.path().filename(), "settings.ini") << "left behind: " << entry.path();
}

TEST_F(Settings, FailedWriteLeavesNothingBehind)
{
    // A directory named settings.ini, holding a subfolder, cannot be replaced by a file. The write
    // must return false and leave no temporary file behind.
    fs::create_directories(m_user / "settings.ini" / "occupied");
    EXPECT_FALSE(CSettingsKey(LauncherSubKey, false).WriteSetting("Resolution", 1));
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(m_user))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"settings.ini"});
}

TEST_F(Settings, WriteKeepsForeignSectionsAndRejectsBadNames)
{
    WriteUserFile("[Software\\Zepho Group\\Other]\nFoo=dword:4\nBar=sz:text\n");
    const CSettingsKey key(LauncherSubKey, false);
    ASSERT_TRUE(key.WriteSetting("Resolution", 1));
    // Writing the launcher section kept the other section, its dword value, and its "sz:" value,
    // which this store never reads as a number.
    EXPECT_EQ(CSettingsKey("Other", false).ReadSetting("Foo", 0), 4);
    EXPECT_NE(ReadUserFile().find("Bar=sz:text"), std::string::npos);
    // A name containing '=' and an empty name are refused, since neither could be read back from a
    // "name=value" line.
    EXPECT_FALSE(key.WriteSetting("Bad=Name", 1));
    EXPECT_FALSE(key.WriteSetting("", 1));
}
} // namespace
