#pragma once

// An evaluation context on a scene outside rendering: one object of the scene at one frame, with the
// object's section time, as edits use it to read number items at a frame (split, sections, joins).
// Layer look-ups answer from the scene's records.
//
// Threads: the thread that holds the edit lock (an edit on the main thread); copies are independent.
// Ownership: refers to the scene and the object, which outlive it.

#include "effect/output/VideoContext.h"

#include <cstdint>
#include <memory>

namespace Edit {

class Object;
class Scene;

class SceneVideoContext : public Effect::VideoContext {
public:
    // `object` may be null: evaluation then behaves as for a one-frame object at frame 0.
    SceneVideoContext(const Scene& scene, std::int32_t layer, std::int32_t frame, const Object* object);

    std::int32_t getFrame() const override { return frame_; }
    // The scene's layer records.
    std::int32_t getLayerRange() const override;
    bool isLayerHidden(std::int32_t layerIndex) const override;
    const Effect::EffectList* findObjectEffects(std::int32_t layerIndex, std::int32_t frame) const override;
    void setCurrentObject(std::int32_t layerIndex, std::int32_t frame) override;
    // Nothing is drawn here: the output's placement without a render target is the default one.
    Render::DrawParam getOutputView(Effect::EffectBase& output) override;
    Render::DrawParam getOutputViewAt(std::int32_t layerIndex, std::int32_t frame,
                                      Effect::EffectBase& output) const override;
    std::int32_t getSceneRate() const override;
    std::int32_t getSceneScale() const override;
    const Object* getObject() const override { return object_; }
    double getTime() const override { return time_; }
    Render::SectionTime getSectionTimeAt(double time) const override;
    std::int32_t getLayer() const { return layer_; }

    // Moves the context to another frame of the same object.
    void setFrame(std::int32_t frame) {
        frame_ = frame;
        time_ = frame;
    }

private:
    const Scene* scene_;
    std::int32_t layer_;
    std::int32_t frame_;
    double time_;
    const Object* object_;
};

} // namespace Edit
