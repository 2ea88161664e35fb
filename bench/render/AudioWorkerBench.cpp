// One minute of a 32-layer scene of generated sound (48 kHz, 30 fps: 1800 frames) mixed through the
// audio render worker, next to a plain loop that, in the same iterations, copies the same frame-sized
// pieces of the same sources and mixes them with the same gains into one frame buffer. The first
// argument 0 keeps up to a second of frames asked for ahead, topped up as half of it comes back, as a
// player keeps its queue (requests overlap the rendering); 1 asks for each frame only after the
// previous one came back (serialised). The second argument is the worker's frameThreadTasks: the
// default mixes these frames on the frame thread, 0 sends every sample operation to the object
// thread. Reported: "samples/s" and "plain samples/s" (stereo sample frames per second) and
// "x realtime" (one minute over the worker's time) from the medians of the minutes; "x plain", the
// median of each minute's plain time over the worker's time of the same iteration (the pairs share the
// machine's load of the moment); and "allocs/frame" after warm-up (rendering buffers included: one is
// asked for and waited on every 30th frame).

#include "AllocationCount.h"
#include "Median.h"
#include "TempFolder.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "media/audio/AudioBuffer.h"
#include "render/RenderAudioWorker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 32;
constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = 1800;

const bool environmentSet = [] {
    if (std::getenv("TAVRIN2_APPDATA") == nullptr)
        setenv("TAVRIN2_APPDATA", Bench::runFolder().c_str(), 1);
    return true;
}();

// One second of a tone per layer, played from the object's sample position.
struct Source {
    std::vector<float> left, right;
    explicit Source(int layer) : left(kRate), right(kRate) {
        const double frequency = 110.0 + 37.0 * layer;
        for (int32_t i = 0; i < kRate; ++i) {
            left[i] = static_cast<float>(0.02 * std::sin(2 * 3.14159265358979 * frequency * i / kRate));
            right[i] = static_cast<float>(0.02 * std::cos(2 * 3.14159265358979 * frequency * i / kRate));
        }
    }
    // Samples [position, position + count) into `out`, wrapping at the second's end.
    void read(int64_t position, uint32_t count, float* outLeft, float* outRight) const {
        uint32_t done = 0;
        while (done < count) {
            const auto at = static_cast<uint32_t>((position + done) % kRate);
            const uint32_t span = std::min<uint32_t>(count - done, kRate - at);
            std::memcpy(outLeft + done, left.data() + at, span * sizeof(float));
            std::memcpy(outRight + done, right.data() + at, span * sizeof(float));
            done += span;
        }
    }
};

class ToneInput : public Effect::EffectBase {
public:
    explicit ToneInput(const Source* source) : EffectBase("ベンチ音声", kInput, kAudio), source_(source) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ToneInput>(source_); }
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        const auto count = static_cast<uint32_t>(target.sampleCount);
        Media::AudioBufferPtr out = target.takeBuffer(count, 2);
        source_->read(target.objectSamplePosition, count, out->getBuffer(0), out->getBuffer(1));
        return out;
    }

private:
    const Source* source_;
};

float volumeOf(int layer) {
    return 40.0f + static_cast<float>(layer % 5) * 15.0f;
}
float balanceOf(int layer) {
    return static_cast<float>(layer % 7 - 3) * 20.0f;
}

void BM_AudioMinute(benchmark::State& state) {
    const bool serialised = state.range(0) == 1;
    const auto frameThreadTasks = static_cast<int32_t>(state.range(1));
    static System::Singleton<Setting::SettingService>::Holder settings;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Edit::EditService>::Holder edit;
    Edit::EditService& editService = *Edit::EditService::Get();
    std::shared_ptr<Edit::Scene> scene = editService.getProject().findScene(0);
    scene->videoRate = 30;
    scene->videoScale = 1;
    scene->audioRate = kRate;
    std::vector<Source> sources;
    std::vector<float> gainsLeft, gainsRight;
    for (int layer = 0; layer < kLayers; ++layer)
        sources.emplace_back(layer);
    scene->expandLayer(kLayers - 1);
    for (int layer = 0; layer < kLayers; ++layer) {
        auto object = scene->createEmptyObject(layer, 0, kFrames + 10);
        object->effects.push_back(std::make_shared<ToneInput>(&sources[layer]));
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::AudioOutput::kName).createEffect());
        Edit::Layer& properties = *scene->layers[layer]->properties;
        properties.volume = volumeOf(layer);
        properties.balance = balanceOf(layer);
        float left = properties.volume * 0.01f, right = left;
        const float b = properties.balance * 0.01f;
        if (b > 0)
            left *= 1 - b;
        else if (b < 0)
            right *= 1 + b;
        gainsLeft.push_back(left);
        gainsRight.push_back(right);
    }
    scene->updateLayerObjectList();

    Render::RenderAudioWorker worker(editService);
    worker.frameThreadTasks = frameThreadTasks;
    struct Sink {
        std::atomic<int> frames{0};
        // The count the asking thread waits for; reaching it wakes that thread.
        std::atomic<int> target{0};
        double sum = 0;
        void waitFor(int count) {
            target = count;
            for (int seen = frames.load(); seen < count; seen = frames.load())
                frames.wait(seen);
        }
    } sink;
    auto minute = [&] {
        const int first = sink.frames.load();
        // Serialised: each frame before the next is asked for; overlapped: up to a second ahead.
        const int ahead = serialised ? 1 : 30;
        for (int32_t f = 0; f < kFrames; ++f) {
            worker.requestRenderingFrame(Render::OneShot, 0, f,
                                         [to = &sink](int32_t, Media::AudioBuffer& mix) {
                                             to->sum += mix.getBuffer(0)[0];
                                             if (to->frames.fetch_add(1) + 1 >= to->target.load())
                                                 to->frames.notify_all();
                                         });
            if (f % 30 == 15) {
                // As a video-side input asks for the scene's sound of its frame.
                std::shared_ptr<Render::RenderAudioWorker::RenderingBuffer> sound =
                    worker.createRenderingBuffer(scene.get(), f);
                sound->wait();
                sink.sum += sound->getBuffer(1)[0];
            }
            const int queued = first + f + 1 - sink.frames.load();
            if (queued >= ahead)
                sink.waitFor(first + f + 1 - (serialised ? 0 : ahead / 2));
        }
        sink.waitFor(first + kFrames);
        worker.frameThread().flush();
    };

    Media::AudioBuffer piece, mix;
    double plainSum = 0;
    auto plainMinute = [&] {
        for (int32_t f = 0; f < kFrames; ++f) {
            const int64_t position = Render::getSamplePosition(kRate, 30, 1, f);
            const auto count =
                static_cast<uint32_t>(Render::getSamplePosition(kRate, 30, 1, f + 1) - position);
            mix.allocate(count, 2);
            mix.clear();
            for (int layer = 0; layer < kLayers; ++layer) {
                piece.allocate(count, 2);
                sources[layer].read(position, count, piece.getBuffer(0), piece.getBuffer(1));
                mix.mix(piece, gainsLeft[layer], gainsRight[layer]);
            }
            plainSum += mix.getBuffer(0)[0];
        }
    };
    minute();
    plainMinute();

    std::vector<double> workerTimes, plainTimes, ratios;
    workerTimes.reserve(64);
    plainTimes.reserve(64);
    ratios.reserve(64);
    uint64_t allocations = 0;
    int64_t minutes = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        minute();
        const auto middle = Clock::now();
        allocations += Test::allocationCount() - before;
        plainMinute();
        const auto end = Clock::now();
        workerTimes.push_back(std::chrono::duration<double>(middle - start).count());
        plainTimes.push_back(std::chrono::duration<double>(end - middle).count());
        ratios.push_back(plainTimes.back() / workerTimes.back());
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        ++minutes;
    }
    benchmark::DoNotOptimize(sink.sum);
    benchmark::DoNotOptimize(plainSum);
    // Medians of the minutes: the machine is shared.
    const double workerTime = Bench::median(workerTimes), plainTime = Bench::median(plainTimes);
    const double samples = 60.0 * kRate;
    state.counters["samples/s"] = samples / workerTime;
    state.counters["plain samples/s"] = samples / plainTime;
    state.counters["x plain"] = Bench::median(ratios);
    state.counters["x realtime"] = 60 / workerTime;
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / (static_cast<double>(minutes) * kFrames);
}

BENCHMARK(BM_AudioMinute)
    ->ArgsProduct({{0, 1}, {Render::RenderAudioWorker::kFrameThreadTasks, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace
