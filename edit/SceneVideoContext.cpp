/*
 * Answers an effect's questions about layers, objects, rates and section time from one scene's
 * records. The object given at construction, or picked later by setCurrentObject, decides the
 * section time, and getOutputViewAt makes the same pick on a copy so that it can stay const. A
 * frame passed to a look-up does not move the context's own frame.
 */
#include "edit/SceneVideoContext.h"

#include "edit/model/Scene.h"

namespace Edit {

SceneVideoContext::SceneVideoContext(const Scene& scene, std::int32_t layer, std::int32_t frame,
                                     const Object* object)
    : scene_(&scene), layer_(layer), frame_(frame), time_(frame), object_(object) {}

std::int32_t SceneVideoContext::getLayerRange() const {
    return static_cast<std::int32_t>(scene_->layers.size());
}

bool SceneVideoContext::isLayerHidden(std::int32_t layerIndex) const {
    return scene_->getLayer(layerIndex).properties->hide;
}

const Effect::EffectList* SceneVideoContext::findObjectEffects(std::int32_t layerIndex,
                                                               std::int32_t frame) const {
    const std::shared_ptr<Object> found = scene_->getLayer(layerIndex).findObjectAt(frame);
    // The scene holds the object, so its list outlives the pointer handed out.
    return found ? &found->effects : nullptr;
}

void SceneVideoContext::setCurrentObject(std::int32_t layerIndex, std::int32_t frame) {
    const std::shared_ptr<Object> found = scene_->getLayer(layerIndex).findObjectAt(frame);
    // Moves to the object found at that place, or to none when the place is empty. frame_ and
    // time_ stay as they are.
    if (found.get() == object_)
        return;
    object_ = found.get();
    layer_ = layerIndex;
}

Render::DrawParam SceneVideoContext::getOutputView(Effect::EffectBase&) {
    return {};
}

Render::DrawParam SceneVideoContext::getOutputViewAt(std::int32_t layerIndex, std::int32_t frame,
                                                     Effect::EffectBase& output) const {
    SceneVideoContext lookup = *this;
    lookup.setCurrentObject(layerIndex, frame);
    return lookup.getOutputView(output);
}

std::int32_t SceneVideoContext::getSceneRate() const {
    return scene_->videoRate;
}

std::int32_t SceneVideoContext::getSceneScale() const {
    return scene_->videoScale;
}

Render::SectionTime SceneVideoContext::getSectionTimeAt(double time) const {
    if (object_ == nullptr)
        return VideoContext::getSectionTimeAt(time);
    Render::SectionTime out;
    // The object gets the whole frame and the exact time: 12.7 passes 12 and 12.7.
    object_->getSectionTime(out, static_cast<std::int32_t>(time), time);
    return out;
}

} // namespace Edit
