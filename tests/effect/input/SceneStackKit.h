/*
 * Puts an audio worker and a scene source beside the inherited video worker and registers them
 * with the cache service and the global render model for the length of one test. Tests fill the
 * two scenes through the helpers, which create effects by name, pair an input with an output on a
 * new object and refresh the scene's layer list. Sound is then read through renderSound, which
 * blocks until the audio thread has run the request. The source is built from both workers, so
 * set-up makes it last; tear-down unhooks it first and destroys it after them.
 */
#pragma once

// The render workers with the real input service, caches and scene source behind them, so that
// effects show other scenes (and themselves, up to the recursion guard): scene 0 renders, scene 1 is
// the one shown.

#include "media/audio/AudioBuffer.h"
#include "render/RenderAudioWorker.h"
#include "render/SceneRenderModel.h"
#include "render/SceneSource.h"
#include "tests/effect/input/InputStackKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <memory>
#include <vector>

namespace InputKit {

inline constexpr int32_t kAudioRate = 48000;
// 48000 / 30 = 1600 samples; holds only while the scenes run at the 30 fps that SetUp gives them.
inline constexpr int32_t kPerFrame = kAudioRate / 30;
class SceneStackTest : public InputStackTest {
protected:
    void SetUp() override {
        InputStackTest::SetUp();
        // The call to shown() also creates scene 1, so both scenes share the rates from the start.
        for (Edit::Scene* scene : {scene_.get(), shown().get()}) {
            scene->videoRate = 30;
            scene->videoScale = 1;
            scene->audioRate = kAudioRate;
        }
        audio_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
        source_ = std::make_unique<Render::SceneSource>(*Edit::EditService::Get(), *worker_, audio_.get());
        Cache::CacheService::Get()->setSceneSource(source_.get());
        // The audio worker is not entered in the model here; it is handed to the scene source
        // instead.
        model_.video = worker_.get();
        Render::setRenderModel(&model_);
    }
    void TearDown() override {
        Cache::CacheService::Get()->setSceneSource(nullptr);
        Render::setRenderModel(nullptr);
        audio_.reset();
        worker_.reset();
        source_.reset();
        InputStackTest::TearDown();
    }

    // Scene 1, 32 x 16 on green.
    std::shared_ptr<Edit::Scene> shown() {
        // Each call writes size, background and last frame again, so a test that changes one of
        // them must do it after its last call of shown().
        auto scene = Edit::EditService::Get()->getProject().getOrCreateScene(1);
        scene->videoWidth = 32;
        scene->videoHeight = 16;
        scene->background = {0, 1, 0, 1};
        scene->lastFrame = 299;
        return scene;
    }
    template <class T> static std::shared_ptr<T> make() {
        // Null when the effect registered under the name is not a T.
        return std::dynamic_pointer_cast<T>(
            Effect::EffectService::Get()->findEffect(T::kName).createEffect());
    }
    static std::shared_ptr<Effect::EffectBase> output(const char* name) {
        return Effect::EffectService::Get()->findEffect(name).createEffect();
    }
    // An object of `input` and `out` on the layer of the scene.
    static std::shared_ptr<Edit::Object> add(Edit::Scene& scene, int32_t layer,
                                             std::shared_ptr<Effect::EffectBase> input,
                                             std::shared_ptr<Effect::EffectBase> out, int32_t start = 0,
                                             int32_t end = 99) {
        // The end frame is inclusive: 0 to 99 is 100 frames.
        auto object = scene.createEmptyObject(layer, start, end);
        object->effects.push_back(std::move(input));
        object->effects.push_back(std::move(out));
        scene.updateLayerObjectList();
        return object;
    }
    std::shared_ptr<RenderKit::SolidInput> solid(Edit::Scene& scene, int32_t layer,
                                                 std::array<float, 3> color, int32_t start = 0,
                                                 int32_t end = 99) {
        auto input = std::make_shared<RenderKit::SolidInput>();
        input->color = color;
        add(scene, layer, input, output(Effect::VideoOutput::kName), start, end);
        return input;
    }
    // A "標準描画" placed `x` pixels to the right.
    static std::shared_ptr<Effect::EffectBase> shiftedOutput(double x) {
        auto out = std::dynamic_pointer_cast<Effect::VideoOutput>(output(Effect::VideoOutput::kName));
        out->x.setValue(x, 0);
        return out;
    }

    // The mixed frame of scene 0 through the audio worker, left channel.
    std::vector<float> renderSound(int32_t frame) {
        std::vector<float> left;
        audio_->requestRenderingFrame(Render::OneShot, 0, frame, [&](int32_t, Media::AudioBuffer& mix) {
            left.assign(mix.getBuffer(0), mix.getBuffer(0) + mix.getLength());
        });
        // The callback writes to the local vector by reference, so the request must have run
        // before the return.
        audio_->frameThread().flush();
        return left;
    }

    std::unique_ptr<Render::RenderAudioWorker> audio_;
    std::unique_ptr<Render::SceneSource> source_;
    Render::SceneRenderModel model_;
};

} // namespace InputKit
