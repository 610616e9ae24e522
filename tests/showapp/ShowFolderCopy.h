#pragma once
// A fresh working folder holding a test show's files without its Script.txt, for a test that writes its
// own script beside them.
#include <filesystem>

inline void CopyShowWithoutScript(const std::filesystem::path& show, const std::filesystem::path& root)
{
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(show))
        if (entry.path().filename() != "Script.txt")
            std::filesystem::copy_file(entry.path(), root / entry.path().filename());
}
