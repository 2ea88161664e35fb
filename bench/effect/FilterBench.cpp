// The built-in filters of objects, each against the driver's floor timed in the same run
// (FilterFloor.h: one plain draw of the filter's output size that loads each texel once; for the wipe
// the same draw blended): "枠線" at its defaults on 1920 x 1080 (within 2x), "画像合成" in mode 2 at
// 100 % (within 2x) and at 50 % (within 4x) with a 1920 x 1080 picture read from a PNG file (also moved
// off the texel grid, for the figure), "ライト" at its defaults on 1000 x 1000 (within 30x), "マスク"
// with a figure mask kept between frames on 1920 x 1080 (within 2x), "ワイプ" with the first pattern at
// progress 0.5 (within 4x of the blended draw; the argument is "ぼかし") and "モーションブラー" with
// "分解能" 10 on a 512 x 512 image moving across a 1920 x 1080 scene through the video render worker
// (within 25x of one plain full-frame draw per frame). Reported: "filter ms", "plain ms", "x plain"
// (medians) and "allocs/frame" after warm-up, which must be 0. Run with LP_NUM_THREADS=1 and 8.

#include "FilterFloor.h"
#include "ImageInput.h"
#include "RenderScene.h"
#include "TempFolder.h"
#include "WorkerFrameReader.h"
#include "core/file/IniFile.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/filter/blur/MotionBlurFilter.h"
#include "effect/filter/light/LightFilter.h"
#include "effect/filter/picture/InOutFilters.h"
#include "effect/filter/picture/MaskFilter.h"
#include "effect/filter/picture/PictureFilters.h"
#include "effect/output/BasicOutput.h"
#include "effect/output/RenderTarget.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageService.h"
#include "plugin/InputService.h"
#include "render/RenderVideoWorker.h"
#include "render/SceneRenderModel.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The input service and caches the picture items read through, and a PNG picture of width x height
// in a scratch folder.
struct PictureServices {
    PictureServices() {
        Bench::drawingServices();
        input.emplace(std::make_shared<System::IniFile>());
        Plugin::InputService::Get()->updateExtTypeList();
        caches.emplace(Plugin::InputService::Get(), std::make_shared<System::IniFile>());
    }
    std::string picture(uint32_t width, uint32_t height) {
        const std::string path =
            folder / ("picture-" + std::to_string(width) + "x" + std::to_string(height) + ".png");
        std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::size_t pixel = i / 4;
            bytes[i] = static_cast<uint8_t>(pixel * 7);
            bytes[i + 1] = static_cast<uint8_t>(pixel / width * 3);
            bytes[i + 2] = static_cast<uint8_t>(pixel % width);
            bytes[i + 3] = 255;
        }
        Media::ImageService::saveToFile(path, bytes.data(), width, height, width * 4,
                                        Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
        return path;
    }
    Bench::TempFolder folder;
    std::optional<System::Singleton<Plugin::InputService>::Holder> input;
    std::optional<System::Singleton<Cache::CacheService>::Holder> caches;
};

PictureServices& pictureServices() {
    static PictureServices made;
    return made;
}

template <class T> std::shared_ptr<T> makeFilter() {
    auto filter = std::make_shared<T>();
    filter->createResource();
    return filter;
}

void BM_FrameLine(benchmark::State& state) {
    Bench::FilterFloor input(1920, 1080);
    auto frame = makeFilter<Effect::FrameLineFilter>();
    Bench::FilterFloor floor(1940, 1100);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, 2, [&] { frame->filterVideo(target, input.image); });
}

BENCHMARK(BM_FrameLine)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

// Arguments: "拡大率", and "X" in tenths (whole values keep every sample on a texel centre; others
// take the sampler).
void BM_ImageComposite(benchmark::State& state) {
    PictureServices& services = pictureServices();
    Bench::FilterFloor floor(1920, 1080);
    auto composite = makeFilter<Effect::ImageComposite>();
    composite->image.setFilePath(services.picture(1920, 1080));
    composite->zoom.setValue(static_cast<double>(state.range(0)), 0);
    composite->x.setValue(static_cast<double>(state.range(1)) * 0.1, 0);
    // The object's own image, held by the filter alone while it draws into it.
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(1920, 1080);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    image->clear(grey);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, state.range(0) == 100 ? 2 : 4,
                            [&] { image = composite->filterVideo(target, std::move(image)); });
}

BENCHMARK(BM_ImageComposite)
    ->Args({100, 0})
    ->Args({50, 0})
    ->Args({100, 3})
    ->Args({50, 3})
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

void BM_Light(benchmark::State& state) {
    Bench::FilterFloor input(1000, 1000);
    auto light = makeFilter<Effect::LightFilter>();
    Bench::FilterFloor floor(1050, 1050);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, 30, [&] { light->filterVideo(target, input.image); });
}

BENCHMARK(BM_Light)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

template <class T> std::shared_ptr<T> registered() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

// Argument 0: a 600-pixel circle (only the pixels it reaches are drawn); 1: the circle stretched over
// the whole image, every pixel drawn.
void BM_MaskKeptFigure(benchmark::State& state) {
    Bench::FilterFloor floor(1920, 1080);
    System::Singleton<Effect::EffectService>::Holder effects;
    auto mask = registered<Effect::MaskFilter>();
    mask->mask.figure = 1; // "円"
    mask->size.setValue(600, 0);
    mask->fitImage.value = state.range(0) != 0;
    // Drawn into the image itself, which the loop hands back each time.
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(1920u, 1080u);
    const float white[4] = {1, 1, 1, 1};
    image->clear(white);
    Render::RenderVideoTarget target;
    Bench::timeAgainstFloor(state, floor, 2, [&] { image = mask->filterVideo(target, std::move(image)); });
}

BENCHMARK(BM_MaskKeptFigure)->Arg(0)->Arg(1)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// "ぼかし" 0 as the scene change's wipe is measured; the default 2 blurs the whole mask each frame.
void BM_WipeFirstPattern(benchmark::State& state) {
    Bench::FilterFloor floor(1920, 1080);
    floor.blended = true;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Edit::EditService>::Holder edit;
    std::shared_ptr<Edit::Scene> scene = Edit::EditService::Get()->getProject().findScene(0);
    scene->videoRate = 30;
    scene->videoScale = 1;
    auto wipe = registered<Effect::WipeFilter>();
    wipe->in.setValue(1, 0);
    wipe->blur.setValue(static_cast<double>(state.range(0)), 0);
    // Frame 15 of a 30 fps object one second into its two: progress 0.5.
    Render::RenderVideoTarget target;
    target.scene = scene.get();
    target.object = scene->createEmptyObject(0, 0, 59);
    target.frame = 15;
    target.time = 15;
    std::shared_ptr<Media::ResourceBuffer> image = std::make_shared<Media::ResourceBuffer>(1920u, 1080u);
    const float white[4] = {1, 1, 1, 1};
    image->clear(white);
    Bench::timeAgainstFloor(state, floor, 4, [&] { image = wipe->filterVideo(target, std::move(image)); });
}

BENCHMARK(BM_WipeFirstPattern)
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// Frames of an object moving 40 pixels a frame, each blending ten sub-frames into the kept buffer; the
// request waits for the hand-over (a read-back of the frame, as the previews make).
void BM_MotionBlurResolution10(benchmark::State& state) {
    Bench::FilterFloor floor(1920, 1080);
    pictureServices();
    Bench::RenderScene bench(1920, 1080);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    auto object = scene->createEmptyObject(0, 0, 1000);
    object->effects.push_back(std::make_shared<Bench::ImageInput>());
    auto output = registered<Effect::VideoOutput>();
    output->x.changeMovement(Effect::EffectService::Get()->findMovement("直線移動").movement.get(), *object);
    output->x.setValue(-20000, 0);
    output->x.setValue(20000, 1);
    object->effects.push_back(output);
    auto blur = registered<Effect::MotionBlurFilter>();
    blur->resolution.setValue(10, 0);
    object->effects.push_back(blur);
    scene->updateLayerObjectList();
    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Render::SceneRenderModel model;
    model.video = &worker;
    Render::setRenderModel(&model);
    Bench::WorkerFrameReader frames(worker, 1920, 1080);
    // Frames near the middle, where the image crosses the scene.
    int32_t frame = 490;
    Bench::timeAgainstFloor(state, floor, 25, [&] { frames.renderOne(frame++); });
    Render::setRenderModel(nullptr);
}

BENCHMARK(BM_MotionBlurResolution10)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
