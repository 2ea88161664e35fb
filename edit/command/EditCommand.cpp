/*
 * Changes the objects of the current scene: creates, deletes, splits, cuts, trims, copies, pastes
 * and duplicates them, separates audio and nudges the focus object's movement values. A typical
 * command copies its targets, opens a Frame, makes new pieces with the scene, records them, and
 * takes the originals off their layer. Taking off and shifting only mark a layer, so code that
 * searches a layer afterwards must settle it with updateLayerObjectList first. Cut, trim, copy and
 * paste share the clipboard held by the project, and the close-up cuts also read from it which
 * gaps to close. Records go to the undo step before the change they describe.
 */
#include "edit/command/EditCommand.h"

#include "core/app/EventService.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/EffectManager.h"
#include "edit/ObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/anchor/MoveEffect.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <utility>

namespace Edit::EditCommand {

namespace {

constexpr std::uint32_t kObjectFlags = Flag::UpdateLayerObject | Flag::NotifyObject | Flag::RefreshTimeSetting;
constexpr std::uint32_t kCutFlags = Flag::ResetSection | kObjectFlags;
// Leaves out UpdateLayerObject: a nudge changes item values, not the layer or the frames of an
// object.
constexpr std::uint32_t kNudgeFlags =
    Flag::RefreshSetting | Flag::RefreshTimeSetting | Flag::RefreshColorSetting | Flag::NotifyObject;

// Throws rather than returning null, so callers can use the result without a test.
EditService& service() {
    EditService* edit = EditService::Get();
    if (edit == nullptr)
        throw System::Exception::fromMessage("Edit::EditCommand", "edit service not created.");
    return *edit;
}

Scene& currentScene() {
    return *service().getCurrentScene();
}

// The list is created on first use and belongs to the project, so its contents last from one
// command to the next.
ObjectList& clipboard() {
    std::shared_ptr<ObjectList>& list = service().getProject().objectClipboard;
    if (!list)
        list = std::make_shared<ObjectList>();
    return *list;
}

int count(const ObjectRefs& objects) {
    return static_cast<int>(objects.size());
}

// Tells an input that `piece` was cut from `source`, so media inputs can re-time it.
void sendSplitNotice(EditScope& scope, const std::shared_ptr<Object>& piece, Object& source) {
    // The input is looked for at the front of the effect list only; a piece without one needs no
    // notice.
    if (piece->effects.empty() || piece->effects.front()->effectType != Effect::EffectBase::kInput)
        return;
    Effect::EffectEvent event;
    event.kind = Effect::EffectEvent::ObjectSplit;
    event.scope = &scope;
    event.object = piece.get();
    event.effect = piece->effects.front();
    // The payload is a plain pointer to the source, so callers send the notice while the source is
    // still intact and before they detach it.
    event.payload = &source;
    event.effect->itemEvent(event);
}

// Two empty pieces on the source's layer, filled by a split at `at`; none when the split fails (the
// pieces are detached again). A throwing split detaches them too.
std::optional<std::pair<std::shared_ptr<Object>, std::shared_ptr<Object>>>
makePieces(Frame& frame, Object& source, std::int32_t at) {
    Scene& scene = frame.scene();
    // Both pieces start with the source's full span and the split sets their real ones. Until the
    // caller detaches something, source and pieces overlap on the same layer.
    std::shared_ptr<Object> left = scene.createEmptyObject(source.layerIndex, source.start, source.end);
    std::shared_ptr<Object> right = scene.createEmptyObject(source.layerIndex, source.start, source.end);
    bool done = false;
    try {
        done = source.split(at, *left, *right, scene);
    } catch (...) {
        // Not recorded, because no creation of these pieces has been recorded yet: undo must not
        // see the deletion of an object it never saw created.
        frame.detach(left, false);
        frame.detach(right, false);
        throw;
    }
    if (!done) {
        frame.detach(left, false);
        frame.detach(right, false);
        return std::nullopt;
    }
    return std::make_pair(std::move(left), std::move(right));
}

// A piece that stays in place of `source` (after its creation and the source's deletion were
// recorded): in the source's group, the focus when the source was.
void keepPiece(Frame& frame, const std::shared_ptr<Object>& piece, const std::shared_ptr<Object>& source) {
    if (source->getGroup()) {
        // The group record has to come before setGroup, since it keeps the state to return to.
        frame.addObjectGroup(piece);
        piece->setGroup(source->getGroup());
    }
    // Detaching the source does not touch focusObject, so without this step the focus would stay
    // on an object that has left its layer.
    if (frame.scene().focusObject == source)
        frame.setFocus(piece);
}

// Keeps the part of `source` left of `at` (or from `at` on, `keepRight`); the other part goes into the
// clipboard.
void keepSide(Frame& frame, const std::shared_ptr<Object>& source, std::int32_t at, bool keepRight) {
    auto pieces = makePieces(frame, *source, at);
    if (!pieces)
        return;
    auto& [left, right] = *pieces;
    // Both pieces are told before one goes into the clipboard, so the part that is pasted later
    // knows of the cut as well.
    sendSplitNotice(frame.scope(), left, *source);
    sendSplitNotice(frame.scope(), right, *source);
    const std::shared_ptr<Object>& kept = keepRight ? right : left;
    const std::shared_ptr<Object>& removed = keepRight ? left : right;
    // The undo step gets one creation and one deletion. The removed piece never appears in it, and
    // the source is detached below without a record because its deletion is recorded here, while
    // it still has its layer.
    frame.addObjectCreate(kept);
    frame.addObjectDelete(source);
    keepPiece(frame, kept, source);
    clipboard().addObject(*removed);
    frame.detach(source, false);
    frame.detach(removed, false);
}

// Splits `source` at `s` and `f` into A, M and C. `keepMiddle`: M stays, A and C go into the clipboard;
// else A and C stay and M goes.
void splitThree(Frame& frame, const std::shared_ptr<Object>& source, std::int32_t s, std::int32_t f,
                bool keepMiddle) {
    // Needs source->start < s and source->end >= f, so that both cuts fall inside. With a source
    // of 0..99, s = 20 and f = 50, the first split gives a = 0..19 and b = 20..99, the second m =
    // 20..49 and c = 50..99. b is only a step on the way and is never recorded.
    auto first = makePieces(frame, *source, s);
    if (!first)
        return;
    auto& [a, b] = *first;
    std::optional<std::pair<std::shared_ptr<Object>, std::shared_ptr<Object>>> second;
    try {
        second = makePieces(frame, *b, f);
    } catch (...) {
        frame.detach(a, false);
        frame.detach(b, false);
        throw;
    }
    if (!second) {
        frame.detach(a, false);
        frame.detach(b, false);
        return;
    }
    auto& [m, c] = *second;
    sendSplitNotice(frame.scope(), a, *source);
    sendSplitNotice(frame.scope(), b, *source);
    // m and c were cut from b, not from the source, so they name b. b has had its own notice by
    // then.
    sendSplitNotice(frame.scope(), m, *b);
    sendSplitNotice(frame.scope(), c, *b);
    if (keepMiddle) {
        frame.addObjectCreate(m);
        frame.addObjectDelete(source);
        keepPiece(frame, m, source);
        clipboard().addObject(*a);
        clipboard().addObject(*c);
        frame.detach(a, false);
        frame.detach(c, false);
    } else {
        frame.addObjectCreate(a);
        frame.addObjectCreate(c);
        frame.addObjectDelete(source);
        // When the source had the focus, a takes it here. The second call then finds a as the
        // focus and gives c the group only.
        keepPiece(frame, a, source);
        keepPiece(frame, c, source);
        clipboard().addObject(*m);
        frame.detach(m, false);
    }
    frame.detach(source, false);
    frame.detach(b, false);
}

// The spans the clipboard's objects left behind.
LayerSpans clipboardSpans() {
    // Reads the whole clipboard, so it gives the right gaps only if the command emptied the
    // clipboard before filling it.
    LayerSpans spans;
    for (const std::shared_ptr<Object>& object : clipboard().objects)
        spans.push_back({object->layerIndex, {object->start, object->end}});
    return spans;
}

// The cut with a frame range [s, e]: the parts inside it go to the clipboard.
void cutRange(Frame& frame, const ObjectRefs& targets, std::int32_t s, std::int32_t e) {
    const std::int32_t f = e + 1;
    for (const std::shared_ptr<Object>& object : targets) {
        // getTargetObjects checks the layer of the focus object but not of selected ones, so a
        // target off its layer is passed over here.
        if (object->layerIndex < 0)
            continue;
        // With s = 20 and e = 49, f is 50, the first frame after the range. An object 0..99 keeps
        // 0..19 and 50..99, 0..30 keeps 0..19, 30..99 keeps 50..99, 25..40 goes as a whole, and
        // 60..80 matches no case and stays.
        if (object->start < s && object->end >= f) {
            splitThree(frame, object, s, f, false);
        } else if (object->start < s && object->end >= s) {
            keepSide(frame, object, s, false);
        } else if (object->start >= s && object->start <= e && object->end >= f) {
            keepSide(frame, object, f, true);
        } else if (object->start >= s && object->end < f) {
            // Handed over while it still has its layer, because detach sets layerIndex to -1.
            clipboard().addObject(*object);
            frame.detach(object, true);
        }
    }
}

// Closes the gaps of the clipboard's objects and moves the cursor back over what left before it.
void closeUpRange(Frame& frame, std::int32_t s, std::int32_t e) {
    Scene& scene = frame.scene();
    // closeGaps walks the layer lists by index, so the new pieces must be in them and the detached
    // objects out before it starts.
    scene.updateLayerObjectList();
    closeGaps(frame, clipboardSpans());
    scene.updateLayerObjectList();
    const std::int64_t f = static_cast<std::int64_t>(e) + 1;
    const std::int32_t cursor = scene.cursorFrame;
    if (s < cursor) {
        // With s = 20 and e = 49, a cursor at 70 moves back by 30 to 40, and one at 35, inside the
        // removed range, goes to 20. A cursor at or before s stays.
        const std::int64_t moved = f < cursor ? cursor - (f - s) : s;
        scene.cursorFrame = static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, scene.lastFrame));
        frame.scope().notifyCursorFrame = true;
    }
    frame.resetSelectRange();
}

// A layer holds an object reaching into first .. last.
bool isOccupied(const Scene& scene, std::int32_t layer, std::int32_t first, std::int32_t last) {
    return scene.getLayer(layer).findNearestObject(first, last) != nullptr;
}

// Runs the insertion loop of paste and duplicate, then inserts.
void insertList(ObjectList& list, std::int32_t layerOffset, std::int32_t frameOffset) {
    // Opened after the callers have checked for room, so a refused paste or duplicate leaves no
    // undo step.
    Frame frame(service(), kObjectFlags);
    list.insertToScene(frame.scope(), layerOffset, frameOffset, false);
}

// Ignores the selection, unlike getTargetObjects: the nudges act on the focus object alone.
std::shared_ptr<Object> getFocusTarget() {
    std::shared_ptr<Object> focus = currentScene().focusObject;
    return focus && focus->layerIndex >= 0 ? focus : nullptr;
}

// Adds `delta` to every changeable key of the item, recorded on the move effect.
template <class Change> void nudge(Change&& change) {
    std::shared_ptr<Object> focus = getFocusTarget();
    if (!focus)
        return;
    std::shared_ptr<Effect::MoveEffect> move = EffectManager(*focus).getMoveEffect();
    if (!move)
        return;
    // Opened only once a move effect is found, so a nudge on an object without one makes no undo
    // step. The effect is recorded before `change` writes to it.
    Frame frame(service(), kNudgeFlags);
    frame.addEffectUpdate(move);
    change(*move, service().settings);
}

} // namespace

ObjectRefs getTargetObjects(const Scene& scene) {
    if (!scene.selection.objects.empty())
        return scene.selection.objects;
    // A detached object can still be the focus, with a layer index of -1. The result is then
    // empty, as it is without a focus.
    if (scene.focusObject && scene.focusObject->layerIndex >= 0)
        return {scene.focusObject};
    return {};
}

// ---- the frame

Frame::Frame(EditService& edit, std::uint32_t flags) : scope_(edit.beginEditScope()) {
    scope_->addFlags(flags);
    undo_ = scope_->openUndo();
}

Frame::~Frame() {
    scope_.reset();
    Event::EventService* events = Event::EventService::Get();
    if (rangeChanged_) {
        if (TimelineAccess* timeline = getTimelineAccess())
            timeline->redrawSelectRange();
        // The same values that resetSelectRange stored, meaning no range.
        if (events != nullptr)
            events->selectRange.notify(-1, -1);
    }
    if (selectionChanged_ && events != nullptr)
        events->selectObject.notify();
}

void Frame::addObjectCreate(const std::shared_ptr<Object>& object) {
    if (undo_ != nullptr)
        undo_->addObjectCreate(object);
}

void Frame::addObjectDelete(const std::shared_ptr<Object>& object) {
    if (undo_ != nullptr)
        undo_->addObjectDelete(object);
}

void Frame::addObjectUpdate(const std::shared_ptr<Object>& object) {
    if (undo_ != nullptr)
        undo_->addObjectUpdate(object);
}

void Frame::addObjectGroup(const std::shared_ptr<Object>& object) {
    if (undo_ != nullptr)
        undo_->addObjectGroup(object);
}

void Frame::addObjectEffect(const std::shared_ptr<Object>& object) {
    if (undo_ != nullptr)
        undo_->addObjectEffect(object);
}

void Frame::addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect) {
    if (undo_ != nullptr)
        undo_->addEffectUpdate(effect);
}

void Frame::detach(const std::shared_ptr<Object>& object, bool record) {
    // An object already off its layer is left alone, so a second call neither records its deletion
    // twice nor uses -1 as an index below.
    if (object->layerIndex < 0)
        return;
    if (record)
        addObjectDelete(object);
    LayerObjectList& layer = *scene().layers[static_cast<std::size_t>(object->layerIndex)];
    // The object stays in the layer's list until the layer is settled. Code that walks the layer
    // before then still meets it and can tell it by its layerIndex of -1.
    layer.needPurge = true;
    if (object->layerRange)
        layer.needRangeUpdate = true;
    // Comes last, because the record and the layer lookup above need the old index.
    object->layerIndex = -1;
}

void Frame::setFocus(const std::shared_ptr<Object>& object) {
    if (scene().focusObject != object)
        scene().focusObject = object;
    // Raised also when the object already was the focus; only the assignment is skipped then.
    scope_->notifyFocus = true;
}

void Frame::clearSelection() {
    // An empty selection returns before the flag is set, so no selection event is fired for it.
    if (scene().selection.objects.empty())
        return;
    service().clearSelectObject(false);
    selectionChanged_ = true;
}

void Frame::resetSelectRange() {
    // Cut and trim take a negative start or end as no range selected.
    scene().selectFrameStart = -1;
    scene().selectFrameEnd = -1;
    rangeChanged_ = true;
}

// ---- the commands

std::shared_ptr<Object> createObject(const std::string& effectName, std::int32_t layer, std::int32_t frame,
                                     const SetUp& setUp) {
    constexpr const char* kPlace = "Edit::EditCommand::createObject";
    System::Log::info(kPlace, "create object [%s] layer=%d frame=%d", effectName.c_str(), layer, frame);
    Frame edit(service(), kObjectFlags);
    Scene& scene = edit.scene();
    // Keeps the division below from dividing by zero. The sums are 64-bit, because a start near
    // the last frame number would overflow 32 bits.
    const std::int32_t zoom = std::max(scene.displayZoom.get(), 1);
    std::int64_t start = std::max(frame, 0);
    std::int64_t end = start + 800000 / zoom;
    if (layer >= 0 && layer < Scene::kMaxLayerCount) {
        const LayerObjectList& record = scene.getLayer(layer);
        // Relies on the list being in frame order. With zoom 10000 and frame 120 the span begins
        // as 120..200. An object at 100..150 pushes it to 151..231, one at 151..170 to 171..251,
        // and one at 200..260 cuts its end to 199. Since that object starts after the new start,
        // at least one frame is left.
        for (std::size_t i = record.lowerBound(static_cast<std::int32_t>(start)); i < record.objects.size(); ++i) {
            const Object& object = *record.objects[i];
            if (object.start <= start && object.end >= start) {
                const std::int64_t shift = static_cast<std::int64_t>(object.end) + 1 - start;
                start += shift;
                end += shift;
            } else if (object.start > start) {
                end = std::min<std::int64_t>(end, static_cast<std::int64_t>(object.start) - 1);
                break;
            }
        }
    }
    // Tested after the search, because a later object may have brought the end back into range.
    // Nothing has been created or recorded by this point.
    if (end > INT32_MAX) {
        System::Log::warn(kPlace, "object would end past the last frame : layer=%d frame=%lld", layer,
                          static_cast<long long>(start));
        return nullptr;
    }
    std::shared_ptr<Object> object = scene.createObject(effectName, layer, static_cast<std::int32_t>(start),
                                                        static_cast<std::int32_t>(end));
    if (setUp) {
        // The set-up runs before the creation is recorded, so when it throws, taking the object
        // off its layer is enough and the undo step holds no trace of it.
        try {
            setUp(object, edit.scope());
        } catch (...) {
            edit.detach(object, false);
            throw;
        }
    }
    edit.addObjectCreate(object);
    edit.setFocus(object);
    return object;
}

SetUp droppedFileSetUp(const std::string& path) {
    // The path is captured by value, so the set-up may outlive the caller's string. The event's
    // payload points at that captured copy.
    return [path](const std::shared_ptr<Object>& object, EditScope& scope) {
        scope.scene->updateLayerObjectList();
        if (object->effects.empty() || object->effects.front()->effectType != Effect::EffectBase::kInput)
            return;
        Effect::EffectEvent event;
        event.kind = Effect::EffectEvent::FileDropped;
        event.scope = &scope;
        event.object = object.get();
        event.effect = object->effects.front();
        event.payload = &path;
        event.effect->itemEvent(event);
    };
}

void deleteObject() {
    const ObjectRefs targets = getTargetObjects(currentScene());
    if (targets.empty())
        return;
    System::Log::info("Edit::EditCommand::deleteObject", "delete object num=%d", count(targets));
    Frame frame(service(), kObjectFlags);
    for (const std::shared_ptr<Object>& object : targets)
        frame.detach(object, true);
    // Does nothing when the target was the focus object with no selection.
    frame.clearSelection();
}

void splitObject(std::int32_t at) {
    const ObjectRefs targets = getTargetObjects(currentScene());
    if (targets.empty())
        return;
    System::Log::info("Edit::EditCommand::splitObject", "split object num=%d frame=%d", count(targets), at);
    Frame frame(service(), kObjectFlags);
    // Left pieces of one group share a new group, right pieces another.
    GroupIndexMap numbers;
    GroupIndexMap leftGroups;
    GroupIndexMap rightGroups;
    for (const std::shared_ptr<Object>& object : targets) {
        // `at` becomes the first frame of the right piece, so it must lie after the start or the
        // left piece would be empty. An object 10..20 is skipped at 10, and at 20 it gives 10..19
        // and 20..20.
        if (object->layerIndex < 0 || !(object->start < at && at <= object->end))
            continue;
        auto pieces = makePieces(frame, *object, at);
        if (!pieces)
            continue;
        auto& [left, right] = *pieces;
        sendSplitNotice(frame.scope(), left, *object);
        sendSplitNotice(frame.scope(), right, *object);
        frame.addObjectCreate(left);
        frame.addObjectCreate(right);
        // The old group is turned into a number, which then picks the group in each side's own
        // map. Pieces of an object without a group stay ungrouped.
        if (object->getGroup()) {
            const std::int32_t number = numbers.getGroupIndex(object->getGroup());
            frame.addObjectGroup(left);
            left->setGroup(leftGroups.getGroup(number));
            frame.addObjectGroup(right);
            right->setGroup(rightGroups.getGroup(number));
        }
        frame.detach(object, true);
        if (frame.scene().focusObject == object)
            frame.setFocus(right);
    }
}

void cutObject(bool closeUp) {
    Scene& scene = currentScene();
    const ObjectRefs targets = getTargetObjects(scene);
    if (targets.empty())
        return;
    const std::int32_t s = scene.selectFrameStart;
    const std::int32_t e = scene.selectFrameEnd;
    constexpr const char* kPlace = "Edit::EditCommand::cutObject";
    if (s < 0 || e < 0) {
        System::Log::info(kPlace, "cut object num=%d", count(targets));
        // Must run before the targets are detached: it finds them again by itself and needs their
        // layers. It also empties the clipboard, which clipboardSpans relies on below.
        copyObject();
        Frame frame(service(), kCutFlags);
        for (const std::shared_ptr<Object>& object : targets)
            frame.detach(object, true);
        if (closeUp) {
            frame.scene().updateLayerObjectList();
            closeGaps(frame, clipboardSpans());
        }
        frame.clearSelection();
        return;
    }
    System::Log::info(kPlace, "cut range object num=%d", count(targets));
    // The range cut only adds to the clipboard, and closeUpRange takes everything in it as a gap,
    // so older contents would close gaps that are not there.
    clipboard().objects.clear();
    Frame frame(service(), kCutFlags);
    cutRange(frame, targets, s, e);
    frame.clearSelection();
    // Only closing up moves the cursor and resets the frame range; a plain range cut leaves both
    // as they are.
    if (closeUp)
        closeUpRange(frame, s, e);
}

void closeGaps(Frame& frame, const LayerSpans& spans) {
    std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> byLayer;
    for (const auto& [layer, span] : spans)
        byLayer[layer].push_back(span);
    Scene& scene = frame.scene();
    for (auto& [layer, list] : byLayer) {
        if (layer < 0 || static_cast<std::size_t>(layer) >= scene.layers.size())
            continue;
        std::sort(list.begin(), list.end());
        // Both ends count: a span of 20..29 is 10 frames long.
        auto length = [](const std::pair<std::int32_t, std::int32_t>& span) {
            return static_cast<std::int64_t>(span.second) - span.first + 1;
        };
        // The shift grows with each span passed. With removed spans 20..29 and 50..59, an object
        // at 30..49 moves by -10 to 20..39, and one at 60..80 by -20 to 40..60.
        std::int64_t shift = -length(list.front());
        std::size_t next = 1;
        // Copied: moving marks the record, and the walk must see the settled order.
        const ObjectRefs objects = scene.layers[static_cast<std::size_t>(layer)]->objects;
        // The index found in the layer is used on the copy, so both must have the same order. That
        // is why callers settle the layer first.
        for (std::size_t i = scene.getLayer(layer).lowerBound(list.front().second); i < objects.size(); ++i) {
            const std::shared_ptr<Object>& object = objects[i];
            while (next < list.size() && list[next].second < object->end)
                shift -= length(list[next++]);
            shiftObject(frame, object, shift);
        }
    }
}

void shiftObject(Frame& frame, const std::shared_ptr<Object>& object, std::int64_t shift) {
    // Recorded before the frames change, so that undo has the old place.
    frame.addObjectUpdate(object);
    object->start = static_cast<std::int32_t>(object->start + shift);
    object->end = static_cast<std::int32_t>(object->end + shift);
    LayerObjectList& record = *frame.scene().layers[static_cast<std::size_t>(object->layerIndex)];
    // The list is not sorted here. Several objects can be shifted in a row, and the order is right
    // again once the layer is settled.
    record.needSort = true;
    if (object->layerRange)
        record.needRangeUpdate = true;
}

void trimObject() {
    Scene& scene = currentScene();
    const std::int32_t s = scene.selectFrameStart;
    const std::int32_t e = scene.selectFrameEnd;
    if (s < 0 || e < 0)
        return;
    const ObjectRefs targets = getTargetObjects(scene);
    if (targets.empty())
        return;
    System::Log::info("Edit::EditCommand::trimObject", "clip object num=%d", count(targets));
    clipboard().objects.clear();
    Frame frame(service(), kCutFlags);
    const std::int32_t f = e + 1;
    struct Place {
        std::int32_t layer;
        std::int32_t start;
        std::int32_t end;
    };
    // Remembers where objects that began before the range were. The helpers do not return the
    // piece they keep, so it is found again by this place.
    std::vector<Place> moved;
    for (const std::shared_ptr<Object>& object : targets) {
        if (object->layerIndex < 0)
            continue;
        // With s = 20 and e = 49, an object 0..99 keeps 20..49, 10..30 keeps 20..30 and 30..99
        // keeps 30..49. Objects wholly inside or wholly outside the range match no case and stay
        // unchanged.
        if (object->start < s && object->end >= f) {
            moved.push_back({object->layerIndex, object->start, object->end});
            splitThree(frame, object, s, f, true);
        } else if (object->start < s && object->end >= s) {
            moved.push_back({object->layerIndex, object->start, object->end});
            keepSide(frame, object, s, true);
        } else if (object->start >= s && object->start <= e && object->end >= f) {
            keepSide(frame, object, f, false);
        }
    }
    frame.clearSelection();
    // Without this the search below would run on lists that still hold the originals and the
    // cut-off pieces.
    scene.updateLayerObjectList();
    for (const Place& place : moved) {
        std::shared_ptr<Object> object = scene.getLayer(place.layer).findNearestObject(place.start, place.end);
        // Moves the kept piece to where its original began: 20..49 cut from 0..99 shifts by -20 to
        // 0..29. Pieces whose original began inside the range are not in the list and do not move.
        if (object)
            shiftObject(frame, object, static_cast<std::int64_t>(place.start) - object->start);
    }
    frame.resetSelectRange();
}

void copyObject() {
    const ObjectRefs targets = getTargetObjects(currentScene());
    // With no target the clipboard keeps what it had.
    if (targets.empty())
        return;
    System::Log::info("Edit::EditCommand::copyObject", "copy object num=%d", count(targets));
    // No Frame is opened, because copying changes the clipboard and not the scene, so there is
    // nothing to undo.
    ObjectList& list = clipboard();
    list.objects.clear();
    list.range = {};
    for (const std::shared_ptr<Object>& object : targets)
        list.addObject(*object);
}

void pasteObject(std::int32_t layer, std::int32_t frame) {
    constexpr const char* kPlace = "Edit::EditCommand::pasteObject";
    ObjectList& list = clipboard();
    if (list.objects.empty())
        return;
    System::Log::info(kPlace, "paste object num=%d", count(list.objects));
    // A layer or frame before the scene would put the first objects nowhere.
    layer = std::max(layer, 0);
    frame = std::max(frame, 0);
    // The clipboard outlives a paste, so spans worked out by an earlier one are dropped before the
    // range is calculated again.
    list.range.spans.clear();
    list.calcRange();
    // The whole list moves by one pair of offsets, which keeps its arrangement. With lowest layer
    // 3 and earliest start 100, pasting at layer 5 and frame 250 gives offsets of 2 and 150.
    // Either can be negative.
    const std::int32_t layerOffset = layer - list.range.lowestLayer;
    std::int32_t frameOffset = frame - list.range.earliestStart;
    const Scene& scene = currentScene();
    for (;;) {
        const std::int32_t before = frameOffset;
        if (list.checkSpace(scene, layerOffset, frameOffset))
            break;
        // checkSpace moves frameOffset on when the objects do not fit. If it fails without moving
        // it, another round would give the same answer for ever.
        if (frameOffset == before)
            break;
    }
    // Summed in 64 bits, since the search may have pushed the offset far enough for a 32-bit sum
    // to overflow. A refused paste changes nothing in the scene.
    if (static_cast<std::int64_t>(list.range.latestEnd) + frameOffset > INT32_MAX ||
        static_cast<std::int64_t>(list.range.highestLayer) + layerOffset >= Scene::kMaxLayerCount) {
        System::Log::warn(kPlace, "no room to paste : layer=%d frame=%d", layer, frame);
        return;
    }
    insertList(list, layerOffset, frameOffset);
}

void pasteObject() {
    const Scene& scene = currentScene();
    pasteObject(scene.cursorLayer, scene.cursorFrame);
}

void duplicateObject() {
    constexpr const char* kPlace = "Edit::EditCommand::duplicateObject";
    const ObjectRefs targets = getTargetObjects(currentScene());
    if (targets.empty())
        return;
    System::Log::info(kPlace, "duplicate object num=%d", count(targets));
    // A list of its own, so duplicating leaves the clipboard untouched.
    ObjectList list;
    for (const std::shared_ptr<Object>& object : targets)
        list.addObject(*object);
    list.calcRange();
    std::int32_t layerOffset = list.range.highestLayer - list.range.lowestLayer;
    const Scene& scene = currentScene();
    // The search goes on only because checkLayerSpace changes layerOffset when it returns false.
    // The test inside ends it once the lowest copy on screen would need a layer past the last one.
    while (!list.checkLayerSpace(scene, layerOffset)) {
        if (list.range.highestLayer + static_cast<std::int64_t>(layerOffset) >= Scene::kMaxLayerCount) {
            System::Log::warn(kPlace, "no free layer to duplicate into");
            return;
        }
    }
    // Repeated because the call that ended the loop may have accepted an offset that the test
    // inside never saw.
    if (list.range.highestLayer + static_cast<std::int64_t>(layerOffset) >= Scene::kMaxLayerCount) {
        System::Log::warn(kPlace, "no free layer to duplicate into");
        return;
    }
    insertList(list, layerOffset, 0);
}

bool canSeparateAudioObject() {
    const ObjectRefs targets = getTargetObjects(currentScene());
    if (targets.size() != 1)
        return false;
    const Object& object = *targets.front();
    // The tests below read effects 0 and 1, so both must exist.
    if (object.effects.size() < 2)
        return false;
    Effect::EffectBase& input = *object.effects[0];
    return input.effectType == Effect::EffectBase::kInput && input.mediaType == Effect::EffectBase::kVideoAudio &&
           object.effects[1]->mediaType == Effect::EffectBase::kVideoAudio && input.getAudioTrackInfo(0) != 0;
}

void separateAudioObject() {
    if (!canSeparateAudioObject())
        return;
    const std::shared_ptr<Object> source = getTargetObjects(currentScene()).front();
    System::Log::info("Edit::EditCommand::separateAudioObject", "separate audio layer=%d", source->layerIndex);
    Frame frame(service(), kObjectFlags | Flag::RebuildSetting | Flag::RefreshColorSetting |
                               Flag::RefreshTextSetting);
    frame.scope().object = source;
    Scene& scene = frame.scene();
    // At least one copy is made even when the input reports no count.
    const std::int32_t tracks = std::max(source->effects[0]->getAudioTrackInfo(1), 1);
    std::int32_t layer = source->layerIndex;
    for (std::int32_t track = 0; track < tracks; ++track) {
        // Starts on the source's own layer, which the source itself occupies, so the first copy
        // lands further down. With the source on layer 2 and layer 3 taken over these frames, two
        // tracks go to 4 and 5 if those are free.
        while (isOccupied(scene, layer, source->start, source->end))
            ++layer;
        std::shared_ptr<Object> copy = scene.createEmptyObject(layer, source->start, source->end);
        try {
            copy->clipping = source->clipping;
            copy->camera = source->camera;
            copy->boundaries = source->boundaries;
            EffectManager(*source).copyEffectsTo(*copy);
        } catch (...) {
            frame.detach(copy, false);
            throw;
        }
        // The copy of a single track keeps the copied input settings; only with several tracks
        // must each input be told which one is its own.
        if (tracks > 1) {
            Effect::EffectEvent event;
            event.kind = Effect::EffectEvent::AudioSeparated;
            event.scope = &frame.scope();
            event.object = copy.get();
            event.effect = copy->effects.front();
            event.payload = static_cast<std::int64_t>(track);
            event.effect->itemEvent(event);
        }
        frame.addObjectCreate(copy);
        // Recorded before the effect is exchanged by name, as is done for the source below.
        frame.addObjectEffect(copy);
        EffectManager(*copy).setEffectByName("音声再生");
        EffectManager(*copy).updateEffectList();
        // The new object is not settled into its layer yet: the next track looks further down.
        ++layer;
    }
    // The source changes last, because each round of the loop copies its effects as they were.
    frame.addObjectEffect(source);
    EffectManager(*source).setEffectByName("標準描画");
    EffectManager(*source).updateEffectList();
}

void moveMediaObject(std::int32_t dx, std::int32_t dy) {
    nudge([dx, dy](Effect::MoveEffect& move, const EditSettings& settings) {
        // Members 0 and 1 take dx and dy, so both must exist. With a mediaMoveDelta of 5, a dx of
        // -2 adds -10 to the values of member 0.
        if (move.positionGroup == nullptr || move.positionGroup->members.size() < 2)
            return;
        move.positionGroup->members[0]->addAllValues(static_cast<double>(dx) * settings.mediaMoveDelta);
        move.positionGroup->members[1]->addAllValues(static_cast<double>(dy) * settings.mediaMoveDelta);
    });
}

void zoomMediaObject(std::int32_t direction) {
    nudge([direction](Effect::MoveEffect& move, const EditSettings& settings) {
        // The sign of `direction` decides between growing and shrinking the value, and its size
        // multiplies the step from the settings.
        if (move.zoomItem != nullptr)
            move.zoomItem->addAllValues(static_cast<double>(direction) * settings.mediaZoomDelta);
    });
}

void rotateMediaObject(std::int32_t direction) {
    nudge([direction](Effect::MoveEffect& move, const EditSettings& settings) {
        // An effect without a rotation item is left unchanged.
        if (move.rotationItem != nullptr)
            move.rotationItem->addAllValues(static_cast<double>(direction) * settings.mediaRotateDelta);
    });
}

} // namespace Edit::EditCommand
