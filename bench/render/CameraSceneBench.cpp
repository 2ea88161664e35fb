// Frames of 10 layers of 512 x 512 images over a 1920 x 1080 background through the video render
// worker, once under a "カメラ制御" at its defaults with one shadow-casting "並行光源(カメラ制御)" and once
// drawn flat. Under the camera each layer is deferred, depth-sorted, drawn lit with its shadow map, and
// the frame is lit and composited once more: "x flat" (camera frame time over flat frame time) is the
// cost of the 3D path. The two runs alternate frame by frame; "allocs/frame" counts the camera frames
// after warm-up. Argument "light": 2 the shadow-casting light, 1 the light without shadows, 0 no light.
// Run it with LP_NUM_THREADS=1 and 8.

#include "AlternatingFrames.h"
#include "DrawingServices.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/control/CameraControl.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/BasicOutput.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kLayers = 10;

void BM_CameraLayers(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    Effect::EffectService& effects = *Effect::EffectService::Get();
    // Each layer 20 pixels deeper than the one before.
    const auto outputs = bench.addImageLayers(kLayers);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        outputs[i]->z.setValue(static_cast<double>(i) * 20 - 80, 0);
    // The camera with its light lives on layer 0 from frame 0 to 9; frame 20 renders the layers flat.
    auto cameraObject = scene->createEmptyObject(0, 0, 9);
    cameraObject->layerRange = true;
    cameraObject->effects.push_back(effects.findEffect(Effect::CameraControl::kName).createEffect());
    if (state.range(0) > 0) {
        auto light = effects.findEffect("並行光源(カメラ制御)").createEffect();
        dynamic_cast<Effect::EffectItemNumber&>(*light->findItem("緯度")).setValue(-30, 0);
        dynamic_cast<Effect::EffectItemCheck&>(*light->findItem("影を付ける")).value = state.range(0) == 2;
        cameraObject->effects.push_back(light);
    }
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    Bench::alternateFrames(state, "camera", [&] { frames.renderOne(0); }, "flat", [&] { frames.renderOne(20); });
}

BENCHMARK(BM_CameraLayers)->ArgName("light")->Arg(2)->Arg(1)->Arg(0)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
