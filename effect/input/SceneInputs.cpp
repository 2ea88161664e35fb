/*
 * Feeds pictures and sound the editor has already made back in as an object's input. The scene
 * input works through the time base: its constructor wires the items, the media facts give the
 * cache path, and a frame is first requested and later read under that path and play time. The
 * buffer inputs use no cache and read the live target directly. Where they also clear their
 * source, the copy has to be complete first, since the clear destroys what was copied.
 */
#include "effect/input/SceneInputs.h"

#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ResourceConvert.h"
#include "media/image/ImageBuffer.h"

namespace Effect {

// ---- "シーン" ----

SceneLoad::SceneLoad()
    : BuiltinEffect(kInput, kVideoAudio, kVideoAudio, "", false),
      position(itemList, "再生位置", 0, 0, 100000, 0.001),
      speed(itemList, "再生速度", 100, -2000, 2000, 0.01), scene(itemList, "シーン", 0),
      loop(itemList, "ループ再生") {
    // The scene item has to report its changes, because itemEvent reloads the media facts and
    // refits the object on them.
    scene.maximum = 1000000;
    scene.notifyChange = 1;
    // Points into this same object, so it stays valid just as long as the effect does.
    sceneItem = &scene;
    wireTimeItems(position, speed, &loop, kVideoMedia);
}

void SceneLoad::writeDisplayName(std::string& out) {
    // Scene 0 means none is chosen. In that case, without scene access or with an empty scene
    // name, the general effect name is used.
    if (scene.value != 0)
        if (const SceneAccess* scenes = getSceneAccess()) {
            scenes->writeSceneName(scene.value, out);
            if (!out.empty())
                return;
        }
    EffectBase::writeDisplayName(out);
}

std::shared_ptr<Media::ResourceBuffer> SceneLoad::inputVideo(Render::RenderVideoTarget& target) {
    Cache::CacheService* caches = cacheService();
    if (caches == nullptr || scene.value == 0)
        return nullptr;
    // The shared handle keeps one set of facts for the whole call, so the usable flag and the path
    // belong together.
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (!facts->usable)
        return nullptr;
    // Path, track and time must match the request in preInputVideo; otherwise one frame would be
    // prepared and another looked up.
    std::shared_ptr<Media::ImageBuffer> image =
        caches->getImageCache().getImage(facts->keyPath, 0, getPlayTime(PlayContext::of(target)));
    return image ? Media::uploadToKeptTexture(*image) : nullptr;
}

void SceneLoad::preInputVideo(Render::RenderVideoTarget& target) {
    Cache::CacheService* caches = cacheService();
    if (caches == nullptr || scene.value == 0)
        return;
    const std::shared_ptr<const MediaFacts> facts = mediaFacts();
    if (facts->usable)
        caches->getImageCache().preLoad(facts->keyPath, 0, getPlayTime(PlayContext::of(target)));
}

// The test for 0 keeps an input without a scene from matching a query for scene 0.
bool SceneLoad::isReferenceScene(int32_t reference) {
    return scene.value != 0 && scene.value == reference;
}

// Turns a frame of the played scene into seconds since playback began, by inverting a linear play
// range. That works only with a range movement and one constant speed, so other movements return
// false. Example: range 2 to 6 s, speed 200, 30 frames a second: frame 120 lies at 4 s, and (4 -
// 2) / 2 gives 1 s.
bool SceneLoad::getReferenceSceneTime(int32_t reference, int32_t frame, double& time) {
    if (!isRangeMovement() || !EffectItemNumber::isDefaultMovement(speed.movement))
        return false;
    const double factor = speed.valueAt(0) / 100;
    // Written as a negation so that zero, reverse speed and NaN are all refused before the
    // division below.
    if (!(factor > 0))
        return false;
    const SceneAccess* scenes = getSceneAccess();
    const std::optional<Cache::SceneInfo> info =
        scenes != nullptr ? scenes->getSceneInfo(reference) : std::nullopt;
    if (!info || info->videoRate <= 0 || info->videoScale <= 0)
        return false;
    const double start = position.valueAt(0);
    const double end = position.valueAt(1);
    // The conversion to double comes first, so the product cannot overflow an integer. At
    // 30000/1001, frame 30 lies at 1.001 s.
    const double at = double(frame) * info->videoScale / info->videoRate;
    if (at < start || at > end)
        return false;
    time = (at - start) / factor;
    return true;
}

bool SceneLoad::itemEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::ItemChanged: {
        const EffectItem* item = changedItem(event);
        if (item == &speed)
            return onSpeedChanged(event);
        if (item != &scene)
            return false;
        // The facts held so far describe the previous scene and must go before new ones are
        // fetched; the length is fitted only when that succeeds.
        forgetMediaInfo();
        if (!updateMediaInfo())
            return false;
        fitObjectLength(event, true);
        return true;
    }
    case EffectEvent::ObjectSplit:
    case EffectEvent::StartMoved:
    case EffectEvent::EndMoved:
        return convertTimeRange(event);
    case EffectEvent::ItemControl:
        return showMediaInfo();
    default:
        return false;
    }
}

void SceneLoad::initItemControl(Component::EffectSetting& block) {
    installInfoAction(block, scene);
}

// ---- the buffer inputs ----

AudioBufferLoad::AudioBufferLoad()
    : BuiltinEffect(kInput, kAudio, kAudio, "", false), clear(itemList, "オーディオバッファをクリア", true) {}

Media::AudioBufferPtr AudioBufferLoad::inputAudio(Render::RenderAudioTarget& target) {
    Media::AudioBuffer* mix = target.buffer;
    if (mix == nullptr)
        return nullptr;
    const uint32_t length = mix->getLength();
    // A mono mix gives a mono copy; any other channel count gives two channels.
    Media::AudioBufferPtr copy = target.takeBuffer(length, mix->getChannels() == 1 ? 1 : 2);
    // The copy must be finished before the clear, which would otherwise leave it silent.
    copy->copyFrom(0, *mix, 0, length);
    if (clear.value)
        mix->clear();
    return copy;
}

FrameLoad::FrameLoad()
    : BuiltinEffect(kInput, kVideo, kVideo, "", false), keepAlpha(itemList, "アルファチャンネルを維持", true),
      clear(itemList, "フレームバッファをクリア", false) {}

std::shared_ptr<Media::ResourceBuffer> FrameLoad::inputVideo(Render::RenderVideoTarget& target) {
    Media::RenderBuffer* frame = target.drawParam.frameBuffer;
    Media::Direct3DService* device = Media::Direct3DService::Get();
    if (frame == nullptr || frame->texture() == 0 || device == nullptr)
        return nullptr;
    std::shared_ptr<Media::ResourceBuffer> copy =
        Media::takeKeptTexture(frame->getWidth(), frame->getHeight());
    frame->copyInto(*copy);
    // Leaving here when the copy has no texture also skips the clear below, so the frame keeps its
    // picture.
    if (copy->texture() == 0)
        return nullptr;
    if (!keepAlpha.value) {
        // This clear is limited to the alpha channel, so the three zeros do not blacken the copied
        // colours.
        constexpr float kOpaque[4] = {0, 0, 0, 1};
        device->clearRenderTarget(copy->renderTargetView(), kOpaque, 8);
        copy->noteWrite();
    }
    // Acts on the frame itself; the copy already holds the picture and is unaffected.
    if (clear.value) {
        constexpr float kTransparent[4] = {0, 0, 0, 0};
        device->clearRenderTarget(frame->renderTargetView(), kTransparent);
        frame->noteWrite();
    }
    return copy;
}

BeforeObjectLoad::BeforeObjectLoad() : BuiltinEffect(kInput, kVideo, kVideo, "", false) {}

std::shared_ptr<Media::ResourceBuffer> BeforeObjectLoad::inputVideo(Render::RenderVideoTarget& target) {
    return target.takePreviousObjectImage();
}

} // namespace Effect
