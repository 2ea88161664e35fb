// The script transitions: the script gets the before frame as its object image and the progress as its
// scene change ratio, and draws the result into the frame itself.

#include "core/log/Log.h"
#include "effect/output/RenderTarget.h"
#include "effect/script/ScriptEffect.h"
#include "effect/transition/SceneChange.h"
#include "media/gpu/GpuBuffer.h"

#include <exception>
#include <stdexcept>

namespace Effect {

namespace {

// The copy of the before frame handed to the script, kept by the drawing context; a new one only while
// a script still holds the last one.
std::shared_ptr<Media::ResourceBuffer> copyBeforeFrame(Media::Direct3DService& device, Media::RenderBuffer& frame) {
    static const char key = 0;
    std::shared_ptr<void>& slot = device.contextScratch(&key);
    if (!slot)
        slot = std::make_shared<std::shared_ptr<Media::ResourceBuffer>>();
    std::shared_ptr<Media::ResourceBuffer>& kept = *static_cast<std::shared_ptr<Media::ResourceBuffer>*>(slot.get());
    if (kept == nullptr || kept.use_count() > 1)
        kept = std::make_shared<Media::ResourceBuffer>(frame.getWidth(), frame.getHeight());
    frame.copyInto(*kept);
    return kept;
}

} // namespace

void SceneChangeScript::preInputVideo(Render::RenderVideoTarget& target) {
    SceneChange::requestBeforeFrame(target);
}

void SceneChangeScript::controlVideo(Render::RenderVideoTarget& target) {
    constexpr const char* kPlace = "Effect::SceneChangeScript::controlVideo";
    Media::RenderBuffer* beforeFrame = SceneChange::findBeforeFrame(target, kPlace);
    if (beforeFrame == nullptr)
        return;
    try {
        std::unique_ptr<Plugin::ScriptPluginInstance> instance = createEffectRun(target);
        Media::Direct3DService* device = direct3DService();
        if (device == nullptr)
            throw std::runtime_error("no drawing device");
        instance->setObjectImage(copyBeforeFrame(*device, *beforeFrame));
        instance->setSceneChangeProgress(SceneChange::getProgress(target));
        instance->executeEffect(commonResource->scriptText);
    } catch (const std::exception& exception) {
        System::Log::warn(kPlace, "script exception: %s", exception.what());
    }
}

Render::DrawParam SceneChangeScript::getOutputView(Render::RenderVideoTarget& target) {
    return target.drawParam;
}

} // namespace Effect
