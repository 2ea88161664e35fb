#include "effect/output/RenderTarget.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"

#include <atomic>

namespace Render {

namespace {
std::atomic<const RenderModel*> installedModel{nullptr};
} // namespace

void setRenderModel(const RenderModel* model) {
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
    if (found == object)
        return;
    object = std::move(found);
    layer = layerIndex;
    sectionTime = getSectionTimeAt(time);
}

DrawParam RenderVideoTarget::getOutputView(Effect::EffectBase& output) {
    return output.getOutputView(*this);
}

DrawParam RenderVideoTarget::getOutputViewAt(int32_t layerIndex, int32_t at,
                                             Effect::EffectBase& output) const {
    RenderVideoTarget lookup = *this;
    lookup.setCurrentObject(layerIndex, at);
    return output.getOutputView(lookup);
}

int32_t RenderTargetBase::getSceneRate() const {
    return scene != nullptr ? scene->videoRate : 0;
}

int32_t RenderTargetBase::getSceneScale() const {
    return scene != nullptr ? scene->videoScale : 1;
}

SectionTime RenderTargetBase::getSectionTimeAt(double at) const {
    const RenderModel* model = getRenderModel();
    if (model == nullptr || !object)
        return VideoContext::getSectionTimeAt(at);
    SectionTime out;
    model->getSectionTime(out, *object, static_cast<int32_t>(at), at);
    return out;
}

DrawParam RenderAudioTarget::getOutputView(Effect::EffectBase&) {
    return {};
}

DrawParam RenderAudioTarget::getOutputViewAt(int32_t, int32_t, Effect::EffectBase&) const {
    return {};
}

std::shared_ptr<Media::ResourceBuffer> RenderVideoTarget::findNamedBuffer(std::string_view name) const {
    const RenderModel* model = getRenderModel();
    return model != nullptr ? model->findNamedBuffer(*this, name) : nullptr;
}

} // namespace Render

namespace Effect {

const ControlVolume* ControlVolume::find(const Edit::Object& object) {
    for (const auto& effect : object.effects)
        if (auto* control = dynamic_cast<const ControlVolume*>(effect.get()))
            return control;
    return nullptr;
}

} // namespace Effect
