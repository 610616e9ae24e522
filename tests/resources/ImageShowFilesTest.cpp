// The built-in show's own images load through the file search in both display depths.
#include "resources/FileSystem.h"
#include "resources/Image.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
TEST(ImageShowFiles, EveryShowImageLoads)
{
    // Saved so the working directory can be restored at the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(ZEPHO_TEST_SOURCE_DIR) / ".." / "show");
    // Reset clears earlier search folders, so only the show folder, now ".", is searched.
    CFileSystem::Reset();
    CFileSystem::AddSearchFolder(".");
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
    {
        const std::string name = entry.path().filename().string();
        const std::string ext = UpperExtension(name);
        if (ext != "PNG" && ext != "JPG") continue;
        ++count;
        // Every image is loaded once in each of the two display formats.
        for (const PixelFormat& format : {PixelFormat::Rgb32(), PixelFormat::Rgb565()})
        {
            Image image = LoadImage(name, true, format);
            EXPECT_GT(image.Width, 0) << name;
            EXPECT_GT(image.Height, 0) << name;
            // For example, Rgb565 has 16 bits, so 2 bytes per pixel, and Pixels must hold width *
            // height * 2 bytes.
            EXPECT_EQ(image.BytesPerPixel, format.Bits / 8) << name;
            EXPECT_EQ(image.Pixels.size(),
                      static_cast<size_t>(image.Width) * image.Height * image.BytesPerPixel);
        }
        if (name == "white.NoDither.jpg")
        {
            // Pure white must come out as exactly 0xFFFF in Rgb565 for this file.
            const Image white = LoadImage(name, true, PixelFormat::Rgb565());
            for (int i = 0; i < white.Width * white.Height; ++i)
                ASSERT_EQ(white.Data16()[i], 0xFFFF);
        }
    }
    // Guards against a folder with no images, where the loop would pass vacuously.
    EXPECT_GE(count, 3);
    CFileSystem::Reset();
    std::filesystem::current_path(previous);
}
} // namespace
