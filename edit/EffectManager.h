#pragma once

// The rules of an object's effect stack. Every placement of an effect into an object goes through
// here: where each kind may stand, what a new effect replaces, which effects must go after a change,
// which object type a stack amounts to. It also keeps the key counts of number items in step with the
// object's sections and reads their values at a frame or a point.
//
// The stack has one of four shapes: a media object (input at 0, output at 1, filters after), a
// filter-effect object (filters only), a control object (a control, then filters where its chain kind
// allows) and a filter object ("フィルタオブジェクト", then filters).
//
// Media kinds x and y match when equal, or when one is 3 (video and audio) and the other 1 or 2. Adding
// an effect of media kind m after a first effect of chain kind c needs m != 5 and (m == 0 or m matches
// c); cleaning keeps an effect of media kind m against a target kind t when t != 5 and (t == 0 or m
// matches t).
//
// A failed operation leaves the list and the layer-range flag as they were. Failures are the program's
// exceptions with the operation's qualified name as place.
//
// Threads: the main thread, inside an edit scope or while an object is being built; no lock of its own.
// Ownership: a view on one object (its registry, layer-range flag and effect list); keep it no longer
// than the object.

#include "effect/EffectBase.h"
#include "effect/item/EffectItemNumber.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Effect {
class EffectBase;
class EffectDefine;
class EffectService;
class MoveEffect;
} // namespace Effect

namespace Edit {

class Object;
class Scene;

class EffectManager {
public:
    // Object type codes (getObjectType).
    enum ObjectType : std::int32_t {
        kVideoMedia = 1,
        kAudioMedia = 2,
        kVideoAudioMedia = 3,
        kVideoFilterObject = 4,
        kAudioFilterObject = 5,
        kVideoAudioFilterObject = 6,
        kVideoFilterEffect = 7,
        kAudioFilterEffect = 8,
        kVideoAudioFilterEffect = 9,
        kControlObject = 10,
    };

    explicit EffectManager(Object& object) : object_(object) {}

    // Places a new instance of the define by its kind; returns its position. "invalid effect type." for
    // a kind other than 1 to 4.
    std::int32_t setEffectByDefine(Effect::EffectDefine& define);
    // Empty list: the input and the output the registry names for it. Otherwise replaces the input
    // (unless it is of this define) when every later effect fits the replaced input's chain kind. Later
    // effects are checked against the new input only by updateEffectList. Returns 0.
    std::int32_t setInputEffect(Effect::EffectDefine& define);
    // Empty list: only a video output that names its input starts an object, with that input first.
    // Appends or replaces the output at position 1. Returns 1.
    std::int32_t setOutputEffect(Effect::EffectDefine& define);
    // Appends the filter; on an empty list it becomes a filter-effect object. Returns its position.
    std::int32_t setFilterEffect(Effect::EffectDefine& define);
    // Replaces a whole control object whose control lets nothing follow, or starts an empty object;
    // sets the layer-range flag for the built-in controls that act on the following layers.
    std::int32_t setControlEffect(Effect::EffectDefine& define);

    // Drops the effects that no longer fit the first effect (and the output) and gives an input without
    // output the output the registry names for it.
    void updateEffectList();
    // The object type code (1-10) of the stack; not EffectBase::objectType, which is an effect's chain
    // kind. "not exist effect." for an empty list, "illegal top effect." when an output or an unknown
    // kind heads it.
    std::int32_t getObjectType() const;
    // The positioning effect: the output of a media object, else the first effect; empty when that is
    // no move effect.
    std::shared_ptr<Effect::MoveEffect> getMoveEffect() const;

    // Swap a filter with the filter before (after) it; anything else stays.
    void moveEffectUp(const Effect::EffectBase& effect);
    void moveEffectDown(const Effect::EffectBase& effect);
    // Moves the last effect, a filter, up past the filters before it until it has passed `before` (or,
    // when `before` is none of them, to the first filter place).
    void moveEffectBefore(const Effect::EffectBase& effect, const Effect::EffectBase* before);
    // Removes every occurrence of the effect. A first effect goes only when it is a filter followed by a
    // filter; otherwise nothing changes.
    void removeEffect(const Effect::EffectBase& effect);
    // One key per point of `sectionCount` sections for every number item of the effect.
    static void updateItemValueCount(Effect::EffectBase& effect, std::int32_t sectionCount);

    // Looks the effect up by name, places it, gives it the define's default values (and a new input's
    // output the default output's values), fits its keys to the object's sections and, with `before`,
    // moves it before that filter. Returns the placed effect.
    std::shared_ptr<Effect::EffectBase> setEffectByName(std::string_view name,
                                                        const Effect::EffectBase* before = nullptr);
    // Sets `effect` to its defaults: an output to the default output the object's first effect names (its
    // defaults file read once) when that is of its kind, else to its own define's; any other effect to
    // its define's. Then one key per point. "not found effect." for an unregistered one.
    void resetEffect(Effect::EffectBase& effect);
    // Replaces the target's list by fresh instances of the same effects with the same values, disabled
    // and hidden switches (not locked), and copies the layer-range flag. "not found effect." when the
    // registry lacks one; the target is then unchanged.
    void copyEffectsTo(Object& target) const;

    // Every number item's value at `frame` of `timeObject` (placed in `scene`): through its movement, or
    // for time-control movements the straight line between the section's keys (`straightLine`) or the
    // movement's value with its curve section.
    Effect::PointValueMap getValuesAtFrame(const Scene& scene, const Object& timeObject, std::int32_t frame,
                                           bool straightLine) const;
    // The same into a map the caller keeps: afterwards it holds exactly these items' entries.
    void getValuesAtFrame(const Scene& scene, const Object& timeObject, std::int32_t frame, bool straightLine,
                          Effect::PointValueMap& out) const;
    // Every number item's key at point `point` of `timeObject`, filed under the matching item of
    // `keyObject` (same effect position, same number-item position) when one is given.
    Effect::PointValueMap getValuesAtPoint(const Object& timeObject, std::int32_t point,
                                           const Object* keyObject) const;

    // Calls function(EffectItemNumber&) for every number item of the effect, in item order.
    template <class Function>
    static void forEachNumberItem(const Effect::EffectBase& effect, Function&& function) {
        for (Effect::EffectItem* item : effect.itemList) {
            if (auto* number = dynamic_cast<Effect::EffectItemNumber*>(item))
                function(*number);
        }
    }

    // The object's registry; "effect service not created." when it has none.
    Effect::EffectService& registry() const;

private:
    // Whether `effect` is the registered built-in of that name (its name text is the define's).
    bool isBuiltin(const Effect::EffectBase& effect, const char* builtinName) const;

    Object& object_;
};

} // namespace Edit
