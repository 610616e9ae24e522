// zepho-model convert on a 100,000-face model: the whole run of the tool (its child process reads the
// file with the 3D library, converts, writes and reads back the result). Reported: wall time per
// conversion and the child's peak resident memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A grid of (n + 1) x (n + 1) vertices and 2 n^2 triangles as OBJ, with a coloured material.
fs::path WriteGridObj(const fs::path& dir, int n)
{
    fs::create_directories(dir);
    std::ofstream mtl(dir / "grid.mtl");
    mtl << "newmtl Stone\nKd 0.6 0.5 0.4\n";
    std::ofstream obj(dir / "grid.obj");
    obj << "mtllib grid.mtl\no Grid\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            obj << "v " << x * 0.01 << ' ' << y * 0.01 << ' ' << ((x * 7 + y * 13) % 17) * 0.001 << '\n';
    obj << "usemtl Stone\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
            obj << "f " << a << ' ' << b << ' ' << c << '\n' << "f " << a << ' ' << c << ' ' << d << '\n';
        }
    return dir / "grid.obj";
}

void BM_Convert_100kFaces(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / ("zepho-bench-convert-" + std::to_string(::getpid()));
    const fs::path input = WriteGridObj(dir, 224); // 100,352 triangles, 50,625 vertices
    const std::string command = std::string(ZEPHO_BINARY_DIR) + "/zepho-model convert " + input.string() +
                                " " + (dir / "grid.zephomdl4").string() + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("zepho-model convert failed");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage); // the largest of the children: the converting process
    state.counters["peak_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["faces"] = 2.0 * 224 * 224;
    fs::remove_all(dir);
}
BENCHMARK(BM_Convert_100kFaces)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
