// A static text object of 1,000 tagged characters ("テキスト"): its input step per frame after the
// first (the image laid out and drawn once, handed out again while nothing changed), next to one GPU
// copy of that image into a kept buffer. Reported: "input us", "copy us", "x copy" (input time over
// copy time: at most 1.5 wanted) and "allocs/frame" of the input step after warm-up.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "edit/model/Object.h"
#include "effect/EffectService.h"
#include "effect/input/TextInput.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void BM_StaticText(benchmark::State& state) {
    static Bench::DrawingServices services;
    System::Singleton<Effect::EffectService>::Holder effects;
    auto input = std::dynamic_pointer_cast<Effect::TextInput>(
        Effect::EffectService::Get()->findEffect(Effect::TextInput::kName).createEffect());
    std::string text;
    for (int i = 0; text.size() < 4000; ++i) {
        text += i % 2 == 0 ? "<#ff8040>" : "<#>";
        text += "Tagged text ";
        if (i % 4 == 3)
            text += "\n";
    }
    input->text.text = text;
    input->size.setValue(20, 0);
    auto object = std::make_shared<Edit::Object>(Effect::EffectService::Get());
    object->end = 1000;
    Render::RenderVideoTarget target;
    target.object = object;

    std::shared_ptr<Media::ResourceBuffer> image = input->inputVideo(target);
    Media::ResourceBuffer copy(image->getWidth(), image->getHeight());
    copy.copyRegionFrom(*image, 0, 0, image->getWidth(), image->getHeight());
    Media::Direct3DService::Get()->makeCurrent();
    glFinish();

    std::vector<double> inputs, copies;
    inputs.reserve(4096);
    copies.reserve(4096);
    uint64_t allocations = 0;
    int frame = 1;
    for (auto _ : state) {
        target.frame = frame;
        target.time = frame++;
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        std::shared_ptr<Media::ResourceBuffer> again = input->inputVideo(target);
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        copy.copyRegionFrom(*again, 0, 0, again->getWidth(), again->getHeight());
        Media::Direct3DService::Get()->makeCurrent();
        glFinish();
        const auto end = Clock::now();
        inputs.push_back(std::chrono::duration<double>(middle - start).count());
        copies.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(inputs.back());
    }
    const double inputTime = Bench::median(inputs), copyTime = Bench::median(copies);
    state.counters["input us"] = inputTime * 1e6;
    state.counters["copy us"] = copyTime * 1e6;
    state.counters["x copy"] = copyTime > 0 ? inputTime / copyTime : 0;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    state.counters["draws"] = input->draws.load();
}

BENCHMARK(BM_StaticText)->UseManualTime()->Iterations(200);

} // namespace
