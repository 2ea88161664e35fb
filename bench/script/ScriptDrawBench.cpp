// Script drawing and script modules, in both libraries (the benchmark's argument: 0 "lua", 1 "luaJIT").
// Run with LP_NUM_THREADS=1 and 8 on the software driver.
// - Draw: frame 0 holds one 64 x 64 image object and a custom object that takes it ("before") and
//   draws it 999 times more with obj.draw at offsets the script computes (a 40 x 25 grid); frame 10
//   holds 1,000 image objects at the same places, drawn by the built-in output. Both frames come from
//   the video render worker, alternating in the same iterations. "ratio": script frame over built-in
//   frame (the target is 1.3 at most); "allocs/frame": host allocations of a script frame up to its
//   hand-over; "same picture": 1 when both frames are the same and not the empty background.
// - Module: a module function returning two numbers, called 100,000 times from a loop, against the same
//   loop calling a registered function that returns two numbers (obj.getpixel with no arguments):
//   "ratio", "module ns/call", "registered ns/call".

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "RenderScene.h"
#include "WorkerFrameReader.h"
#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "render/RenderVideoWorker.h"
#include "script/LuaScriptService.h"
#include "script/ScriptModuleService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kDraws = 1000;

const char* language(const benchmark::State& state) {
    return state.range(0) == 0 ? "lua" : "luaJIT";
}

// A 64 x 64 image, the same buffer every frame.
class SmallImage : public Effect::EffectBase {
public:
    SmallImage() : EffectBase("ベンチ小画像", kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SmallImage>(); }
    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget&) override {
        if (!image) {
            std::vector<uint8_t> pixels(64 * 64 * 4);
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = uint8_t(i / 4 % 64 * 4);
                pixels[i + 1] = uint8_t(i / 256 * 4);
                pixels[i + 2] = 128;
                pixels[i + 3] = 255;
            }
            image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
            image->copyFromRGBA(28, pixels.data(), 64, 64);
        }
        return image;
    }
    std::shared_ptr<Media::ResourceBuffer> image;
};

// Place i of the grid.
float placeX(int i) {
    return float(i % 40 * 40 - 780);
}
float placeY(int i) {
    return float(i / 40 * 40 - 480);
}

void BM_Draw(benchmark::State& state) {
    static Bench::DrawingServices services;
    Plugin::LuaScriptService scripts;
    Bench::RenderScene bench(kWidth, kHeight);
    std::shared_ptr<Edit::Scene> scene = bench.scene;
    auto output = [](float x, float y) {
        auto made = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        made->x.setValue(x, 0);
        made->y.setValue(y, 0);
        return made;
    };
    // Frame 0: the first image, then the custom object drawing the other 999.
    auto first = scene->createEmptyObject(0, 0, 0);
    first->effects.push_back(std::make_shared<SmallImage>());
    first->effects.push_back(output(placeX(0), placeY(0)));
    auto prototype = std::make_shared<Effect::ScriptInput>("千描画");
    prototype->createResource();
    prototype->setScript({"千描画", "--script:" + std::string(language(state)) + "\n" +
                                        "obj.load('before') for i = 1, " + std::to_string(kDraws - 1) +
                                        " do obj.draw(i % 40 * 40 - 780, math.floor(i / 40) * 40 - 480) end"},
                         "/tmp", nullptr, nullptr);
    auto custom = scene->createEmptyObject(1, 0, 0);
    custom->effects.push_back(prototype->newInstance());
    custom->effects.push_back(output(0, 0));
    // Frame 10: the same places as 1,000 image objects.
    for (int i = 0; i < kDraws; ++i) {
        auto object = scene->createEmptyObject(i, 10, 10);
        object->effects.push_back(std::make_shared<SmallImage>());
        object->effects.push_back(output(placeX(i), placeY(i)));
    }
    scene->updateLayerObjectList();

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);
    // Script warnings reach standard error: a failing script would time nothing.
    System::Log::setSink([](const System::LogLevel& level, const char* place, const char* text) {
        if (std::string_view(level.name) == "WARN" || std::string_view(level.name) == "SCRIPT")
            std::fprintf(stderr, "%s %s %s\n", level.name, place, text);
    });
    for (int i = 0; i < 5; ++i) {
        frames.renderOne(0);
        frames.renderOne(10);
    }
    // The same picture both ways.
    const std::vector<uint8_t> scriptFrame = frames.readBack;
    frames.renderOne(10);
    const std::vector<uint8_t> builtinFrame = frames.readBack;
    frames.renderOne(5); // no objects: the background alone
    state.counters["same picture"] = scriptFrame == builtinFrame && scriptFrame != frames.readBack ? 1 : 0;
    std::vector<double> scriptTimes, builtinTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        frames.renderOne(0);
        const auto middle = Clock::now();
        allocations += frames.handedOver - before;
        frames.renderOne(10);
        const auto end = Clock::now();
        scriptTimes.push_back(std::chrono::duration<double>(middle - start).count());
        builtinTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(scriptTimes.back());
    }
    const double s = Bench::median(scriptTimes), b = Bench::median(builtinTimes);
    state.counters["ratio"] = b > 0 ? s / b : 0;
    state.counters["script ms"] = s * 1e3;
    state.counters["built-in ms"] = b * 1e3;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

void BM_Module(benchmark::State& state) {
    static Bench::DrawingServices services;
    System::Singleton<Plugin::ScriptModuleService>::Holder modules("/nonexistent-script-folder");
    Plugin::ScriptModuleService::Get()->registerPlugin(std::string(TEST_SCRIPT_MODULES) + "/test.mod2");
    Plugin::LuaScriptService scripts;
    Render::RenderVideoTarget target;
    auto prototype = std::make_shared<Effect::ScriptFilter>("呼出");
    prototype->createResource();
    prototype->setScript({"呼出", "\n"}, "/tmp", nullptr, nullptr);
    auto effect = prototype->newInstance();
    auto run = [&](const char* text) {
        const auto start = Clock::now();
        auto instance = scripts.findScriptPlugin(language(state))->createEffectInstance(*effect, target);
        instance->executeEffect(text);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const char* moduleLoop = "local f = obj.module('test').sum2 for i = 1, 100000 do local a, b = f(i, 2) end";
    const char* registeredLoop = "local f = obj.getpixel for i = 1, 100000 do local a, b = f() end";
    for (int i = 0; i < 3; ++i) {
        run(moduleLoop);
        run(registeredLoop);
    }
    std::vector<double> moduleTimes, registeredTimes;
    for (auto _ : state) {
        moduleTimes.push_back(run(moduleLoop));
        registeredTimes.push_back(run(registeredLoop));
        state.SetIterationTime(moduleTimes.back());
    }
    const double m = Bench::median(moduleTimes), r = Bench::median(registeredTimes);
    state.counters["ratio"] = r > 0 ? m / r : 0;
    state.counters["module ns/call"] = m * 1e9 / 100000;
    state.counters["registered ns/call"] = r * 1e9 / 100000;
}

BENCHMARK(BM_Draw)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Module)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
