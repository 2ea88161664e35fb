// "ぼかし" on a 1920 x 1080 image against two baselines timed in the same run, each followed by
// glFinish: the peer, libavfilter's boxblur (radius 50 and power 2 on every plane of a gbrap frame:
// the same trapezoid kernel as "範囲" 100) with as many threads as llvmpipe has (LP_NUM_THREADS, else
// the cores), and the driver's floor, one plain full-frame draw that reads each texel once. Arguments:
// "範囲", "サイズ固定" (1: the size kept, edges clamped) and a second "範囲" timed alongside (0: none).
// Reported: milliseconds of each, "x peer", "x plain", "x against" (medians) and "allocs/frame" of the
// blur after warm-up. A second benchmark times the
// seven filter shaders of the catalogue, each against the plain draw, with constants near the defaults.

#include "AllocationCount.h"
#include "FilterFloor.h"
#include "Median.h"
#include "PeerVideoFilter.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The 1920 x 1080 image and the driver's floor.
struct Gpu : Bench::FilterFloor {
    Gpu() : FilterFloor(kWidth, kHeight) {}
};

using Bench::timed;

void BM_Blur(benchmark::State& state) {
    Gpu gpu;
    // The same trapezoid kernel as "範囲" 100 on every plane.
    static Bench::PeerVideoFilter peer("boxblur",
                                       "luma_radius=50:luma_power=2:chroma_radius=50:chroma_power=2:"
                                       "alpha_radius=50:alpha_power=2",
                                       kWidth, kHeight);
    auto blur = std::make_shared<Effect::BokashiFilter>();
    blur->createResource();
    const auto size = static_cast<int32_t>(state.range(0));
    const int32_t mode = state.range(1) != 0 ? 2 : 0;
    // Counted inside the blur alone: the timing's own function objects and lists allocate.
    uint64_t allocations = 0;
    const auto blurOnce = [&] {
        const uint64_t before = Test::allocationCount();
        {
            std::shared_ptr<Media::ResourceBuffer> result = blur->blurImage(gpu.image, size, 0, mode);
            glFinish();
        }
        allocations += Test::allocationCount() - before;
    };
    // A second size timed in the same run, the same way: the figure of a cost that must not grow.
    const auto against = static_cast<int32_t>(state.range(2));
    const auto blurAgainst = [&] {
        std::shared_ptr<Media::ResourceBuffer> result = blur->blurImage(gpu.image, against, 0, mode);
        glFinish();
    };
    for (int i = 0; i < 8; ++i) {
        blurOnce();
        gpu.drawPlain();
        peer.run();
        if (against > 0)
            blurAgainst();
    }
    allocations = 0;
    std::vector<double> blurred, plain, peered, other;
    for (auto _ : state) {
        blurred.push_back(timed(blurOnce));
        plain.push_back(timed([&] { gpu.drawPlain(); }));
        if (size == 100)
            peered.push_back(timed([&] { peer.run(); }));
        if (against > 0)
            other.push_back(timed(blurAgainst));
        state.SetIterationTime(blurred.back());
    }
    const double b = Bench::median(blurred), p = Bench::median(plain);
    state.counters["blur ms"] = b * 1000;
    state.counters["plain ms"] = p * 1000;
    state.counters["x plain"] = p > 0 ? b / p : 0;
    if (!peered.empty() && peer.ok()) {
        const double q = Bench::median(peered);
        state.counters["peer ms"] = q * 1000;
        state.counters["x peer"] = q > 0 ? b / q : 0;
    }
    if (!other.empty()) {
        const double o = Bench::median(other);
        state.counters["x against"] = o > 0 ? b / o : 0;
    }
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_Blur)
    ->Args({10, 0, 0})
    ->Args({100, 0, 0})
    ->Args({100, 1, 0})
    ->Args({400, 1, 200})
    ->Args({32, 0, 31})
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

// The seven shaders: argument = index into the table; constants packed as each shader declares them.
void BM_FilterShader(benchmark::State& state) {
    Gpu gpu;
    struct Shader {
        const char* name;
        std::vector<uint32_t> words; // 32-bit constants
        double reads;                // texel reads per pixel
    };
    const auto f = [](float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    };
    // A bilinear sample reads 4 texels; the polar shader averages several where a ring stretches the
    // image, which the mean over the frame counts.
    const auto polarReads = [](float rsize, float kx, float pio) {
        double samples = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const double rad = std::hypot(x + 0.5 - rsize, y + 0.5 - rsize);
                const double stretch = std::abs(kx / std::max(rad, 1.0) * 1.41421 + pio);
                samples += stretch < 1.05 ? 1 : 2 * std::floor(std::min(stretch * 0.5 + 1.5, 16.0));
            }
        return 4 * samples / (double(kWidth) * kHeight);
    };
    const Shader shaders[] = {
        {"directionalBlur", {f(0), f(0), f(1), f(0.5f), f(1), 20, 0, 0}, 39},
        {"glowStreak", {f(0), f(0), f(1), f(0.5f), f(1), 20, 0, 0}, 39},
        {"diffusionCombine", {0, 0, f(1), 0}, 2},
        {"noiseReduction", {2, f(1), f(0.08f), 0}, 26},
        {"luminanceKey", {0, f(0.5f), f(0.125f), 0}, 1},
        {"ripple", {f(960), f(540), f(0.033f), f(15), f(100), 0, 0, 0}, 4},
        {"polar", {f(540), f(0), f(0), f(0), f(0), f(306), f(1), 0}, polarReads(540, 306, 0)},
    };
    const Shader& shader = shaders[state.range(0)];
    Media::PixelShader pixel;
    Effect::loadFilterShader(pixel, shader.name);
    Media::ResourceBuffer output(kWidth, kHeight);
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    const auto drawOnce = [&] {
        device.makeCurrent();
        device.setConstantBuffer(Media::ShaderStage::Pixel, 0,
                                 pixel.streamConstants(0, std::as_bytes(std::span(shader.words))));
        device.setSampler(Media::ShaderStage::Pixel, 0, nullptr);
        if (std::string(shader.name) == "diffusionCombine")
            pixel.drawResource2(output, *gpu.image, *gpu.image, nullptr);
        else
            pixel.drawResource(output, *gpu.image, nullptr);
        glFinish();
    };
    for (int i = 0; i < 8; ++i) {
        drawOnce();
        gpu.drawPlain();
    }
    std::vector<double> drawn, plain;
    for (auto _ : state) {
        drawn.push_back(timed(drawOnce));
        plain.push_back(timed([&] { gpu.drawPlain(); }));
        state.SetIterationTime(drawn.back());
    }
    const double d = Bench::median(drawn), p = Bench::median(plain);
    state.SetLabel(shader.name);
    state.counters["x plain"] = p > 0 ? d / p : 0;
    state.counters["bound"] = std::max(2.0, 0.7 * shader.reads);
}

BENCHMARK(BM_FilterShader)->DenseRange(0, 6)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace
