// Mouse and keyboard editing of the object area: hit tests, presses, the drag modes, the wheel, the
// tooltips and the selection shortcuts. The object steps of a drag are in ObjectAreaMoves.cpp.
//
// A left press on an object opens the drag's undo step and records every selected object; each drag
// step edits in a scope that joins that step, and the release commits it, so a whole drag undoes at
// once and a press without a move leaves no history entry.

#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "platform/KeyMap.h"
#include "window/ToolTips.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace Component {

namespace {

using Mode = EditLayerObjectControl::DragMode;

// Half-width of the grab zone in pixels. Object and mid-point lookups turn x - 8 and x + 8 into
// frames, so the zone stays the same on screen at any zoom, while the number of frames it covers
// grows as the zoom falls.
constexpr std::int32_t kHitMargin = 8;

// The modes that edit the selected objects and so hold an undo gesture. beginDrag opens the
// gesture and endDrag closes it on this same test, so a new object-editing mode has to be added
// here or its steps run without one.
bool isObjectMode(Mode mode) {
    return mode == Mode::Body || mode == Mode::StartEdge || mode == Mode::EndEdge || mode == Mode::MidPoint;
}

// "-mm:ss.ff" with whole minutes, into `out` (at least 32 bytes).
void formatLength(double seconds, char* out, std::size_t size) {
    // The cap keeps the value times 100 within 64 bits before the cast. Hundredths are cut, not
    // rounded: 75.509 s gives 7550 and prints as 01:15.50.
    const double magnitude = std::min(std::abs(seconds), 1e15);
    const auto hundredths = static_cast<std::int64_t>(magnitude * 100.0);
    std::snprintf(out, size, "%s%02lld:%02lld.%02lld", seconds < 0 ? "-" : "",
                  static_cast<long long>(hundredths / 6000), static_cast<long long>(hundredths / 100 % 60),
                  static_cast<long long>(hundredths % 100));
}

// A time and a length as the tooltips show them: "time ( length )".
void formatTimeAndLength(double time, double length, char* out, std::size_t size) {
    char lengthText[48];
    formatLength(length, lengthText, sizeof lengthText);
    // Short enough for the string's own buffer: no allocation while a drag updates it.
    const std::string timeText = System::String::formatTimeFraction(time);
    std::snprintf(out, size, "%s ( %s )", timeText.c_str(), lengthText);
}

// Frames as seconds of the scene's rate; 0 for a rate the scene cannot have.
double secondsOf(const Edit::Scene& scene, std::int64_t frames) {
    if (scene.videoRate <= 0 || scene.videoScale <= 0)
        return 0.0;
    // The cast comes first, so the product is formed in double and neither overflows nor loses its
    // fraction: 30 frames at rate 30000 and scale 1001 give 1.001 s.
    return static_cast<double>(frames) * scene.videoScale / scene.videoRate;
}

} // namespace

std::uint16_t EditLayerObjectControl::modifiers() {
    return Window::WindowHandle::currentMessage().modifiers;
}

// Saturates instead of wrapping. Frame arithmetic here runs in 64 bits, and a far-off pointer or
// offset ends at the nearest 32-bit limit with its sign kept.
std::int32_t EditLayerObjectControl::clampInt(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The result is not limited to existing layers: it is negative above the first one and may lie
// past the last. Callers check or clamp it before they index scene.layers.
std::int32_t EditLayerObjectControl::layerAt(std::int32_t y) const {
    const std::int64_t h = std::max(owner_.layerHeight, 1);
    // Rounds down for negative y too, where plain division would round toward zero and put y = -1
    // on the first visible row. With h = 20, y = -1 and y = -20 give row -1, and y = -21 gives row
    // -2.
    const std::int64_t row = y >= 0 ? y / h : -((-std::int64_t{y} + h - 1) / h);
    return clampInt(row + owner_.scene().displayLayer);
}

std::int32_t EditLayerObjectControl::frameAt(std::int64_t x) const {
    return clampInt(owner_.xToFrame(x));
}

std::int64_t EditLayerObjectControl::snapDistance() const {
    // A frame is zoom / 10000 pixels wide, so 8 pixels are 80000 / zoom frames. At zoom 10000 the
    // result is 9; the extra frame keeps the distance at 1 or more when a frame is wider than 8
    // pixels, and the strict comparison with it still accepts an exact hit.
    return 80000 / owner_.scene().displayZoom.get() + 1;
}

// ---- hit tests

std::shared_ptr<Edit::Object> EditLayerObjectControl::hitTestObject(std::int32_t x, std::int32_t y) const {
    // Negative coordinates belong to presses and moves forwarded from the time gauge and the layer
    // headers, which must not pick an object.
    if (x < 0 || y < 0)
        return nullptr;
    const Edit::Scene& scene = owner_.scene();
    const std::int32_t layer = layerAt(y);
    if (layer < 0 || static_cast<std::size_t>(layer) >= scene.layers.size())
        return nullptr;
    return scene.getLayer(layer).findNearestObject(frameAt(std::int64_t{x} - kHitMargin),
                                                   frameAt(std::int64_t{x} + kHitMargin));
}

// Mid-points are numbered from 1 and stored as offsets from the object's start, hence the k - 1 in
// frameOf. Only the mid-point at or before the frame and the one after it can be nearest, so just
// these two are compared.
std::int32_t EditLayerObjectControl::findNearestSection(const Edit::Object& object, std::int32_t x) const {
    const auto count = static_cast<std::int32_t>(object.boundaries.size());
    if (count == 0)
        return -1;
    const std::int32_t f = frameAt(x);
    const std::int32_t n = object.findSectionIndex(f);
    const auto frameOf = [&](std::int32_t k) {
        return std::int64_t{object.start} + object.boundaries[static_cast<std::size_t>(k - 1)];
    };
    // Before the first mid-point only number 1 is left to try. With start 100 and boundaries 20
    // and 50 the mid-points lie at 120 and 150; frame 140 is 20 from the first and 10 from the
    // second, so number 2 wins. An equal distance keeps the earlier one.
    std::int32_t candidate = n == 0 ? 1 : n;
    if (n > 0 && n + 1 <= count && std::abs(frameOf(n + 1) - f) < std::abs(frameOf(n) - f))
        candidate = n + 1;
    const std::int64_t c = frameOf(candidate);
    if (frameAt(std::int64_t{x} - kHitMargin) <= c && c <= frameAt(std::int64_t{x} + kHitMargin))
        return candidate;
    return -1;
}

EditLayerObjectControl::HitPart EditLayerObjectControl::hitTestPart(const Edit::Object& object, std::int32_t x,
                                                                    std::int32_t& midPoint) const {
    midPoint = -1;
    // On a locked layer every place counts as Body, so neither resize cursor nor edge or mid-point
    // drag is offered there.
    if (owner_.scene().getLayer(object.layerIndex).properties->lock)
        return HitPart::Body;
    // g and h are pixel distances from the start edge and from the end edge, measured inward, so
    // each turns negative once x is outside the bar on its side. The end edge is taken at end + 1
    // because the end frame itself belongs to the object.
    const std::int64_t g = x - owner_.frameToX(object.start);
    const std::int64_t h = owner_.frameToX(std::int64_t{object.end} + 1) - x;
    const std::int32_t m = findNearestSection(object, x);
    // Without a mid-point in reach the distance is the largest value, so the comparisons below
    // always let the nearer edge win.
    const std::int64_t e =
        m > 0 ? std::abs(owner_.frameToX(std::int64_t{object.start} +
                                         object.boundaries[static_cast<std::size_t>(m - 1)]) -
                         x)
              : std::numeric_limits<std::int64_t>::max();
    // An edge must be at most 8 pixels away and strictly nearer than the mid-point; on a tie the
    // mid-point wins. On a bar narrow enough for both edges to be in reach the nearer one is
    // taken: for pixels 100 to 110, x = 104 gives 4 against 6 and the start edge, x = 105 gives 5
    // against 5 and the end edge.
    if (g < kHitMargin + 1 || h < kHitMargin + 1) {
        if (g < h && g < e)
            return HitPart::StartEdge;
        if (g >= h && h < e)
            return HitPart::EndEdge;
    }
    if (m > 0) {
        midPoint = m;
        return HitPart::MidPoint;
    }
    return HitPart::Body;
}

// ---- hover

void EditLayerObjectControl::procMouseMove(int32_t x, int32_t y) {
    owner_.notePointer();
    std::int32_t midPoint = -1;
    HitPart part = HitPart::Body;
    std::shared_ptr<Edit::Object> object = hitTestObject(x, y);
    if (object)
        part = hitTestPart(*object, x, midPoint);
    if (!object)
        clearHover();
    else if (object != hoverObject || part != hoverPart || midPoint != hoverMidPoint)
        setHover(object, part, midPoint);
    // With Ctrl held the resize cursor is not set, because a Ctrl press on an edge or a mid-point
    // selects and starts an object move instead of a resize.
    if (Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
        mouse != nullptr && object && part != HitPart::Body && (modifiers() & Platform::ModControl) == 0)
        mouse->setCursor(Window::Cursor::SizeWE);
}

void EditLayerObjectControl::procMouseHover() {
    if (!hoverObject || hoverObject->layerIndex < 0 || hoverObject->effects.empty())
        return;
    const Edit::Object& object = *hoverObject;
    const Edit::Scene& scene = owner_.scene();
    const Effect::EffectBase& first = *object.effects.front();
    std::string title = first.name;
    if (Translate::isActive())
        if (Translate::TranslateService* translate = Translate::TranslateService::Get())
            title = std::string(translate->translateEffect(std::string_view(first.name), first.name));
    // The object's own name comes first, otherwise an effect's display name. When the first effect
    // bears the name tested below and another follows, that second effect names the object.
    std::string name = object.name;
    if (name.empty()) {
        const bool placeholder =
            std::string_view(first.name) == "フィルタオブジェクト" && object.effects.size() >= 2;
        name = (placeholder ? object.effects[1] : object.effects.front())->getDisplayName();
    }
    char times[128];
    // The end frame is inclusive, so the length needs the + 1: frames 30 to 59 at 30 frames a
    // second show a length of 00:01.00.
    formatTimeAndLength(secondsOf(scene, object.start), secondsOf(scene, std::int64_t{object.end} - object.start + 1),
                        times, sizeof times);
    std::string text = title;
    if (name != title)
        text += " : " + name;
    text += "\n";
    text += times;
    Window::ToolTips::showAtCursor(text, 0);
}

// Shows the place of the dragged edge or mid-point, taken from the hover record, and in brackets
// its distance from the object's start. For the start edge that is zero, for the end edge the
// whole length, as the position used is end + 1.
void EditLayerObjectControl::showMoveTime() {
    if (owner_.settings.showMoveObjectTime == 0 || !hoverObject || hoverPart == HitPart::Body)
        return;
    const Edit::Object& object = *hoverObject;
    std::int64_t p = object.start;
    if (hoverPart == HitPart::EndEdge)
        p = std::int64_t{object.end} + 1;
    else if (hoverPart == HitPart::MidPoint && hoverMidPoint >= 1 &&
             hoverMidPoint <= static_cast<std::int32_t>(object.boundaries.size()))
        p = std::int64_t{object.start} + object.boundaries[static_cast<std::size_t>(hoverMidPoint - 1)];
    const Edit::Scene& scene = owner_.scene();
    char text[128];
    formatTimeAndLength(secondsOf(scene, p), secondsOf(scene, p - object.start), text, sizeof text);
    // Three pixels below the object's row, so the tip does not cover the bar. The point is built
    // in window coordinates and moved by the window's origin when there is a live host window.
    Window::POINT point{clampInt(owner_.frameToX(p) + fullRect.x),
                clampInt(std::int64_t{object.layerIndex - scene.displayLayer + 1} * owner_.layerHeight + 3 +
                         fullRect.y)};
    if (hostWindow != nullptr && !hostWindow->isDestroyed()) {
        const Platform::WindowPoint origin = hostWindow->native().position();
        point.x += origin.x;
        point.y += origin.y;
    }
    Window::ToolTips::show(point, text, 0, this);
}

// ---- presses

void EditLayerObjectControl::procLButtonDown(int32_t x, int32_t y) {
    Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    Edit::EditService* edit = editService();
    if (mouse == nullptr || edit == nullptr || dragMode != DragMode::None)
        return;
    Edit::Scene& scene = owner_.scene();
    const std::uint16_t keys = modifiers();
    const bool ctrl = (keys & Platform::ModControl) != 0, shift = (keys & Platform::ModShift) != 0;
    const bool doubleClick = mouse->doubleClick;
    // The object comes from the hover record, so press and highlight agree on what is hit. Presses
    // forwarded from the gauge or the headers have a negative coordinate and count as empty place.
    const std::shared_ptr<Edit::Object> object = x >= 0 && y >= 0 ? hoverObject : nullptr;
    if (object && object->layerIndex >= 0) {
        const HitPart part = hoverPart;
        if (!ctrl) {
            // With the single-click setting on, a plain click focuses and a double click does not;
            // with it off, only the double click does. In both cases a double click on the object
            // that already has the focus takes the focus away.
            if (!doubleClick || object != scene.focusObject) {
                const bool single = edit->settings.singleClickFocusLayerObject != 0;
                if (single != doubleClick)
                    edit->setFocusObject(object);
            } else if (scene.focusObject) {
                scene.focusObject.reset();
                if (Event::EventService* events = eventService())
                    events->focusObject.notify(nullptr);
            }
        } else if (doubleClick) {
            // A Ctrl double click works along the layer: on the body it adds every object of the
            // layer, on the start edge those before the pressed one, on the end edge those after
            // it. A mid-point adds nothing.
            const Edit::LayerObjectList& list = scene.getLayer(object->layerIndex);
            const auto at = std::find(list.objects.begin(), list.objects.end(), object);
            if (part == HitPart::Body) {
                for (const std::shared_ptr<Edit::Object>& entry : list.objects)
                    scene.selection.addObjectAndGroup(entry, scene);
            } else if (part == HitPart::StartEdge) {
                for (auto it = at; it != list.objects.begin();)
                    scene.selection.addObjectAndGroup(*--it, scene);
            } else if (part == HitPart::EndEdge && at != list.objects.end()) {
                for (auto it = at + 1; it != list.objects.end(); ++it)
                    scene.selection.addObjectAndGroup(*it, scene);
            }
            announceSelection();
        }
        if (part != HitPart::Body && !ctrl) {
            // The left-button drags pass 0, 0 here and then read x and y as control positions; the
            // right-button drags pass the press point and read distances from it.
            mouse->beginDrag(0, 0, Window::Cursor::SizeWE);
            if (part == HitPart::MidPoint) {
                prepareSectionDrag(object, hoverMidPoint);
                beginDrag(DragMode::MidPoint, x, y);
            } else {
                prepareEdgeDrag(object, part);
                beginDrag(part == HitPart::StartEdge ? DragMode::StartEdge : DragMode::EndEdge, x, y);
            }
            drawLayer(object->layerIndex);
            return;
        }
        mouse->beginDrag(0, 0, Window::Cursor::Arrow);
        // A Ctrl click on a selected object only notes it as a candidate for deselection.
        // finishClickSelect removes it if the mouse never started to drag, so a Ctrl drag can
        // still move the whole selection including this object.
        if (ctrl && !doubleClick && object->selected)
            edit->setDeselectCandidate(object);
        edit->clickSelectObject(this, object, edit->settings.clickLayerObjectSelectGroup != 0);
        beginDrag(DragMode::Body, x, y);
        return;
    }
    if (ctrl) {
        mouse->beginDrag(0, 0, Window::Cursor::Arrow);
        watchControlKey();
        // The band starts with no size, which finishClickSelect takes as no band at all, so a Ctrl
        // click on an empty place causes no repaint of the whole area.
        rubberLeft = rubberRight = x;
        rubberTop = rubberBottom = y;
        beginDrag(DragMode::RubberBand, x, y);
        return;
    }
    // A double click on the gauge, above the rows, drops an existing frame range instead of moving
    // the cursor; Shift keeps the range.
    if (y < 0 && scene.selectFrameStart >= 0 && doubleClick && !shift) {
        owner_.setSelectRange(-1, -1);
        return;
    }
    mouse->beginDrag(0, 0, Window::Cursor::Arrow);
    beginDrag(DragMode::Cursor, x, y);
    moveCursor(x, y, true);
}

void EditLayerObjectControl::procRButtonDown(int32_t x, int32_t y) {
    Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    if (mouse == nullptr || dragMode != DragMode::None)
        return;
    mouse->beginDrag(x, y, Window::Cursor::SizeAll);
    if ((modifiers() & Platform::ModControl) == 0)
        beginDrag(DragMode::Pan, x, y);
    else
        beginDrag(x >= 0 ? DragMode::Zoom : DragMode::LayerHeight, x, y);
}

void EditLayerObjectControl::moveCursor(std::int32_t x, std::int32_t y, bool press) {
    Edit::EditService* edit = editService();
    Edit::Scene& scene = owner_.scene();
    std::int64_t f = frameAt(x);
    if (edit->settings.cursorFrameMoveSnap != 0) {
        // findSnapFrame answers the limit itself when nothing is near, so only an offset below the
        // limit may be added. The cursor is left out as a snap point because it is what moves
        // here.
        const std::int64_t limit = snapDistance();
        const std::int64_t offset = findSnapFrame(f, limit, false, false, false);
        if (std::abs(offset) < limit)
            f += offset;
    }
    // A drag step that stays on the same frame does nothing. A press always goes on, as it may
    // have to change the cursor's layer.
    if (!press && f == scene.cursorFrame)
        return;
    // -1 is passed for drag steps and for presses on the gauge, where the row under the pointer
    // says nothing about a layer.
    const std::int32_t cursorLayer = press && y >= 0 ? std::max(layerAt(y), 0) : -1;
    if (owner_.setDisplayAndCursor(scene.displayLayer, owner_.autoScrollFrame(x), clampInt(f), cursorLayer))
        edit->setCursorFrame(scene.cursorFrame);
}

// ---- selection prepared for an edge or mid-point drag

void EditLayerObjectControl::prepareEdgeDrag(const std::shared_ptr<Edit::Object>& object, HitPart part) {
    Edit::EditService* edit = editService();
    Edit::Scene& scene = owner_.scene();
    if (!scene.selection.objects.empty())
        return;
    const bool start = part == HitPart::StartEdge;
    const bool related = edit->settings.moveStartEndWithRelatedObject != 0;
    // The neighbour shares the dragged edge.
    const auto touches = [&](const Edit::Object& other) {
        // End frames are inclusive, so touching means one frame apart: an object starting at 100
        // touches one ending at 99.
        return start ? std::int64_t{other.end} + 1 == object->start
                     : std::int64_t{other.start} == std::int64_t{object->end} + 1;
    };
    const auto addRelated = [&](const std::shared_ptr<Edit::Object>& other) {
        // A neighbour on a locked layer stays out of the drag. The mark is set only after checking
        // that the selection really took the object.
        if (scene.getLayer(other->layerIndex).properties->lock)
            return;
        if (!other->selected)
            edit->selectObject(other, false);
        if (other->selected)
            other->moveMark = true;
    };
    edit->selectObject(object, false);
    object->moveMark = false;
    if (related) {
        const Edit::Object* neighbour = start ? previousObject(*object) : nextObject(*object);
        if (neighbour != nullptr && touches(*neighbour)) {
            const Edit::LayerObjectList& list = scene.getLayer(object->layerIndex);
            for (const std::shared_ptr<Edit::Object>& entry : list.objects)
                if (entry.get() == neighbour)
                    addRelated(entry);
        }
    }
    // Group members may lie on other layers, so they are compared by frame alone. One that was
    // already added as the layer neighbour is not selected twice, only marked again.
    if (const std::shared_ptr<Edit::Group>& group = object->getGroup()) {
        for (const std::shared_ptr<Edit::Object>& member : group->getObjectList(scene)) {
            if (member == object)
                continue;
            if (start ? member->start == object->start : member->end == object->end) {
                if (edit->selectObject(member, false) || member->selected)
                    member->moveMark = false;
            } else if (related && touches(*member)) {
                addRelated(member);
            }
        }
    }
    // One notification after all objects are in, so listeners see the finished selection and not
    // each step of it.
    if (!scene.selection.objects.empty())
        if (Event::EventService* events = eventService())
            events->selectObject.notify();
}

// Fills drag.midPoints in step with the selection: entry i is the mid-point of selected object i.
// For that reason a number is added only when its object was really selected.
void EditLayerObjectControl::prepareSectionDrag(const std::shared_ptr<Edit::Object>& object, std::int32_t midPoint) {
    Edit::EditService* edit = editService();
    Edit::Scene& scene = owner_.scene();
    if (!scene.selection.objects.empty())
        return;
    drag.midPoints.clear();
    if (midPoint < 1 || midPoint > static_cast<std::int32_t>(object->boundaries.size()))
        return;
    edit->selectObject(object, false);
    if (object->selected)
        drag.midPoints.push_back(midPoint);
    const std::int64_t c = std::int64_t{object->start} + object->boundaries[static_cast<std::size_t>(midPoint - 1)];
    if (const std::shared_ptr<Edit::Group>& group = object->getGroup()) {
        for (const std::shared_ptr<Edit::Object>& member : group->getObjectList(scene)) {
            if (member == object || c < member->start || c > member->end)
                continue;
            const std::int32_t n = member->findSectionIndex(static_cast<std::int32_t>(c));
            // findSectionIndex gives the last mid-point at or before c, which need not lie on it,
            // so the exact frame is checked. For c = 120, a member starting at 90 joins only if it
            // has a boundary of 30.
            if (n < 1 || n > static_cast<std::int32_t>(member->boundaries.size()) ||
                std::int64_t{member->start} + member->boundaries[static_cast<std::size_t>(n - 1)] != c)
                continue;
            if (edit->selectObject(member, false))
                drag.midPoints.push_back(n);
        }
    }
    if (!scene.selection.objects.empty())
        if (Event::EventService* events = eventService())
            events->selectObject.notify();
}

// ---- drags

void EditLayerObjectControl::beginDrag(DragMode mode, std::int32_t x, std::int32_t y) {
    Edit::Scene& scene = owner_.scene();
    dragMode = mode;
    drag.displayLayer = scene.displayLayer;
    drag.displayFrame = scene.displayFrame;
    drag.pressX = x;
    drag.pressY = y;
    drag.moved = false;
    drag.pressLayer = drag.currentLayer = layerAt(y);
    drag.pressFrame = drag.currentFrame = frameAt(x);
    drag.pressZoom = scene.displayZoom.get();
    drag.pressHeight = owner_.layerHeight;
    const auto& objects = scene.selection.objects;
    if (isObjectMode(mode)) {
        // The gesture opens before the objects are recorded, so their state at the press belongs
        // to the step that undo returns to.
        gesture.begin();
        if (Undo::UndoService* undo = Undo::UndoService::Get()) {
            undo->reserveObjectUpdates(objects.size());
            for (const std::shared_ptr<Edit::Object>& object : objects)
                undo->addObjectUpdate(object);
        }
    }
    // The range is calculated on a copy, which leaves the scene's own selection and its range
    // untouched.
    Edit::ObjectList selection;
    selection.objects = objects;
    selection.calcRange();
    drag.extent = std::move(selection.range);
    // One saved frame per selected object, in the same order; notifyEdgeMoved pairs them by index
    // after the drag.
    drag.savedFrames.clear();
    if (mode == DragMode::StartEdge || mode == DragMode::EndEdge)
        for (const std::shared_ptr<Edit::Object>& object : objects)
            drag.savedFrames.push_back(mode == DragMode::StartEdge ? object->start : object->end);
    if (mode == DragMode::MidPoint && hoverObject && hoverPart == HitPart::MidPoint && hoverMidPoint >= 1 &&
        hoverMidPoint <= static_cast<std::int32_t>(hoverObject->boundaries.size()))
        drag.afterMidPoint =
            x >= owner_.frameToX(std::int64_t{hoverObject->start} +
                                 hoverObject->boundaries[static_cast<std::size_t>(hoverMidPoint - 1)]);
    if (mode == DragMode::StartEdge || mode == DragMode::EndEdge || mode == DragMode::MidPoint)
        showMoveTime();
}

void EditLayerObjectControl::procMouseDrag(int32_t x, int32_t y) {
    owner_.notePointer();
    Edit::Scene& scene = owner_.scene();
    switch (dragMode) {
    case DragMode::Body:
        if (scene.selection.objects.empty()) {
            if (Window::WindowMouseService* mouse = Window::WindowMouseService::Get())
                mouse->setCursor(Window::Cursor::No);
            return;
        }
        moveSelectedObjects(x, y);
        return;
    case DragMode::StartEdge:
    case DragMode::EndEdge:
    case DragMode::MidPoint: {
        // The delta counts from currentFrame, which advances only by what was applied, not by
        // where the pointer went. If the pointer moves from 100 to 130 but only 20 frames fit,
        // currentFrame is 120 and the next step at 125 asks for 5, so edge and pointer stay in
        // step.
        const std::int32_t delta = snapDragDelta(clampInt(std::int64_t{frameAt(x)} - drag.currentFrame));
        const std::int32_t applied = dragMode == DragMode::StartEdge ? moveObjectStart(delta)
                                     : dragMode == DragMode::EndEdge ? moveObjectEnd(delta)
                                                                     : moveObjectSectionFrame(delta);
        drag.currentFrame = clampInt(std::int64_t{drag.currentFrame} + applied);
        drag.moved = drag.moved || applied != 0;
        return;
    }
    case DragMode::Cursor:
        moveCursor(x, y, false);
        return;
    case DragMode::RubberBand:
        // Sorted, so the band also works when it is drawn up or to the left of the press.
        rubberLeft = std::min(drag.pressX, x);
        rubberRight = std::max(drag.pressX, x);
        rubberTop = std::min(drag.pressY, y);
        rubberBottom = std::max(drag.pressY, y);
        selectInRect();
        return;
    case DragMode::Pan: {
        const std::int64_t h = std::max(owner_.layerHeight, 1);
        // Counts from the view saved at the press, so rounding does not add up over many steps.
        // Here x and y are distances from the press: at zoom 5000, 50 pixels to the right show
        // frames 100 earlier, and less than one row height down changes no layer.
        const std::int64_t layer = std::clamp<std::int64_t>(drag.displayLayer - y / h, 0,
                                                            std::max(owner_.layerExtent - owner_.visibleLayerCount, 0));
        const std::int64_t frame =
            std::clamp<std::int64_t>(drag.displayFrame - std::int64_t{x} * 10000 / scene.displayZoom.get(), 0,
                                     std::max(owner_.frameExtent - owner_.visibleFrameCount, 0));
        owner_.setDisplayPosition(static_cast<std::int32_t>(layer), static_cast<std::int32_t>(frame));
        return;
    }
    case DragMode::Zoom: {
        // The zoom follows the ratio of the pointer's x now to its x at the press: pressed at 200
        // and dragged 100 to the right gives 1.5 times the zoom. Both sides are held to at least
        // 1, so a press at 0 does not divide by zero and a drag past the left edge does not turn
        // negative.
        const std::int64_t c = std::int64_t{drag.pressX} + x, p = drag.pressX;
        const double zoom = std::round(static_cast<double>(drag.pressZoom) * static_cast<double>(std::max<std::int64_t>(c, 1)) /
                                       static_cast<double>(std::max<std::int64_t>(p, 1)));
        const auto clamped = static_cast<std::int32_t>(std::clamp(zoom, double{Edit::FrameZoom::kMinimum},
                                                                  double{Edit::FrameZoom::kMaximum}));
        owner_.setFrameZoom(clamped, drag.displayFrame, true);
        return;
    }
    case DragMode::LayerHeight: {
        // The same ratio on the vertical axis: height 20, pressed at y = 100 and dragged down 50,
        // gives 30. It is clamped while still a double, so the cast cannot leave the 32-bit range.
        const std::int64_t c = std::int64_t{drag.pressY} + y, p = drag.pressY;
        const double height = std::round(static_cast<double>(drag.pressHeight) *
                                         static_cast<double>(std::max<std::int64_t>(c, 1)) /
                                         static_cast<double>(std::max<std::int64_t>(p, 1)));
        owner_.setLayerHeight(static_cast<std::int32_t>(std::clamp(height, 1.0, 1e9)));
        return;
    }
    case DragMode::None:
        return;
    }
}

// The arrow keys nudge an object drag by one frame without snapping. Other keys and other modes
// answer false.
bool EditLayerObjectControl::procDragKey(int32_t key) {
    const std::int32_t step = key == Platform::VK_LEFT ? -1 : key == Platform::VK_RIGHT ? 1 : 0;
    if (step == 0 || !isObjectMode(dragMode))
        return false;
    std::int32_t applied = 0;
    switch (dragMode) {
    case DragMode::Body:
        applyObjectMove(0, step);
        return true;
    case DragMode::StartEdge:
        applied = moveObjectStart(step);
        break;
    case DragMode::EndEdge:
        applied = moveObjectEnd(step);
        break;
    default:
        applied = moveObjectSectionFrame(step);
        break;
    }
    // The nudge goes into currentFrame, so the next mouse step counts from the nudged place.
    drag.currentFrame = clampInt(std::int64_t{drag.currentFrame} + applied);
    drag.moved = drag.moved || applied != 0;
    return true;
}

void EditLayerObjectControl::selectInRect() {
    Edit::EditService* edit = editService();
    const Edit::Scene& scene = owner_.scene();
    // The band is cut to the visible area first, so a pointer dragged outside does not reach
    // layers or frames that are not shown.
    const std::int32_t firstLayer = std::max(layerAt(std::max(rubberTop, 0)), 0);
    const std::int32_t lastLayer = layerAt(std::min(rubberBottom, fullRect.height));
    const std::int32_t first = frameAt(std::max(rubberLeft, 0));
    const std::int32_t last = frameAt(std::min(rubberRight, fullRect.width));
    for (std::int32_t layer = firstLayer;
         layer <= lastLayer && static_cast<std::size_t>(layer) < scene.layers.size(); ++layer) {
        const Edit::LayerObjectList& list = scene.getLayer(layer);
        // The walk begins at the bisection result and stops at the first object starting after the
        // band, which relies on the list being in start order. Objects are only added: a band that
        // shrinks again does not deselect.
        for (std::size_t i = list.lowerBound(first); i < list.objects.size() && list.objects[i]->start <= last;
             ++i) {
            if (!list.objects[i]->selected)
                edit->selectObject(list.objects[i], false);
        }
    }
    if (Event::EventService* events = eventService())
        events->selectObject.notify();
}

void EditLayerObjectControl::procDragStop() {
    finishClickSelect(false);
    endDrag();
}

void EditLayerObjectControl::procDragCancel() {
    finishClickSelect(true);
    endDrag();
}

void EditLayerObjectControl::procKeyRelease() {
    finishClickSelect(true);
}

// Shared end of a click or drag, reached by button release, cancel and Ctrl release. `released`
// also settles the click selection, which a plain button release leaves open.
void EditLayerObjectControl::finishClickSelect(bool released) {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    Edit::Scene& scene = owner_.scene();
    const Window::WindowMouseService* mouse = Window::WindowMouseService::Get();
    const bool mouseMoved = mouse != nullptr && mouse->dragStarted;
    // Both flags are read before endDrag, which sets the mode back to None and would make them
    // false.
    const bool objectDrag = isObjectMode(dragMode);
    const bool changed = objectDrag && drag.moved;
    bool rubberBand = false;
    if (rubberLeft != rubberRight || rubberTop != rubberBottom) {
        rubberBand = true;
        rubberLeft = rubberRight = rubberTop = rubberBottom = 0;
    }
    if (objectDrag) {
        if (!mouseMoved && scene.selection.deselectCandidate != nullptr) {
            scene.selection.removeObject(*scene.selection.deselectCandidate);
            if (Event::EventService* events = eventService())
                events->selectObject.notify();
        }
        // Object drags end here, so their undo step is closed before anyone hears of the change
        // below. The callers' own endDrag then finds no mode and does not end the gesture a second
        // time.
        endDrag();
    }
    if (released)
        edit->updateSelectByClick(this);
    if (changed) {
        if (Event::EventService* events = eventService())
            events->objectChange.notify(nullptr);
    } else if (rubberBand) {
        // The band was drawn across rows, so all of them are repainted to remove it.
        owner_.refreshAll();
    }
}

void EditLayerObjectControl::endDrag() {
    // Must come first: it needs the mode and the saved frames that are cleared below, and the
    // edits it causes have to fall inside the gesture that is still open.
    notifyEdgeMoved();
    Edit::Scene& scene = owner_.scene();
    if (isObjectMode(dragMode)) {
        gesture.end();
        // The related marks hold for one drag only.
        for (const std::shared_ptr<Edit::Object>& object : scene.selection.objects)
            object->moveMark = false;
    }
    dragMode = DragMode::None;
    drag.extent = {};
    drag.savedFrames.clear();
    drag.midPoints.clear();
    if (Window::ToolTips::isShown())
        Window::ToolTips::hide();
}

void EditLayerObjectControl::notifyEdgeMoved() {
    if (dragMode != DragMode::StartEdge && dragMode != DragMode::EndEdge)
        return;
    const Edit::Scene& scene = owner_.scene();
    const auto& objects = scene.selection.objects;
    // The saved frames pair with the selection by index, so after a change in the number of
    // selected objects the pairs no longer hold and nothing is sent.
    if (drag.savedFrames.size() != objects.size())
        return;
    const bool start = dragMode == DragMode::StartEdge;
    // The scope is opened only if some edge really moved, so a press and release on an edge makes
    // no edit.
    bool any = false;
    for (std::size_t i = 0; i < objects.size() && !any; ++i)
        any = (start ? objects[i]->start : objects[i]->end) != drag.savedFrames[i];
    if (!any)
        return;
    Edit::EditScope scope = editService()->beginEdit();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Edit::Object& object = *objects[i];
        if (object.effects.empty() || object.effects.front()->effectType != Effect::EffectBase::kInput)
            continue;
        // The effect gets the frame the edge had at the press as payload; the object itself
        // already holds the new one.
        Effect::EffectEvent event;
        event.kind = start ? Effect::EffectEvent::StartMoved : Effect::EffectEvent::EndMoved;
        event.scope = &scope;
        event.object = &object;
        event.effect = object.effects.front();
        event.payload = std::int64_t{drag.savedFrames[i]};
        event.effect->itemEvent(event);
    }
}

// ---- wheel

void EditLayerObjectControl::procMouseWheel(int32_t x, int32_t, int32_t delta) {
    Edit::Scene& scene = owner_.scene();
    const std::uint16_t keys = modifiers();
    if ((keys & Platform::ModControl) != 0) {
        const auto& steps = Edit::FrameZoom::kZoomSteps;
        const auto count = static_cast<std::int32_t>(steps.size());
        const std::int32_t zoom = scene.displayZoom.get();
        // The entry at or below the zoom.
        std::int32_t i = Edit::FrameZoom::findZoomStep(zoom);
        // The search may land on the entry above the current zoom; stepping back gives the one at
        // or below it, so from a zoom between two entries a turn up goes to the next higher one.
        // The clamp below holds the index in the table at both ends.
        if (i >= count || steps[static_cast<std::size_t>(i)] > zoom)
            --i;
        i = std::clamp(i + (delta >= 1 ? 1 : -1), 0, count - 1);
        const std::int32_t next = Edit::FrameZoom::clampZoom(steps[static_cast<std::size_t>(i)]);
        // The anchor is the cursor's frame or the frame under the pointer, as the setting says.
        const std::int32_t anchor = owner_.settings.zoomFrameByCursorFrame != 0 ? scene.cursorFrame : frameAt(x);
        owner_.setFrameZoom(next, anchor, false);
        return;
    }
    const bool alt = (keys & Platform::ModAlt) != 0;
    // Alt swaps the two directions. With mode 0 the plain wheel scrolls frames and Alt scrolls
    // layers; with any other mode it is the reverse.
    const bool frames = (owner_.settings.layerWheelMode != 0) == alt;
    std::int32_t layer = scene.displayLayer, frame = scene.displayFrame;
    if (frames) {
        // One notch is 100 pixels' worth of frames: 100 frames at zoom 10000, 200 at 5000.
        const std::int64_t step = 1000000 / scene.displayZoom.get();
        frame = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{frame} + (delta < 1 ? step : -step), 0,
                                                                   std::max(owner_.frameExtent - owner_.visibleFrameCount, 0)));
    } else {
        layer = std::clamp(layer + (delta < 1 ? 1 : -1), 0, std::max(owner_.layerExtent - owner_.visibleLayerCount, 0));
    }
    owner_.setDisplayPosition(layer, frame);
}

// ---- snapping

std::int64_t EditLayerObjectControl::findSnapFrame(std::int64_t f, std::int64_t limit, bool skipSelected, bool grid,
                                                   bool cursor) const {
    const Edit::Scene& scene = owner_.scene();
    // `best` is the smallest distance so far and `result` the signed offset that goes with it.
    // Both begin at the limit, so a caller learns that nothing was found by getting the limit
    // back. The comparison is strict, so of two equally near points the first one seen stays.
    std::int64_t best = limit, result = limit;
    const auto consider = [&](std::int64_t point) {
        const std::int64_t d = point - f;
        if (std::abs(d) < best) {
            best = std::abs(d);
            result = d;
        }
    };
    const auto layers = static_cast<std::int32_t>(std::min<std::size_t>(
        scene.layers.size(), static_cast<std::size_t>(std::max(scene.lastLayer, 0)) + 1));
    for (std::int32_t layer = 0; layer < layers && best > 0; ++layer) {
        const Edit::LayerObjectList& list = *scene.layers[static_cast<std::size_t>(layer)];
        // The searched frames shrink as `best` does, so after a near hit later layers are hardly
        // walked, and an exact hit ends the loop over the layers.
        for (std::size_t i = list.lowerBound(clampInt(f - best)); i < list.objects.size(); ++i) {
            const Edit::Object& object = *list.objects[i];
            if (object.start > f + best)
                break;
            // Without this a dragged object would snap to its own edges and mid-points.
            if (skipSelected && object.selected)
                continue;
            consider(object.start);
            for (const std::int32_t boundary : object.boundaries)
                consider(std::int64_t{object.start} + boundary);
            // The frame after the end, where an object placed right behind this one starts.
            consider(std::int64_t{object.end} + 1);
        }
    }
    if (grid && owner_.settings.tempoGrid != 0 && scene.videoScale > 0 && scene.tempoBeatPerMinute > 0.0f) {
        const double rate = scene.videoRate, scale = scene.videoScale;
        // Frames per beat: 30 frames a second at 120 beats a minute give 15. At zoom 2500 these
        // lie 3.75 pixels apart, too close, so with four beats to a bar the step becomes 60
        // frames, or 15 pixels.
        double length = rate * 60.0 / (scale * scene.tempoBeatPerMinute);
        const double offset = static_cast<double>(scene.tempoOffsetTime) * rate / scale;
        const double zoom = scene.displayZoom.get();
        // Beats, or bars when beats lie 5 pixels or less apart; nothing when bars do too.
        const auto apart = [&](double step) { return step * zoom / 10000.0 > 5.0; };
        bool usable = std::isfinite(length) && length > 0.0 && std::isfinite(offset);
        if (usable && !apart(length)) {
            usable = scene.tempoBeatTime >= 2 && apart(length * scene.tempoBeatTime);
            length *= scene.tempoBeatTime;
        }
        if (usable) {
            // Takes the nearest grid line and rounds it up to a whole frame. For length 15 and
            // offset 0, frame 40 lies 2.67 beats in, which rounds to 3 and gives 45; a line at
            // 14.4 becomes frame 15.
            const double beat =
                std::ceil(std::round((static_cast<double>(f) - offset) / length) * length + offset);
            // Lines before frame 0 are skipped, and the upper bound keeps the cast within 64 bits.
            if (beat >= 0.0 && beat < 4e18)
                consider(static_cast<std::int64_t>(beat));
        }
    }
    if (cursor && best > 0)
        consider(scene.cursorFrame);
    return result;
}

std::int32_t EditLayerObjectControl::snapFrame(std::int32_t f) const {
    Edit::EditService* edit = editService();
    if (edit == nullptr || edit->settings.layerObjectMoveSnap == 0)
        return f;
    const std::int64_t limit = snapDistance();
    const std::int64_t offset = findSnapFrame(f, limit, false, true, true);
    // An offset equal to the limit means no snap point was near, and f is returned unchanged.
    return std::abs(offset) < limit ? clampInt(std::int64_t{f} + offset) : f;
}

// ---- selection shortcuts

void EditLayerObjectControl::watchControlKey() {
    // A watcher already in place is kept. The release of Ctrl then reaches procKeyRelease, which
    // settles the click selection.
    if (Edit::ClickInputAccess* input = Edit::getClickInputAccess(); input != nullptr && input->getWatchedKey() == 0)
        input->setKeyWatcher(this, Edit::ClickInputAccess::kControlKey);
}

void EditLayerObjectControl::announceSelection() {
    if (owner_.scene().selection.objects.empty())
        return;
    watchControlKey();
    if (Event::EventService* events = eventService())
        events->selectObject.notify();
}

void EditLayerObjectControl::selectAllObject() {
    editService()->selectAllObject(this);
}

void EditLayerObjectControl::selectAfterObject() {
    editService()->selectAfterObject(this);
}

void EditLayerObjectControl::selectBeforeObject() {
    editService()->selectBeforeObject(this);
}

} // namespace Component
