// The outline, shadow, edge, sharpen and distortion filters on an image of the render format, each
// followed by glFinish, timed in one loop with the driver's floor (one plain draw of the output size
// that loads each texel once), the blur the filter calls (where it calls one) and, where one is named,
// a libavfilter peer run in-process on the same picture as an RGBA frame, its format conversions
// included. Reported (medians): "filter ms", "floor ms", "x floor", "blur ms", "x blur", "peer ms",
// "x peer", the case's bound ("bound": a ratio to the blur or the peer, or floors: the sum over the
// passes of max(2, 0.7 x texel loads per pixel), a filtered sample counting 2) and "allocs/frame"
// after warm-up. Run with LP_NUM_THREADS=1 and 8 (TAVRIN2_BENCH_CLOCK=cpu counts the process's CPU
// time instead of the wall clock, steadier on a loaded machine).

#include "DrawingServices.h"
#include "FilterCase.h"
#include "Targets.h"
#include "effect/EffectService.h"
#include "effect/filter/blur/BlurPlan.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/distortion/DistortionPlan.h"
#include "effect/filter/light/LightPasses.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    uint32_t width, height;
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
    const char* peer; // a libavfilter chain, or null
    double bound;     // times the blur, the peer when there is no blur, else floors
    // The blur the filter calls, on the image: its radius and mode; radius 0 for none.
    int32_t blurRadius = 0;
    Effect::BlurMode blurMode = Effect::BlurMode::Expand;
    // The blur runs on the shadow's alpha-only canvas of the image's size: the same cost.
};

template <class T> std::shared_ptr<T> prototype() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

// The mean number of texels the raster shader averages per pixel at its defaults.
double rasterLoads(uint32_t height) {
    const Effect::RasterPlan plan = Effect::planRaster(1920, height, 100, 100, 1, false, false, false, 0);
    double sum = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const auto shift = [&](float at) { return Effect::rasterShift(plan.constants, at, [](int32_t, int32_t) { return 0.0f; }); };
        const float a = shift(static_cast<float>(y) - 1), b = shift(static_cast<float>(y) + 1);
        const int32_t lo = static_cast<int32_t>(std::min(a, b) * plan.constants.length + 0.5f);
        const int32_t hi = static_cast<int32_t>(std::max(a, b) * plan.constants.length + 0.5f);
        sum += hi - lo + 1;
    }
    return sum / height;
}

double floors(double loads) {
    return std::max(2.0, 0.7 * loads);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"ドロップシャドウ defaults", 1920, 1080, [] { return prototype<Effect::DropShadowFilter>(); }, nullptr,
         1.3, 10, Effect::BlurMode::Expand},
        {"シャープ 範囲 5", 1920, 1080, [] { return prototype<Effect::ShapeFilter>(); }, "unsharp=5:5:0.5:5:5:0.5",
         1.3, 5, Effect::BlurMode::KeepClamp},
        {"エッジ抽出 colour edges", 1920, 1080,
         [] {
             auto f = prototype<Effect::EdgeFilter>();
             f->lumaEdges.value = false;
             return f;
         },
         "prewitt", 2},
        // The window of 11 x 11 loads, and the image over it (1).
        {"縁取り 5", 256, 256, [] { return prototype<Effect::BorderFilter>(); }, nullptr, floors(121) + floors(1)},
        // The two reductions (2 loads each), 43 x 43 filtered samples, the image over it.
        {"縁取り 41", 256, 256,
         [] {
             auto f = prototype<Effect::BorderFilter>();
             f->size.setValue(41, 0);
             return f;
         },
         nullptr, floors(2) * 2 + floors(2 * 43 * 43) + floors(1)},
        // The pixel and 2 x 4 along the light.
        {"凸エッジ defaults", 1920, 1080, [] { return prototype<Effect::BevelFilter>(); }, nullptr, floors(9)},
        {"ノイズ除去 defaults", 1920, 1080, [] { return prototype<Effect::NoiseReductionFilter>(); }, "hqdn3d",
         floors(25)},
        {"ラスター defaults", 1920, 1080, [] { return prototype<Effect::RasterFilter>(); }, nullptr,
         floors(rasterLoads(1080))},
        {"波紋 defaults", 1920, 1080, [] { return prototype<Effect::RippleFilter>(); }, nullptr, 3},
        {"極座標変換 defaults", 512, 512, [] { return prototype<Effect::PolarFilter>(); }, nullptr, 6},
        // Four filtered map samples and one of the image (drawn only where the map reaches, the rest
        // a copy); the map's figure and blur are a few small passes on 210 x 210.
        {"ディスプレイスメントマップ 移動変形 50", 1920, 1080,
         [] {
             auto f = prototype<Effect::DisplacementFilter>();
             f->moveX.setValue(50, 0);
             f->moveY.setValue(50, 0);
             return f;
         },
         nullptr, floors(10) + 0.5},
    };
    return list;
}

void BM_Distortion(benchmark::State& state) {
    Bench::drawingServices();
    static System::Singleton<Effect::EffectService>::Holder effects;
    const Case& c = cases()[static_cast<std::size_t>(state.range(0))];
    std::shared_ptr<Effect::EffectBase> filter = c.make();
    auto image = std::make_shared<Media::ResourceBuffer>(c.width, c.height);
    {
        // A ramp with a transparent frame, for the edges and the outlines to find something.
        std::vector<uint8_t> pixels;
        pixels.reserve(std::size_t{c.width} * c.height * 4);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const bool inside = x > c.width / 8 && x < c.width * 7 / 8 && y > c.height / 8 &&
                                    y < c.height * 7 / 8;
                const uint8_t a = inside ? 255 : 0;
                pixels.push_back(static_cast<uint8_t>(((x + y) & 255) * a / 255));
                pixels.push_back(static_cast<uint8_t>((y * 255 / c.height) * a / 255));
                pixels.push_back(static_cast<uint8_t>((x * 255 / c.width) * a / 255));
                pixels.push_back(a);
            }
        Media::ResourceBuffer upload(0, 0);
        upload.copyFromRGBA(87, pixels.data(), c.width, c.height);
        Resource::publishedShaderSet()->copyTexel.drawResource(*image, upload, nullptr);
    }
    Render::RenderVideoTarget target;
    Effect::BokashiFilter* blur = Effect::borrowedBlur();
    std::function<void()> blurOnce;
    if (c.blurRadius > 0)
        blurOnce = [&] {
            Media::Direct3DService::Get()->makeCurrent();
            std::shared_ptr<Media::ResourceBuffer> result =
                blur->blurImage(image, c.blurRadius, 0, static_cast<int32_t>(c.blurMode));
            glFinish();
        };
    const Bench::FilterCaseTimes t = Bench::timeFilterCase(
        state, c.name, c.bound, c.width, c.height,
        [&] {
            target.drawParam = {};
            return filter->filterVideo(target, image);
        },
        c.peer, blurOnce);
    if (!t.further.empty()) {
        const double b = Bench::median(t.further), f = Bench::median(t.filtered);
        state.counters["blur ms"] = b * 1000;
        Bench::checkAtMost(state, "x blur", b > 0 ? f / b : 0, c.bound, c.name);
    }
}

BENCHMARK(BM_Distortion)->DenseRange(0, 10)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
