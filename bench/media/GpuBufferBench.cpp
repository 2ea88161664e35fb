// Clearing, copying and reading back RGBA16F GPU buffers of 1920 x 1080 and 3840 x 2160 (BM_ReadBack
// through createImageBuffer, whose image the consumer lets go before the next frame, BM_ReadBackStaged
// through one staging buffer into memory made once). Each
// iteration times the GPU pass to completion (glFinish) and, right after, a memcpy of the same number
// of bytes. Reported: "passes/s" of the GPU pass, "memcpy/s" of the baseline, and "ratio", the pass's
// median time over the memcpy's, the figure to track.

#include "HeadlessDevice.h"
#include "Median.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRgba16Float = 10;
constexpr size_t kBytesPerPixel = 8;

// The device from the shipped system.conf (it holds the YUV tables the device loads), for the process.
void ensureDevice() {
    static Bench::HeadlessDevice device(false);
}

using Bench::median;

// Runs `pass` per iteration and a memcpy of `bytes` after it; reports both rates and their ratio.
template <class Pass> void measure(benchmark::State& state, size_t bytes, Pass&& pass) {
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    std::vector<double> passTimes, copyTimes;
    pass(); // first use creates views and staging
    glFinish();
    for (auto _ : state) {
        auto start = Clock::now();
        pass();
        glFinish();
        auto middle = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        auto end = Clock::now();
        double passSeconds = std::chrono::duration<double>(middle - start).count();
        passTimes.push_back(passSeconds);
        copyTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(passSeconds);
    }
    double passMedian = median(passTimes), copyMedian = median(copyTimes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["passes/s"] = passMedian > 0 ? 1.0 / passMedian : 0;
    state.counters["memcpy/s"] = copyMedian > 0 ? 1.0 / copyMedian : 0;
    state.counters["ratio"] = copyMedian > 0 ? passMedian / copyMedian : 0;
}

uint32_t widthOf(const benchmark::State& state) {
    return static_cast<uint32_t>(state.range(0));
}
uint32_t heightOf(const benchmark::State& state) {
    return static_cast<uint32_t>(state.range(1));
}

void BM_Clear(benchmark::State& state) {
    ensureDevice();
    Media::ResourceBuffer buffer(widthOf(state), heightOf(state), kRgba16Float);
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    measure(state, size_t{buffer.getWidth()} * buffer.getHeight() * kBytesPerPixel,
            [&] { buffer.clear(color); });
}

void BM_Copy(benchmark::State& state) {
    ensureDevice();
    uint32_t width = widthOf(state), height = heightOf(state);
    Media::ResourceBuffer source(width, height, kRgba16Float);
    Media::ResourceBuffer destination(width, height, kRgba16Float);
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    source.clear(color);
    measure(state, size_t{width} * height * kBytesPerPixel,
            [&] { destination.copyRegionFrom(source, 0, 0, width, height); });
}

void BM_ReadBack(benchmark::State& state) {
    ensureDevice();
    uint32_t width = widthOf(state), height = heightOf(state);
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    frame.createTexture2D(width, height);
    std::shared_ptr<Media::ImageBuffer> image;
    measure(state, size_t{width} * height * kBytesPerPixel, [&] {
        image.reset(); // a consumer lets the last frame go before the next
        image = frame.createImageBuffer();
        benchmark::DoNotOptimize(image->pixels.data());
    });
}

// The transfer alone: one staging buffer, read into memory made once.
void BM_ReadBackStaged(benchmark::State& state) {
    ensureDevice();
    uint32_t width = widthOf(state), height = heightOf(state);
    Media::RenderBuffer frame(kRgba16Float, {1, 0});
    frame.createTexture2D(width, height);
    Media::CpuAccessBuffer staging(width, height, kRgba16Float);
    std::vector<uint8_t> pixels(size_t{staging.rowPitch()} * height);
    measure(state, pixels.size(), [&] {
        staging.copyFrom(frame.texture());
        staging.read(pixels.data(), staging.rowPitch());
    });
}

void sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({1920, 1080})->Args({3840, 2160})->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Clear)->Apply(sizes);
BENCHMARK(BM_Copy)->Apply(sizes);
BENCHMARK(BM_ReadBack)->Apply(sizes);
BENCHMARK(BM_ReadBackStaged)->Apply(sizes);

} // namespace
