/*
 * Feeds effect and movement code from plain public fields, so a test sets the time, rate, scale or
 * buffers and the next query sees the change. Section times are computed afresh on each call from
 * the held object and the time passed in. Layer and effect lookups give fixed empty answers, and
 * asking for an output view throws.
 */
#pragma once

// A render context on one real object, whose section times come from the real lookup, and one
// instance of each built-in movement.

#include "edit/model/Object.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/VideoContext.h"
#include "render/SectionTime.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Test {

class ObjectContext : public Effect::VideoContext {
public:
    // Keeps only the address, so the object must outlive this context.
    explicit ObjectContext(const Edit::Object& object) : object_(&object) {}
    // The cast drops the fraction: a time of 12.75 gives frame 12, while getTime still gives
    // 12.75.
    int32_t getFrame() const override { return static_cast<int32_t>(time); }
    int32_t getLayerRange() const override { return 100; }
    bool isLayerHidden(int32_t) const override { return false; }
    const Effect::EffectList* findObjectEffects(int32_t, int32_t) const override { return nullptr; }
    void setCurrentObject(int32_t, int32_t) override {}
    Render::DrawParam getOutputView(Effect::EffectBase&) override { throw std::logic_error("no output"); }
    Render::DrawParam getOutputViewAt(int32_t, int32_t, Effect::EffectBase&) const override {
        throw std::logic_error("no output");
    }
    int32_t getSceneRate() const override { return sceneRate; }
    int32_t getSceneScale() const override { return sceneScale; }
    const Edit::Object* getObject() const override { return object_; }
    double getTime() const override { return time; }
    // Works from the argument, not the time field; for 12.75 the lookup receives frame 12 together
    // with the exact 12.75.
    Render::SectionTime getSectionTimeAt(double at) const override {
        Render::SectionTime out;
        Render::getSectionTime(out, *object_, static_cast<int32_t>(at), at);
        return out;
    }
    int32_t getObjectIndex() const override { return objectIndex; }
    bool isExpandedColor() const override { return expandedColor; }
    std::shared_ptr<Media::ResourceBuffer> findNamedBuffer(std::string_view name) const override {
        // The map compares std::string keys only, so the view is copied into one for the search.
        auto found = namedBuffers.find(std::string(name));
        return found != namedBuffers.end() ? found->second : nullptr;
    }

    double time = 0;
    int32_t objectIndex = 0;
    int32_t sceneRate = 30;
    int32_t sceneScale = 1;
    bool expandedColor = false;
    std::map<std::string, std::shared_ptr<Media::ResourceBuffer>> namedBuffers;

private:
    const Edit::Object* object_;
};

// Outside any registry: items may point at these as at registered ones.
struct Movements {
    // Held by value: pointers to these members dangle once the struct is gone, so it must outlive
    // the items using them.
    Effect::NoMove noMove;
    Effect::MovieRange movieRange;
    Effect::LinearMove linearMove;
    Effect::LinearSpeed linearSpeed;
    Effect::InterpolationMove interpolationMove;
    Effect::InterpolationSpeed interpolationSpeed;
    Effect::RandomMove randomMove;
    Effect::TeleportationMove teleportationMove;
    Effect::SpeedMove speedMove;
};

} // namespace Test
