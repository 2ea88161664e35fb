/*
 * Keeps copies of objects outside any scene, looks for room for them as one block and creates them
 * in a scene. The objects are reduced to one frame span per layer, and the two space checks
 * compare these spans with the scene's layers. A check that meets an object moves the caller's
 * offset on and returns false, so the caller repeats it until it returns true. Insertion then uses
 * the offsets found and drops the spans, which the next check builds again.
 */
#include "edit/ObjectList.h"

#include "core/log/Exception.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"

#include <algorithm>

namespace Edit {

namespace {

// Walks back from the last object of `layer` starting at or before `last`: the first one that does not
// end before `first` blocks the span (null: the span is free).
const Object* findBlocker(const LayerObjectList& layer, std::int64_t first, std::int64_t last) {
    if (last < first)
        return nullptr;
    // The span is 64 bits wide because an offset was added, while the layer is searched by 32-bit
    // frames.
    const std::int32_t probe =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(last, INT32_MIN, INT32_MAX));
    // Relies on the layer's objects being sorted by start and not overlapping: once one ends
    // before `first`, all earlier ones do too. With objects at 0..9 and 20..29, the span 10..19 is
    // free and 15..25 is blocked by the second.
    for (std::size_t i = layer.upperBound(probe); i > 0; --i) {
        const Object& object = *layer.objects[i - 1];
        if (object.end < first)
            return nullptr;
        if (object.start <= last)
            return &object;
    }
    return nullptr;
}

} // namespace

// The copy has its own effects but shares the source's group. The spans are not updated here, so
// calcRange must run again when objects are added after the spans were filled.
void ObjectList::addObject(const Object& object) {
    auto copy = std::make_shared<Object>(object.effectService);
    EffectManager(const_cast<Object&>(object)).copyEffectsTo(*copy); // copyEffectsTo reads only
    copy->clipping = object.clipping;
    copy->camera = object.camera;
    copy->layerIndex = object.layerIndex;
    copy->start = object.start;
    copy->end = object.end;
    copy->boundaries = object.boundaries;
    copy->setGroup(object.getGroup());
    objects.push_back(std::move(copy));
}

void ObjectList::calcRange() {
    if (objects.empty()) {
        range.lowestLayer = range.highestLayer = range.earliestStart = range.latestEnd = 0;
        return;
    }
    const Object& first = *objects.front();
    range.lowestLayer = range.highestLayer = first.layerIndex;
    range.earliestStart = first.start;
    range.latestEnd = first.end;
    for (const std::shared_ptr<Object>& object : objects) {
        // The first object on a layer opens its span and later ones widen it. Objects at 10..19
        // and 30..39 give 10..39, so a scene object in the gap between them counts as in the way.
        auto [entry, added] = range.spans.try_emplace(object->layerIndex, object->start, object->end);
        if (!added) {
            entry->second.first = std::min(entry->second.first, object->start);
            entry->second.second = std::max(entry->second.second, object->end);
        }
        range.lowestLayer = std::min(range.lowestLayer, object->layerIndex);
        range.highestLayer = std::max(range.highestLayer, object->layerIndex);
        range.earliestStart = std::min(range.earliestStart, object->start);
        range.latestEnd = std::max(range.latestEnd, object->end);
    }
}

// Stops at the first collision, having moved `frameOffset` just far enough to pass that one
// object. Layers checked earlier may collide at the new offset, which is why the whole check has
// to be repeated.
bool ObjectList::checkSpace(const Scene& scene, std::int32_t layerOffset, std::int32_t& frameOffset) {
    // An emptied map would fit everywhere.
    if (range.spans.empty() && !objects.empty())
        calcRange();
    for (const auto& [layer, span] : range.spans) {
        const std::int64_t first = static_cast<std::int64_t>(span.first) + frameOffset;
        const std::int64_t last = static_cast<std::int64_t>(span.second) + frameOffset;
        const std::int64_t target = static_cast<std::int64_t>(layer) + layerOffset;
        // Layers outside the range are passed over here; insertToScene refuses them with an
        // exception.
        if (target < 0 || target > INT32_MAX)
            continue;
        const Object* blocker = findBlocker(scene.getLayer(static_cast<std::int32_t>(target)), first, last);
        if (blocker != nullptr) {
            // With offset 0, a span from 10 and a blocker ending at 40, the new offset is 0 + (40
            // - 10 + 1) = 31, which puts the span's start at 41.
            const std::int64_t moved = frameOffset + (static_cast<std::int64_t>(blocker->end) - first + 1);
            frameOffset = static_cast<std::int32_t>(std::min<std::int64_t>(moved, INT32_MAX));
            return false;
        }
    }
    return true;
}

// The counterpart of checkSpace that keeps the frames and moves the whole block by one layer for
// each failed call.
bool ObjectList::checkLayerSpace(const Scene& scene, std::int32_t& layerOffset) {
    if (range.spans.empty() && !objects.empty())
        calcRange();
    for (const auto& [layer, span] : range.spans) {
        const std::int64_t target = static_cast<std::int64_t>(layer) + layerOffset;
        if (target < 0 || target > INT32_MAX)
            continue;
        if (findBlocker(scene.getLayer(static_cast<std::int32_t>(target)), span.first, span.second) != nullptr) {
            ++layerOffset;
            return false;
        }
    }
    return true;
}

std::shared_ptr<Object> ObjectList::insertToScene(EditScope& scope, std::int32_t layerOffset,
                                                  std::int32_t frameOffset, bool focusFirst) {
    constexpr const char* kPlace = "Edit::ObjectList::insertToScene";
    // Every target place is tested before the first object is created, so a bad offset throws with
    // the scene unchanged. Collisions are not tested in this loop; the space checks are for that.
    for (const std::shared_ptr<Object>& object : objects) {
        const std::int64_t layer = static_cast<std::int64_t>(object->layerIndex) + layerOffset;
        const std::int64_t start = static_cast<std::int64_t>(object->start) + frameOffset;
        const std::int64_t end = static_cast<std::int64_t>(object->end) + frameOffset;
        if (layer < 0 || layer >= Scene::kMaxLayerCount)
            throw System::Exception::fromMessage(kPlace, "invalid layer index.");
        if (start < 0 || end > INT32_MAX)
            throw System::Exception::fromMessage(kPlace, "invalid frame number list.");
    }
    Scene& scene = *scope.scene;
    Undo::UndoService* undo = scope.openUndo();
    // The first map numbers the list's groups and the second turns each number into a group for
    // this insertion. Copies of objects that shared a group share one again, but not with their
    // sources or with an earlier insertion.
    GroupIndexMap listGroups;
    GroupIndexMap sceneGroups;
    std::shared_ptr<Object> firstObject;
    for (const std::shared_ptr<Object>& source : objects) {
        // Effects first: a copy that fails leaves nothing behind in the scene.
        auto scratch = std::make_shared<Object>(source->effectService);
        EffectManager(*source).copyEffectsTo(*scratch);
        const std::int32_t layer = source->layerIndex + layerOffset;
        // Read before createEmptyObject, which may set the mark itself, so that a rebuild already
        // due is not lost below.
        const bool rangeMarked = scene.getLayer(layer).needRangeUpdate;
        std::shared_ptr<Object> created =
            scene.createEmptyObject(layer, source->start + frameOffset, source->end + frameOffset);
        created->effects = std::move(scratch->effects);
        created->layerRange = scratch->layerRange;
        // A copy without a layer range leaves the layer's range list as it was: no rebuild of a long layer.
        scene.layers[static_cast<std::size_t>(layer)]->needRangeUpdate = rangeMarked || created->layerRange;
        created->clipping = source->clipping;
        created->camera = source->camera;
        // Offsets from the start need no shift, whatever `frameOffset` is.
        created->boundaries = source->boundaries;
        if (undo != nullptr)
            undo->addObjectCreate(created);
        if (source->getGroup()) {
            const std::int32_t number = listGroups.getGroupIndex(source->getGroup());
            if (number != 0) {
                // Recorded before setGroup, while the object still has its old group state.
                if (undo != nullptr)
                    undo->addObjectGroup(created);
                created->setGroup(sceneGroups.getGroup(number));
            }
        }
        if (!firstObject) {
            firstObject = created;
            if (focusFirst) {
                if (scene.focusObject != created)
                    scene.focusObject = created;
                scope.notifyFocus = true;
            }
        }
    }
    range.spans.clear();
    return firstObject;
}

// For callers without an edit scope of their own: it opens one, asks for the layer, time and
// object updates, and closes it on return. An empty list gives null.
std::shared_ptr<Object> ObjectList::insertToSceneWithScope(std::int32_t layerOffset, std::int32_t frameOffset,
                                                           bool focusFirst) {
    EditScope scope = EditService::Get()->beginEdit();
    scope.updateLayerObject = true;
    scope.refreshTimeSetting = true;
    scope.notifyObject = true;
    return insertToScene(scope, layerOffset, frameOffset, focusFirst);
}

} // namespace Edit
