// "放射ブラー", "方向ブラー", "境界ぼかし" and "レンズブラー" against the driver's floor timed in the same
// run, each followed by glFinish: one plain draw of the filter's output size that reads each texel once. The
// bound is the sum over the filter's passes of max(2, 0.7 x texel loads per pixel) floors. Reported:
// milliseconds of each, "x floor", "bound" (medians) and "allocs/frame" of the filter after warm-up;
// beside "方向ブラー" libavfilter's dblur (radius 20), whose cost does not grow with the radius, without
// a target.
// Run with LP_NUM_THREADS=1 and 8.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "PeerVideoFilter.h"
#include "Targets.h"
#include "effect/filter/blur/BokehFilter.h"
#include "effect/filter/blur/BorderBlurFilter.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double timed(const std::function<void()>& work) {
    const double start = now();
    work();
    return now() - start;
}

struct Case {
    const char* name;
    uint32_t width, height; // of the input
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
    double bound; // in floors
    // A libavfilter filter timed beside it, without a target: its name and arguments.
    const char* peer = nullptr;
    const char* peerArguments = nullptr;
};

template <class T> std::shared_ptr<T> prototype() {
    auto filter = std::make_shared<T>();
    filter->createResource();
    return filter;
}

std::shared_ptr<Effect::EffectBase> lens(double size) {
    auto filter = prototype<Effect::BokehFilter>();
    filter->range.setValue(size, 0);
    return filter;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        // The centre inside a 512 x 512 image: it grows by 64 on each side, 90 samples.
        {"放射ブラー 20, 512 x 512", 512, 512, [] { return prototype<Effect::BlurFilter>(); }, 0.7 * 90},
        // 20 samples forward and 19 back.
        {"方向ブラー 20, 1920 x 1080", 1920, 1080, [] { return prototype<Effect::BlurDirectionFilter>(); },
         0.7 * 39, "dblur", "radius=20:angle=140"},
        // One load carrying the fade's arithmetic.
        {"境界ぼかし 5, 1920 x 1080", 1920, 1080, [] { return prototype<Effect::BorderBlurFilter>(); }, 3},
        // Two alpha boxes of 11 loads and the combine's 2.
        {"境界ぼかし 5 at the alpha boundaries, 1920 x 1080", 1920, 1080,
         [] {
             auto filter = prototype<Effect::BorderBlurFilter>();
             filter->alphaBorder.value = true;
             return filter;
         },
         0.7 * 11 * 2 + 2},
        // The curve there and back (2 floors each) around 11 x 11 loads.
        {"レンズブラー 5, 256 x 256", 256, 256, [] { return lens(5); }, 2 + 0.7 * 121 + 2},
        // Reduced by 2 (two passes of 2 loads), then 41 x 41 filtered samples of 2 loads each.
        {"レンズブラー 40, 256 x 256", 256, 256, [] { return lens(40); }, 2 + 2 + 2 + 0.7 * 41 * 41 * 2 + 2},
    };
    return list;
}

void BM_BlurShape(benchmark::State& state) {
    static Bench::DrawingServices services;
    const Case& c = cases()[static_cast<std::size_t>(state.range(0))];
    std::shared_ptr<Effect::EffectBase> filter = c.make();
    auto image = std::make_shared<Media::ResourceBuffer>(c.width, c.height);
    // A ramp of colour and alpha, so the alpha boundaries have something to soften.
    const float grey[4] = {0.5f, 0.25f, 0.75f, 0.9f};
    image->clear(grey);
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Render::RenderVideoTarget target;
    uint64_t allocations = 0;
    uint32_t outWidth = 0, outHeight = 0;
    const auto filterOnce = [&] {
        device.makeCurrent();
        const uint64_t before = Test::allocationCount();
        {
            target.drawParam = {};
            std::shared_ptr<Media::ResourceBuffer> result = filter->filterVideo(target, image);
            outWidth = result->getWidth();
            outHeight = result->getHeight();
            glFinish();
        }
        allocations += Test::allocationCount() - before;
    };
    filterOnce();
    // The floor: one plain draw of the output's size.
    auto plainSource = std::make_shared<Media::ResourceBuffer>(outWidth, outHeight);
    plainSource->clear(grey);
    Media::ResourceBuffer plainTarget(outWidth, outHeight);
    const auto drawPlain = [&] {
        device.makeCurrent();
        Resource::publishedShaderSet()->copyTexel.drawResource(plainTarget, *plainSource, nullptr);
        glFinish();
    };
    for (int i = 0; i < 8; ++i) {
        filterOnce();
        drawPlain();
    }
    allocations = 0;
    std::unique_ptr<Bench::PeerVideoFilter> peer;
    if (c.peer != nullptr) {
        peer = std::make_unique<Bench::PeerVideoFilter>(c.peer, c.peerArguments, static_cast<int>(c.width),
                                                        static_cast<int>(c.height));
        for (int i = 0; i < 4; ++i)
            peer->run();
    }
    std::vector<double> filtered, plain, peered;
    for (auto _ : state) {
        filtered.push_back(timed(filterOnce));
        plain.push_back(timed(drawPlain));
        if (peer != nullptr && peer->ok())
            peered.push_back(timed([&] { peer->run(); }));
        state.SetIterationTime(filtered.back());
    }
    if (!peered.empty()) {
        const double q = Bench::median(peered);
        state.counters["peer ms"] = q * 1000;
        state.counters["peer x floor"] = Bench::median(plain) > 0 ? q / Bench::median(plain) : 0;
    }
    const double f = Bench::median(filtered), p = Bench::median(plain);
    const std::string label =
        std::string(c.name) + " -> " + std::to_string(outWidth) + " x " + std::to_string(outHeight);
    state.counters["filter ms"] = f * 1000;
    state.counters["floor ms"] = p * 1000;
    state.counters["bound"] = c.bound;
    const bool fast = Bench::checkAtMost(state, "x floor", p > 0 ? f / p : 0, c.bound, label);
    Bench::checkAtMost(state, "allocs/frame", double(allocations) / double(state.iterations()), 0,
                       fast ? label : "");
}

BENCHMARK(BM_BlurShape)->DenseRange(0, 5)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

} // namespace
