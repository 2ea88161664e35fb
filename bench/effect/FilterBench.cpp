// The built-in filters that draw over their object's image, each next to the driver's floor timed in
// the same run: a plain full-size draw that reads each texel once (for the wipe, the same draw
// blended). "マスク" with a figure mask kept between frames on a 1920 x 1080 image (target 2x),
// "ワイプ" with the first pattern at progress 0.5 and "ぼかし" 0 (4x of the blended draw; the
// argument is "ぼかし") and "モーションブラー"
// with "分解能" 10 on a 512 x 512 image moving across a 1920 x 1080 scene through the video render
// worker (25x of one plain full-frame draw per frame). Reported: "x floor" (medians) and
// "allocs/frame" after warm-up.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "ImageInput.h"
#include "Median.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "core/file/IniFile.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/filter/InOutFilters.h"
#include "effect/filter/MaskFilter.h"
#include "effect/filter/MotionBlurFilter.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/CacheService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "plugin/InputService.h"
#include "render/RenderVideoWorker.h"
#include "render/SceneRenderModel.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1920, kHeight = 1080;

double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: one full-size draw of a kept image that reads each texel once, unblended or blended over.
struct Floor {
    Floor()
        : image((services(), std::make_shared<Media::ResourceBuffer>(kWidth, kHeight))),
          output(kWidth, kHeight) {
        const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
        image->clear(grey);
    }
    static Bench::DrawingServices& services() {
        static Bench::DrawingServices made;
        return made;
    }
    void draw(bool blended = false) {
        Media::Direct3DService::Get()->makeCurrent();
        Resource::publishedShaderSet()->copyTexel.drawResource(
            output, *image,
            blended ? (*Resource::ResourceService::Get()->blendStates)[0].createResource() : nullptr);
        glFinish();
    }
    std::shared_ptr<Media::ResourceBuffer> image;
    Media::ResourceBuffer output;
};

// Times `work` (which ends with glFinish) against the floor, after a warm-up; allocations of the work
// alone.
void against(benchmark::State& state, Floor& floor, bool blended, const std::function<void()>& work) {
    for (int i = 0; i < 8; ++i) {
        work();
        floor.draw(blended);
    }
    uint64_t allocations = 0;
    std::vector<double> worked, floors;
    worked.reserve(1000);
    floors.reserve(1000);
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        worked.push_back(timed(work));
        allocations += Test::allocationCount() - before;
        floors.push_back(timed([&] { floor.draw(blended); }));
        state.SetIterationTime(worked.back());
    }
    const double w = Bench::median(worked), f = Bench::median(floors);
    state.counters["ms"] = w * 1000;
    state.counters["floor ms"] = f * 1000;
    state.counters["x floor"] = f > 0 ? w / f : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

template <class T> std::shared_ptr<T> make() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

void BM_MaskKeptFigure(benchmark::State& state) {
    Floor floor;
    System::Singleton<Effect::EffectService>::Holder effects;
    auto mask = make<Effect::MaskFilter>();
    mask->mask.figure = 1; // "円"
    mask->size.setValue(600, 0);
    // 1: stretched over the whole image, every pixel drawn.
    mask->fitImage.value = state.range(0) != 0;
    // Drawn into the image itself, which the loop hands back each time.
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    const float white[4] = {1, 1, 1, 1};
    image->clear(white);
    Render::RenderVideoTarget target;
    against(state, floor, false, [&] {
        image = mask->filterVideo(target, std::move(image));
        glFinish();
    });
}
// A 600-pixel circle (only the pixels it reaches are drawn), and the circle over the whole image.
BENCHMARK(BM_MaskKeptFigure)->Arg(0)->Arg(1)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_WipeFirstPattern(benchmark::State& state) {
    Floor floor;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Edit::EditService>::Holder edit;
    std::shared_ptr<Edit::Scene> scene = Edit::EditService::Get()->getProject().findScene(0);
    scene->videoRate = 30;
    scene->videoScale = 1;
    auto wipe = make<Effect::WipeFilter>();
    wipe->in.setValue(1, 0);
    wipe->blur.setValue(static_cast<double>(state.range(0)), 0);
    // Frame 15 of a 30 fps object one second into its two: progress 0.5.
    Render::RenderVideoTarget target;
    target.scene = scene.get();
    target.object = scene->createEmptyObject(0, 0, 59);
    target.frame = 15;
    target.time = 15;
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    const float white[4] = {1, 1, 1, 1};
    image->clear(white);
    against(state, floor, true, [&] {
        image = wipe->filterVideo(target, std::move(image));
        glFinish();
    });
}
// "ぼかし" 0 as the scene change's wipe is measured; the default 2 blurs the whole mask each frame.
BENCHMARK(BM_WipeFirstPattern)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// Frames 1, 2, ... of an object moving 40 pixels a frame, each blending ten sub-frames into the kept
// buffer; the request waits for the hand-over (a read-back of the frame, as the previews make).
void BM_MotionBlurResolution10(benchmark::State& state) {
    Floor floor;
    System::Singleton<Plugin::InputService>::Holder input(std::make_shared<System::IniFile>());
    System::Singleton<Cache::CacheService>::Holder caches(Plugin::InputService::Get(),
                                                          std::make_shared<System::IniFile>());
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    auto object = scene->createEmptyObject(0, 0, 1000);
    object->effects.push_back(std::make_shared<Bench::ImageInput>());
    auto output = make<Effect::VideoOutput>();
    output->x.changeMovement(Effect::EffectService::Get()->findMovement("直線移動").movement.get(), *object);
    output->x.setValue(-20000, 0);
    output->x.setValue(20000, 1);
    object->effects.push_back(output);
    auto blur = make<Effect::MotionBlurFilter>();
    blur->resolution.setValue(10, 0);
    object->effects.push_back(blur);
    scene->updateLayerObjectList();
    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Render::SceneRenderModel model;
    model.video = &worker;
    Render::setRenderModel(&model);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    // Frames near the middle, where the image crosses the scene.
    int32_t frame = 490;
    against(state, floor, false, [&] { frames.renderOne(frame++); });
    Render::setRenderModel(nullptr);
}
BENCHMARK(BM_MotionBlurResolution10)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
