/*
 * Brings objects in and out by a factor that factorAt works out from the object's start, end and
 * delay. The fade only scales the draw alpha by it, while the wipe turns it into a progress, draws
 * the chosen pattern into a mask buffer and multiplies the image by that mask through a blend
 * state. The mask is kept in the context and redrawn for each wiped frame, so nothing may rely on
 * its earlier contents.
 */
#include "effect/filter/picture/InOutFilters.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "effect/control/FrameCopy.h"
#include "effect/filter/Canvases.h"
#include "effect/output/RenderTarget.h"
#include "media/draw/TransitionList.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Effect {

namespace {

// Entries of the shared blend states.
constexpr std::size_t kKeepInside = 8;  // destination x source alpha
constexpr std::size_t kKeepOutside = 9; // destination x (1 - source alpha)

struct KeptMask {
    std::unique_ptr<Media::ResourceBuffer> mask;
};

std::shared_ptr<OptionList> patternOptions(const Resource::TransitionList* wipes) {
    return wipes != nullptr ? wipes->optionList() : OptionList::create(nullptr);
}

// Both filters time themselves here, so a change affects fade and wipe alike. Without an object
// there is no start or end to measure from, and a default factor is returned.
InOutFactor factorAt(const Render::RenderVideoTarget& target, const EffectItemNumber& in,
                     const EffectItemNumber& out) {
    if (!target.object)
        return {};
    return inOutFactor(static_cast<float>(in.getValue(target)), static_cast<float>(out.getValue(target)),
                       target.time, target.object->start, target.object->end, target.delay,
                       target.getSceneRate(), target.getSceneScale());
}

} // namespace

std::shared_ptr<Media::ResourceBuffer> FadeFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    target.drawParam.alpha *= factorAt(target, in, out).factor;
    return image;
}

WipeFilter::WipeFilter()
    : CatalogueFilter("切り替え効果", false),
      pattern(itemList, "ワイプの種類", 0, patternOptions(transitionList())) {}

std::shared_ptr<Media::ResourceBuffer> WipeFilter::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    const InOutFactor f = factorAt(target, in, out);
    if (f.factor >= 1 || image == nullptr || image->texture() == 0)
        return image;
    // Fading out takes precedence: if both flags are set, only invertOut decides.
    const bool inverted = f.fadingOut ? invertOut.value : f.fadingIn && invertIn.value;
    // The progress is turned round together with the blend state below. At factor 0.25 an inverted
    // wipe draws its mask at 0.75 and keeps what lies outside it.
    const float progress = inverted ? 1 - f.factor : f.factor;
    const Resource::TransitionList* wipes = transitionList();
    Media::Direct3DService* device = direct3DService();
    if (wipes == nullptr || device == nullptr || pattern.value < 0 ||
        static_cast<std::size_t>(pattern.value) >= wipes->size())
        return image;
    try {
        // Only the address matters: it identifies this filter's slot in the context, so the value
        // is never read.
        static const char key = 0;
        std::unique_ptr<Media::ResourceBuffer>& mask = keptInContext<KeptMask>(*device, &key).mask;
        const uint32_t width = image->getWidth(), height = image->getHeight();
        if (mask == nullptr)
            mask = std::make_unique<Media::ResourceBuffer>(width, height);
        const int32_t edge = static_cast<int32_t>(std::clamp(std::round(blur.getValue(target)), 0.0, 100.0));
        // The mask is drawn before the image is made writable, so a refusal here returns the image
        // without a copy or a change.
        if (!wipes->at(static_cast<std::size_t>(pattern.value))
                 .drawWipeImage(*mask, width, height, progress, edge, keepAspect.value))
            return image;
        // Drawn into the image itself; a copy when others hold it.
        std::shared_ptr<Media::ResourceBuffer> output = writableImage(*device, std::move(image));
        if (output == nullptr)
            return nullptr;
        // The mask is the source and the image the destination; the blend state scales the image
        // by the mask's alpha or by its inverse.
        shaderSet()->copyTexel.drawResource(
            *output, *mask, (*blendStates())[inverted ? kKeepOutside : kKeepInside].createResource());
        return output;
    } catch (const std::exception& failure) {
        reportFailure(failure.what());
        return image;
    }
}

void WipeFilter::reportFailure(const char* text) {
    // The atomic exchange lets just one caller see false, even when several threads fail at once.
    // The flag is not reset here, so later failures stay silent.
    if (!failureReported_.exchange(true))
        System::Log::warn("Effect::WipeFilter::filterVideo", "%s", text);
}

} // namespace Effect
