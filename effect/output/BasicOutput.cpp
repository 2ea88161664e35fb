/*
 * Combines an output effect's items with the context's draw parameters and passes images and sound
 * on to the drawing and playing routines. getOutputView builds the combined parameters on a copy,
 * so the context's own stay as they were. The shared resource must be created on the prototype
 * before shareResource can hand it on.
 */
#include "effect/output/BasicOutput.h"

#include "effect/output/BlendModeList.h"
#include "effect/output/RenderTarget.h"

namespace Effect {

BasicOutput::BasicOutput(const char* effectName, uint8_t media)
    : MoveEffect(effectName, kOutput, media), blend(itemList, "合成モード", 0, getBlendModeList()) {
    // The pointers below refer to members of this same object, so they live exactly as long as it
    // does.
    objectType = media;
    positionGroup = &group;
    zoomItem = &zoom;
    rotationItem = &rotationZ;
}

void BasicOutput::outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                              const std::shared_ptr<Media::ResourceBuffer>& image) {
    if (target.frameSpaceMark != 0)
        drawScreenSpaceImage(target, frame, image.get());
    else
        drawObject(target, frame, image.get());
}

Render::DrawParam BasicOutput::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view = target.drawParam;
    const auto at = [&target](const EffectItemNumber& item) {
        return static_cast<float>(item.getValue(target));
    };
    // A final position skips only the offsets; rotation and centre are still added.
    if (target.absolutePositionMark == 0) {
        view.ox += at(x);
        view.oy += at(y);
        view.oz += at(z);
    }
    view.rx += at(rotationX);
    view.ry += at(rotationY);
    view.rz += at(rotationZ);
    view.cx += at(centerX);
    view.cy += at(centerY);
    view.cz += at(centerZ);
    // 100 % leaves the scale exactly as it was.
    const float scale = at(zoom) / 100;
    if (scale != 1) {
        view.sx *= scale;
        view.sy *= scale;
        view.sz *= scale;
    }
    // The aspect only ever shrinks one axis: 50 halves the width, -50 halves the height, and 0
    // leaves both alone.
    const float ratio = at(aspect);
    if (ratio > 0)
        view.sx *= (100 - ratio) / 100;
    else if (ratio < 0)
        view.sy *= (ratio + 100) / 100;
    // Multiplies the inherited alpha: 0.8 with 25 % transparency gives 0.6.
    view.alpha *= 1 - at(transparency) / 100;
    if (blend.value != 0)
        view.setBlend(blend.value);
    return view;
}

void BasicOutput::createResource() {
    commonResource = std::make_shared<CommonResource>();
}

void BasicOutput::shareResource(EffectBase& prototype) {
    // A prototype of another type leaves the current resource in place.
    if (auto* output = dynamic_cast<BasicOutput*>(&prototype))
        commonResource = output->commonResource;
}

void MovieOutput::outputAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                              Media::AudioBuffer& samples) {
    playAudio(target, mix, samples, volume, balance);
}

void AudioOutput::outputAudio(Render::RenderAudioTarget& target, Media::AudioBuffer& mix,
                              Media::AudioBuffer& samples) {
    playAudio(target, mix, samples, volume, balance);
}

} // namespace Effect
