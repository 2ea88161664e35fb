/*
 * Edits an object's effect stack and reads the values of its number items at a frame or at a
 * section point. A stack is an input followed by its output and filters, a control at the front,
 * or filters alone. Adding by name goes through setEffectByDefine, whose setter checks the media
 * kinds and returns the position; setEffectByName then fills in default values, fits the value
 * counts to the object's sections and moves a filter into place. The setters throw on a mismatch,
 * and Rollback puts the list back where an operation has several steps. updateEffectList brings an
 * existing stack back into order, dropping misfits and supplying an absent output.
 */
#include "edit/EffectManager.h"

#include "core/log/Exception.h"
#include "edit/SceneVideoContext.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/BuiltinEffects.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/UnknownEffect.h"
#include "effect/anchor/MoveEffect.h"
#include "effect/control/CameraControl.h"
#include "effect/control/GroupControl.h"
#include "effect/control/TimeControl.h"
#include "effect/movement/MovementBase.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace Edit {

namespace {

using Effect::EffectBase;
using Effect::EffectDefine;
using Effect::EffectItemNumber;
using EffectList = std::vector<std::shared_ptr<EffectBase>>;

// Symmetric: equal kinds match, and kVideoAudio matches either single kind, while kVideo and
// kAudio do not match each other. Two equal kNone values would match too, so canAdd and fits rule
// kNone out first.
bool matches(std::uint8_t x, std::uint8_t y) {
    constexpr std::uint8_t both = EffectBase::kVideoAudio;
    auto single = [](std::uint8_t kind) { return kind == EffectBase::kVideo || kind == EffectBase::kAudio; };
    return x == y || (x == both && single(y)) || (y == both && single(x));
}

// An effect of media kind `media` may join a stack whose first effect has chain kind `chain`.
bool canAdd(std::uint8_t media, std::uint8_t chain) {
    // Media kind 0 is a wildcard here and joins whatever the chain kind is; a chain of kNone takes
    // nothing else.
    return media != EffectBase::kNone && (media == 0 || matches(media, chain));
}

// An effect of media kind `media` may stay against the target kind `target`.
bool fits(std::uint8_t target, std::uint8_t media) {
    // Here the wildcard 0 is on the target's side, unlike in canAdd, and a target of kNone lets
    // nothing stay.
    return target != EffectBase::kNone && (target == 0 || matches(media, target));
}

bool isFilter(const EffectBase& effect) {
    return effect.effectType == EffectBase::kFilter;
}

std::int32_t lastIndex(const EffectList& effects) {
    return static_cast<std::int32_t>(effects.size()) - 1;
}

// Compares addresses, not contents, so two effects of the same kind stay distinct.
std::int32_t indexOf(const EffectList& effects, const EffectBase& effect) {
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (effects[i].get() == &effect)
            return static_cast<std::int32_t>(i);
    }
    // Callers must test for -1 before using the result as an index.
    return -1;
}

// Restores the list and the layer-range flag unless the operation got through.
class Rollback {
public:
    // Copies the list of shared pointers, not the effects. Replaced or erased effects stay alive
    // until the scope ends, but item values changed meanwhile are not restored.
    explicit Rollback(Object& object)
        : object_(object), effects_(object.effects), layerRange_(object.layerRange) {}
    ~Rollback() {
        if (committed_)
            return;
        // Runs on an exception as well as on a plain return without commit. Scopes nest:
        // setInputEffect can still undo its input after the scope inside setOutputEffect has
        // committed.
        object_.effects = std::move(effects_);
        object_.layerRange = layerRange_;
    }
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;
    void commit() { committed_ = true; }

private:
    Object& object_;
    EffectList effects_;
    bool layerRange_;
    bool committed_ = false;
};

} // namespace

// For the paths that cannot go on without the service; isBuiltin answers false instead of
// throwing.
Effect::EffectService& EffectManager::registry() const {
    if (object_.effectService == nullptr)
        throw System::Exception::fromMessage("Edit::EffectManager::registry", "effect service not created.");
    return *object_.effectService;
}

// Without a service, or when the name is not registered, the effect counts as not built in, so
// getObjectType still works and reports such a control as kControlObject.
bool EffectManager::isBuiltin(const EffectBase& effect, const char* builtinName) const {
    if (object_.effectService == nullptr)
        return false;
    const EffectDefine* define = object_.effectService->findEffectIfAny(builtinName);
    return define != nullptr && define->prototype->name == effect.name;
}

// Returns the position of the effect in the stack: 0 for an input or control, 1 for an output, the
// last index for a filter. setEffectByName indexes the list with it.
std::int32_t EffectManager::setEffectByDefine(EffectDefine& define) {
    switch (define.getType()) {
    case EffectBase::kInput:
        return setInputEffect(define);
    case EffectBase::kOutput:
        return setOutputEffect(define);
    case EffectBase::kFilter:
        return setFilterEffect(define);
    case EffectBase::kControl:
        return setControlEffect(define);
    default:
        throw System::Exception::fromMessage("Edit::EffectManager::setEffectByDefine",
                                             "invalid effect type.");
    }
}

std::int32_t EffectManager::setInputEffect(EffectDefine& define) {
    constexpr const char* kPlace = "Edit::EffectManager::setInputEffect";
    EffectList& effects = object_.effects;
    if (effects.empty()) {
        // Input and output go in together: if the output is refused, the list becomes empty again
        // rather than keeping a lone input.
        Rollback rollback(object_);
        effects.push_back(define.createEffect());
        setOutputEffect(define.getOutputEffect());
        rollback.commit();
        return 0;
    }
    const EffectBase& input = *effects.front();
    if (input.effectType != EffectBase::kInput)
        throw System::Exception::fromMessage(kPlace, "different effect type.");
    // The same input again keeps the present instance, so pointers to it stay valid.
    if (define.isSameEffect(input))
        return 0;
    for (std::size_t i = 1; i < effects.size(); ++i) {
        if (!canAdd(effects[i]->mediaType, input.objectType))
            throw System::Exception::fromMessage(kPlace, "different filter effect type.");
    }
    // Only position 0 changes; the output and filters stay. If createEffect throws, the assignment
    // has not happened, so no rollback is needed.
    effects.front() = define.createEffect();
    return 0;
}

std::int32_t EffectManager::setOutputEffect(EffectDefine& define) {
    constexpr const char* kPlace = "Edit::EffectManager::setOutputEffect";
    EffectList& effects = object_.effects;
    Rollback rollback(object_);
    if (effects.empty()) {
        // An output set on an empty object needs an input to stand on, and only a video output is
        // asked for a default one. Any other kind ends in the exception below.
        EffectDefine* input = define.prototype->mediaType == EffectBase::kVideo
                                  ? define.prototype->getDefaultInputEffect()
                                  : nullptr;
        if (input == nullptr)
            throw System::Exception::fromMessage(kPlace, "not exist input effect.");
        effects.push_back(input->createEffect());
    }
    // Refers to the effect itself, not to its slot in the vector, so the insertions below do not
    // invalidate it.
    const EffectBase& input = *effects.front();
    const std::uint8_t media = define.prototype->mediaType;
    if (input.effectType != EffectBase::kInput || media == EffectBase::kNone ||
        !canAdd(media, input.objectType))
        throw System::Exception::fromMessage(kPlace, "different effect type.");
    // Position 1 belongs to the output. [input] becomes [input, output], [input, filter] becomes
    // [input, output, filter], and an output of another kind is replaced in place. One of the same
    // kind is left with its values.
    if (effects.size() == 1)
        effects.push_back(define.createEffect());
    else if (effects[1]->effectType != EffectBase::kOutput)
        // A filter at position 1 (its output was removed) moves down rather than being overwritten.
        effects.insert(effects.begin() + 1, define.createEffect());
    else if (!define.isSameEffect(*effects[1]))
        effects[1] = define.createEffect();
    rollback.commit();
    return 1;
}

// A filter may open an empty stack, which then consists of filters alone. Otherwise it must suit
// the chain kind of the first effect, and it is appended at the end; setEffectByName moves it up
// afterwards if asked.
std::int32_t EffectManager::setFilterEffect(EffectDefine& define) {
    EffectList& effects = object_.effects;
    if (!effects.empty()) {
        const std::uint8_t media = define.prototype->mediaType;
        if (media == EffectBase::kNone || !canAdd(media, effects.front()->objectType))
            throw System::Exception::fromMessage("Edit::EffectManager::setFilterEffect",
                                                 "different effect type.");
    }
    effects.push_back(define.createEffect());
    return lastIndex(effects);
}

std::int32_t EffectManager::setControlEffect(EffectDefine& define) {
    EffectList& effects = object_.effects;
    if (!effects.empty()) {
        // A control may only replace another control whose chain kind is kNone, that is, one that
        // takes no chain of effects. Inputs, filters and controls with a chain are refused.
        const EffectBase& first = *effects.front();
        if (first.effectType != EffectBase::kControl || first.objectType != EffectBase::kNone)
            throw System::Exception::fromMessage("Edit::EffectManager::setControlEffect",
                                                 "can not change control effect.");
    }
    // Made before the list is cleared, so that a failing createEffect leaves the old control in
    // place.
    std::shared_ptr<EffectBase> control = define.createEffect();
    effects.clear();
    const EffectBase& prototype = *define.prototype;
    // Assigned both ways: replacing one of these four controls by another kind of control also
    // switches the flag off.
    object_.layerRange = isBuiltin(prototype, Effect::GroupControl::kName) ||
                         isBuiltin(prototype, Effect::CameraControl::kName) ||
                         isBuiltin(prototype, Effect::GroupAudioControl::kName) ||
                         isBuiltin(prototype, Effect::TimeControl::kName);
    effects.push_back(std::move(control));
    return 0;
}

// Safe to call on a stack in any state: an empty one is left alone, the first effect is never
// removed, and a failure while adding the output restores the list.
void EffectManager::updateEffectList() {
    EffectList& effects = object_.effects;
    if (effects.empty())
        return;
    const EffectBase* first = effects.front().get();
    const std::uint8_t chain = first->objectType;
    // The kind the output really delivers narrows the chain. With a kVideoAudio chain and a kVideo
    // output, a kAudio filter fits the chain but not the output and is dropped, while kVideo and
    // kVideoAudio filters stay.
    const std::uint8_t drawn =
        effects.size() > 1 && effects[1]->effectType == EffectBase::kOutput ? effects[1]->mediaType : chain;
    const auto misfit = [&](const std::shared_ptr<EffectBase>& effect) {
        return effect.get() != first && (!fits(chain, effect->mediaType) || !fits(drawn, effect->mediaType));
    };
    const bool needsOutput = first->effectType == EffectBase::kInput &&
                             (effects.size() == 1 || effects[1]->effectType != EffectBase::kOutput);
    // The usual stack is already in order: no copy for the rollback then.
    if (!needsOutput && std::none_of(effects.begin(), effects.end(), misfit))
        return;
    Rollback rollback(object_);
    // The predicate spares the first effect, so the raw pointer to it stays good. Both target
    // kinds were taken by value, so erasing the output does not change the test midway.
    std::erase_if(effects, misfit);
    // Asked again because the erase may just have taken the output. The replacement is the one the
    // registry pairs with this input.
    if (first->effectType == EffectBase::kInput &&
        (effects.size() == 1 || effects[1]->effectType != EffectBase::kOutput))
        setOutputEffect(registry().findEffect(first->name).getOutputEffect());
    rollback.commit();
}

// Classifies the object by its first effect, and where needed by the second. An empty stack or an
// output on top has no type and throws.
std::int32_t EffectManager::getObjectType() const {
    constexpr const char* kPlace = "Edit::EffectManager::getObjectType";
    const EffectList& effects = object_.effects;
    if (effects.empty())
        throw System::Exception::fromMessage(kPlace, "not exist effect.");
    const EffectBase& first = *effects.front();
    switch (first.effectType) {
    case EffectBase::kInput: {
        // The effect behind the input decides, so an input of both kinds with an audio output
        // counts as audio.
        const std::uint8_t media = effects.size() > 1 ? effects[1]->mediaType : 0;
        if (media == EffectBase::kAudio)
            return kAudioMedia;
        if (media == EffectBase::kVideo)
            return kVideoMedia;
        // Reached when position 1 is absent or is neither purely audio nor purely video. Only an
        // audio input is told apart here.
        return first.mediaType == EffectBase::kAudio ? kAudioMedia : kVideoAudioMedia;
    }
    case EffectBase::kControl:
        if (isBuiltin(first, Effect::FilterObject::kName)) {
            // The first effect behind the filter object sets the kind; without one, the filter
            // object's own media kind does.
            const std::uint8_t media = effects.size() >= 2 ? effects[1]->mediaType : first.mediaType;
            return media == EffectBase::kAudio   ? kAudioFilterObject
                   : media == EffectBase::kVideo ? kVideoFilterObject
                                                 : kVideoAudioFilterObject;
        }
        return kControlObject;
    case EffectBase::kFilter:
        return first.mediaType == EffectBase::kAudio   ? kAudioFilterEffect
               : first.mediaType == EffectBase::kVideo ? kVideoFilterEffect
                                                       : kVideoAudioFilterEffect;
    default:
        throw System::Exception::fromMessage(kPlace, "illegal top effect.");
    }
}

// Behind an input the move effect can only be the output slot, position 1; in other stacks it is
// the front. Null when that slot is absent or holds another class.
std::shared_ptr<Effect::MoveEffect> EffectManager::getMoveEffect() const {
    const EffectList& effects = object_.effects;
    if (effects.empty())
        return {};
    if (effects.front()->effectType == EffectBase::kInput)
        return effects.size() > 1 ? std::dynamic_pointer_cast<Effect::MoveEffect>(effects[1]) : nullptr;
    return std::dynamic_pointer_cast<Effect::MoveEffect>(effects.front());
}

// Swaps only two neighbouring filters, so an input, output or control keeps its place. An unknown
// effect (-1) or the top one (0) does nothing.
void EffectManager::moveEffectUp(const EffectBase& effect) {
    EffectList& effects = object_.effects;
    const std::int32_t i = indexOf(effects, effect);
    if (i > 0 && isFilter(effect) && isFilter(*effects[i - 1]))
        std::swap(effects[i], effects[i - 1]);
}

void EffectManager::moveEffectDown(const EffectBase& effect) {
    EffectList& effects = object_.effects;
    const std::int32_t i = indexOf(effects, effect);
    // The bounds are tested before effects[i + 1] is read; the last effect has nothing to swap
    // with.
    if (i >= 0 && i < lastIndex(effects) && isFilter(effect) && isFilter(*effects[i + 1]))
        std::swap(effects[i], effects[i + 1]);
}

// Meant for an effect just appended: it does nothing unless the effect is a filter in last place.
void EffectManager::moveEffectBefore(const EffectBase& effect, const EffectBase* before) {
    EffectList& effects = object_.effects;
    std::int32_t i = lastIndex(effects);
    if (i < 0 || effects[i].get() != &effect || !isFilter(effect))
        return;
    // Climbs one swap at a time, which keeps the order of the others. With [input, output, A, B,
    // N] and B as the mark, N stops at [input, output, A, N, B]. A mark that is not among these
    // filters lets N climb to the top of the run, giving [input, output, N, A, B].
    while (i > 0 && isFilter(*effects[i - 1])) {
        const bool passed = effects[i - 1].get() == before;
        std::swap(effects[i], effects[i - 1]);
        --i;
        if (passed)
            break;
    }
}

// The erase can destroy the effect, so the caller must not use the reference afterwards unless it
// holds a shared pointer of its own.
void EffectManager::removeEffect(const EffectBase& effect) {
    EffectList& effects = object_.effects;
    if (effects.empty())
        return;
    if (effects.front().get() == &effect) {
        // The front effect goes only if another filter follows to take its place. An input, a
        // control or a sole filter stays, so this never empties the stack.
        if (!isFilter(effect) || effects.size() < 2 || !isFilter(*effects[1]))
            return;
        std::swap(effects[0], effects[1]);
    }
    std::erase_if(effects,
                  [&effect](const std::shared_ptr<EffectBase>& entry) { return entry.get() == &effect; });
}

void EffectManager::updateItemValueCount(EffectBase& effect, std::int32_t sectionCount) {
    // Sections are bounded by one more point than their number: two boundaries make three
    // sections, and each item is asked for four values.
    EffectManager::forEachNumberItem(
        effect, [sectionCount](EffectItemNumber& item) { item.updateValueCount(sectionCount + 1); });
}

std::shared_ptr<EffectBase> EffectManager::setEffectByName(std::string_view name, const EffectBase* before) {
    EffectDefine& define = registry().findEffect(name);
    EffectList& effects = object_.effects;
    const auto sectionCount = static_cast<std::int32_t>(object_.boundaries.size()) + 1;
    // Covers everything up to the commit, so a failure while loading defaults takes the new effect
    // out again.
    Rollback rollback(object_);
    // Taken before setEffectByDefine, which fills the list; later it tells an output that came
    // along with a new input from one the object already had.
    const bool wasEmpty = effects.empty();
    // The setter runs before the element is read, so the index applies to the changed list.
    // Setting the same input again yields the present instance, whose values are then reset to the
    // defaults below.
    const std::shared_ptr<EffectBase> placed = effects[static_cast<std::size_t>(setEffectByDefine(define))];
    if (placed->effectType != EffectBase::kOutput) {
        // Has to run before the prototype and the default output are read, as in resetEffect. An
        // output set directly skips this block and keeps the values createEffect gave it.
        define.loadDefaultEffect();
        placed->setItemData(*define.prototype);
        if (wasEmpty && placed->effectType == EffectBase::kInput && effects.size() > 1) {
            EffectBase& output = *effects[1];
            // The default output kept with the input applies only if it is of the same kind as the
            // output really placed; otherwise the values come from that output's own prototype.
            const EffectBase* values = define.defaultOutput.get();
            if (values == nullptr || define.defaultOutputDefine == nullptr ||
                !define.defaultOutputDefine->isSameEffect(output))
                values = registry().findEffect(output.name).prototype.get();
            output.setItemData(*values);
            updateItemValueCount(output, sectionCount);
        }
    }
    // Comes after setItemData, since the copied data does not follow this object's section count.
    updateItemValueCount(*placed, sectionCount);
    if (before != nullptr)
        moveEffectBefore(*placed, before);
    rollback.commit();
    return placed;
}

// Refills the effect in place, so its position and pointers to it stay valid.
void EffectManager::resetEffect(EffectBase& effect) {
    const auto sectionCount = static_cast<std::int32_t>(object_.boundaries.size()) + 1;
    const EffectBase* source = nullptr;
    // An output first looks for the defaults saved with the stack's first effect, and takes them
    // only if the names agree. In all other cases the effect's own prototype serves.
    if (effect.effectType == EffectBase::kOutput && !object_.effects.empty()) {
        EffectDefine& first = registry().findEffect(object_.effects.front()->name);
        first.loadDefaultEffect();
        if (first.defaultOutput != nullptr && std::string_view(first.defaultOutput->name) == effect.name)
            source = first.defaultOutput.get();
    }
    if (source == nullptr) {
        EffectDefine& own = registry().findEffect(effect.name);
        own.loadDefaultEffect();
        source = own.prototype.get();
    }
    effect.setItemData(*source);
    updateItemValueCount(effect, sectionCount);
}

// Copies the effects and the layer-range flag but not the boundaries, and does not refit value
// counts: the target needs the same sections for the values to line up.
void EffectManager::copyEffectsTo(Object& target) const {
    Effect::EffectService& effects = registry();
    EffectList copies;
    copies.reserve(object_.effects.size());
    for (const std::shared_ptr<EffectBase>& source : object_.effects) {
        // An effect the registry does not know copies itself, kept section and all.
        std::shared_ptr<EffectBase> copy = Effect::UnknownEffect::isUnknown(*source)
                                               ? source->newInstance()
                                               : effects.findEffect(source->name).createEffect();
        copy->setItemData(*source);
        copy->disable = source->disable;
        copy->hide = source->hide;
        copies.push_back(std::move(copy));
    }
    // Assigned only once all copies exist, so an exception on the way leaves the target as it was.
    target.effects = std::move(copies);
    target.layerRange = object_.layerRange;
}

// Convenience form that starts from an empty map; callers asking frame after frame can keep a map
// and use the other overload.
Effect::PointValueMap EffectManager::getValuesAtFrame(const Scene& scene, const Object& timeObject,
                                                      std::int32_t frame, bool straightLine) const {
    Effect::PointValueMap values;
    getValuesAtFrame(scene, timeObject, frame, straightLine, values);
    return values;
}

void EffectManager::getValuesAtFrame(const Scene& scene, const Object& timeObject, std::int32_t frame,
                                     bool straightLine, Effect::PointValueMap& out) const {
    // Entries of the items read again are overwritten in place, so a kept map allocates nothing once it
    // holds the object's items; the rest are marked and dropped at the end.
    constexpr std::int32_t kStale = INT32_MIN;
    // The index doubles as the mark, so no index stored below may equal kStale.
    for (auto& entry : out)
        entry.second.index = kStale;
    // Time comes from timeObject while the items come from object_; the two need not be the same
    // object.
    const SceneVideoContext context(scene, timeObject.layerIndex, frame, &timeObject);
    const Render::SectionTime time = context.getSectionTime();
    // Two-point items see the whole object as one section.
    const Render::SectionTime whole = EffectItemNumber::getWholeObjectTime(context, frame);
    for (const std::shared_ptr<EffectBase>& effect : object_.effects) {
        EffectManager::forEachNumberItem(*effect, [&](const EffectItemNumber& item) {
            const Effect::MovementBase& movement = item.getMovement();
            Effect::PointValue entry;
            // A movement without time control computes the value alone, and the entry's index
            // keeps its default.
            if (!movement.timeControl) {
                entry.value = movement.getValue(
                    item, (item.flags & EffectItemNumber::kTwoPoint) != 0 ? whole : time, context);
            } else if (straightLine) {
                // Ignores the movement's curve and joins the section's two end values: a quarter
                // of the way from 10 to 20 gives 12.5. The index keeps its default here too.
                const double from = item.valueAt(time.sectionIndex);
                const double to = item.valueAt(time.sectionIndex + 1);
                entry.value = from + time.sectionTime / time.sectionLength * (to - from);
            } else {
                entry.value = movement.getValue(item, time, context);
                // Records which curve section the value belongs to, beside the value itself.
                entry.index = movement.getCurveSection(item, time);
            }
            // Overwrites the whole entry, which also clears the stale mark.
            out[&item] = entry;
        });
    }
    // Keys left over may point to items that no longer exist; this reads only the stored index and
    // never follows the key.
    std::erase_if(out, [](const auto& entry) { return entry.second.index == kStale; });
}

// Points run from 0 at the object's start through its boundaries to the end. Values come from
// object_, but with keyObject they are filed under that object's items, matched by effect
// position; effects beyond the end of its stack give none.
Effect::PointValueMap EffectManager::getValuesAtPoint(const Object& timeObject, std::int32_t point,
                                                      const Object* keyObject) const {
    Effect::PointValueMap values;
    const auto midPoints = static_cast<std::int64_t>(timeObject.boundaries.size());
    const EffectList& effects = object_.effects;
    for (std::size_t e = 0; e < effects.size(); ++e) {
        // The key effect's number items, in order, to file the values under.
        std::vector<const EffectItemNumber*> keys;
        if (keyObject != nullptr) {
            if (e >= keyObject->effects.size())
                continue;
            EffectManager::forEachNumberItem(
                *keyObject->effects[e], [&keys](const EffectItemNumber& item) { keys.push_back(&item); });
        }
        std::size_t next = 0;
        EffectManager::forEachNumberItem(*effects[e], [&](const EffectItemNumber& item) {
            const auto count = static_cast<std::int64_t>(item.keyValues.size());
            if (count == 0)
                return;
            std::int64_t index = 0;
            // With two boundaries the points are 0 to 3. An item with four values uses the point
            // as its index; one with two values gives its first at points 0 to 2 and its last at
            // point 3. A point past the end counts as the end, a negative one as the start.
            if (count >= 2 && point > 0)
                index = point >= midPoints + 1 ? count - 1 : (count == midPoints + 2 ? point : 0);
            index = std::clamp<std::int64_t>(index, 0, count - 1);
            // Key values are stored multiplied by the item's scale: 1250 at scale 100 reads as
            // 12.5.
            const double value =
                static_cast<double>(item.keyValues[static_cast<std::size_t>(index)]) / item.scale;
            if (keyObject == nullptr) {
                values[&item].value = value;
            } else if (next < keys.size()) {
                // The size test above drops items for which the key effect has no counterpart
                // left.
                values[keys[next++]].value = value;
            }
        });
    }
    return values;
}

} // namespace Edit
