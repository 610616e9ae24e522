/*
 * Gives each test a fresh, empty temporary folder as its working directory, named from the process
 * id and a per-process counter. It also resets the file search to its default folders and collects
 * log lines into m_log. TearDown undoes this in reverse: it detaches the log sink, resets the
 * search, goes back to the old directory and deletes the folder. Put writes files under the
 * folder, creating parent folders first.
 */
#pragma once
// Test fixture: a fresh working folder with the player's search folders, and a clean file search.
#include "resources/PakTestWriter.h"

#include "core/Log.h"
#include "resources/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class FileSystemFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int serial = 0;
        m_previous = std::filesystem::current_path();
        m_root = std::filesystem::temp_directory_path() /
                 ("zepho-fs-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        std::filesystem::current_path(m_root);
        // The reset must follow the directory change so that the default search folders are added
        // for the new working directory.
        CFileSystem::Reset();
        CFileSystem::AddDefaultSearchFolders();
        SetLogSink(&FileSystemFolder::Capture, this);
    }

    void TearDown() override
    {
        SetLogSink(nullptr, nullptr);
        CFileSystem::Reset();
        // The old directory is restored before remove_all, so the folder being deleted is never
        // the current one.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_root);
    }

    static void Capture(void* self, const std::string& text)
    {
        static_cast<FileSystemFolder*>(self)->m_log.push_back(text);
    }

    static void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
    {
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void Put(const std::filesystem::path& path, const std::string& text)
    {
        Put(path, paktest::Bytes(text));
    }

    std::filesystem::path m_previous;
    std::filesystem::path m_root;
    std::vector<std::string> m_log;
};
