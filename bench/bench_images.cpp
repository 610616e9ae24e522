// Image and procedural texture speed: 1024 x 1024 PNG and JPEG decoded from memory and fitted, and one
// Fire and one Plasma update (indices plus the palette write) at 256 x 256.
#include "render/Fire.h"
#include "render/Plasma.h"
#include "render/Texture.h"
#include "render/gl/GLDevice.h"
#include "resources/FileSystem.h"
#include "resources/Image.h"

#include "resources/ImageFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace
{
// A photo-like test picture: smooth gradients with some noise.
std::vector<uint8_t> Picture(int w, int h)
{
    // Three bytes per pixel, RGB, stored row after row.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    // Seeding with 1 gives the same noise on every call, so each encoder gets the same picture for
    // a given size.
    std::srand(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
            const int n = std::rand() % 16;
            // The channels wrap with & 0xFF: at w = 1024, x = 1023 with n = 15 gives 254 + 15 =
            // 269, which is stored as 13.
            p[0] = static_cast<uint8_t>((x * 255 / w + n) & 0xFF);
            p[1] = static_cast<uint8_t>((y * 255 / h + n) & 0xFF);
            // Blue stays between 7 and 247, so it never wraps.
            p[2] = static_cast<uint8_t>(static_cast<int>(127 + 120 * std::sin(x * 0.02 + y * 0.03)) & 0xFF);
        }
    return rgb;
}

std::vector<uint8_t> EncodePng(int w, int h)
{
    const std::vector<uint8_t> rgb = Picture(w, h);
    fixtures::PngLayout layout;
    layout.width = w;
    layout.height = h;
    std::vector<std::vector<uint8_t>> rows;
    // Each row is one scanline of w × 3 bytes, which is 3,072 bytes for w = 1024.
    for (int y = 0; y < h; ++y)
        rows.emplace_back(rgb.begin() + static_cast<ptrdiff_t>(y) * w * 3,
                          rgb.begin() + static_cast<ptrdiff_t>(y + 1) * w * 3);
    return fixtures::WritePng(layout, rows);
}

std::vector<uint8_t> EncodeJpeg(int w, int h)
{
    return fixtures::WriteJpeg(w, h, 3, Picture(w, h), false, 90);
}

void LoadAndFit(benchmark::State& state, const char* name, const std::vector<uint8_t>& file,
                const PixelFormat& format)
{
    for (auto _ : state)
    {
        Image image = LoadImageFromMemory(name, file, true, format);
        FitSize(image, name, false, 2048);
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    // The byte count is fixed at 1024 × 1024 × 4 = 4,194,304 per iteration for every caller, the
    // 1000 × 1000 file included.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
}

void BM_Png1024(benchmark::State& state)
{
    // The file is static, so the picture is encoded once per process and never inside the timed
    // loop.
    static const std::vector<uint8_t> file = EncodePng(1024, 1024);
    LoadAndFit(state, "pic.png", file, PixelFormat::Rgb32());
}
BENCHMARK(BM_Png1024)->Unit(benchmark::kMillisecond);

void BM_Png1000Resampled(benchmark::State& state)
{
    static const std::vector<uint8_t> file = EncodePng(1000, 1000);
    LoadAndFit(state, "pic.png", file, PixelFormat::Rgb32());
}
BENCHMARK(BM_Png1000Resampled)->Unit(benchmark::kMillisecond);

void BM_Jpeg1024(benchmark::State& state)
{
    static const std::vector<uint8_t> file = EncodeJpeg(1024, 1024);
    LoadAndFit(state, "pic.jpg", file, PixelFormat::Rgb32());
}
BENCHMARK(BM_Jpeg1024)->Unit(benchmark::kMillisecond);

void BM_Jpeg1024Dithered16(benchmark::State& state)
{
    static const std::vector<uint8_t> file = EncodeJpeg(1024, 1024);
    // This is the same JPEG as in BM_Jpeg1024, loaded into the Rgb565 format instead, so the two
    // benchmarks differ only in the target format.
    LoadAndFit(state, "pic.jpg", file, PixelFormat::Rgb565());
}
BENCHMARK(BM_Jpeg1024Dithered16)->Unit(benchmark::kMillisecond);

// The whole texture load through the headless OpenGL device: file search, decode, FitSize, upload.
void TextureLoadGL(benchmark::State& state, const char* name, const std::vector<uint8_t>& file)
{
    auto device = std::make_unique<CGLDevice>(true);
    // Without a driver or a device type the benchmark skips before changing the current folder, so
    // there is nothing to undo.
    if (device->GetDriverCount() < 1 || device->GetDriver(0)->types.empty())
    {
        state.SkipWithError("no headless GL device");
        return;
    }
    device->SelectDriver(device->GetDriver(0));
    device->SelectDevice(&device->GetDriver(0)->types[0]);
    // A 64 × 64 surface is enough, since only the texture's load and upload matter here.
    device->Open(nullptr, false, 64, 64, 32);
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zepho-bench-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The file is written in the new current folder, and "." is the only search folder after
    // Reset, so Load(name) finds it there.
    std::filesystem::current_path(folder);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    CFileSystem::Reset();
    CFileSystem::AddSearchFolder(".");
    for (auto _ : state)
    {
        // Deleting the only user empties the shared cache, so every round loads and uploads again.
        CTexture* texture = device->CreateTexture();
        texture->Load(name);
        device->DeleteTexture(texture);
    }
    // Clean-up runs in reverse order: the search folders are cleared, the previous folder is
    // restored, then the temporary folder is removed.
    CFileSystem::Reset();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

void BM_PngTextureGL1024(benchmark::State& state)
{
    static const std::vector<uint8_t> file = EncodePng(1024, 1024);
    TextureLoadGL(state, "pic.png", file);
}
BENCHMARK(BM_PngTextureGL1024)->Unit(benchmark::kMillisecond);

void BM_JpegTextureGL1024(benchmark::State& state)
{
    static const std::vector<uint8_t> file = EncodeJpeg(1024, 1024);
    TextureLoadGL(state, "pic.jpg", file);
}
BENCHMARK(BM_JpegTextureGL1024)->Unit(benchmark::kMillisecond);

template <class T> void Effect256(benchmark::State& state)
{
    // Both effects are built at 256 × 256 with a null first argument and RGB32 pixels.
    T effect(nullptr, 256, 256, PixelFormat::Rgb32());
    std::vector<uint32_t> texture(256 * 256);
    for (auto _ : state)
    {
        effect.LastUpdate = -1e9f; // open the interval gate every time
        effect.Update();
        // The pitch is 256 × 4 = 1,024 bytes, one row of the 65,536-entry buffer.
        effect.WritePixels(texture.data(), 256 * 4);
        benchmark::DoNotOptimize(texture.data());
    }
}

void BM_Fire256(benchmark::State& state)
{
    Effect256<CFire>(state);
}
BENCHMARK(BM_Fire256)->Unit(benchmark::kMicrosecond);

void BM_Plasma256(benchmark::State& state)
{
    Effect256<CPlasma>(state);
}
BENCHMARK(BM_Plasma256)->Unit(benchmark::kMicrosecond);
} // namespace
