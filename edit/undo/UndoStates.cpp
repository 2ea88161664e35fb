/*
 * Copies the state of objects, layers and the colour window into undo records and writes it back.
 * Each class follows one cycle: store fills a copy from the target, commit compares the before and
 * after copies to decide whether the record is worth keeping, and restore writes one of them back.
 * Object restores do not sort or purge layer lists themselves; they mark the layer's
 * LayerObjectList and set updateLayerObject, leaving that work until the scope settles. Changes to
 * the layer order go through the scene instead. A stored layer or index of -1 means the target is
 * not in the scene.
 */
#include "edit/undo/UndoStates.h"

#include "edit/EditScope.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

#include <algorithm>

namespace Edit {

namespace {

// The record of a layer the scope's scene holds, or null.
LayerObjectList* recordOf(const EditScope& scope, std::int32_t layer) {
    // With three layers, 0 to 2 give a record, while -1 and 3 give null. Callers take null as
    // nothing to mark.
    if (!scope.scene || layer < 0 || static_cast<std::size_t>(layer) >= scope.scene->layers.size())
        return nullptr;
    return scope.scene->layers[static_cast<std::size_t>(layer)].get();
}

// Puts an object that may be off every layer onto `layer`. An object removed in this very edit is still
// in its old vector until the scope settles, so it is not appended there a second time.
void putOnLayer(Scene& scene, const std::shared_ptr<Object>& object, std::int32_t layer) {
    if (object->layerIndex == layer)
        return;
    if (object->layerIndex < 0) {
        // Has to come before the lookup below, which indexes layers without a range check; the
        // layer may lie past the current end.
        scene.expandLayer(layer);
        LayerObjectList& record = *scene.layers[static_cast<std::size_t>(layer)];
        if (std::find(record.objects.begin(), record.objects.end(), object) != record.objects.end()) {
            object->layerIndex = layer;
            // The entry keeps its old place in the vector although the object's start may have
            // changed, so the order can no longer be relied on.
            record.needSort = true;
            record.needRangeUpdate = record.needRangeUpdate || object->layerRange;
            return;
        }
    }
    // Reached by an object moving over from another layer, and by one that is off every layer and
    // not in the target's list.
    scene.setObjectLayer(object, layer);
}

void raiseEffectRefresh(EditScope& scope) {
    scope.rebuildSetting = scope.refreshTimeSetting = scope.refreshColorSetting = scope.refreshTextSetting =
        true;
}

void raiseLayerRefresh(EditScope& scope) {
    scope.refreshTimeSetting = scope.notifyObject = scope.notifyLayer = true;
}

} // namespace

// ---- object update

void ObjectUndoUpdate::store(const Object& object) {
    layer = object.layerIndex;
    start = object.start;
    end = object.end;
    name = object.name;
    if (object.boundaries.empty())
        boundaries.reset();
    else
        boundaries = object.boundaries;
}

void ObjectUndoUpdate::restore(const std::shared_ptr<Object>& object, EditScope& scope) const {
    scope.updateLayerObject = scope.resetSection = scope.refreshTimeSetting = true;
    object->start = start;
    object->end = end;
    // Marks the layer the object is on now, before putOnLayer can change layerIndex. The new start
    // may break that list's order even if the layer stays the same.
    if (LayerObjectList* record = recordOf(scope, object->layerIndex)) {
        record->needSort = true;
        // The `||` keeps a request raised by another object; a plain assignment from an object
        // without a layer range would clear it.
        record->needRangeUpdate = record->needRangeUpdate || object->layerRange;
    }
    // A stored -1 does not take the object off its layer; that is left to ObjectUndoCreateDelete.
    if (scope.scene && layer >= 0 && layer != object->layerIndex)
        putOnLayer(*scope.scene, object, layer);
    object->name = name;
    // Present only if commit kept the lists; otherwise the object keeps the mid-points it has now.
    if (boundaries)
        object->boundaries = *boundaries;
}

void ObjectUndoUpdate::prefetch(const Object& object) {
    // The range, and the name's pointer and length (an empty name reads no further).
    __builtin_prefetch(&object.start);
    // Aims at the last byte of two pointer-sized words, byte 15 with 8-byte pointers, so the end
    // of the pair is fetched even when it straddles two cache lines. It is only a hint and changes
    // no result.
    __builtin_prefetch(reinterpret_cast<const char*>(&object.name) + 2 * sizeof(void*) - 1);
}

bool ObjectUndoUpdate::commit(ObjectUndoUpdate& before, ObjectUndoUpdate& after) {
    // {10, 20} becoming {10, 25} keeps both lists. {10, 20} becoming {10} does not, and neither
    // does a list missing on one side.
    const bool listChanged = before.boundaries && after.boundaries &&
                             before.boundaries->size() == after.boundaries->size() &&
                             *before.boundaries != *after.boundaries;
    if (listChanged)
        return true;
    // Dropping the lists keeps restore from touching the mid-points and frees their memory in the
    // history.
    before.boundaries.reset();
    after.boundaries.reset();
    return before.layer != after.layer || before.start != after.start || before.end != after.end ||
           before.name != after.name;
}

// ---- object create / delete

void ObjectUndoCreateDelete::store(const Object& object) {
    layer = object.layerIndex;
}

void ObjectUndoCreateDelete::restore(const std::shared_ptr<Object>& object, EditScope& scope) const {
    scope.updateLayerObject = true;
    if (layer >= 0) {
        if (scope.scene)
            putOnLayer(*scope.scene, object, layer);
        return;
    }
    // Looked up before layerIndex becomes -1, since recordOf would then find nothing. The object
    // stays in the vector until the purge, which is the case putOnLayer searches for.
    if (LayerObjectList* record = recordOf(scope, object->layerIndex)) {
        record->needPurge = true;
        record->needRangeUpdate = record->needRangeUpdate || object->layerRange;
    }
    object->layerIndex = -1;
}

bool ObjectUndoCreateDelete::commit(ObjectUndoCreateDelete& before, ObjectUndoCreateDelete& after) {
    return before.layer != after.layer;
}

// ---- object sections

void ObjectUndoSection::store(const Object& object) {
    boundaries = object.boundaries;
}

void ObjectUndoSection::restore(const std::shared_ptr<Object>& object, EditScope& scope) const {
    scope.resetSection = scope.refreshTimeSetting = true;
    object->boundaries = boundaries;
}

bool ObjectUndoSection::commit(ObjectUndoSection& before, ObjectUndoSection& after) {
    // Compares whole lists, so a change in their length counts here, unlike in ObjectUndoUpdate.
    return before.boundaries != after.boundaries;
}

// ---- object group

void ObjectUndoGroup::store(const Object& object) {
    // The record shares ownership, so a group that no object uses any more lives on while the
    // history may still need it.
    group = object.getGroup();
}

// Raises no flags of its own; undoStep and redoStep have already set notifyObject and
// refreshTimeSetting.
void ObjectUndoGroup::restore(const std::shared_ptr<Object>& object, EditScope&) const {
    object->setGroup(group);
}

bool ObjectUndoGroup::commit(ObjectUndoGroup& before, ObjectUndoGroup& after) {
    // Compares which group it is, not what the group holds.
    return before.group != after.group;
}

// ---- object effects

void ObjectUndoEffect::store(const Object& object) {
    const auto& effects = object.effects;
    const std::size_t count = effects.size();
    if (count <= kInline) {
        std::copy(effects.begin(), effects.end(), inline_.begin());
        // Clears the unused slots so that a reused record does not keep old effects alive. Three
        // effects fill slots 0 to 2 and slot 3 becomes null; five go to an array of their own.
        std::fill(inline_.begin() + static_cast<std::ptrdiff_t>(count), inline_.end(), nullptr);
        more_.reset();
    } else {
        inline_.fill(nullptr);
        more_ = std::make_unique<EffectRef[]>(count);
        std::copy(effects.begin(), effects.end(), more_.get());
    }
    // begin() picks the inline slots or the array by this count, so it has to match the branch
    // taken above.
    count_ = count;
}

void ObjectUndoEffect::restore(const std::shared_ptr<Object>& object, EditScope& scope) const {
    raiseEffectRefresh(scope);
    // Puts back the same instances in their old order. Values changed inside an effect are not
    // undone here; effect update records do that.
    object->effects.assign(begin(), begin() + count_);
}

bool ObjectUndoEffect::commit(ObjectUndoEffect& before, ObjectUndoEffect& after) {
    // Compares pointers and lengths: adding, removing, replacing or reordering effects counts,
    // editing a value inside one does not.
    return !std::equal(before.begin(), before.begin() + before.count_, after.begin(), after.begin() + after.count_);
}

// ---- object flags

void ObjectUndoFlag::store(const Object& object) {
    clipping = object.clipping;
    camera = object.camera;
}

void ObjectUndoFlag::restore(const std::shared_ptr<Object>& object, EditScope& scope) const {
    raiseEffectRefresh(scope);
    object->clipping = clipping;
    object->camera = camera;
}

bool ObjectUndoFlag::commit(ObjectUndoFlag& before, ObjectUndoFlag& after) {
    return before.clipping != after.clipping || before.camera != after.camera;
}

// ---- object layer range

void ObjectUndoLayerRange::store(const Object& object) {
    // Calling front() on an empty vector is undefined, so an object without effects records 0.
    value = object.effects.empty() ? 0 : object.effects.front()->getLayerRange().value;
}

void ObjectUndoLayerRange::restore(const std::shared_ptr<Object>& object, EditScope& scope) const {
    scope.updateLayerObject = true;
    raiseEffectRefresh(scope);
    // Set whether or not the object has a layer range now, because the range itself is what
    // changes.
    if (LayerObjectList* record = recordOf(scope, object->layerIndex))
        record->needRangeUpdate = true;
    // The value goes to whichever effect is first at this moment, not to a remembered instance. An
    // object without effects is left alone.
    if (!object->effects.empty())
        object->effects.front()->getLayerRange().value = value;
}

bool ObjectUndoLayerRange::commit(ObjectUndoLayerRange& before, ObjectUndoLayerRange& after) {
    return before.value != after.value;
}

// ---- layer properties

void LayerUndoUpdate::store(const Layer& layer) {
    x = layer.x;
    y = layer.y;
    volume = layer.volume;
    balance = layer.balance;
    hide = layer.hide;
    lock = layer.lock;
    name = layer.name;
}

// Writes back every recorded property, not just the changed one, so a record covers any mix of
// changes to the layer.
void LayerUndoUpdate::restore(const std::shared_ptr<Layer>& layer, EditScope& scope) const {
    raiseLayerRefresh(scope);
    layer->x = x;
    layer->y = y;
    layer->volume = volume;
    layer->balance = balance;
    layer->hide = hide;
    layer->lock = lock;
    layer->name = name;
}

bool LayerUndoUpdate::commit(LayerUndoUpdate& before, LayerUndoUpdate& after) {
    // `!(a == b)` is also true when either is NaN.
    return before.x != after.x || before.y != after.y || !(before.volume == after.volume) ||
           !(before.balance == after.balance) || before.hide != after.hide || before.lock != after.lock ||
           before.name != after.name;
}

// ---- layer move

void LayerUndoMove::store(const Layer& layer) {
    index = layer.layerIndex;
}

// Moves from wherever the layer is now to the stored index. For a move from 2 to 5, undo calls
// moveLayer(5, 2) and redo moveLayer(2, 5). Indexes shift with each move, so several records only
// work out when replayed in order.
void LayerUndoMove::restore(const std::shared_ptr<Layer>& layer, EditScope& scope) const {
    scope.updateLayerObject = true;
    raiseLayerRefresh(scope);
    if (scope.scene)
        scope.scene->moveLayer(layer->layerIndex, index);
}

bool LayerUndoMove::commit(LayerUndoMove& before, LayerUndoMove& after) {
    return before.index != after.index;
}

// ---- layer create / delete

void LayerUndoCreateDelete::store(const Layer& layer) {
    index = layer.layerIndex;
}

// For a layer created at 3 the before index is -1 and the after index 3, so undo deletes it and
// redo inserts it at 3. A deletion records the reverse.
void LayerUndoCreateDelete::restore(const std::shared_ptr<Layer>& layer, EditScope& scope) const {
    scope.updateLayerObject = true;
    raiseLayerRefresh(scope);
    if (!scope.scene)
        return;
    if (index >= 0) {
        scope.scene->insertLayer(index, layer);
        return;
    }
    // Only the properties a record still holds are in the scene.
    if (LayerObjectList* record = recordOf(scope, layer->layerIndex); record && record->properties == layer)
        scope.scene->deleteLayer(layer->layerIndex);
}

bool LayerUndoCreateDelete::commit(LayerUndoCreateDelete& before, LayerUndoCreateDelete& after) {
    return before.index != after.index;
}

} // namespace Edit

namespace Component {

void ColorSettingUndoUpdate::store(const ColorSetting& setting) {
    // Without a window the colours keep their earlier values, and this flag tells restore and
    // commit to ignore them.
    stored = setting.window != nullptr;
    if (stored) {
        current = setting.window->getCurrentColor();
        previous = setting.window->getPreviousColor();
    }
}

void ColorSettingUndoUpdate::restore(const std::shared_ptr<ColorSetting>& setting,
                                     Edit::EditScope& scope) const {
    scope.refreshSetting = scope.refreshColorSetting = true;
    // The window may have closed since the record was made, so both ends are tested. The refresh
    // flags are raised either way.
    if (stored && setting->window != nullptr)
        setting->window->setColors(current, previous);
}

// A window opened or closed during the edit leaves no record. Otherwise a difference in either
// colour is enough, compared exactly, component by component.
bool ColorSettingUndoUpdate::commit(ColorSettingUndoUpdate& before, ColorSettingUndoUpdate& after) {
    return before.stored && after.stored &&
           (before.current != after.current || before.previous != after.previous);
}

} // namespace Component
