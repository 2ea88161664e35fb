// Frames of 5 layers of 512 x 512 images over a 1920 x 1080 background through the video render worker,
// once clipped by a clipping object above them and once unclipped with a control above them that
// copies the whole frame twice with glCopyImageSubData (into a kept image and back). The two alternate
// frame by frame. Reported: "x copies" (clipped frame time over the other: 1.3 at most is the target)
// and "allocs/frame" of the clipped frames after warm-up.

#include "AlternatingFrames.h"
#include "DrawingServices.h"
#include "FrameCopies.h"
#include "ImageInput.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "media/gpu/GpuBuffer.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kLayers = 5;


std::shared_ptr<Edit::Object> addImage(Edit::Scene& scene, int layer, int32_t start, int32_t end, double x) {
    auto object = scene.createEmptyObject(layer, start, end);
    object->effects.push_back(std::make_shared<Bench::ImageInput>());
    auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
        Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
    output->x.setValue(x, 0);
    object->effects.push_back(output);
    return object;
}

void BM_ClippingRun(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int layer = 2; layer < 2 + kLayers; ++layer)
        addImage(*scene, layer, 0, 1000, layer * 120 - 480);
    // Layer 1: the clipping object from frame 0 to 9, the copies from frame 20 to 29.
    addImage(*scene, 1, 0, 9, 0)->clipping = true;
    auto copies = scene->createEmptyObject(1, 20, 29);
    copies->effects.push_back(std::make_shared<Bench::FrameCopies>());
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    Bench::alternateFrames(state, "clipped", [&] { frames.renderOne(0); }, "copies", [&] { frames.renderOne(20); });
}

BENCHMARK(BM_ClippingRun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
