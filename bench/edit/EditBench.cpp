// The project model's hot paths against plain loops over the same vectors, measured in one run.
// BM_GetLayerObjectAt: the render lookup of every layer at a set of frames (100 layers of 10,000
// objects) against a plain front-to-back scan of each layer's objects for the same frames; "ratio" is
// the lookup time over the scan time. BM_UpdateLayerObjectList: settling a scene after 1,000 objects
// moved to another layer, against one plain pass over every object of the scene; "ratio" as above.

#include "BenchSettings.h"
#include "SceneKit.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/model/EffectAccess.h"
#include "edit/model/Scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Edit::Object;

constexpr int kLayers = 100;
constexpr int kObjectsPerLayer = 10000;
constexpr int kSlot = 20;    // frames per object slot: objects are 8 frames long
constexpr int kMoved = 1000; // 20 objects on each even layer

double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

// Layer L holds objects in every other slot: even layers at the slot start, odd layers 10 frames in, so
// an object of an even layer can move to the next layer without overlapping.
std::unique_ptr<Edit::Scene> makeScene() {
    static Bench::Settings settings;
    auto scene = std::make_unique<Edit::Scene>(0, 0);
    for (int layer = 0; layer < kLayers; ++layer) {
        for (int i = 0; i < kObjectsPerLayer; ++i) {
            const int start = i * kSlot + (layer % 2) * (kSlot / 2);
            Test::place(*scene, layer, start, start + 7);
        }
    }
    scene->updateLayerObjectList();
    return scene;
}

std::shared_ptr<Object> plainFind(const std::vector<std::shared_ptr<Object>>& objects, int frame) {
    for (const std::shared_ptr<Object>& object : objects) {
        if (object->start <= frame && frame <= object->end)
            return object;
    }
    return nullptr;
}

void setRatio(benchmark::State& state, double measured, double baseline) {
    state.counters["baseline_ms"] = baseline * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
}

void BM_GetLayerObjectAt(benchmark::State& state) {
    std::unique_ptr<Edit::Scene> scene = makeScene();
    // Frames spread over the scene by a fixed step, hitting objects and gaps alike.
    std::vector<int> frames;
    for (int k = 0; k < 16; ++k)
        frames.push_back((k * 7919 * 37) % (kObjectsPerLayer * kSlot));
    double lookupSeconds = 0;
    double scanSeconds = 0;
    std::int64_t found = 0;
    std::int64_t plainFound = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int frame : frames) {
            for (int layer = 0; layer < kLayers; ++layer)
                found += scene->getLayerObjectAt(layer, frame, Edit::EffectAccess::kMediaVideo) != nullptr;
        }
        const double lookup = seconds(start, Clock::now());
        start = Clock::now();
        for (int frame : frames) {
            for (int layer = 0; layer < kLayers; ++layer)
                plainFound += plainFind(scene->getLayer(layer).objects, frame) != nullptr;
        }
        scanSeconds += seconds(start, Clock::now());
        lookupSeconds += lookup;
        state.SetIterationTime(lookup);
    }
    if (found != plainFound)
        state.SkipWithError("the lookup and the scan disagree");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()) * kLayers);
    setRatio(state, lookupSeconds, scanSeconds);
}
BENCHMARK(BM_GetLayerObjectAt)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_UpdateLayerObjectList(benchmark::State& state) {
    std::unique_ptr<Edit::Scene> scene = makeScene();
    // 20 objects spread over each even layer, moved to the odd layer below and back on alternate runs.
    std::vector<std::shared_ptr<Object>> moving;
    for (int layer = 0; layer < kLayers; layer += 2) {
        for (int k = 0; k < kMoved / (kLayers / 2); ++k)
            moving.push_back(scene->getLayer(layer).objects[static_cast<std::size_t>(k) * 499]);
    }
    double updateSeconds = 0;
    double scanSeconds = 0;
    int down = 1;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const std::shared_ptr<Object>& object : moving) {
            Edit::LayerObjectList& from = *scene->layers[static_cast<std::size_t>(object->layerIndex)];
            Edit::LayerObjectList& to = *scene->layers[static_cast<std::size_t>(object->layerIndex + down)];
            from.needPurge = true;
            object->layerIndex += down;
            object->start += down * (kSlot / 2);
            object->end += down * (kSlot / 2);
            to.objects.push_back(object);
            to.needSort = true;
        }
        scene->updateLayerObjectList();
        const double update = seconds(start, Clock::now());
        down = -down;

        start = Clock::now();
        std::int32_t last = 0;
        for (const auto& record : scene->layers) {
            for (const std::shared_ptr<Object>& object : record->objects)
                last = std::max(last, object->end);
        }
        benchmark::DoNotOptimize(last);
        scanSeconds += seconds(start, Clock::now());
        updateSeconds += update;
        state.SetIterationTime(update);
    }
    for (const auto& record : scene->layers) {
        if (record->objects.size() > static_cast<std::size_t>(kObjectsPerLayer + kMoved / (kLayers / 2)))
            state.SkipWithError("objects were not purged");
    }
    setRatio(state, updateSeconds, scanSeconds);
}
BENCHMARK(BM_UpdateLayerObjectList)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
