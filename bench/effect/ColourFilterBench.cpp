// The keys, colour filters, overlays and resampling filters on a 1920 x 1080 image of the render format,
// each followed by glFinish, timed in one loop with the driver's floor (one plain draw of the output
// size that loads each texel once) and, where one is named, a libavfilter peer run in-process on the
// same picture as an RGBA frame, its format conversions included (ours take and give the render
// format). Reported (medians): "filter ms", "floor ms", "x floor", "peer ms", "x peer", the case's
// bound ("bound": a ratio to the peer, or floors where there is no peer: the sum over the passes of
// max(2, 0.7 x texel loads per pixel), a filtered sample counting 2) and "allocs/frame" after warm-up.
// Last, "振動" on 1,000 small objects through the render worker against the same frame without it.
// Run with LP_NUM_THREADS=1 and 8 (TAVRIN2_BENCH_CLOCK=cpu counts the process's CPU time instead of
// the wall clock, steadier on a loaded machine).

#include "DrawingServices.h"
#include "FilterCase.h"
#include "Median.h"
#include "RenderScene.h"
#include "effect/EffectService.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

using Bench::timed;

struct Case {
    const char* name;
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
    const char* peer; // a libavfilter chain, or null
    double bound;     // times the peer, or floors without one
    // Draws into the image it is handed, which the loop hands back each time (held by nobody else).
    bool inPlace = false;
};

// An instance made from the registry ("特定色域変換" borrows the registered "クロマキー").
template <class T> std::shared_ptr<T> prototype() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"単色化", [] { return prototype<Effect::MonochromeFilter>(); }, "monochrome", 1.5},
        {"クロマキー 境界補正 1",
         [] {
             auto f = prototype<Effect::ChromaKeyFilter>();
             f->color.fromString("22d81e");
             return f;
         },
         "chromakey=color=0x22d81e:similarity=0.1", 1.5},
        {"色調補正",
         [] {
             auto f = prototype<Effect::ColorFilter>();
             f->brightness.setValue(110, 0);
             f->hue.setValue(30, 0);
             return f;
         },
         "eq=brightness=0.1:contrast=1.1,hue=h=30", 1.5},
        {"インターレース解除", [] { return prototype<Effect::DeinterlaceFilter>(); }, "yadif", 1.5},
        {"ルミナンスキー", [] { return prototype<Effect::LuminanceKeyFilter>(); }, "lumakey", 2},
        {"リサイズ 50 %",
         [] {
             auto f = prototype<Effect::ResizeFilter>();
             f->zoom.setValue(50, 0);
             return f;
         },
         "scale=960:540:flags=bilinear", 2},
        {"カラーキー 境界補正 0",
         [] {
             auto f = prototype<Effect::ColorKeyFilter>();
             f->color.fromString("20d020");
             f->border.setValue(0, 0);
             return f;
         },
         "colorkey=color=0x20d020", 3},
        {"色ずれ 5", [] { return prototype<Effect::ColorShiftFilter>(); }, "rgbashift=rh=5:bh=-5", 4},
        {"モザイク 12", [] { return prototype<Effect::MosaicFilter>(); }, "pixelize=w=12:h=12", 4},
        // The mask (1 load), the rows' mean (3), the key applied (the image and the column's 3).
        {"カラーキー 境界補正 1",
         [] {
             auto f = prototype<Effect::ColorKeyFilter>();
             f->color.fromString("20d020");
             return f;
         },
         nullptr, 2 + 2.1 + 2.8},
        // The mask (1 load), the rows' mean (3), the change (the image and the column's 3).
        {"特定色域変換",
         [] {
             auto f = prototype<Effect::ColorChangeFilter>();
             f->before.fromString("22d81e");
             return f;
         },
         nullptr, 2 + 2.1 + 2.8},
        // The gradient (no load) and its alpha-multiplied draw (1) blended onto the image.
        {"グラデーション 通常", [] { return prototype<Effect::GradationFilter>(); }, nullptr, 2 + 2, true},
        // The gradient, the frame copy (1) and the blend (2).
        {"グラデーション オーバーレイ",
         [] {
             auto f = prototype<Effect::GradationFilter>();
             f->blend.value = 5;
             return f;
         },
         nullptr, 2 + 2 + 2, true},
        // 48 loads.
        {"ノイズ Type1", [] { return prototype<Effect::NoiseFilter>(); }, nullptr, 0.7 * 48, true},
        // One pass of two filtered samples with much arithmetic.
        {"ノイズ Type4",
         [] {
             auto f = prototype<Effect::NoiseFilter>();
             f->type.value = 3;
             return f;
         },
         nullptr, 4, true},
    };
    return list;
}

void BM_ColourFilter(benchmark::State& state) {
    Bench::drawingServices();
    static System::Singleton<Effect::EffectService>::Holder effects;
    const Case& c = cases()[static_cast<std::size_t>(state.range(0))];
    std::shared_ptr<Effect::EffectBase> filter = c.make();
    auto image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    {
        // A ramp: green above, greys below, for the keys to find something.
        std::vector<uint8_t> pixels;
        pixels.reserve(std::size_t{kWidth} * kHeight * 4);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                pixels.push_back(static_cast<uint8_t>((x + y) & 255));                             // B
                pixels.push_back(static_cast<uint8_t>(y < kHeight / 2 ? 216 : y * 255 / kHeight)); // G
                pixels.push_back(static_cast<uint8_t>(x * 255 / kWidth));                          // R
                pixels.push_back(255);
            }
        Media::ResourceBuffer upload(0, 0);
        upload.copyFromRGBA(87, pixels.data(), kWidth, kHeight);
        Resource::publishedShaderSet()->copyTexel.drawResource(*image, upload, nullptr);
    }
    Render::RenderVideoTarget target;
    Bench::timeFilterCase(state, c.name, c.bound, kWidth, kHeight,
                          [&]() -> std::shared_ptr<Media::ResourceBuffer> {
                              if (!c.inPlace)
                                  return filter->filterVideo(target, image);
                              image = filter->filterVideo(target, std::move(image));
                              return image;
                          },
                          c.peer);
}

BENCHMARK(BM_ColourFilter)->DenseRange(0, 14)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A 64 x 64 image, one texture for every object, as the render format would hold it.
class SmallImage : public Effect::EffectBase {
public:
    SmallImage() : EffectBase("ベンチ小画像", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SmallImage>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        static std::once_flag made;
        static std::shared_ptr<Media::ResourceBuffer> shared;
        std::call_once(made, [] {
            std::vector<uint8_t> pixels(64 * 64 * 4);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 5);
            shared = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            shared->copyFromRGBA(28, pixels.data(), 64, 64);
        });
        return shared;
    }
};

// "振動" on 1,000 objects of 64 x 64 through the video render worker (frame 1, each shaken its own way),
// next to the same frame without it (frame 101: the same objects placed where the shake puts them, so
// both frames make the same draws); "x plain" is the plain frame's time over the shaken one's (1 = as
// fast). Argument 0 takes random strengths, which put the objects between pixels; argument 1 shakes
// by whole pixels. A plain frame of whole-pixel places would time the output's bilinear draws against
// its point draws, not the shake.
void BM_QuakeObjects(benchmark::State& state) {
    Bench::drawingServices();
    Bench::RenderScene bench(kWidth, kHeight);
    constexpr int kObjects = 1000;
    const auto addObject = [&](int layer, int32_t start, double x, double y) {
        auto object = bench.scene->createEmptyObject(layer, start, start + 99);
        object->effects.push_back(std::make_shared<SmallImage>());
        auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        output->x.setValue(x, 0);
        output->y.setValue(y, 0);
        object->effects.push_back(output);
        return object;
    };
    for (int i = 0; i < kObjects; ++i) {
        const double x = (i % 40) * 48 - 936, y = (i / 40) * 42 - 504;
        auto shaken = addObject(i, 0, x, y);
        auto quake = std::dynamic_pointer_cast<Effect::QuakeFilter>(
            Effect::EffectService::Get()->findEffect(Effect::QuakeFilter::kName).createEffect());
        if (state.range(0) != 0) {
            // Frame 1 of period 2 without random strengths: X and Y exactly, whole pixels.
            quake->randomStrength.value = false;
            quake->period.setValue(2, 0);
        }
        shaken->effects.push_back(quake);
        // The offset the worker's context gets for this object at frame 1.
        Render::RenderVideoTarget probe;
        probe.scene = bench.scene.get();
        probe.object = shaken;
        probe.layer = i;
        probe.time = 1;
        quake->filterVideo(probe, nullptr);
        addObject(i, 100, x + probe.drawParam.ox, y + probe.drawParam.oy);
    }
    bench.scene->updateLayerObjectList();
    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    std::atomic<int> frames{0};
    const auto renderOne = [&](int32_t frame) {
        const int expected = frames.load() + 1;
        worker.requestRenderingFrame(Render::OneShot, 0, frame,
                                     [done = &frames](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
                                         glFinish();
                                         done->fetch_add(1);
                                         done->notify_all();
                                     });
        for (int seen = frames.load(); seen < expected; seen = frames.load())
            frames.wait(seen);
        worker.frameThread().flush();
    };
    for (int i = 0; i < 3; ++i) {
        renderOne(1);
        renderOne(101);
    }
    std::vector<double> shaken, plain;
    for (auto _ : state) {
        shaken.push_back(timed([&] { renderOne(1); }));
        plain.push_back(timed([&] { renderOne(101); }));
        state.SetIterationTime(shaken.back());
    }
    const double s = Bench::median(shaken), p = Bench::median(plain);
    state.counters["shaken ms"] = s * 1000;
    state.counters["plain ms"] = p * 1000;
    state.counters["x plain"] = s > 0 ? p / s : 0;
}

BENCHMARK(BM_QuakeObjects)->Arg(0)->Arg(1)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
