// The noise generators against a plain loop writing the same 65,536 floats, and loading a generated
// OBJ model of about a million triangles against reading its lines with std::getline. "ratio" is the
// work's median time over the baseline's, both measured in the same run.

#include "TempFolder.h"
#include "media/cache/ModelLoaderObj.h"
#include "media/draw/NoiseTexture.h"

#include "Median.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the work exactly once. The steady clock never moves backwards, so a system time change
// can't distort the difference.
template <class F> double seconds(F&& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration times the work and then the baseline, so slow drift in machine speed falls on
// both. The benchmark's own reported time covers the two together; only the counter separates
// them.
template <class Work, class Plain> void compare(benchmark::State& state, Work&& work, Plain&& plain) {
    std::vector<double> workTimes, plainTimes;
    for (auto _ : state) {
        workTimes.push_back(seconds(work));
        plainTimes.push_back(seconds(plain));
    }
    state.counters["ratio"] = Bench::median(workTimes) / Bench::median(plainTimes);
}

// Writes evenly rising values in [0, 1) for 65,536 elements: index 32768 gives 0.5.
void plainFill(std::vector<float>& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i) * (1.0f / 65536.0f);
    // Nothing reads the values afterwards, so without these two calls the compiler could drop the
    // stores and the baseline would time nothing.
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
}

void BM_PermutationNoise(benchmark::State& state) {
    // Allocated outside the lambdas, so only the filling is timed.
    std::vector<float> values(Resource::Noise::kCount), plain(Resource::Noise::kCount);
    compare(
        state,
        [&] {
            Resource::Noise::permutationNoiseValues(values.data());
            benchmark::DoNotOptimize(values.data());
        },
        [&] { plainFill(plain); });
}
BENCHMARK(BM_PermutationNoise)->Unit(benchmark::kMicrosecond);

void BM_SmoothNoise(benchmark::State& state) {
    // The scratch buffer is reused by every call, which keeps its allocation out of the measured
    // time.
    std::vector<float> values(Resource::Noise::kCount), scratch(Resource::Noise::kCount),
        plain(Resource::Noise::kCount);
    compare(
        state,
        [&] {
            Resource::Noise::smoothNoiseValues(values.data(), scratch.data());
            benchmark::DoNotOptimize(values.data());
        },
        [&] { plainFill(plain); });
}
BENCHMARK(BM_SmoothNoise)->Unit(benchmark::kMicrosecond);

// A 708 x 708 vertex grid: 707 x 707 quads, two triangles each (999,698 triangles), with texture
// coordinates and one normal.
std::string writeGridModel(const Bench::TempFolder& folder) {
    constexpr int kSide = 708;
    std::string path = folder / "grid.obj";
    std::ofstream out(path, std::ios::binary);
    char line[128];
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The XOR makes the height uneven: x = 5, y = 3 gives 6, written as 0.006.
            std::snprintf(line, sizeof line, "v %d %d %.3f\n", x, y, (x ^ y) * 0.001);
            out << line;
        }
    }
    // Same order as the vertices, so one index serves both position and texture coordinate in the
    // faces.
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::snprintf(line, sizeof line, "vt %.5f %.5f\n", x / double(kSide), y / double(kSide));
            out << line;
        }
    }
    out << "vn 0 0 1\ng grid\n";
    for (int y = 0; y + 1 < kSide; ++y) {
        for (int x = 0; x + 1 < kSide; ++x) {
            // OBJ indices start at 1, and the corners go round the quad. For x = 0, y = 0 they are
            // 1, 2, 710, 709.
            const int a = y * kSide + x + 1, b = a + 1, c = a + kSide + 1, d = a + kSide;
            std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d);
            out << line;
        }
    }
    // The stream's destructor flushes and closes the file on return, before anything reads it.
    return path;
}

void BM_ObjLoad(benchmark::State& state) {
    const Bench::TempFolder folder;
    const std::string path = writeGridModel(folder);
    compare(
        state,
        [&] {
            auto model = Media::ModelLoaderObj::load(path, false);
            if (!model)
                state.SkipWithError("model did not load");
            benchmark::DoNotOptimize(model.get());
        },
        [&] {
            // Opened anew on each run, so the baseline pays for opening the file too.
            std::ifstream in(path, std::ios::binary);
            std::size_t count = 0;
            for (std::string line; std::getline(in, line);)
                count += line.size();
            benchmark::DoNotOptimize(count);
        });
}
BENCHMARK(BM_ObjLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
