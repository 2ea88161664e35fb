// 1,000 image objects (one cached 64 x 64 PNG) on 1,000 layers whose "X", "Y" and "Z軸回転" move from
// key to key, rendered through the video render worker and read back: by the built-in "直線移動",
// and by a script movement computing the same line from obj.getpoint (3,000 script runs a frame), both
// in the same iterations. Reported: "ratio" (script frame time over built-in frame time), "us/run"
// (the script frame's extra time per script run), "us/frame" of each, "lua allocs/frame" (blocks the
// Lua states allocated or grew during a script frame) and "allocs/frame" (host heap allocations of a
// script frame after warm-up, up to the hand-over). Run with LP_NUM_THREADS=1 and 8 on the software
// driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "core/file/IniFile.h"
#include "edit/model/LayerObjectList.h"
#include "effect/input/ImageLoad.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/ScriptMovement.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageService.h"
#include "plugin/InputService.h"
#include "render/RenderVideoWorker.h"
#include "script/LuaScriptService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr int kLayers = 1000;
constexpr int32_t kFrame = 150;
constexpr const char* kItems[] = {"X", "Y", "Z軸回転"};

// The line between the keys around the current position, as the built-in linear movement draws it.
constexpr const char* kLine = "local i = obj.getpoint('index')\n"
                              "local k = math.floor(i)\n"
                              "local a, b = obj.getpoint(k), obj.getpoint(k + 1)\n"
                              "return a + (b - a) * (i - k)\n";

void BM_ScriptMovement(benchmark::State& state) {
    static Bench::DrawingServices services;
    const std::filesystem::path folder = std::filesystem::path(getenv("TAVRIN2_APPDATA")) / "images";
    std::filesystem::create_directories(folder);
    const std::string picture = (folder / "tile.png").string();
    {
        std::vector<uint8_t> pixels(64 * 64 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
        Media::ImageService::saveToFile(picture, pixels.data(), 64, 64, 64 * 4,
                                        Media::ImageSourceFormat::Bgra32, Media::ImageContainer::Png);
    }
    System::Singleton<Plugin::InputService>::Holder input(std::make_shared<System::IniFile>());
    Plugin::InputService::Get()->updateExtTypeList();
    System::Singleton<Cache::CacheService>::Holder caches(Plugin::InputService::Get(),
                                                          std::make_shared<System::IniFile>());
    // Before the registry, as at start-up.
    Plugin::LuaScriptService scripts;
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;

    Effect::MovementBase* linear = Effect::EffectService::Get()->findMovement("直線移動").movement.get();
    Effect::ScriptMovement line("線");
    line.setScript({"線", kLine}, folder.string());
    line.makeScriptParams(nullptr, nullptr);
    std::vector<Effect::EffectItemNumber*> items;
    for (int layer = 0; layer < kLayers; ++layer) {
        auto object = scene->createEmptyObject(layer, 0, 300);
        auto image = std::dynamic_pointer_cast<Effect::ImageLoad>(
            Effect::EffectService::Get()->findEffect(Effect::ImageLoad::kName).createEffect());
        image->file.setFilePath(picture);
        object->effects.push_back(image);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        for (const char* name : kItems) {
            auto& item = dynamic_cast<Effect::EffectItemNumber&>(*object->effects[1]->findItem(name));
            item.changeMovement(linear, *object);
            item.setValue(layer % 40 * 16 - 320, 0);
            item.setValue(180 - layer % 23 * 16, 1);
            items.push_back(&item);
        }
    }
    scene->updateLayerObjectList();
    auto use = [&](Effect::MovementBase* movement) {
        for (Effect::EffectItemNumber* item : items)
            item->movement = movement;
    };

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    for (Effect::MovementBase* movement : {linear, static_cast<Effect::MovementBase*>(&line)}) {
        use(movement);
        for (int i = 0; i < 5; ++i)
            frames.renderOne(kFrame);
    }

    std::vector<double> builtinTimes, scriptTimes;
    uint64_t hostAllocations = 0, luaAllocations = 0;
    for (auto _ : state) {
        use(linear);
        auto start = Clock::now();
        frames.renderOne(kFrame);
        builtinTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        use(&line);
        const uint64_t before = Test::allocationCount();
        const uint64_t luaBefore = Plugin::getLuaAllocationCount();
        start = Clock::now();
        frames.renderOne(kFrame);
        scriptTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        hostAllocations += frames.handedOver - before;
        luaAllocations += Plugin::getLuaAllocationCount() - luaBefore;
        state.SetIterationTime(scriptTimes.back());
    }
    use(linear);
    const double builtin = Bench::median(builtinTimes), script = Bench::median(scriptTimes);
    const double runs = kLayers * std::size(kItems);
    state.counters["ratio"] = builtin > 0 ? script / builtin : 0;
    state.counters["us/run"] = (script - builtin) / runs * 1e6;
    state.counters["built-in us/frame"] = builtin * 1e6;
    state.counters["script us/frame"] = script * 1e6;
    state.counters["lua allocs/frame"] = double(luaAllocations) / double(state.iterations());
    state.counters["allocs/frame"] = double(hostAllocations) / double(state.iterations());
}

BENCHMARK(BM_ScriptMovement)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
