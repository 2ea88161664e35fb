/*
 * Gives playback tests a small project that is ready to play, and records what the player reports.
 * SetUp builds the services, fills scene 0 with one picture and one sound object, renders one
 * frame through both workers, and only then attaches the recorders. A test starts the player and
 * pumps the main loop with runUntil or runToEnd, while events and hooks append to shown, states,
 * footers and notices. The lists are not emptied between playbacks, so a test that plays twice
 * clears what it wants to count afresh.
 */
#pragma once

// The movie player in the render service, over the real workers, edit and event services, a main loop
// and the audio output: a 64 x 48, 30 fps, 48 kHz scene of frames 0 to 59 with a tone on 0 to 29.
// Each test runs in a process of its own (ctest), so it may choose the audio driver before the first
// playback.

#include "render/MoviePlayer.h"
#include "render/RenderService.h"

#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "core/file/IniFile.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/output/BasicOutput.h"
#include "media/audio/XAudio2Service.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ReadbackImage.h"
#include "tests/core/Slowdown.h"
#include "tests/media/ServiceStack.h"
#include "tests/render/AudioWorkerKit.h"
#include "tests/render/RenderWorkerKit.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PlayerKit {

constexpr int32_t kRate = 30;
constexpr int32_t kAudioRate = 48000;
// Inclusive: frames 0 to 59 are 60 frames, two seconds at 30 fps.
constexpr int32_t kLastFrame = 59;

class PlayerTest : public Stack::ServiceStack {
public:
    void SetUp() override {
        // Each service is made after the ones before it, and TearDown takes them down in exactly
        // the reverse order. A new service needs its place in both lists and among the members.
        loop_.emplace();
        events_.emplace();
        effects_.emplace();
        undo_.emplace(std::make_shared<System::IniFile>());
        edit_.emplace();
        output_.emplace();
        render_.emplace();
        // Settings a test before may have saved.
        player().setVolume(100);
        // At 30 fps, 500 ms gives a video read-ahead of 15 frames.
        player().setBufferTime(500);
        player().setVisibleLevelMeter(1);
        player().setVisibleLevelMeterScene(1);
        scene = Edit::EditService::Get()->getProject().findScene(0);
        scene->videoWidth = 64;
        scene->videoHeight = 48;
        scene->videoRate = kRate;
        scene->videoScale = 1;
        scene->audioRate = kAudioRate;
        scene->background = {0, 0, 0, 1};
        picture = scene->createEmptyObject(0, 0, kLastFrame);
        picture->effects.push_back(std::make_shared<RenderKit::KeptInput>());
        picture->effects.push_back(make(Effect::VideoOutput::kName));
        // Frames 0 to 29 are 30 x 1600 = 48000 samples, so the second half of the scene is silent.
        sound = scene->createEmptyObject(1, 0, 29);
        tone = std::make_shared<AudioKit::ToneInput>();
        // Half of full scale, 20 x log10(0.5), or about -6.02 dB on the level meter.
        tone->tone.amplitude = 0.5;
        sound->effects.push_back(tone);
        sound->effects.push_back(make(Effect::AudioOutput::kName));
        scene->updateLayerObjectList();
        warmUp();
        Event::EventService& events = *Event::EventService::Get();
        // Attached after warmUp, so the lists hold nothing from before this point.
        events.previewFrame.add(&listener_, [this](int type, int frame) { shown.emplace_back(type, frame); });
        events.playState.add(&listener_,
                             [this](int type, bool started) { states.emplace_back(type, started); });
        player().hooks.footer = [this](const char* text, const char* detail, float fraction) {
            // The detail may be null and is then kept as an empty string.
            footers.push_back({text, detail != nullptr ? detail : "", fraction});
        };
        player().hooks.notice = [this](const char* text) { notices.emplace_back(text); };
    }
    void TearDown() override {
        // The handlers capture this fixture, so they are detached while the event service still
        // exists.
        if (Event::EventService* events = Event::EventService::Get())
            events->removeInstance(&listener_);
        // The fixture's own references to the scene and its objects go before the services that
        // made them.
        tone.reset();
        picture.reset();
        sound.reset();
        scene.reset();
        render_.reset();
        output_.reset();
        edit_.reset();
        undo_.reset();
        effects_.reset();
        events_.reset();
        loop_.reset();
    }

    // One frame through the worker and a read-back like the player's, so that the first playback does
    // not wait for the driver's shaders and contexts.
    void warmUp() {
        Render::RenderVideoWorker& video = Render::RenderService::Get()->video();
        Media::ReadbackImage image(Media::PixelFormat::B8G8R8A8_UNORM);
        // The callback writes to the local image by reference, so the flush below must come before
        // the function returns.
        video.requestRenderingFrame(
            Render::OneShot, 0, 0,
            [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) { image.update(buffer); });
        video.frameThread().flush();
        Render::RenderService::Get()->audio().requestRenderingFrame(Render::OneShot, 0, 0,
                                                                    [](int32_t, Media::AudioBuffer&) {});
        Render::RenderService::Get()->audio().frameThread().flush();
    }
    static std::shared_ptr<Effect::EffectBase> make(const char* name) {
        return Effect::EffectService::Get()->findEffect(name).createEffect();
    }
    Render::MoviePlayer& player() { return Render::RenderService::Get()->player(); }
    Media::XAudio2Service& output() { return *Media::XAudio2Service::Get(); }
    Edit::EditService& edit() { return *Edit::EditService::Get(); }

    // Runs the main loop until `done` or `seconds` (times the build's slowdown) have passed; false on
    // the time-out.
    bool runUntil(const std::function<bool()>& done, double seconds = 60.0) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * ::Test::slowdown());
        // The condition is tested before the clock, so one that already holds returns true without
        // dispatching anything.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            loop_->dispatch(2);
        }
        return true;
    }
    // Also true at once when nothing is playing, so a test that must know playback began checks
    // isPlaying first.
    bool runToEnd(double seconds = 60.0) {
        return runUntil([this] { return !player().isPlaying(); }, seconds);
    }

    // Owns copies of the hook's C strings, so entries can be compared after the call has returned.
    struct Footer {
        std::string text;
        std::string detail;
        float fraction;
    };

    std::shared_ptr<Edit::Scene> scene;
    std::shared_ptr<AudioKit::ToneInput> tone;
    std::shared_ptr<Edit::Object> picture;
    std::shared_ptr<Edit::Object> sound;
    // Pairs of play type and frame number, in the order the events came.
    std::vector<std::pair<int, int>> shown;
    // Pairs of play type and started flag: one playback run to its end leaves {3, true}, {3,
    // false}.
    std::vector<std::pair<int, bool>> states;
    std::vector<Footer> footers;
    std::vector<std::string> notices;

private:
    // Listens on the test's behalf.
    struct Listener : Event::EventInstance {};
    // Declared in the order SetUp fills them, so implicit destruction would also run from render_
    // back to loop_.
    std::optional<System::MainThread> loop_;
    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Undo::UndoService>::Holder> undo_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::optional<System::Singleton<Media::XAudio2Service>::Holder> output_;
    std::optional<System::Singleton<Render::RenderService>::Holder> render_;
    // The key both event handlers are registered under; removing it once detaches the two
    // together.
    Listener listener_;
};

} // namespace PlayerKit
