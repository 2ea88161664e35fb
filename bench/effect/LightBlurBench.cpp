// "発光", "拡散光", "グロー" and "閃光", each followed by glFinish, against a baseline timed in the same
// run. The filters built on the borrowed blur of "ぼかし" against the same blur calls alone (same radii
// and sizes): within 1.3 times. The filters with passes of their own against the driver's floor, one
// plain draw of the output size that loads each texel once: within the sum over their passes of
// max(2, 0.7 x texel loads per pixel) floors. Reported: milliseconds of the filter and the baseline,
// "x base", "bound" (medians) and "allocs/frame" of the filter after warm-up. A second benchmark
// times "閃光", "発光", "グロー", "放射ブラー" and "レンズブラー" at their defaults on 1920 x 1080 against
// "単色化" over an image of each one's output size: within 30 times ("met" 0 and a line on standard
// error when not).
// Run with LP_NUM_THREADS=1 and 8.

#include "AllocationCount.h"
#include "FilterFloor.h"
#include "Median.h"
#include "Targets.h"
#include "core/app/Singleton.h"
#include "effect/EffectService.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/blur/BokehFilter.h"
#include "effect/filter/blur/StreakBlurFilters.h"
#include "effect/filter/blur/StreakPlan.h"
#include "effect/filter/color/ColorFilters.h"
#include "effect/filter/light/BloomFilter.h"
#include "effect/filter/light/FlashFilter.h"
#include "effect/filter/light/GlowFilter.h"
#include "effect/filter/light/LightPlan.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

Effect::EffectService& registry() {
    Bench::drawingServices();
    static System::Singleton<Effect::EffectService>::Holder effects;
    return *Effect::EffectService::Get();
}

template <class T> std::shared_ptr<T> registered() {
    return std::dynamic_pointer_cast<T>(registry().findEffect(T::kName).createEffect());
}

Effect::BokashiFilter& blur() {
    static const std::shared_ptr<Effect::BokashiFilter> made = registered<Effect::BokashiFilter>();
    return *made;
}

constexpr int32_t kExpand = static_cast<int32_t>(Effect::BlurMode::Expand);

struct Case {
    const char* name;
    uint32_t width, height;
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
    // The baseline: the blur calls alone on an image of the input's size, or (null) the floor of the
    // output's size.
    std::function<void(const std::shared_ptr<Media::ResourceBuffer>& image)> blurAlone;
    double bound; // in baselines
};

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        // Four blurs of the light at the default radii.
        {"発光 defaults, 512 x 512", 512, 512, [] { return registered<Effect::BloomFilter>(); },
         [](const std::shared_ptr<Media::ResourceBuffer>& image) {
             for (int32_t radius : Effect::planBloom(100, 250, 80, 0).radii)
                 blur().blurImage(image, radius, 0, kExpand);
         },
         1.3},
        {"拡散光 defaults, 1920 x 1080", 1920, 1080, [] { return registered<Effect::DiffusionFilter>(); },
         [](const std::shared_ptr<Media::ResourceBuffer>& image) { blur().blurImage(image, 12, 0, kExpand); },
         1.3},
        // The halo's two layers and the softening by "ぼかし" 1.
        {"グロー 通常 拡散 50, 512 x 512", 512, 512,
         [] {
             auto glow = registered<Effect::GlowFilter>();
             glow->shape.value = 0;
             return glow;
         },
         [](const std::shared_ptr<Media::ResourceBuffer>& image) {
             auto inner = blur().blurImage(image, 25, 0, kExpand);
             auto outer = blur().blurImageOnce(inner, 25, kExpand);
             outer.reset();
             blur().blurImageOnce(inner, 1, kExpand);
         },
         1.3},
        // Extraction, clear, two rays of 50 samples each way (99 loads), "ぼかし" 1 (two passes of 3)
        // and the image on top.
        {"グロー クロス(4本) defaults, 512 x 512", 512, 512, [] { return registered<Effect::GlowFilter>(); },
         nullptr, 2 + 2 + 2 * 0.7 * 99 + 2 * 2.1 + 2},
        // The radial core, then the image in front.
        {"閃光 defaults, 512 x 512", 512, 512, [] { return registered<Effect::FlashFilter>(); }, nullptr,
         0.7 * Effect::planRadialBlur(512, 512, Effect::FlashFilter::kRange, 0, 0, false).samples + 2},
    };
    return list;
}

void BM_LightFilter(benchmark::State& state) {
    const Case& c = cases()[static_cast<std::size_t>(state.range(0))];
    Bench::FilterFloor input(c.width, c.height);
    std::shared_ptr<Effect::EffectBase> filter = c.make();
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Render::RenderVideoTarget target;
    uint32_t outWidth = 0, outHeight = 0;
    const auto filterOnce = [&] {
        device.makeCurrent();
        target.drawParam = {};
        std::shared_ptr<Media::ResourceBuffer> result = filter->filterVideo(target, input.image);
        outWidth = result->getWidth();
        outHeight = result->getHeight();
        result.reset();
        glFinish();
    };
    filterOnce();
    Bench::FilterFloor floor(outWidth, outHeight);
    const auto baseline = [&] {
        if (!c.blurAlone) {
            floor.drawPlain();
            return;
        }
        device.makeCurrent();
        c.blurAlone(input.image);
        glFinish();
    };
    const Bench::PairTimes t = Bench::timePair(state, filterOnce, baseline);
    const std::string label = std::string(c.name) + " -> " + std::to_string(outWidth) + " x " +
                              std::to_string(outHeight) +
                              (c.blurAlone ? " (against the blurs alone)" : " (against the floor)");
    state.counters["filter ms"] = t.work * 1000;
    state.counters["base ms"] = t.baseline * 1000;
    state.counters["bound"] = c.bound;
    const bool fast =
        Bench::checkAtMost(state, "x base", t.baseline > 0 ? t.work / t.baseline : 0, c.bound, label);
    Bench::checkAtMost(state, "allocs/frame", t.allocationsPerFrame, 0, fast ? label : "");
}

BENCHMARK(BM_LightFilter)->DenseRange(0, 4)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

// ---- the target at the defaults on a 1920 x 1080 object: each filter within 30 times "単色化" run
// over an image of the filter's output size in the same run (one plain pass of that size).

constexpr double kDefaultsBound = 30;

struct DefaultsCase {
    const char* name;
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
};

const std::vector<DefaultsCase>& defaultsCases() {
    static const std::vector<DefaultsCase> list = {
        {"閃光", [] { return registered<Effect::FlashFilter>(); }},
        {"発光", [] { return registered<Effect::BloomFilter>(); }},
        {"グロー", [] { return registered<Effect::GlowFilter>(); }},
        {"放射ブラー", [] { return registered<Effect::BlurFilter>(); }},
        {"レンズブラー", [] { return registered<Effect::BokehFilter>(); }},
    };
    return list;
}

void BM_LightDefaults(benchmark::State& state) {
    const DefaultsCase& c = defaultsCases()[static_cast<std::size_t>(state.range(0))];
    Bench::FilterFloor input(1920, 1080);
    std::shared_ptr<Effect::EffectBase> filter = c.make();
    std::shared_ptr<Effect::EffectBase> monochrome = registered<Effect::MonochromeFilter>();
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Render::RenderVideoTarget target;
    uint32_t outWidth = 0, outHeight = 0;
    const auto filterOnce = [&] {
        device.makeCurrent();
        target.drawParam = {};
        std::shared_ptr<Media::ResourceBuffer> result = filter->filterVideo(target, input.image);
        outWidth = result->getWidth();
        outHeight = result->getHeight();
        result.reset();
        glFinish();
    };
    filterOnce();
    // The one-pass filter over an image of the output's size, kept apart from the filter's input.
    Bench::FilterFloor sameSize(outWidth, outHeight);
    const auto onePass = [&] {
        device.makeCurrent();
        Render::RenderVideoTarget plain;
        std::shared_ptr<Media::ResourceBuffer> result = monochrome->filterVideo(plain, sameSize.image);
        result.reset();
        glFinish();
    };
    const Bench::PairTimes t = Bench::timePair(state, filterOnce, onePass);
    const double ratio = t.baseline > 0 ? t.work / t.baseline : 0;
    const std::string label = std::string(c.name) + " defaults, 1920 x 1080 -> " + std::to_string(outWidth) +
                              " x " + std::to_string(outHeight) + " (against 単色化 of that size)";
    state.counters["filter ms"] = t.work * 1000;
    state.counters["単色化 ms"] = t.baseline * 1000;
    Bench::checkAtMost(state, "x 単色化", ratio, kDefaultsBound, label);
    Bench::checkAtMost(state, "allocs/frame", t.allocationsPerFrame, 0, label);
}

BENCHMARK(BM_LightDefaults)->DenseRange(0, 4)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
