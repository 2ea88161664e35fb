// Frames of 10 layers of 512 x 512 images over a 1920 x 1080 background through the video render
// worker, once with the layers loose and once under one "グループ制御" at its defaults but for a move
// of (10, 5): the group's own cost (its control task, the members' composed matrices). The two runs
// alternate frame by frame. Reported: "x loose" (grouped frame time over loose frame time: 1.1 at
// most is the target) and "allocs/frame" of the grouped frames after warm-up.

#include "AlternatingFrames.h"
#include "DrawingServices.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/control/GroupControl.h"
#include "effect/output/BasicOutput.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kLayers = 10;

void BM_GroupedLayers(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    Edit::EditService& editService = bench.editService;
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    bench.addImageLayers(kLayers);
    // The group lives on layer 0 from frame 0 to 9; frame 20 renders the loose layers.
    auto group = std::dynamic_pointer_cast<Effect::GroupControl>(
        Effect::EffectService::Get()->findEffect(Effect::GroupControl::kName).createEffect());
    group->x.setValue(10, 0);
    group->y.setValue(5, 0);
    auto groupObject = scene->createEmptyObject(0, 0, 9);
    groupObject->layerRange = true;
    groupObject->effects.push_back(group);
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    Bench::alternateFrames(state, "grouped", [&] { frames.renderOne(0); }, "loose", [&] { frames.renderOne(20); });
}

BENCHMARK(BM_GroupedLayers)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
