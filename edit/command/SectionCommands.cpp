// The commands on sections and lengths, and the cursor moves by sections (declared in
// edit/command/EditCommand.h).

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/EditService.h"
#include "edit/EditWindowAccess.h"
#include "edit/EffectManager.h"
#include "edit/command/EditCommand.h"
#include "edit/command/FrameLengthAccess.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "edit/undo/UndoStates.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace Edit {

namespace {

// Adds, removes and resizes the sections of objects, shifts objects along the timeline and steps
// the cursor through sections. Commands that need a length ask through the installed dialog first,
// check the answer against the last frame number, and open a Frame only when the edit may go
// ahead. An object covers `start` to `end`, both included, and its boundaries are offsets from
// `start` that split it into one more section than there are boundaries. Old state is recorded
// before it is changed. Sums near the end of the frame range use 64 bits, because an end may be
// INT32_MAX.
FrameLengthAccess* installedFrameLength = nullptr;

} // namespace

void setFrameLengthAccess(FrameLengthAccess* access) {
    installedFrameLength = access;
}

FrameLengthAccess* getFrameLengthAccess() {
    return installedFrameLength;
}

namespace EditCommand {

namespace {

// For edits that add or remove a section: the setting view is rebuilt, since the number of points
// changes.
constexpr std::uint32_t kSectionFlags = Flag::RebuildSetting | Flag::RefreshColorSetting |
                                        Flag::RefreshTextSetting | Flag::NotifyObject |
                                        Flag::RefreshTimeSetting;
// For edits that move or resize objects: the layers' objects and the section state have to be
// renewed, but the setting need not be rebuilt.
constexpr std::uint32_t kMoveFlags =
    Flag::NotifyObject | Flag::UpdateLayerObject | Flag::ResetSection | Flag::RefreshTimeSetting;

// Throws instead of returning null, so the commands can chain on the result.
EditService& service() {
    EditService* edit = EditService::Get();
    if (edit == nullptr)
        throw System::Exception::fromMessage("Edit::EditCommand", "edit service not created.");
    return *edit;
}

// The entered frame count, none for Cancel or without a dialog.
std::optional<std::int32_t> askFrames(const char* title, const Scene& scene, std::int64_t frames) {
    FrameLengthAccess* dialog = getFrameLengthAccess();
    if (dialog == nullptr)
        return std::nullopt;
    // Clamped while still 64 bits wide: an object from 0 to INT32_MAX is 2147483648 frames long,
    // which does not fit the int and is shown as kMaxFrames.
    const auto shown =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, FrameLengthAccess::kMaxFrames));
    std::optional<std::int32_t> answer = dialog->askFrameLength(title, scene, shown);
    // The dialog is a replaceable interface, so the range is enforced here as well. Callers can
    // count on 0 to kMaxFrames, with 0 still possible.
    if (answer)
        *answer = std::clamp(*answer, 0, FrameLengthAccess::kMaxFrames);
    return answer;
}

// Whether nothing on the object's layer starts after it, so that nothing bounds its end below the
// last frame number.
bool isLastOnLayer(const Scene& scene, const Object& object) {
    // upperBound gives the index of the first object that starts later. With starts 0, 100 and
    // 200, the object at 200 gets 3, the list's size, and is last; the one at 100 gets 2 and is
    // not.
    const LayerObjectList& record = scene.getLayer(object.layerIndex);
    return record.upperBound(object.start) >= record.objects.size();
}

// Number items get their values at the new boundary, so playback stays the same.
void addSectionAt(Frame& frame, const std::shared_ptr<Object>& object, std::int32_t at) {
    // Recorded before the section is added, so undo holds the old boundaries.
    if (Undo::UndoService* undo = frame.scope().openUndo())
        undo->addObjectSection(object);
    // Must be read before addSection, while the object still has its old sections: these are the
    // values playback shows at this frame now.
    const Effect::PointValueMap values =
        EffectManager(*object).getValuesAtFrame(frame.scene(), *object, at, false);
    object->addSection(at, &values);
}

// `section` is the section that begins at the boundary to remove, so callers have to pass 1 or
// more and at most the number of boundaries.
void removeSectionAt(Frame& frame, const std::shared_ptr<Object>& object, std::int32_t section) {
    if (Undo::UndoService* undo = frame.scope().openUndo())
        undo->addObjectSection(object);
    object->removeSection(section);
}

// The section edit of the targets at a frame: one line naming the frame and the target count, one
// step; `change` runs for each target on a layer.
template <class Change>
void forEachTarget(const char* place, const char* format, std::int32_t at, Change&& change) {
    // With no targets there is no log line and no step. `format` must take two ints, the frame and
    // then the count.
    const ObjectRefs targets = getTargetObjects(*service().getCurrentScene());
    if (targets.empty())
        return;
    System::Log::info(place, format, at, static_cast<int>(targets.size()));
    Frame frame(service(), kSectionFlags);
    for (const std::shared_ptr<Object>& object : targets) {
        // A negative layer index marks an object that is not on a layer; its frames mean nothing
        // here.
        if (object->layerIndex >= 0)
            change(frame, object);
    }
}

// The frame is the first of a section after the first.
std::int32_t boundaryAt(const Object& object, std::int32_t frame) {
    // Returns the section that begins exactly at `frame`, or 0 for none. For an object at 100 with
    // offsets 30 and 60, frame 130 gives 1, while 140 lies inside that section and gives 0.
    const std::int32_t section = object.findSectionIndex(frame);
    // Section 0 begins with the object itself and has no boundary to remove, which is why 0 can
    // serve as "none".
    if (section <= 0 || section > static_cast<std::int32_t>(object.boundaries.size()))
        return 0;
    return object.getPointFrame(section) == frame ? section : 0;
}

// Moves back what insertNullFrame moved on the layers before `layer` and on it before `index`: the
// moved objects are those now starting at `at` or later.
void putBack(Scene& scene, std::size_t layer, std::size_t index, std::int32_t at, std::int32_t length) {
    // The test on `start` is enough because `length` is positive: an object that was not moved
    // starts before `at`, and a moved one at `at + length` or later. With `at` 50 and length 10,
    // an object now at 60 returns to 50 and one at 40 is left alone.
    for (std::size_t back = 0; back <= layer; ++back) {
        const std::vector<std::shared_ptr<Object>>& objects = scene.layers[back]->objects;
        // On the layer where the walk stopped, the object at `index` and those after it were never
        // moved, so they must not be shifted back.
        const std::size_t end = back == layer ? index : objects.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (objects[i]->start >= at) {
                objects[i]->start -= length;
                objects[i]->end -= length;
            }
        }
    }
}

// Returns its own reference, so the focused object stays alive while the cursor commands move the
// cursor. Null when there is no focus or it is not on a layer.
std::shared_ptr<Object> focusOnLayer(const Scene& scene) {
    const std::shared_ptr<Object>& focus = scene.focusObject;
    return focus && focus->layerIndex >= 0 ? focus : nullptr;
}

} // namespace

// Splits the given object whatever the selection is. The frame must lie within the object, and
// hasLongSectionFrom must agree that there is room for a split there.
void createSection(const std::shared_ptr<Object>& object, std::int32_t at) {
    if (!object || object->layerIndex < 0 || at < object->start || at > object->end ||
        !object->hasLongSectionFrom(at))
        return;
    System::Log::info("Edit::EditCommand::createSection", "create section layer=%d frame=%d",
                      object->layerIndex, at);
    Frame frame(service(), kSectionFlags);
    frame.scope().object = object;
    addSectionAt(frame, object, at);
}

// Splits each target that has the frame inside a section; the other targets are passed over.
void createSection(std::int32_t at) {
    forEachTarget("Edit::EditCommand::createSection", "create section frame=%d num=%d", at,
                  [at](Frame& frame, const std::shared_ptr<Object>& object) {
                      if (object->isInsideSection(at))
                          addSectionAt(frame, object, at);
                  });
}

// Removes the boundary at which `section` begins. With 2 boundaries there are sections 0 to 2, and
// only 1 and 2 can be removed, since 0 begins with the object.
void deleteSection(const std::shared_ptr<Object>& object, std::int32_t section) {
    if (!object || object->layerIndex < 0 || section <= 0 ||
        section > static_cast<std::int32_t>(object->boundaries.size()))
        return;
    System::Log::info("Edit::EditCommand::deleteSection", "delete section layer=%d frame=%d section=%d",
                      object->layerIndex, object->start, section);
    Frame frame(service(), kSectionFlags);
    frame.scope().object = object;
    removeSectionAt(frame, object, section);
}

// Each target looks up its own section for the frame, as the same frame may begin section 1 in one
// object and section 3 in another.
void deleteSection(std::int32_t at) {
    forEachTarget("Edit::EditCommand::deleteSection", "delete section frame=%d num=%d", at,
                  [at](Frame& frame, const std::shared_ptr<Object>& object) {
                      if (const std::int32_t section = boundaryAt(*object, at); section > 0)
                          removeSectionAt(frame, object, section);
                  });
}

// Closes the free space to the left of each target. The gaps are worked out first and closed
// together, so closing one cannot disturb the search for the next.
void removeObjectLeftGap() {
    const Scene& scene = *service().getCurrentScene();
    const ObjectRefs targets = getTargetObjects(scene);
    if (targets.empty())
        return;
    LayerSpans gaps;
    for (const std::shared_ptr<Object>& target : targets) {
        if (target->layerIndex < 0)
            continue;
        const LayerObjectList& record = scene.getLayer(target->layerIndex);
        // The first object on the layer that starts at the target's start or later, which also
        // gives its left neighbour at the index before.
        const std::size_t found = record.lowerBound(target->start);
        if (found >= record.objects.size())
            continue;
        const std::int64_t start = record.objects[found]->start;
        // The gap runs from just after the left neighbour, or from frame 0 for the first object on
        // the layer. A neighbour ending at 49 and an object starting at 80 give 50 to 79. Widened
        // before adding 1, as the end may be INT32_MAX.
        const std::int64_t first =
            found == 0 ? 0 : static_cast<std::int64_t>(record.objects[found - 1]->end) + 1;
        // Objects that touch have `first` equal to `start` and leave no gap. Past this test
        // `start` is at least 1, so `start - 1` is a valid frame.
        if (first < start)
            gaps.push_back({target->layerIndex,
                            {static_cast<std::int32_t>(first), static_cast<std::int32_t>(start - 1)}});
    }
    // Two targets that find the same object must not close its gap twice.
    std::sort(gaps.begin(), gaps.end());
    // unique drops only neighbouring repeats, which is why the list is sorted first.
    gaps.erase(std::unique(gaps.begin(), gaps.end()), gaps.end());
    System::Log::info("Edit::EditCommand::removeObjectLeftGap", "remove left gap num=%d",
                      static_cast<int>(targets.size()));
    Frame frame(service(),
                Flag::ResetSection | Flag::NotifyObject | Flag::RefreshTimeSetting | Flag::UpdateLayerObject);
    frame.clearSelection();
    closeGaps(frame, gaps);
}

// Asks for a length and moves the objects that start at `at` or later to the right by it. An
// object that starts earlier stays in place, even if it reaches across `at`.
void insertNullFrame(std::int32_t at) {
    constexpr const char* kPlace = "Edit::EditCommand::insertNullFrame";
    const std::optional<std::int32_t> length =
        askFrames("空のフレームを挿入", *service().getCurrentScene(), 0);
    // Cancel and 0 both end here. putBack relies on the length being positive.
    if (!length || *length <= 0)
        return;
    // One walk moves and checks: an object that would pass the last frame number puts back the ones
    // moved before it, so the step moves all or nothing. The flags wait for success.
    constexpr std::size_t kAhead = 8;
    Frame frame(service(), 0);
    Scene& scene = frame.scene();
    // lastLayer is an index, hence the 1 added. A negative value counts as 0, and the result never
    // exceeds the layers that exist.
    const auto layerCount = std::min<std::size_t>(static_cast<std::size_t>(std::max(scene.lastLayer, 0)) + 1,
                                                  scene.layers.size());
    Undo::UndoService* undo = frame.scope().openUndo();
    if (undo != nullptr) {
        // Counts the objects from `at` to the end of each layer, the same ones the walk below
        // visits, so the undo list can reserve its room once.
        std::size_t count = 0;
        for (std::size_t layer = 0; layer < layerCount; ++layer)
            count += scene.layers[layer]->objects.size() - scene.layers[layer]->lowerBound(at);
        undo->reserveObjectUpdates(count);
    }
    for (std::size_t layer = 0; layer < layerCount; ++layer) {
        LayerObjectList& record = *scene.layers[layer];
        const std::vector<std::shared_ptr<Object>>& objects = record.objects;
        const std::size_t first = record.lowerBound(at);
        for (std::size_t i = first; i < objects.size(); ++i) {
            // The objects lie spread over the heap: ask for the next ones while this one moves.
            if (i + kAhead < objects.size()) {
                // Only a hint for speed: without it the moves give the same result.
                const Object& next = *objects[i + kAhead];
                __builtin_prefetch(&next.layerRange);
                ObjectUndoUpdate::prefetch(next);
            }
            Object& object = *objects[i];
            if (object.start < at)
                continue;
            // Checked before this object is recorded or moved, so putBack can stop just short of
            // it. The sum is 64 bits wide because it is meant to exceed the int range.
            if (static_cast<std::int64_t>(object.end) + *length > INT32_MAX) {
                putBack(scene, layer, i, at, *length);
                // The objects are back where they were, so the records made on the way have
                // nothing left to undo.
                frame.scope().discardUndo();
                System::Log::warn(kPlace, "objects would end past the last frame : frame=%d length=%d", at,
                                  *length);
                return;
            }
            // The moved objects are the layer's tail, all moved alike: the order holds, so the layer
            // needs no sort.
            if (undo != nullptr)
                undo->addObjectUpdate(objects[i]);
            object.start += *length;
            object.end += *length;
            // The layer's range data was worked out from the old frames and has to be renewed.
            if (object.layerRange)
                record.needRangeUpdate = true;
        }
    }
    System::Log::info(kPlace, "insert null frame length=%d", *length);
    // Reached only when each object has been moved; the early return above leaves the flags at 0.
    frame.scope().addFlags(kMoveFlags);
}

// Gives all targets on a layer the same length, or changes none if one of them would pass the last
// frame number.
void changeObjectLength() {
    constexpr const char* kPlace = "Edit::EditCommand::changeObjectLength";
    const Scene& scene = *service().getCurrentScene();
    const ObjectRefs targets = getTargetObjects(scene);
    if (targets.empty())
        return;
    // The first target supplies the length shown in the dialog. Both ends count: frames 100 to 149
    // give 50.
    const Object& first = *targets.front();
    const std::optional<std::int32_t> entered =
        askFrames("オブジェクトの長さを変更", scene, static_cast<std::int64_t>(first.end) - first.start + 1);
    if (!entered)
        return;
    // The dialog allows 0, but an object covers at least one frame.
    const std::int32_t length = std::max(*entered, 1);
    for (const std::shared_ptr<Object>& object : targets) {
        // A separate pass before the Frame opens, so a refusal leaves no target changed. A start
        // of 2147483600 with length 100 would end at 2147483699, past INT32_MAX. Only the last
        // object on a layer is refused.
        if (object->layerIndex >= 0 && static_cast<std::int64_t>(object->start) + length - 1 > INT32_MAX &&
            isLastOnLayer(scene, *object)) {
            System::Log::warn(kPlace, "object would end past the last frame : layer=%d length=%d",
                              object->layerIndex, length);
            return;
        }
    }
    System::Log::info(kPlace, "change object length num=%d length=%d", static_cast<int>(targets.size()),
                      length);
    Frame frame(service(), kMoveFlags);
    for (const std::shared_ptr<Object>& object : targets) {
        if (object->layerIndex < 0)
            continue;
        // Recorded before scaleObjectLength, which changes the object.
        frame.addObjectUpdate(object);
        frame.scene().scaleObjectLength(*object, length);
    }
}

// Sets the length of one section. Unlike deleteSection, it accepts section 0, so the valid range
// is 0 to the number of boundaries.
void changeSectionLength(const std::shared_ptr<Object>& object, std::int32_t section) {
    constexpr const char* kPlace = "Edit::EditCommand::changeSectionLength";
    if (!object || object->layerIndex < 0 || section < 0 ||
        section > static_cast<std::int32_t>(object->boundaries.size()))
        return;
    const Scene& scene = *service().getCurrentScene();
    const std::int64_t current = object->getSectionLength(section);
    const std::optional<std::int32_t> entered = askFrames("区間の長さを変更", scene, current);
    if (!entered)
        return;
    const std::int32_t length = std::max(*entered, 1);
    // An unchanged length ends here, so confirming the dialog as it stands adds no undo step.
    if (length == current)
        return;
    // The end moves by the difference, not by the new length: going from 20 to 50 frames pushes it
    // 30 frames on.
    if (static_cast<std::int64_t>(object->end) + (length - current) > INT32_MAX &&
        isLastOnLayer(scene, *object)) {
        System::Log::warn(kPlace, "object would end past the last frame : layer=%d length=%d",
                          object->layerIndex, length);
        return;
    }
    System::Log::info(kPlace, "change section length section=%d length=%d", section, length);
    Frame frame(service(), kMoveFlags);
    frame.addObjectUpdate(object);
    frame.scene().setSectionLength(*object, section, length);
}

// Spreads the existing boundaries evenly over the object; its start, its end and the number of
// sections stay the same.
void changeSectionSpaceEvenly(const std::shared_ptr<Object>& object) {
    if (!object || object->layerIndex < 0)
        return;
    System::Log::info("Edit::EditCommand::changeSectionSpaceEvenly", "change section space evenly");
    Frame frame(service(), Flag::ResetSection | Flag::RefreshTimeSetting | Flag::NotifyObject);
    frame.addObjectUpdate(object);
    const auto count = static_cast<std::int64_t>(object->boundaries.size());
    if (count == 0)
        return;
    // Both ends count, hence the 1, and the result may be 2^31, one more than an int holds.
    const std::int64_t length = static_cast<std::int64_t>(object->end) - object->start + 1;
    for (std::int64_t i = 0; i < count; ++i)
        object->boundaries[static_cast<std::size_t>(i)] = evenSectionOffset(i, count, length);
}

// Works out each offset from the full length instead of adding up a rounded step, so rounding
// errors do not pile up. A length of 100 with 2 boundaries gives 33 and 66, hence sections of 33,
// 33 and 34 frames.
std::int32_t evenSectionOffset(std::int64_t index, std::int64_t count, std::int64_t length) {
    // 64 bits: an object may be close to 2^31 frames long.
    return static_cast<std::int32_t>((index + 1) * length / (count + 1));
}

// Asks with the current cursor frame filled in; Cancel leaves the cursor where it is.
void moveToSpecifiedTime() {
    EditService& edit = service();
    const Scene& scene = *edit.getCurrentScene();
    if (const std::optional<std::int32_t> target = askFrames("指定時間に移動", scene, scene.cursorFrame))
        edit.setCursorFrame(*target);
}

// Steps forward through the focused object: to its start, then to each boundary, then to its last
// frame. With frames 100 to 199 and boundaries at 130 and 160, a cursor at 50 goes to 100, one at
// 110 to 130 and one at 170 to 199.
void moveCursorToNextSection() {
    EditService& edit = service();
    const Scene& scene = *edit.getCurrentScene();
    const std::shared_ptr<Object> focus = focusOnLayer(scene);
    if (!focus)
        return;
    // Copied, because setCursorFrame works on the same scene that `scene` refers to.
    const std::int32_t cursor = scene.cursorFrame;
    if (cursor < focus->start) {
        edit.setCursorFrame(focus->start);
        return;
    }
    const std::int32_t section = focus->findSectionIndex(cursor);
    if (section < static_cast<std::int32_t>(focus->boundaries.size()))
        edit.setCursorFrame(focus->getPointFrame(section + 1));
    else if (cursor != focus->end)
        edit.setCursorFrame(focus->end);
}

// Steps back through the focused object. From outside, the cursor goes to the nearer end, which
// from before the start means moving forward.
void moveCursorToPrevSection() {
    EditService& edit = service();
    const Scene& scene = *edit.getCurrentScene();
    const std::shared_ptr<Object> focus = focusOnLayer(scene);
    if (!focus)
        return;
    const std::int32_t cursor = scene.cursorFrame;
    if (cursor > focus->end) {
        edit.setCursorFrame(focus->end);
        return;
    }
    if (cursor < focus->start) {
        edit.setCursorFrame(focus->start);
        return;
    }
    // Nothing comes before the start. This return also keeps `section - 1` below from becoming
    // negative, since a cursor on the first frame of section 0 ends here.
    if (cursor == focus->start)
        return;
    const std::int32_t section = focus->findSectionIndex(cursor);
    const std::int32_t first = focus->getPointFrame(section);
    // From inside a section the cursor goes to that section's first frame; if it is already there,
    // to the one before. With boundaries at 130 and 160, 145 goes to 130 and 160 also goes to 130.
    edit.setCursorFrame(cursor != first ? first : focus->getPointFrame(section - 1));
}

// Makes the same test on the targets as createSection(at), so the menu entry is enabled when that
// command has a target to split.
bool canCreateSection(const Scene& scene, std::int32_t at) {
    return scene.anyOfTargetObjects(
        [at](const std::shared_ptr<Object>& object) { return object->isInsideSection(at); });
}

bool canDeleteSection(const Scene& scene, std::int32_t at) {
    return scene.anyOfTargetObjects([at](const std::shared_ptr<Object>& object) {
        // The frame has to be the first of the section it falls in; a frame further inside does
        // not match.
        return object->getPointFrame(object->findSectionIndex(at)) == at && object->hasLongSectionFrom(at);
    });
}

// Fills the menu with the section commands. The section entries act at the cursor, while inserting
// frames acts at the frame that was clicked.
void insertSectionMenu(EditMenuAccess& menu, std::int32_t clickedFrame) {
    const Scene& scene = *service().getCurrentScene();
    const std::int32_t cursor = scene.cursorFrame;
    const bool targets = !getTargetObjects(scene).empty();
    // The frame is captured by value because the action runs after this function has returned.
    // Whether an entry is enabled is settled now, but the commands fetch their targets again when
    // they run.
    menu.insertItem(
        "中間点を追加", [cursor] { createSection(cursor); }, canCreateSection(scene, cursor));
    menu.insertItem(
        "中間点を削除", [cursor] { deleteSection(cursor); }, canDeleteSection(scene, cursor));
    menu.insertItem(
        "左側に詰める", [] { removeObjectLeftGap(); }, targets);
    menu.insertItem(
        "空のフレームを挿入", [clickedFrame] { insertNullFrame(clickedFrame); }, true);
    menu.insertItem(
        "長さを変更", [] { changeObjectLength(); }, targets);
}

} // namespace EditCommand

} // namespace Edit
