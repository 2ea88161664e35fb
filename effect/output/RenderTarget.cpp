/*
 * Connects the render contexts to the installed render model and runs the effects of the object
 * being drawn. Scene queries and nested renders are forwarded to the model, with a neutral result
 * when something they need is absent. For effects, buildChain collects the object and the filter
 * objects that apply to it, appendGroupChain adds its group controls, and the passes then walk
 * that shared chain with each entry made current while its effects run. The chain has to be built
 * first, as the passes do nothing without one. Output goes through the second effect of the
 * chain's first entry.
 */
#include "effect/output/RenderTarget.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/control/GroupControl.h"
#include "effect/control/PartEffect.h"
#include "effect/filter/CatalogueFilters.h"
#include "media/gpu/GpuBuffer.h"

#include <atomic>
#include <cstring>

namespace Render {

namespace {
// Not owned: whoever installs a model must keep it alive while contexts may still use it.
std::atomic<const RenderModel*> installedModel{nullptr};
} // namespace

void setRenderModel(const RenderModel* model) {
    // Pairs with the acquire load in getRenderModel, so a thread that sees the pointer also sees
    // everything written to the model before it was installed.
    installedModel.store(model, std::memory_order_release);
}

const RenderModel* getRenderModel() {
    return installedModel.load(std::memory_order_acquire);
}

int32_t RenderTargetBase::getLayerRange() const {
    const RenderModel* model = getRenderModel();
    return model != nullptr && scene != nullptr ? model->getLayerRange(*scene) : 0;
}

bool RenderTargetBase::isLayerHidden(int32_t layerIndex) const {
    const RenderModel* model = getRenderModel();
    // Without a model or scene a layer counts as hidden, so nothing is shown by default.
    return model == nullptr || scene == nullptr || model->isLayerHidden(*scene, layerIndex);
}

const Effect::EffectList* RenderTargetBase::findObjectEffects(int32_t layerIndex, int32_t at) const {
    const RenderModel* model = getRenderModel();
    if (model == nullptr || scene == nullptr)
        return nullptr;
    const std::shared_ptr<Edit::Object> found = model->findObject(*scene, layerIndex, at);
    // The scene holds the object while the edit lock is held, so its list outlives the pointer.
    return found ? &found->effects : nullptr;
}

void RenderTargetBase::setCurrentObject(int32_t layerIndex, int32_t at) {
    const RenderModel* model = getRenderModel();
    if (model == nullptr || scene == nullptr)
        return;
    std::shared_ptr<Edit::Object> found = model->findObject(*scene, layerIndex, at);
    // The same object again leaves layer and section time as they are.
    if (found == object)
        return;
    // May be null when nothing lies at that place; the context then has no current object.
    object = std::move(found);
    layer = layerIndex;
    // Has to come after the object is replaced, because getSectionTimeAt reads it.
    sectionTime = getSectionTimeAt(time);
}

DrawParam RenderVideoTarget::getOutputView(Effect::EffectBase& output) {
    return output.getOutputView(*this);
}

DrawParam RenderVideoTarget::getOutputViewAt(int32_t layerIndex, int32_t at,
                                             Effect::EffectBase& output) const {
    // The switch is made on a copy, so this context keeps its object. The frame given only selects
    // the object; the section time is still taken at this context's own time.
    RenderVideoTarget lookup = *this;
    lookup.setCurrentObject(layerIndex, at);
    return output.getOutputView(lookup);
}

int32_t RenderTargetBase::getSceneRate() const {
    return scene != nullptr ? scene->videoRate : 0;
}

int32_t RenderTargetBase::getSceneScale() const {
    // 1 rather than 0, so the scale can be divided by without a scene. The rate of 0 above is what
    // tells callers, such as buildParticles, that there is none.
    return scene != nullptr ? scene->videoScale : 1;
}

SectionTime RenderTargetBase::getSectionTimeAt(double at) const {
    const RenderModel* model = getRenderModel();
    if (model == nullptr || !object)
        return VideoContext::getSectionTimeAt(at);
    SectionTime out;
    // The model gets both the frame, truncated towards zero, and the exact time: 12.75 is passed
    // as 12 and 12.75.
    model->getSectionTime(out, *object, static_cast<int32_t>(at), at);
    return out;
}

DrawParam RenderAudioTarget::getOutputView(Effect::EffectBase&) {
    // Sound has no placement, so the default parameters stand in.
    return {};
}

DrawParam RenderAudioTarget::getOutputViewAt(int32_t, int32_t, Effect::EffectBase&) const {
    return {};
}

std::shared_ptr<Media::ResourceBuffer> RenderVideoTarget::findNamedBuffer(std::string_view name) const {
    const RenderModel* model = getRenderModel();
    return model != nullptr ? model->findNamedBuffer(*this, name) : nullptr;
}

std::shared_ptr<Media::ResourceBuffer> RenderVideoTarget::takePreviousObjectImage() const {
    const RenderModel* model = getRenderModel();
    // Needs the resource cache as well as the model; null otherwise.
    return model != nullptr && resourceCache != nullptr ? model->takePreviousObjectImage(*this) : nullptr;
}

std::shared_ptr<PreInputBuffer> RenderVideoTarget::renderBeforeFrame(int32_t at, double atTime,
                                                                     int32_t lastLayer) const {
    const RenderModel* model = getRenderModel();
    return model != nullptr && scene != nullptr && resourceCache != nullptr
               ? model->renderBeforeFrame(*this, at, atTime, lastLayer)
               : nullptr;
}

Media::RenderBuffer* RenderVideoTarget::getBeforeFrame(const PreInputBuffer& buffer) {
    const RenderModel* model = getRenderModel();
    return model != nullptr ? model->getBeforeFrame(buffer) : nullptr;
}

bool RenderVideoTarget::renderSubFrame(double atTime, int32_t lastLayer, SubFrameSink sink,
                                       bool deferredAnchors) const {
    const RenderModel* model = getRenderModel();
    // False when model, scene or cache is absent, in which case the sink is not passed on.
    return model != nullptr && scene != nullptr && resourceCache != nullptr &&
           model->renderSubFrame(*this, atTime, lastLayer, sink, deferredAnchors);
}

bool RenderVideoTarget::renderTargetObject(const std::shared_ptr<Edit::Object>& target) const {
    const RenderModel* model = getRenderModel();
    return model != nullptr && scene != nullptr && resourceCache != nullptr && target != nullptr &&
           model->renderTargetObject(*this, target);
}

bool RenderVideoTarget::postObjectTask(ObjectTaskCall task) const {
    const RenderModel* model = getRenderModel();
    // False without a model or cache: the task was then not handed over.
    return model != nullptr && resourceCache != nullptr && model->postObjectTask(*this, task);
}

namespace {

bool named(const Effect::EffectBase& effect, const char* name) {
    // Compares the text, since equal names need not share an address.
    return std::strcmp(effect.name, name) == 0;
}

bool isVideoMedia(uint8_t media) {
    return media == Effect::EffectBase::kVideo || media == Effect::EffectBase::kVideoAudio;
}

bool enabledVideoFilter(const Effect::EffectBase& effect) {
    return effect.effectType == Effect::EffectBase::kFilter && !effect.disable &&
           isVideoMedia(effect.mediaType);
}

// Skips the effects of the chain up to and including `startAfter`, across entries.
class StartAfter {
public:
    explicit StartAfter(const Effect::EffectBase* effect) : effect_(effect) {}
    // Call it once for each effect, in chain order, as the state carries over from one entry to
    // the next. For a chain A, B, C starting after B it skips A and B and lets C through. An
    // effect that is not in the chain causes all of them to be skipped.
    bool skip(const Effect::EffectBase& effect) {
        if (effect_ == nullptr)
            return false;
        if (&effect == effect_)
            effect_ = nullptr;
        return true;
    }

private:
    const Effect::EffectBase* effect_;
};

// Makes each chain entry current in turn and calls `visit` with each of its effects, after those up
// to `startAfter`; puts the current object back on every exit.
template <class Visit>
void forEachChainEffect(RenderVideoTarget& target, const Effect::EffectBase* startAfter, Visit&& visit) {
    if (target.objectChain == nullptr)
        return;
    CurrentObject current(target);
    StartAfter start(startAfter);
    // Walks the target's own list, so a visit must not rebuild or extend the chain.
    for (const std::shared_ptr<Edit::Object>& entry : *target.objectChain) {
        current.set(entry);
        for (const std::shared_ptr<Effect::EffectBase>& effect : entry->effects) {
            if (!start.skip(*effect))
                visit(*effect);
        }
    }
}

} // namespace

// Section time is replaced together with the object, so items are evaluated against the entry they
// belong to. Unlike setCurrentObject this leaves the layer alone, and the entry must not be null.
void CurrentObject::set(const std::shared_ptr<Edit::Object>& entry) {
    target_.object = entry;
    entry->getSectionTime(target_.sectionTime, target_.frame, target_.time);
}

void RenderTargetBase::buildChain(uint8_t mediaFilter, const std::shared_ptr<ObjectChain>& storage) {
    // Reuses the caller's storage first, then the context's, and allocates only when there is
    // neither. Reused storage is emptied, so no one else may still be walking it.
    std::shared_ptr<ObjectChain> chain = storage != nullptr        ? storage
                                         : chainStorage != nullptr ? chainStorage
                                                                   : std::make_shared<ObjectChain>();
    chain->clear();
    // Set before the object is tested: without an object the chain is empty, not null.
    objectChain = chain;
    if (object == nullptr)
        return;
    chain->push_back(object);
    if (filterObject != 0 || scene == nullptr)
        return;
    for (int32_t below = layer + 1; below > layer && below <= scene->lastLayer; ++below) {
        // Walks towards higher layer numbers. An empty layer is passed over, while the first
        // object that is not a filter ends the search. With the object on layer 3, filters on 4
        // and 6 and a video on 7, the chain holds layers 3, 4 and 6, and a filter on 8 is not
        // reached.
        std::shared_ptr<Edit::Object> found = scene->getLayerObjectAt(below, frame, mediaFilter);
        if (found == nullptr)
            continue;
        if (found->effects.front()->effectType != Effect::EffectBase::kFilter)
            break;
        chain->push_back(std::move(found));
    }
}

void RenderVideoTarget::appendGroupChain() {
    const std::shared_ptr<Edit::Object>& group = drawParam.groupControl;
    if (group == nullptr || objectChain == nullptr || group->effects.empty())
        return;
    // The list buildChain made for this context, not yet shared with any copy.
    auto& chain = const_cast<ObjectChain&>(*objectChain);
    // The first effect is the group control itself; the group joins the chain only when more
    // effects follow it.
    if (group->effects.size() > 1)
        chain.push_back(group);
    const auto* control = dynamic_cast<const Effect::GroupControl*>(group->effects.front().get());
    // -1 stands for no parent, and is also used when the first effect is not a group control,
    // which ends the walk at once.
    int32_t parentLayer = control != nullptr ? control->parentLayer : -1;
    int32_t ownLayer = group->layerIndex;
    // A parent must lie above its child, so the walk ends whatever the stored layers say.
    while (parentLayer != -1 && scene != nullptr && parentLayer >= 0 && parentLayer < ownLayer) {
        // The parent must exist on its layer at this frame and be a group control, or the walk
        // stops there.
        std::shared_ptr<Edit::Object> parentObject =
            scene->getLayerObjectAt(parentLayer, frame, Effect::EffectBase::kVideo);
        if (parentObject == nullptr || !named(*parentObject->effects.front(), Effect::GroupControl::kName))
            break;
        const auto* parentControl =
            dynamic_cast<const Effect::GroupControl*>(parentObject->effects.front().get());
        if (parentControl == nullptr)
            break;
        if (parentObject->effects.size() > 1)
            chain.push_back(parentObject);
        // Each step moves to a smaller layer number. A group on layer 5 with parent 3, itself with
        // parent 1, adds 3 and then 1, so the effects of inner groups run before those of outer
        // ones.
        ownLayer = parentLayer;
        parentLayer = parentControl->parentLayer;
    }
}

void RenderVideoTarget::preInputPass() {
    forEachChainEffect(*this, nullptr, [this](Effect::EffectBase& effect) {
        // Inputs and filters take part whatever their media type, unlike filterPass.
        if (!effect.disable && (effect.effectType == Effect::EffectBase::kInput ||
                                effect.effectType == Effect::EffectBase::kFilter))
            effect.preInputVideo(*this);
    });
}

std::shared_ptr<Media::ResourceBuffer>
RenderVideoTarget::filterPass(std::shared_ptr<Media::ResourceBuffer> image,
                              const Effect::EffectBase* startAfter) {
    // No chain means no filters: the image goes back unchanged.
    if (objectChain == nullptr)
        return image;
    CurrentObject current(*this);
    StartAfter start(startAfter);
    for (const std::shared_ptr<Edit::Object>& entry : *objectChain) {
        // The walk ends at the first null image, because later filters would have nothing to work
        // on.
        if (image == nullptr)
            break;
        current.set(entry);
        for (const std::shared_ptr<Effect::EffectBase>& effect : entry->effects) {
            // skip has to be asked first. Were the filter test in front, a disabled effect given
            // as startAfter would never be matched and the whole rest of the chain would be left
            // out.
            if (start.skip(*effect) || !enabledVideoFilter(*effect))
                continue;
            // The image is moved in and replaced by the result, so this pass holds no reference to
            // the previous one while the filter works.
            image = effect->filterVideo(*this, std::move(image));
            if (image == nullptr)
                return nullptr;
        }
    }
    return image;
}

std::shared_ptr<Media::ResourceBuffer>
RenderVideoTarget::applyFiltersFrom(std::shared_ptr<Media::ResourceBuffer> image,
                                    const Effect::EffectBase* startAfter, RenderVideoTarget* parentContext) {
    // Puts the anchor list and parent back on every exit, as both may be changed below for this
    // run only.
    struct Restore {
        RenderVideoTarget& target;
        Anchor::AnchorList* anchors;
        RenderVideoTarget* parent;
        ~Restore() {
            target.anchorList = anchors;
            target.parent = parent;
        }
    } restore{*this, anchorList, parent};
    // Anchors are gathered only for index 0, so a repeated object does not add them once per copy.
    if (index != 0)
        anchorList = nullptr;
    // An existing parent is kept; the argument only fills a gap.
    if (parent == nullptr && parentContext != nullptr)
        parent = parentContext;
    image = filterPass(std::move(image), startAfter);
    // Comes after the filters, as the anchors are given the size of the filtered image. A null
    // result draws none.
    if (anchorList != nullptr && image != nullptr)
        filterAnchorPass(static_cast<int32_t>(image->getWidth()), static_cast<int32_t>(image->getHeight()),
                         startAfter);
    // Read after the filters, so a mark they set on this context is passed up too. The parent's
    // mark is only ever set here, not cleared.
    if (parentContext != nullptr && fixedSizeMark != 0)
        parentContext->fixedSizeMark = 1;
    return image;
}

void RenderVideoTarget::filterAnchorPass(int32_t width, int32_t height,
                                         const Effect::EffectBase* startAfter) {
    if (anchorList == nullptr)
        return;
    forEachChainEffect(*this, startAfter, [&](Effect::EffectBase& effect) {
        // The same test as in filterPass, so anchors belong to filters that take part in the
        // image.
        if (enabledVideoFilter(effect))
            effect.drawAnchor(*this, width, height);
    });
}

void RenderVideoTarget::cameraFilterPass() {
    forEachChainEffect(*this, nullptr, [this](Effect::EffectBase& effect) {
        // No media test here: each enabled filter in the chain gets the call.
        if (effect.effectType == Effect::EffectBase::kFilter && !effect.disable)
            effect.controlVideo(*this);
    });
}

void RenderVideoTarget::mediaAnchorPass(uint8_t mediaKind, int32_t a, int32_t b) {
    if (anchorList == nullptr)
        return;
    forEachChainEffect(*this, nullptr, [&](Effect::EffectBase& effect) {
        // An exact match, so an effect for both video and audio is not included when plain video
        // is asked for.
        if (effect.effectType == Effect::EffectBase::kFilter && effect.mediaType == mediaKind &&
            !effect.disable)
            effect.drawAnchor(*this, a, b);
    });
}

namespace {

// The chain's first entry when it has an output effect and the current object is no part filter.
const std::shared_ptr<Edit::Object>* outputEntry(const RenderVideoTarget& target) {
    if (target.objectChain == nullptr || target.objectChain->empty())
        return nullptr;
    // Looks at the current object, which need not be the chain's first entry.
    if (target.object != nullptr && !target.object->effects.empty()) {
        const Effect::EffectBase& lead = *target.object->effects.front();
        if (lead.effectType == Effect::EffectBase::kControl && named(lead, Effect::PartEffect::kName))
            return nullptr;
    }
    // buildChain puts the object itself first. Its output effect sits at index 1, so fewer than
    // two effects means there is none. The pointer returned refers into the chain and holds only
    // while the chain is unchanged.
    const std::shared_ptr<Edit::Object>& first = target.objectChain->front();
    return first->effects.size() >= 2 ? &first : nullptr;
}

// Calls `use` with the chain's output effect, its entry made current for the call.
template <class Use> void withOutputEffect(RenderVideoTarget& target, Use&& use) {
    const std::shared_ptr<Edit::Object>* first = outputEntry(target);
    if (first == nullptr)
        return;
    CurrentObject current(target);
    // The output effect then reads its items at the section time of its own object, whichever
    // entry was current before.
    current.set(*first);
    use(*(*first)->effects[1]);
}

} // namespace

void RenderVideoTarget::outputVideo(const std::shared_ptr<Media::ResourceBuffer>& image) {
    // Either an image or a vertex list is enough to draw; ParticleOutput, for one, accepts both.
    // The frame buffer is dereferenced below and must exist.
    if ((image == nullptr && vertexList == nullptr) || drawParam.frameBuffer == nullptr)
        return;
    withOutputEffect(
        *this, [&](Effect::EffectBase& output) { output.outputVideo(*this, *drawParam.frameBuffer, image); });
}

void RenderVideoTarget::outputAnchors(int32_t width, int32_t height) {
    if (anchorList == nullptr)
        return;
    withOutputEffect(*this, [&](Effect::EffectBase& output) { output.drawAnchor(*this, width, height); });
}

void RenderVideoTarget::getOutputView(DrawParam& out) {
    // A control object has no output effect to ask, so its leading effect gives the view.
    if (object != nullptr && !object->effects.empty() &&
        object->effects.front()->effectType == Effect::EffectBase::kControl) {
        out = object->effects.front()->getOutputView(*this);
        return;
    }
    const std::shared_ptr<Edit::Object>* first =
        objectChain != nullptr && !objectChain->empty() ? &objectChain->front() : nullptr;
    // Without an output effect the context's own parameters are the answer.
    if (first == nullptr || (*first)->effects.size() < 2) {
        out = drawParam;
        return;
    }
    // Already current, so its section time stands and no switch is needed.
    if (*first == object) {
        out = object->effects[1]->getOutputView(*this);
        return;
    }
    CurrentObject current(*this);
    current.set(*first);
    out = (*first)->effects[1]->getOutputView(*this);
}

void RenderVideoTarget::updateExtendedColour() {
    if (objectChain == nullptr)
        return;
    // Stops at the first enabled match. The mark is only set here, so a value of 1 from before
    // survives a chain without that filter.
    for (const std::shared_ptr<Edit::Object>& entry : *objectChain) {
        for (const std::shared_ptr<Effect::EffectBase>& effect : entry->effects) {
            if (!effect->disable && named(*effect, Effect::ExpandedColorFilter::kName)) {
                extendedColorMark = 1;
                return;
            }
        }
    }
}

} // namespace Render

namespace Effect {

// Returns the first match in effect order, even a disabled one. The object keeps ownership, so the
// pointer must not outlive its effect list.
const ControlVolume* ControlVolume::find(const Edit::Object& object) {
    for (const auto& effect : object.effects)
        if (auto* control = dynamic_cast<const ControlVolume*>(effect.get()))
            return control;
    return nullptr;
}

} // namespace Effect
