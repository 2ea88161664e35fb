#pragma once

// Exports on the real stack: the GPU device, the edit service with a scene of its own, both render
// workers with real threads, the output service's caches, and scripted dialogs and question boxes.

#include "plugin/output/OutputFile.h"
#include "plugin/output/OutputPlugin.h"
#include "plugin/output/OutputService.h"

#include "tests/render/AudioWorkerKit.h"
#include "tests/render/RenderWorkerKit.h"

#include "core/app/EventService.h"
#include "core/thread/MainThread.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace OutputKit {

// The picker and settings dialogs as a user scripted them.
class ScriptedDialogs : public Plugin::OutputDialogs {
public:
    std::optional<std::string> selectSaveFile(const Plugin::SaveFileRequest& request) override {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool aviSettings(const std::string&, std::string&, std::string&) override { return false; }
    bool inputInteger(const std::string&, const std::string&, int32_t, int32_t, int32_t&) override {
        return false;
    }
    bool imageSaveSettings(const std::string&, int32_t&, int32_t&) override { return false; }
    int32_t popupMenu(const std::string*, int32_t, int32_t) override { return popupAnswer; }

    std::deque<std::optional<std::string>> answers;
    std::vector<Plugin::SaveFileRequest> requests;
    int32_t popupAnswer = -1;
};

// The question boxes: each answer taken in turn (the default when none is left), each text kept.
struct ScriptedQuestions {
    static inline std::deque<int> answers;
    static inline std::vector<std::string> texts;
    static int ask(const std::string& text, int, int defaultButton) {
        texts.push_back(text);
        if (answers.empty())
            return defaultButton;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The export side of a test, over the device services its fixture has started: the edit service with
// a scene of its own, both render workers with real threads, the fetch caches and a folder of the
// test's own. The fixture calls startExport in SetUp and stopExport in TearDown.
class ExportKit {
public:
    static constexpr int32_t kWidth = 64;
    static constexpr int32_t kHeight = 48;

    void startExport() {
        effects_.emplace();
        edit_.emplace();
        scene_ = Edit::EditService::Get()->getProject().findScene(0);
        scene_->videoWidth = kWidth;
        scene_->videoHeight = kHeight;
        scene_->videoRate = 30000;
        scene_->videoScale = 1001;
        scene_->audioRate = 44100;
        scene_->background = {0, 0, 1, 1};
        videoWorker_ = std::make_unique<Render::RenderVideoWorker>(*Media::Direct3DService::Get(),
                                                                   *Edit::EditService::Get(), 33554432);
        audioWorker_ = std::make_unique<Render::RenderAudioWorker>(*Edit::EditService::Get());
        // Made here, not with the fixture: their threads read the settings service as they start.
        // As the output service has them: several loaders reading frames back beside the renders.
        readBack_.emplace(Plugin::OutputService::kVideoLoaders);
        videoCache_.emplace(0, Plugin::OutputService::kVideoLoaders);
        audioCache_.emplace(0);
        sources_ = {videoWorker_.get(), audioWorker_.get(), &*videoCache_, &*audioCache_, &*readBack_};
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            c = c == '/' ? '_' : c;
        folder_ = std::filesystem::path(::testing::TempDir()) / ("output-" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void stopExport() {
        if (videoCache_)
            videoCache_->stop();
        if (audioCache_)
            audioCache_->stop();
        videoWorker_.reset();
        audioWorker_.reset();
        videoCache_.reset();
        audioCache_.reset();
        readBack_.reset();
        scene_.reset();
        edit_.reset();
        effects_.reset();
    }

    // A red 16 x 8 rectangle left of the centre and a tone, over frames 0 to frames - 1.
    std::shared_ptr<RenderKit::SolidInput> addContent(int32_t frames) {
        auto object = scene_->createEmptyObject(1, 0, frames - 1);
        auto input = std::make_shared<RenderKit::SolidInput>();
        object->effects.push_back(input);
        auto output = std::dynamic_pointer_cast<Effect::VideoOutput>(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        output->x.setValue(-20, 0);
        object->effects.push_back(output);
        auto sound = scene_->createEmptyObject(2, 0, frames - 1);
        sound->effects.push_back(std::make_shared<AudioKit::ToneInput>());
        sound->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::AudioOutput::kName).createEffect());
        scene_->updateLayerObjectList();
        return input;
    }

    Plugin::OutputScene outputScene() const { return Plugin::OutputScene::from(*scene_); }

    // The worker's one-shot frame in `format` (4 or 8 bytes a pixel), as the export fetches it, rows
    // packed top first.
    std::vector<uint8_t> renderedFrame(int32_t frame, uint32_t format, bool straight) {
        std::vector<uint8_t> bytes;
        videoWorker_->requestRenderingFrame(
            Render::OneShot, 0, frame, [&](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                auto image = buffer.convertToImageBuffer(format, straight);
                const bool wide = format == Media::PixelFormat::R16G16B16A16_UNORM ||
                                  format == Media::PixelFormat::R16G16B16A16_FLOAT;
                const uint32_t row = image->width * (wide ? 8 : 4);
                for (uint32_t y = 0; y < image->height; ++y)
                    bytes.insert(bytes.end(), image->pixels.data() + y * image->pitch,
                                 image->pixels.data() + y * image->pitch + row);
            });
        videoWorker_->frameThread().flush();
        return bytes;
    }
    // The worker's mix of frames [first, last] as 16-bit stereo, one after the other.
    std::vector<int16_t> mixedSound(int32_t first, int32_t last) {
        std::vector<int16_t> samples;
        for (int32_t frame = first; frame <= last; ++frame) {
            audioWorker_->requestRenderingFrame(
                Render::OneShot, 0, frame, [&](int32_t, Media::AudioBuffer& buffer) {
                    Media::RawAudioBuffer raw;
                    raw.format = 1;
                    raw.bits = 16;
                    raw.channels = 2;
                    buffer.convertTo(raw);
                    const auto* data = reinterpret_cast<const int16_t*>(raw.bytes.data());
                    samples.insert(samples.end(), data, data + raw.samples * 2);
                });
            audioWorker_->frameThread().flush();
        }
        return samples;
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::optional<System::Singleton<Effect::EffectService>::Holder> effects_;
    std::optional<System::Singleton<Edit::EditService>::Holder> edit_;
    std::shared_ptr<Edit::Scene> scene_;
    std::unique_ptr<Render::RenderVideoWorker> videoWorker_;
    std::unique_ptr<Render::RenderAudioWorker> audioWorker_;
    std::optional<Plugin::VideoReadBack> readBack_;
    std::optional<Plugin::VideoFrameCache> videoCache_;
    std::optional<Plugin::AudioFrameCache> audioCache_;
    Plugin::OutputSources sources_;
    std::filesystem::path folder_;
};

// The export kit on the device services alone, with scripted dialogs and question boxes.
class OutputTest : public Stack::ServiceStack, public ExportKit {
public:
    void SetUp() override {
        startExport();
        Plugin::setOutputDialogs(&dialogs_);
        Plugin::setOutputQuestion(&ScriptedQuestions::ask);
        ScriptedQuestions::answers.clear();
        ScriptedQuestions::texts.clear();
    }
    void TearDown() override {
        Plugin::setOutputDialogs(nullptr);
        Plugin::setOutputQuestion(nullptr);
        stopExport();
    }

    ScriptedDialogs dialogs_;
};

} // namespace OutputKit
