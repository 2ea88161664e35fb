/*
 * Lets a test build a small scene, push it through the audio worker and get plain sample vectors
 * back. Objects are added with addTone(), addControl() and addFilterObject(); render() or block()
 * then queues a request and flushes the frame thread before returning what the callback received.
 * ToneInput computes its samples from the position inside the object, so a test can work out the
 * expected mix with the same Tone functions. The services must exist before the scene and the
 * worker, and are released in the opposite order.
 */
#pragma once

// The audio render worker with the real edit service and effect registry: generated tones as inputs,
// test group and time controls that set gains and remap time, and a fixture that renders frames and
// scene blocks through the worker.

#include "render/RenderAudioWorker.h"

#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/audio/AudioFilters.h"
#include "effect/control/GroupControl.h"
#include "effect/control/TimeControl.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/BasicOutput.h"
#include "media/audio/AudioBuffer.h"
#include "media/audio/Volume.h"
#include "tests/core/FreshAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace AudioKit {

constexpr double kPi = 3.14159265358979323846;

// A tone: left a sine, right a cosine of the same frequency, from the object's first sample.
struct Tone {
    double frequency = 440;
    double amplitude = 0.25;
    // At sample 0 the left channel is 0 and the right one is 0.8 x 0.25 = 0.2 with the defaults,
    // so swapped channels or a wrong start position change the result.
    float left(int64_t sample, int32_t rate) const {
        return static_cast<float>(amplitude *
                                  std::sin(2 * kPi * frequency * static_cast<double>(sample) / rate));
    }
    float right(int64_t sample, int32_t rate) const {
        return static_cast<float>(0.8 * amplitude *
                                  std::cos(2 * kPi * frequency * static_cast<double>(sample) / rate));
    }
};

class ToneInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験音声";
    ToneInput() : EffectBase(kName, kInput, kAudio) {}
    // Starts from the defaults: the tone, hooks and counts of this instance are not passed on
    // here.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ToneInput>(); }

    void preInputAudio(Render::RenderAudioTarget& target) override {
        ++preInputs;
        // Lets a test stop the rendering thread at a known point: `entered` reports that the step
        // was reached, then the thread waits for `release`. Both pointers must be set together.
        // Clearing `entered` first makes this happen once, since a second set_value() on the same
        // promise would throw.
        if (entered != nullptr) {
            std::promise<void>* signal = std::exchange(entered, nullptr);
            signal->set_value();
            release->wait();
        }
        if (onPreInput)
            onPreInput(target);
    }
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        // Counted before the early return, so calls that deliver no buffer are included.
        ++inputs;
        if (onInput)
            onInput();
        if (returnNone)
            return nullptr;
        Media::AudioBufferPtr out = target.takeBuffer(static_cast<uint32_t>(target.sampleCount), 2);
        for (int32_t i = 0; i < target.sampleCount; ++i) {
            // The phase follows the position in the object rather than the loop index, so
            // consecutive frames join without a jump: at 1600 samples a frame, the object's second
            // frame starts at sample 1600.
            out->getBuffer(0)[i] = tone.left(target.objectSamplePosition + i, target.audioRate);
            out->getBuffer(1)[i] = tone.right(target.objectSamplePosition + i, target.audioRate);
        }
        return out;
    }

    Tone tone;
    bool returnNone = false;
    // Atomic because the worker's thread may increment the counts while the test reads them. The
    // tone, flag and hooks are plain members, so set them before asking for a render.
    std::atomic<int> preInputs{0};
    std::atomic<int> inputs{0};
    std::promise<void>* entered = nullptr;
    std::shared_future<void>* release = nullptr;
    std::function<void(Render::RenderAudioTarget&)> onPreInput;
    std::function<void()> onInput;
};

// A "時間制御(オブジェクト)" that moves the layers it covers `shift` frames later.
class TestTimeControl : public Effect::EffectBase {
public:
    TestTimeControl() : EffectBase(Effect::TimeControl::kName, kControl, kVideoAudio) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<TestTimeControl>(); }
    Effect::EffectItemLayerRange& getLayerRange() override { return range; }
    // Frame, time and sample position have to move together, or later steps would see a frame and
    // a position that disagree. At 30 fps and 48000 Hz, a shift of 10 takes frame 0 to frame 10
    // and sample 16000.
    void preInputAudio(Render::RenderAudioTarget& target) override {
        target.frame += shift;
        target.time = target.frame;
        target.samplePosition = Render::getSamplePosition(*target.scene, target.frame);
    }
    Effect::EffectItemLayerRange range{itemList, "対象レイヤー数", 0, 0, 1000};
    int32_t shift = 10;
};

class AudioWorkerTest : public ::Test::FreshAppData {
public:
    void SetUp() override {
        FreshAppData::SetUp();
        // A skipped set-up leaves the members below empty. TearDown() still runs then, and
        // resetting empty holders does nothing.
        if (IsSkipped())
            return;
        settings_.emplace();
        effects_.emplace();
        edit_.emplace();
        scene_ = Edit::EditService::Get()->getProject().findScene(0);
        setRates(30, 1, 48000);
        worker_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
    }
    void TearDown() override {
        // The worker was built on a reference to the edit service, so it has to go before that
        // service does.
        worker_.reset();
        scene_.reset();
        edit_.reset();
        effects_.reset();
        settings_.reset();
        FreshAppData::TearDown();
    }

    // The frame rate is rate / scale: 30 / 1 at 48000 Hz gives 1600 samples a frame, 30000 / 1001
    // gives 1601.6.
    void setRates(int32_t rate, int32_t scale, int32_t audioRate) {
        scene_->videoRate = rate;
        scene_->videoScale = scale;
        scene_->audioRate = audioRate;
    }
    static std::shared_ptr<Effect::EffectBase> make(const char* name) {
        return Effect::EffectService::Get()->findEffect(name).createEffect();
    }
    static void setNumber(Effect::EffectBase& effect, const char* item, double value) {
        // The item must exist and be a number item; the reference cast throws std::bad_cast for
        // another type.
        dynamic_cast<Effect::EffectItemNumber&>(*effect.findItem(item)).setValue(value, 0);
    }
    // A tone object with the sound output and then `filters`.
    std::shared_ptr<ToneInput> addTone(int32_t layer, Tone tone, int32_t start = 0, int32_t end = 99,
                                       std::vector<std::shared_ptr<Effect::EffectBase>> filters = {},
                                       const char* output = Effect::AudioOutput::kName) {
        auto object = scene_->createEmptyObject(layer, start, end);
        auto input = std::make_shared<ToneInput>();
        input->tone = tone;
        object->effects.push_back(input);
        object->effects.push_back(make(output));
        for (auto& filter : filters)
            object->effects.push_back(std::move(filter));
        scene_->updateLayerObjectList();
        return input;
    }
    std::shared_ptr<Edit::Object> addControl(int32_t layer, std::shared_ptr<Effect::EffectBase> control,
                                             int32_t range, int32_t start = 0, int32_t end = 99) {
        auto object = scene_->createEmptyObject(layer, start, end);
        // Set before `control` is moved into the object, after which the pointer is empty.
        control->getLayerRange().value = range;
        object->layerRange = true;
        object->effects.push_back(std::move(control));
        scene_->updateLayerObjectList();
        return object;
    }
    std::shared_ptr<Edit::Object> addFilterObject(int32_t layer,
                                                  std::vector<std::shared_ptr<Effect::EffectBase>> filters) {
        auto object = scene_->createEmptyObject(layer, 0, 99);
        for (auto& filter : filters)
            object->effects.push_back(std::move(filter));
        scene_->updateLayerObjectList();
        return object;
    }

    // `called` tells a callback that never ran from one that delivered an empty mix.
    struct Frame {
        bool called = false;
        std::vector<float> left, right;
    };
    // Renders through the worker and copies the mix in the callback.
    Frame render(int32_t frame, Render::RenderTaskType type = Render::OneShot, int32_t sceneIndex = 0) {
        Frame out;
        worker_->requestRenderingFrame(type, sceneIndex, frame, [&](int32_t, Media::AudioBuffer& mix) {
            out.called = true;
            out.left.assign(mix.getBuffer(0), mix.getBuffer(0) + mix.getLength());
            out.right.assign(mix.getBuffer(1), mix.getBuffer(1) + mix.getLength());
        });
        // The callback writes to the local `out` by reference, so it must have finished before
        // this function returns.
        worker_->frameThread().flush();
        return out;
    }
    // A scene block, asked for from this thread (queued on the frame thread with its own hold).
    std::optional<std::shared_ptr<Media::AudioBlockBuffer>> block(int32_t index) {
        // An empty optional means that the callback never ran; an optional holding a null pointer
        // means that it ran without a block.
        std::optional<std::shared_ptr<Media::AudioBlockBuffer>> out;
        worker_->createSceneAudioBlock(
            scene_->index, index,
            [&](std::shared_ptr<Media::AudioBlockBuffer> block) { out = std::move(block); });
        worker_->frameThread().flush();
        return out;
    }

    // 16-bit stereo WAV for a person to listen to.
    static void saveWav(const std::vector<float>& left, const std::vector<float>& right, int32_t rate,
                        const std::string& name) {
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "render-audio";
        std::filesystem::create_directories(folder);
        FILE* file = std::fopen((folder / (name + ".wav")).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Values are written in the machine's own byte order, which matches WAV on little-endian
        // hosts.
        const auto put32 = [file](uint32_t v) { std::fwrite(&v, 4, 1, file); };
        const auto put16 = [file](uint16_t v) { std::fwrite(&v, 2, 1, file); };
        // Two channels of two bytes make four bytes per sample pair, the same 4 used for the byte
        // rate and block size below. The RIFF size adds 36, the 44-byte header without its first 8
        // bytes.
        const auto bytes = static_cast<uint32_t>(left.size() * 4);
        std::fwrite("RIFF", 1, 4, file);
        put32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, file);
        put32(16);
        put16(1);
        put16(2);
        put32(static_cast<uint32_t>(rate));
        put32(static_cast<uint32_t>(rate) * 4);
        put16(4);
        put16(16);
        std::fwrite("data", 1, 4, file);
        put32(bytes);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Left and right alternate. Clamping comes before scaling so that a loud mix flattens
            // instead of wrapping: 1.5 becomes 32767.
            for (float v : {left[i], right[i]})
                put16(static_cast<uint16_t>(
                    static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
        }
        std::fclose(file);
    }

    // Declared in the order SetUp() fills them, so plain destruction also runs from the worker
    // back to the settings.
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings_;
    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::shared_ptr<Edit::Scene> scene_;
    std::unique_ptr<Render::RenderAudioWorker> worker_;
};

} // namespace AudioKit
