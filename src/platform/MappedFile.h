#pragma once
// A regular file mapped read-only as one memory block. An empty file opens with size 0 and no mapping
// (mapping zero bytes is not allowed), its data pointer then points at a static empty block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CMappedFile
{
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(CMappedFile&& other) noexcept;
    CMappedFile& operator=(CMappedFile&& other) noexcept;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Opens and maps the file at path. False (with a reason in error when given) when it cannot be
    // opened, is not a regular file, or cannot be mapped. Any previous mapping is dropped first.
    bool Open(const std::string& path, std::string* error = nullptr);
    void Close();

    bool IsOpen() const { return m_open; }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    std::span<const uint8_t> Bytes() const { return {m_data, m_size}; }

    // Gives up ownership of the mapping: the caller must pass the returned base and the size to Unmap.
    // The base is null for an empty file.
    void* Release();
    static void Unmap(void* base, size_t size);

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    void* m_base = nullptr;
    bool m_open = false;
};
