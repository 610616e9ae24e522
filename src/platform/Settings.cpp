/*
 * Stores integer and text settings in an INI-style file whose section names are key paths and
 * whose values carry a type prefix, "dword:" or "sz:". The file lies in a per-user folder from
 * SDL_GetPrefPath or in a system folder, and an environment variable can override either. Each
 * read parses the whole file anew. Each write reads the file, changes one value and rewrites it
 * whole through a temporary file and a rename. The launcher helpers read three values, clamp them
 * to known choices and map them to window sizes and pixel depths.
 */
#include "platform/Settings.h"

#include <SDL.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* FileName = "settings.ini";
// Every section name is this root, a backslash and the subkey, as built in the CSettingsKey
// constructor.
constexpr const char* KeyRoot = "Software\\Zepho Group";
// Anything larger is not a settings file we wrote.
constexpr std::uintmax_t MaxFileSize = 1 << 20;

struct SEntry
{
    std::string name;
    std::string typedValue; // "dword:2", "sz:text", ...
};

struct SSection
{
    std::string keyPath;
    std::vector<SEntry> entries;
};

std::string Trim(const std::string& text)
{
    // Spaces, tabs and CR are trimmed, so files with CR LF line ends parse the same way.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Reads the sections of a settings file; lines that are not sections or "name=value" are skipped.
// False when the file cannot be read at all (missing, unreadable, too large or containing NUL bytes).
bool ReadFile(const std::string& path, std::vector<SSection>& sections)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // file_size reports a missing file through the error code, which becomes false here instead of
    // an exception.
    if (error || size > MaxFileSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    if (text.find('\0') != std::string::npos) return false;

    std::istringstream lines(text);
    std::string line;
    SSection* current = nullptr;
    while (std::getline(lines, line))
    {
        line = Trim(line);
        // Lines starting with ';' or '#' are comments. They are not kept, so a later WriteSetting
        // drops them.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[')
        {
            if (line.back() != ']')
            {
                // After a broken header, entries are skipped until the next valid section instead
                // of landing in the previous one.
                current = nullptr;
                continue;
            }
            // A repeated header gives a separate section, and all sections stay in file order.
            sections.push_back({line.substr(1, line.size() - 2), {}});
            current = &sections.back();
            continue;
        }
        const size_t equals = line.find('=');
        // Lines before the first section and lines starting with '=' (an empty name) are ignored.
        if (!current || equals == std::string::npos || equals == 0) continue;
        current->entries.push_back({Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))});
    }
    return true;
}

// Parses "dword:<decimal>" (0 ... 4294967295); anything else is not a DWORD.
bool ParseDword(const std::string& typedValue, uint32_t& value)
{
    constexpr std::string_view prefix = "dword:";
    if (typedValue.compare(0, prefix.size(), prefix) != 0) return false;
    const char* first = typedValue.data() + prefix.size();
    const char* last = typedValue.data() + typedValue.size();
    if (first == last) return false;
    // from_chars rejects a sign and any value above 4294967295. The end check rejects trailing
    // text, so "dword:42x" is not a DWORD.
    const auto result = std::from_chars(first, last, value, 10);
    return result.ec == std::errc() && result.ptr == last;
}

bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    const std::filesystem::path target(path);
    std::error_code error;
    // The error is ignored; a missing folder then makes fopen fail.
    std::filesystem::create_directories(target.parent_path(), error);
    // The process id keeps two processes from writing the same temporary file.
    const std::string temporary = path + ".tmp." + std::to_string(static_cast<long>(getpid()));
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    // The data reach the disk before the rename, so the real name holds either the old file or the
    // complete new one.
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
} // namespace

std::string UserSettingsFolder()
{
    if (const char* dir = std::getenv("ZEPHO_SETTINGS_DIR"); dir && *dir) return WithSlash(dir);
    char* pref = SDL_GetPrefPath("Zepho Group", "Vaspe by Zepho Group");
    // Without a folder, GetFilePath returns an empty path: reads then give their defaults and
    // writes fail.
    if (!pref) return {};
    std::string folder = pref;
    // SDL allocated the path, so it is copied and then released with SDL_free.
    SDL_free(pref);
    return WithSlash(folder);
}

std::string SystemSettingsFolder()
{
    if (const char* dir = std::getenv("ZEPHO_SYSTEM_SETTINGS_DIR"); dir && *dir) return WithSlash(dir);
    return "/etc/zepho/";
}

CSettingsKey::CSettingsKey(std::string subKey, bool machineWide)
    : m_keyPath(std::string(KeyRoot) + "\\" + subKey), m_machineWide(machineWide)
{
}

std::string CSettingsKey::GetFilePath() const
{
    const std::string folder = m_machineWide ? SystemSettingsFolder() : UserSettingsFolder();
    if (folder.empty()) return {};
    return folder + FileName;
}

bool CSettingsKey::FindValue(const std::string& valueName, std::string& typedValue) const
{
    const std::string path = GetFilePath();
    std::vector<SSection> sections;
    if (path.empty() || !ReadFile(path, sections)) return false;
    // The last occurrence wins, as if the file had been written line by line.
    bool found = false;
    for (const SSection& section : sections)
        if (section.keyPath == m_keyPath)
            for (const SEntry& entry : section.entries)
                if (entry.name == valueName)
                {
                    typedValue = entry.typedValue;
                    found = true;
                }
    return found;
}

int CSettingsKey::ReadSetting(const std::string& valueName, int defaultValue) const
{
    std::string typed;
    uint32_t value = 0;
    // The stored number is unsigned, and the cast back restores negatives: -1 is written as
    // dword:4294967295 and read back as -1.
    if (!FindValue(valueName, typed) || !ParseDword(typed, value)) return defaultValue;
    return static_cast<int>(value);
}

std::string CSettingsKey::ReadTextSetting(const std::string& valueName, const std::string& defaultValue) const
{
    constexpr std::string_view prefix = "sz:";
    std::string typed;
    // A stored value of just "sz:" gives an empty string, not the default.
    if (!FindValue(valueName, typed) || typed.compare(0, prefix.size(), prefix) != 0) return defaultValue;
    return typed.substr(prefix.size());
}

bool CSettingsKey::WriteSetting(const std::string& valueName, int value) const
{
    const std::string path = GetFilePath();
    // A name holding '=', CR, LF or a bracket would not read back as the same entry, so it is
    // refused.
    if (path.empty() || valueName.empty() || valueName.find_first_of("=\r\n[]") != std::string::npos)
        return false;
    std::vector<SSection> sections;
    ReadFile(path, sections); // a missing or unreadable file starts empty

    SSection* section = nullptr;
    for (SSection& candidate : sections)
        if (candidate.keyPath == m_keyPath) section = &candidate;
    if (!section)
    {
        sections.push_back({m_keyPath, {}});
        section = &sections.back();
    }
    const std::string typed = "dword:" + std::to_string(static_cast<uint32_t>(value));
    bool stored = false;
    for (SEntry& entry : section->entries)
        if (entry.name == valueName)
        {
            entry.typedValue = typed;
            stored = true;
        }
    // Every entry of that name in the section is updated; the name is appended only when it is
    // missing.
    if (!stored) section->entries.push_back({valueName, typed});

    // The file is rebuilt from the parsed sections only, so comments and unparsed lines are not
    // written back. A file that ReadFile refused, too large or holding NUL bytes, ends up with
    // only this key's values.
    std::string text;
    for (const SSection& s : sections)
    {
        text += "[" + s.keyPath + "]\n";
        for (const SEntry& entry : s.entries)
            text += entry.name + "=" + entry.typedValue + "\n";
        text += "\n";
    }
    return WriteFileAtomically(path, text);
}

SLauncherSettings NormaliseLauncherSettings(int resolution, int pixelDepth, int fullscreen)
{
    SLauncherSettings settings;
    // Anything but 1 or 2 falls back to 0, which ResolutionSize maps to 640 by 480.
    settings.resolution = (resolution == 1 || resolution == 2) ? resolution : 0;
    settings.pixelDepth = pixelDepth == 1 ? 1 : 0;
    settings.fullscreen = fullscreen != 0;
    return settings;
}

SLauncherSettings ReadLauncherSettings()
{
    const CSettingsKey key(LauncherSubKey, false);
    // With no stored value, fullscreen defaults to on while the other two default to 0.
    return NormaliseLauncherSettings(key.ReadSetting("Resolution", 0), key.ReadSetting("PixelDepth", 0),
                                     key.ReadSetting("Fullscreen", 1));
}

bool WriteLauncherSettings(const SLauncherSettings& settings)
{
    const CSettingsKey key(LauncherSubKey, false);
    bool ok = key.WriteSetting("Resolution", settings.resolution);
    // Each write still runs after an earlier one failed, and each re-reads and rewrites the file.
    // The result is false if any write failed.
    ok = key.WriteSetting("PixelDepth", settings.pixelDepth) && ok;
    ok = key.WriteSetting("Fullscreen", settings.fullscreen ? 1 : 0) && ok;
    return ok;
}

void ResolutionSize(int resolution, int& width, int& height)
{
    switch (resolution)
    {
    case 1:
        width = 800, height = 600;
        break;
    case 2:
        width = 1024, height = 768;
        break;
    default:
        width = 640, height = 480;
        break;
    }
}

int PixelDepthBits(int pixelDepth)
{
    // Only 1 selects 32 bits; any other value, including out-of-range ones, gives 16.
    return pixelDepth == 1 ? 32 : 16;
}
