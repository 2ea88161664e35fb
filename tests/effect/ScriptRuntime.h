/*
 * Lets tests run script effects without an interpreter and steer what each run does. Constructing
 * a ScriptRuntime installs it as the script service, and any plugin lookup then gets its one
 * Language, which makes a Run for an effect and its target. The caller hands the Run its inputs,
 * executes a text, and then takes the image and reads the message. Runs and the Language refer
 * back to the runtime for its switches, callbacks and record, so the runtime must outlive them.
 */
#pragma once

// Stands in for the script runtime while none is built: each effect script run records its text, then
// throws "boom" when told to fail, else prints what `print` gives for the text, runs `effectRun` (what
// the script would do with its effect, context, object image and scene change ratio) and leaves a
// 4 x 2 image.

#include "effect/script/ScriptService.h"
#include "media/gpu/GpuBuffer.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Test {

class ScriptRuntime : public Plugin::ScriptService {
public:
    class Run : public Plugin::ScriptPluginInstance {
    public:
        Run(ScriptRuntime& runtime, Effect::EffectBase* effect, Render::RenderVideoTarget* target)
            : effect(effect), target(target), runtime_(runtime) {}
        double executeMovement(std::string_view) override { return 0; }
        void setObjectImage(std::shared_ptr<Media::ResourceBuffer> image) override {
            objectImage = std::move(image);
        }
        void setSceneChangeProgress(float progress) override { sceneChange = progress; }
        // The text is recorded before a possible throw, so failed runs count in `scripts` too. A
        // text containing "syntax error" fails even when `fail` is off. After a throw, the image
        // and message keep their earlier values.
        void executeEffect(std::string_view text) override {
            runtime_.scripts.emplace_back(text);
            if (runtime_.fail || text.find("syntax error") != std::string_view::npos)
                throw std::runtime_error("boom");
            if (runtime_.print)
                message_ = runtime_.print(text);
            if (runtime_.effectRun)
                runtime_.effectRun(*this);
            image_ = std::make_shared<Media::ResourceBuffer>(4u, 2u);
        }
        // Moves the image out, so a second call without another run returns null.
        std::shared_ptr<Media::ResourceBuffer> takeObjectImage() override { return std::move(image_); }
        const std::string& getMessage() const override { return message_; }

        Effect::EffectBase* effect;
        Render::RenderVideoTarget* target;
        std::shared_ptr<Media::ResourceBuffer> objectImage;
        // Stays at -1 until a progress is set, which tells "never set" apart from a progress of 0.
        float sceneChange = -1;

    private:
        ScriptRuntime& runtime_;
        std::shared_ptr<Media::ResourceBuffer> image_;
        std::string message_;
    };
    class Language : public Plugin::ScriptPlugin {
    public:
        explicit Language(ScriptRuntime& runtime) : runtime_(runtime) {}
        const std::string& getName() const override { return name_; }
        std::unique_ptr<Plugin::ScriptPluginInstance>
        createMovementInstance(const Effect::ScriptMovement&, const Effect::EffectItemNumber&,
                               const Render::SectionTime&, const Effect::VideoContext&) override {
            // Movements get no instance here; only effects can be run.
            return nullptr;
        }
        std::unique_ptr<Plugin::ScriptPluginInstance>
        createEffectInstance(Effect::EffectBase& effect, Render::RenderVideoTarget& target) override {
            return std::make_unique<Run>(runtime_, &effect, &target);
        }

    private:
        ScriptRuntime& runtime_;
        std::string name_ = "lua";
    };

    ScriptRuntime() { install(this); }
    ~ScriptRuntime() override { install(nullptr); }
    std::shared_ptr<Plugin::ScriptPlugin> findScriptPlugin(const char*) override { return language; }

    // Built before the members below it, which is fine because Language only stores the reference.
    std::shared_ptr<Plugin::ScriptPlugin> language = std::make_shared<Language>(*this);
    bool fail = false;
    std::function<std::string(std::string_view)> print;
    std::function<void(Run&)> effectRun;
    std::vector<std::string> scripts;
};

} // namespace Test
