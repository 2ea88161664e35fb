// The audio context's chain passes: the same walk of the object chain as the video context's, with
// sample buffers in place of images.

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/control/GroupControl.h"
#include "effect/EffectBase.h"
#include "effect/output/RenderTarget.h"
#include "media/audio/AudioBuffer.h"

#include <cstring>

namespace Render {

namespace {

bool isAudioMedia(uint8_t media) {
    return media == Effect::EffectBase::kAudio || media == Effect::EffectBase::kVideoAudio;
}

// A missing buffer and one of zero length count as the same silence, so a filter may return either
// to end the sound.
bool empty(const Media::AudioBufferPtr& samples) {
    return samples == nullptr || samples->getLength() == 0;
}

} // namespace

Media::AudioBufferPtr RenderAudioTarget::takeBuffer(uint32_t length, int32_t channels) const {
    if (bufferPool != nullptr)
        return bufferPool->take(length, channels);
    Media::AudioBufferPtr buffer = Media::makeAudioBuffer();
    buffer->allocate(length, channels);
    return buffer;
}

// Climbs from the object's group control through its parent groups and appends each to the chain,
// innermost first, so their filters run after those already on it. A group whose only effect is
// the control itself has nothing to add and is stepped over, but its parent is still looked up.
void RenderAudioTarget::appendGroupChain() {
    if (groupControl == nullptr || objectChain == nullptr || groupControl->effects.empty())
        return;
    // The list buildChain just made for this context, not yet shared with any copy.
    auto& chain = const_cast<ObjectChain&>(*objectChain);
    const std::shared_ptr<Edit::Object>* group = &groupControl;
    std::shared_ptr<Edit::Object> parent;
    int32_t ownLayer = groupControl->layerIndex;
    for (;;) {
        if ((*group)->effects.size() > 1)
            chain.push_back(*group);
        const auto* control = dynamic_cast<const Effect::GroupAudioControl*>((*group)->effects.front().get());
        const int32_t parentLayer = control != nullptr ? control->parentLayer : -1;
        // A parent lies above its child, so the walk ends whatever the stored layers say.
        if (parentLayer < 0 || parentLayer >= ownLayer || scene == nullptr)
            return;
        // Each step must land on a strictly lower layer: from layer 5 a stored parent of 2 is
        // followed, and from there only 0 or 1 can be. The name test then ends the walk at an
        // object that is no audio group.
        parent = scene->getLayerObjectAt(parentLayer, frame, Effect::EffectBase::kAudio);
        if (parent == nullptr ||
            std::strcmp(parent->effects.front()->name, Effect::GroupAudioControl::kName) != 0)
            return;
        ownLayer = parentLayer;
        group = &parent;
    }
}

// Takes the enabled inputs and filters whatever their media type, unlike filterPass, which wants
// audio ones.
void RenderAudioTarget::preInputPass() {
    if (objectChain == nullptr)
        return;
    CurrentObject current(*this);
    for (const std::shared_ptr<Edit::Object>& entry : *objectChain) {
        current.set(entry);
        for (const std::shared_ptr<Effect::EffectBase>& effect : entry->effects) {
            if (!effect->disable && (effect->effectType == Effect::EffectBase::kInput ||
                                     effect->effectType == Effect::EffectBase::kFilter))
                effect->preInputAudio(*this);
        }
    }
}

Media::AudioBufferPtr RenderAudioTarget::filterPass(Media::AudioBufferPtr samples) {
    if (objectChain == nullptr || empty(samples))
        return samples;
    CurrentObject current(*this);
    for (const std::shared_ptr<Edit::Object>& entry : *objectChain) {
        current.set(entry);
        for (const std::shared_ptr<Effect::EffectBase>& effect : entry->effects) {
            if (effect->effectType != Effect::EffectBase::kFilter || effect->disable ||
                !isAudioMedia(effect->mediaType))
                continue;
            // The buffer goes into the filter and the result replaces it, so a filter may edit in
            // place or hand back another one. An empty result ends the pass, and later filters
            // never see it.
            samples = effect->filterAudio(*this, std::move(samples));
            if (empty(samples))
                return nullptr;
        }
    }
    return samples;
}

// Effect 0 of an object is its input and effect 1 its output, so the chain's first object needs
// two effects to be heard. Groups further along are not asked for output.
void RenderAudioTarget::outputAudio(Media::AudioBuffer& samples) {
    if (samples.getLength() == 0 || buffer == nullptr || objectChain == nullptr || objectChain->empty())
        return;
    const std::shared_ptr<Edit::Object>& first = objectChain->front();
    if (first->effects.size() < 2)
        return;
    CurrentObject current(*this);
    current.set(first);
    first->effects[1]->outputAudio(*this, *buffer, samples);
}

// Without a chain filterPass lets the samples through but outputAudio drops them, so the chain
// must be built before this call.
void RenderAudioTarget::processObject() {
    if (object == nullptr || object->effects.empty())
        return;
    Media::AudioBufferPtr samples = object->effects.front()->inputAudio(*this);
    if (empty(samples))
        return;
    samples = filterPass(std::move(samples));
    if (!empty(samples))
        outputAudio(*samples);
}

} // namespace Render
