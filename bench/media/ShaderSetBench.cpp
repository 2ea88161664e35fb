// Layer compositing of two 1920 x 1080 buffers by blendLayer on the headless device, per blend mode,
// next to a plain CPU loop doing the same blend over float pixels on every hardware thread, in the same
// run. Reported: "gpu fps" (draw to completion, glFinish), "cpu fps", and "ratio", gpu over cpu.

#include "HeadlessDevice.h"
#include "Median.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"
#include "tests/media/BlendReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// The device, the state lists and the shader set, for the process.
class Device : public Bench::HeadlessDevice {
public:
    Shader::ShaderSet& shaders() { return *shaders_; }

private:
    std::unique_ptr<Shader::ShaderSet> shaders_ = std::make_unique<Shader::ShaderSet>();
};

Device& device() {
    static Device instance;
    return instance;
}

using Bench::median;

// The same blend on every hardware thread, rows split evenly.
void cpuBlend(const std::vector<BlendKit::Pixel>& layer, const std::vector<BlendKit::Pixel>& frame,
              std::vector<BlendKit::Pixel>& out, int blend, float alpha) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::size_t first = kHeight * t / threads * kWidth,
                              last = kHeight * (t + 1) / threads * kWidth;
            for (std::size_t i = first; i < last; ++i)
                out[i] = BlendKit::blendReference(layer[i], frame[i], blend, alpha, out[i]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

void BM_BlendLayer(benchmark::State& state) {
    const int blend = static_cast<int>(state.range(0));
    Shader::ShaderSet& set = device().shaders();
    Media::ResourceBuffer layer(kWidth, kHeight), frame(kWidth, kHeight), target(kWidth, kHeight);
    const float layerColor[4] = {0.3f, 0.2f, 0.1f, 0.6f}, frameColor[4] = {0.1f, 0.4f, 0.2f, 0.8f};
    layer.clear(layerColor);
    frame.clear(frameColor);
    Media::GlBuffer constants;
    std::byte bytes[8];
    const float alpha = 0.75f;
    std::memcpy(bytes, &blend, 4);
    std::memcpy(bytes + 4, &alpha, 4);
    set.blendLayer.uploadConstants(0, constants, bytes);
    Media::Direct3DService::Get()->setConstantBuffer(Media::ShaderStage::Pixel, 0, constants.get());

    const std::vector<BlendKit::Pixel> cpuLayer(std::size_t(kWidth) * kHeight, {0.3f, 0.2f, 0.1f, 0.6f});
    const std::vector<BlendKit::Pixel> cpuFrame(cpuLayer.size(), {0.1f, 0.4f, 0.2f, 0.8f});
    std::vector<BlendKit::Pixel> cpuOut(cpuLayer.size());

    set.blendLayer.drawResource2(target, layer, frame, nullptr); // first use creates views
    glFinish();
    std::vector<double> gpuTimes, cpuTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        set.blendLayer.drawResource2(target, layer, frame, nullptr);
        glFinish();
        auto middle = Clock::now();
        cpuBlend(cpuLayer, cpuFrame, cpuOut, blend, alpha);
        auto end = Clock::now();
        const double gpuSeconds = std::chrono::duration<double>(middle - start).count();
        gpuTimes.push_back(gpuSeconds);
        cpuTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(gpuSeconds);
    }
    benchmark::DoNotOptimize(cpuOut.data());
    const double gpu = median(gpuTimes), cpu = median(cpuTimes);
    state.counters["gpu fps"] = gpu > 0 ? 1 / gpu : 0;
    state.counters["cpu fps"] = cpu > 0 ? 1 / cpu : 0;
    state.counters["ratio"] = gpu > 0 ? cpu / gpu : 0;
}

BENCHMARK(BM_BlendLayer)
    ->ArgName("blend")
    ->DenseRange(0, 12)
    ->DenseRange(20, 23)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
