#pragma once
// Saved settings: named, typed values under the key "Software\Zepho Group\<sub-key>", kept in a small
// text file ("settings.ini") in the user's preference folder, or in a system-wide file for machine-wide
// keys. Reading never fails (missing or malformed data gives the caller's default); writing replaces
// the file atomically and failures are reported only through the return value.
//
// File layout: one section per key path, one "Name=type:value" line per value, e.g.
//   [Software\Zepho Group\Vaspe by Zepho Group]
//   Resolution=dword:2
// Only "dword" values are read as numbers; a value of another type (such as "sz:2") counts as missing.
#include <cstdint>
#include <string>

// Folder of the user's settings file: $ZEPHO_SETTINGS_DIR when set, else SDL's preference folder for
// "Zepho Group" / "Vaspe by Zepho Group".
std::string UserSettingsFolder();
// Folder of the machine-wide file: $ZEPHO_SYSTEM_SETTINGS_DIR when set, else "/etc/zepho".
std::string SystemSettingsFolder();

class CSettingsKey
{
public:
    CSettingsKey(std::string subKey, bool machineWide);

    const std::string& GetKeyPath() const { return m_keyPath; }
    std::string GetFilePath() const;

    // The stored DWORD value, or defaultValue when the file, the key or the value is missing, malformed
    // or of another type.
    int ReadSetting(const std::string& valueName, int defaultValue) const;
    // Stores a DWORD value, keeping every other key and value in the file. Returns false on failure.
    bool WriteSetting(const std::string& valueName, int value) const;
    // The stored text value ("sz:<text>", the rest of the line), or defaultValue when it is missing or
    // of another type.
    std::string ReadTextSetting(const std::string& valueName, const std::string& defaultValue) const;

private:
    // The typed text of the value's last occurrence ("dword:2", "sz:text"); false when there is none.
    bool FindValue(const std::string& valueName, std::string& typedValue) const;

    std::string m_keyPath;
    bool m_machineWide;
};

// The launcher's remembered display choice ("Vaspe by Zepho Group" sub-key, current user).
struct SLauncherSettings
{
    int resolution = 0; // 0 = 640x480, 1 = 800x600, 2 = 1024x768
    int pixelDepth = 0; // 0 = 16 bits, 1 = 32 bits
    bool fullscreen = true;
};

inline constexpr const char* LauncherSubKey = "Vaspe by Zepho Group";

// Reads the three values, normalising them: a resolution other than 1 or 2 means 0 (640x480), a pixel
// depth other than 1 means 0 (16 bits), any non-zero full-screen value means on.
SLauncherSettings ReadLauncherSettings();
bool WriteLauncherSettings(const SLauncherSettings& settings);
SLauncherSettings NormaliseLauncherSettings(int resolution, int pixelDepth, int fullscreen);

void ResolutionSize(int resolution, int& width, int& height);
int PixelDepthBits(int pixelDepth);
