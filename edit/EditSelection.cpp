/*
 * Moves the cursor, keeps the focus and the selection of the current scene, and fills the object
 * menus. Operations change the scene directly and then fire the matching event; bulk selections
 * add objects silently and announce them once at the end. Clicks also depend on which key the
 * window layer is watching, where 0 means none: setDeselectCandidate marks an object, and
 * updateSelectByClick later removes it or settles the whole selection. The window layer is reached
 * through installed pointers that may be null.
 */
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/ObjectList.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Edit {

namespace {

// Not owned. Without it Ctrl counts as up and no key is watched.
ClickInputAccess* installedInput = nullptr;
TimelineAccess* installedTimeline = nullptr;

// Plain ASCII digits, independent of the locale and well defined for negative char values, unlike
// the C library's test.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void setClickInputAccess(ClickInputAccess* input) {
    installedInput = input;
}

ClickInputAccess* getClickInputAccess() {
    return installedInput;
}

void setTimelineAccess(TimelineAccess* timeline) {
    installedTimeline = timeline;
}

TimelineAccess* getTimelineAccess() {
    return installedTimeline;
}

// Compares the pointers, so setting the same object again fires nothing; null clears the focus.
void EditService::setFocusObject(const std::shared_ptr<Object>& object) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    if (scene->focusObject == object)
        return;
    scene->focusObject = object;
    if (Event::EventService* events = eventService())
        events->focusObject.notify(scene->focusObject);
}

// Clamps to 0 through the scene's last frame and fires the event even if the frame is unchanged.
// With the follow setting on, the focus may move along to another object on its layer.
void EditService::setCursorFrame(std::int32_t frame) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    frame = std::clamp(frame, 0, std::max(scene->lastFrame, 0));
    scene->cursorFrame = frame;
    if (Event::EventService* events = eventService())
        events->cursorFrame.notify(frame);
    const std::shared_ptr<Object> focus = scene->focusObject;
    // Both ends belong to the object: with focus on 10 to 20, frame 20 keeps it and frame 21 looks
    // for another.
    if (settings.moveFrameFollowFocusObject == 0 || !focus || (focus->start <= frame && frame <= focus->end))
        return;
    std::shared_ptr<Object> next = scene->getLayer(focus->layerIndex).findObjectAt(frame);
    // In a gap between objects the old focus stays.
    if (next)
        setFocusObject(next);
}

// Returns true only if the cursor moved; unlike setCursorFrame it fires nothing for an unchanged
// layer.
bool EditService::setCursorLayer(std::int32_t layer) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const auto last = static_cast<std::int32_t>(scene->layers.size()) - 1;
    // A scene without layers gives last = -1, which the max turns into layer 0.
    layer = std::clamp(layer, 0, std::max(last, 0));
    if (layer == scene->cursorLayer)
        return false;
    scene->cursorLayer = layer;
    if (Event::EventService* events = eventService())
        events->cursorLayer.notify(layer);
    return true;
}

// True only if this call selected the object; one that was selected already gives false and no
// event.
bool EditService::selectObject(const std::shared_ptr<Object>& object, bool notify) {
    if (object->selected)
        return false;
    std::shared_ptr<Scene> scene = getCurrentScene();
    scene->selection.addObject(object, *scene);
    // Callers that watch Ctrl after an addition must learn that a locked layer refused it.
    const bool added = object->selected;
    if (notify) {
        if (Event::EventService* events = eventService())
            events->selectObject.notify();
    }
    return added;
}

// Resets the whole selection state, not just the list, and fires nothing if the selection was
// empty already.
void EditService::clearSelectObject(bool notify) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    ObjectSelection& selection = scene->selection;
    if (selection.objects.empty())
        return;
    // A raw pointer that keeps nothing alive, so it must not outlast the list that holds the
    // objects.
    selection.deselectCandidate = nullptr;
    selection.hasLayerRangeObject = false;
    selection.highestSelectedLayer = 0;
    // The objects carry their own flag, which has to be reset while the list can still reach them.
    for (const std::shared_ptr<Object>& object : selection.objects)
        object->selected = false;
    selection.objects.clear();
    if (notify) {
        if (Event::EventService* events = eventService())
            events->selectObject.notify();
    }
}

// Marks an already selected object for removal on a Ctrl click. The removal waits for
// updateSelectByClick, because the same press may turn into a drag of the selection.
void EditService::setDeselectCandidate(const std::shared_ptr<Object>& object) {
    ClickInputAccess* input = installedInput;
    if (!object || !object->selected || input == nullptr || !input->isControlDown() || input->isDoubleClick())
        return;
    getCurrentScene()->selection.deselectCandidate = object.get();
}

void EditService::clickSelectObject(Window::WindowMouse* control, const std::shared_ptr<Object>& object,
                                    bool wholeGroup) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    if (wholeGroup) {
        // Nothing added means no event and no key watch, as in the single-object branch.
        if (!scene->selection.addObjectAndGroup(object, *scene))
            return;
        if (Event::EventService* events = eventService())
            events->selectObject.notify();
    } else if (!selectObject(object, true)) {
        return;
    }
    // A watch that is already running is left in place.
    if (installedInput != nullptr && installedInput->getWatchedKey() == 0)
        installedInput->setKeyWatcher(control, ClickInputAccess::kControlKey);
}

// Decides what a click does to an existing selection. With Ctrl down it may drop the marked
// object, and keeps the rest while Ctrl is watched or nothing is. Otherwise the selection survives
// only with keyboard focus and either no watch yet or one for focus loss.
void EditService::updateSelectByClick(Window::WindowMouse* control) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    ObjectSelection& selection = scene->selection;
    if (selection.objects.empty())
        return;
    ClickInputAccess* input = installedInput;
    const std::int32_t watched = input != nullptr ? input->getWatchedKey() : 0;
    if (input != nullptr && input->isControlDown()) {
        // After a drag the marked object stays selected, since the press was meant to move it.
        if (!input->isDragMoved() && selection.deselectCandidate != nullptr) {
            selection.removeObject(*selection.deselectCandidate);
            if (Event::EventService* events = eventService())
                events->selectObject.notify();
        }
        // Ctrl is down with no watch yet: start one and keep the selection. With a different key
        // watched, control goes on to the checks below.
        if (watched == 0) {
            input->setKeyWatcher(control, ClickInputAccess::kControlKey);
            return;
        }
        if (watched == ClickInputAccess::kControlKey)
            return;
    }
    if (input == nullptr || !input->hasKeyboardFocus()) {
        clearSelectObject(true);
        return;
    }
    // No watch yet keeps the selection and starts watching for focus loss; a focus-loss watch
    // keeps it as well. A Ctrl watch with Ctrl no longer down clears it.
    if (watched == 0)
        input->setKeyWatcher(control, ClickInputAccess::kFocusLoss);
    else if (watched != ClickInputAccess::kFocusLoss)
        clearSelectObject(true);
}

// Reads a step as frames ("10f") or seconds ("2", "1.5") and converts seconds by rate / scale:
// "1.5" at 30000/1001 is 44.96, rounded to 45. On false, `frames` is left unchanged.
bool EditService::parseCursorStep(std::string_view step, std::int32_t rate, std::int32_t scale,
                                  std::int64_t& frames) {
    // "^([0-9]+)([.]?[0-9]+|f)?$"
    std::size_t digits = 0;
    while (digits < step.size() && isDigit(step[digits]))
        ++digits;
    if (digits == 0)
        return false;
    const std::string_view rest = step.substr(digits);
    if (rest == "f") {
        // The digits must fit 32 bits, so "3000000000f" is refused. This form needs no rate and so
        // works before the scale test.
        std::int32_t count = 0;
        const auto [end, error] = std::from_chars(step.data(), step.data() + digits, count);
        if (error != std::errc() || end != step.data() + digits)
            return false;
        frames = count;
        return true;
    }
    if (!rest.empty()) {
        // The loop above took all leading digits, so a valid rest starts with a dot: "5." fails
        // for its empty fraction, "1.2.3" for its second dot.
        const std::string_view fraction = rest.front() == '.' ? rest.substr(1) : rest;
        if (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), isDigit))
            return false;
    }
    if (scale == 0)
        return false;
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string text(step);
    const double seconds = std::strtod(text.c_str(), nullptr);
    const double value = seconds * rate / scale;
    // The limit keeps llround in range and lets the caller multiply by a 32-bit direction without
    // overflowing 64 bits.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(INT32_MAX))
        return false;
    frames = std::llround(value);
    return true;
}

// An unreadable step leaves the cursor where it is. From frame 100, "10f" with direction -1 goes
// to 90.
void EditService::moveCursorFrameCustom(std::string_view step, std::int32_t direction) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    std::int64_t frames = 0;
    if (!parseCursorStep(step, scene->videoRate, scene->videoScale, frames))
        return;
    const std::int64_t target = scene->cursorFrame + static_cast<std::int64_t>(direction) * frames;
    // Clamped before the cast, because narrowing a larger value would change it; setCursorFrame
    // then limits it to the scene.
    setCursorFrame(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, INT32_MAX)));
}

// Selects the objects of the chosen frame range on unlocked layers and cuts them at once. A
// negative start or end means there is no range. Objects selected earlier are not deselected
// first, so they are still selected when the cut runs.
void EditService::selectObjectInFrameRange(bool closeGap) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const std::int32_t first = scene->selectFrameStart;
    const std::int32_t last = scene->selectFrameEnd;
    if (first < 0 || last < 0)
        return;
    // Bounded by the layers that exist; with none the limit is at most -1 and the loop does not
    // run.
    const std::int32_t lastLayer = std::min(scene->lastLayer, static_cast<std::int32_t>(scene->layers.size()) - 1);
    for (std::int32_t layer = 0; layer <= lastLayer; ++layer) {
        const LayerObjectList& record = scene->getLayer(layer);
        if (record.properties->lock)
            continue;
        for (std::size_t i = record.lowerBound(first); i < record.objects.size(); ++i) {
            const std::shared_ptr<Object>& object = record.objects[i];
            // Leaving the layer here relies on objects sorted by start. In a range of 10 to 20 an
            // object starting at 20 is still taken, one starting at 21 ends the layer.
            if (object->start > last)
                break;
            if (!object->selected)
                scene->selection.addObject(object, *scene);
        }
    }
    EditCommand::cutObject(closeGap);
}

void EditService::selectAllObject(Window::WindowMouse* control) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const std::int32_t last = std::min(scene->lastLayer, static_cast<std::int32_t>(scene->layers.size()) - 1);
    // Locked layers need no test here, since the selection itself refuses their objects.
    for (std::int32_t layer = 0; layer <= last; ++layer)
        for (const std::shared_ptr<Object>& object : scene->getLayer(layer).objects)
            selectObject(object, false);
    announceSelection(control);
}

void EditService::selectAfterObject(Window::WindowMouse* control) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const std::int32_t cursor = scene->cursorFrame;
    for (const auto& list : scene->layers) {
        if (list->properties->lock)
            continue;
        // The start test leaves out an object that merely spans the cursor: at frame 50 one from
        // 40 to 60 is skipped, one from 50 to 80 is taken.
        for (std::size_t i = list->lowerBound(cursor); i < list->objects.size(); ++i)
            if (list->objects[i]->start >= cursor && !list->objects[i]->selected)
                selectObject(list->objects[i], false);
    }
    announceSelection(control);
}

void EditService::selectBeforeObject(Window::WindowMouse* control) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const std::int32_t cursor = scene->cursorFrame;
    for (const auto& list : scene->layers) {
        if (list->properties->lock)
            continue;
        // A layer's objects do not overlap, so their ends grow with their starts.
        for (const std::shared_ptr<Object>& object : list->objects) {
            // An end on the cursor still counts: at frame 50 an object from 40 to 50 is taken,
            // while one from 45 to 60 ends the layer.
            if (object->end > cursor)
                break;
            if (!object->selected)
                selectObject(object, false);
        }
    }
    announceSelection(control);
}

// Finishes a bulk selection with one event in place of one per object. An empty selection gets
// neither event nor watch; a null control gets the event only.
void EditService::announceSelection(Window::WindowMouse* control) {
    if (getCurrentScene()->selection.objects.empty())
        return;
    if (control != nullptr && installedInput != nullptr && installedInput->getWatchedKey() == 0)
        installedInput->setKeyWatcher(control, ClickInputAccess::kControlKey);
    if (Event::EventService* events = eventService())
        events->selectObject.notify();
}

// Whether an entry is enabled is settled now, but its command captures nothing and works on the
// state at the time it is chosen. Paste depends on the clipboard alone, the others on target
// objects.
void EditService::insertObjectEditMenu(EditMenuAccess& menu) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const bool targets = !EditCommand::getTargetObjects(*scene).empty();
    const bool clipboard = project_.objectClipboard && !project_.objectClipboard->objects.empty();
    menu.insertItem("切り取り", [] { EditCommand::cutObject(false); }, targets);
    menu.insertItem("コピー", [] { EditCommand::copyObject(); }, targets);
    menu.insertItem("貼り付け", [] { EditCommand::pasteObject(); }, clipboard);
    menu.insertItem("削除", [] { EditCommand::deleteObject(); }, targets);
    menu.insertItem("複製", [] { EditCommand::duplicateObject(); }, targets);
}

// Grouping takes at least two selected objects. Ungrouping needs each selected one to have a
// group, so a single ungrouped object among three disables it; with nothing selected the focus
// object decides.
void EditService::insertObjectGroupMenu(EditMenuAccess& menu) {
    std::shared_ptr<Scene> scene = getCurrentScene();
    const std::vector<std::shared_ptr<Object>>& selected = scene->selection.objects;
    const bool canGroup = selected.size() >= 2;
    bool canUngroup = false;
    // all_of is true for an empty list, so this test must come first.
    if (!selected.empty()) {
        canUngroup = std::all_of(selected.begin(), selected.end(),
                                 [](const std::shared_ptr<Object>& object) { return object->getGroup() != nullptr; });
    } else if (scene->focusObject && scene->focusObject->layerIndex >= 0) {
        canUngroup = scene->focusObject->getGroup() != nullptr;
    }
    menu.insertItem("グループ化", [] { EditCommand::setGroup(); }, canGroup);
    menu.insertItem("グループ解除", [] { EditCommand::clearGroup(); }, canUngroup);
}

} // namespace Edit
