/*
 * Shows the handles of effects over a preview, finds the one under the mouse and turns presses,
 * moves and keys into events for the effect that owns it. A list enters through
 * exchangeAnchorList, and layoutAnchors derives from it the screen positions, the hit list and the
 * snap points; the hit list and the hovered item point into that list, so they are rebuilt
 * whenever it changes. A drag works on copied events instead, from beginAnchorDrag through
 * moveAnchorDrag or sendAnchorKey to endAnchorDrag, and forms one undo step. drawAnchors paints
 * from the same laid-out items.
 */
#include "component/preview/AnchorControl.h"

#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/anchor/AnchorAccess.h"
#include "media/draw/Direct2DService.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>
#include <string_view>

namespace Anchor {

namespace {

constexpr int32_t kObjectAnchor = AnchorEvent::kObjectAnchor;
constexpr int32_t kClippingIcon = 200000000;
constexpr int32_t kCameraIcon = 200000001;

// Default codes of the keypad's 2, 4, 6, 8, *, +, - and /: they go to the dragged anchors.
constexpr int32_t kAnchorKeys[] = {98, 100, 102, 104, 106, 107, 109, 111};
constexpr int32_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;

// Null while the edit service does not run; callers then fall back or skip what depends on the
// scene.
Edit::Scene* currentScene() {
    Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getCurrentScene().get() : nullptr;
}

std::string_view translated(std::string_view text) {
    if (const Translate::TranslateService* translate = Translate::TranslateService::Get())
        return translate->translateText(text);
    return text;
}

void solid(cairo_t* context, float width) {
    Media::StrokeStyle::applyDefault(context, width);
}

void styled(cairo_t* context, float width, const Media::StrokeStyle* style) {
    if (style != nullptr)
        style->apply(context, width);
    else
        Media::StrokeStyle::applyDefault(context, width);
}

// The new sub-path keeps Cairo from joining the arc to the current point with a line, which
// matters where a circle follows a cross in the same path.
void circlePath(cairo_t* context, const Point2& centre, float radius) {
    cairo_new_sub_path(context);
    cairo_arc(context, centre[0], centre[1], radius, 0, 2 * std::numbers::pi);
}

} // namespace

AnchorControl::AnchorControl() = default;

AnchorControl::~AnchorControl() {
    dragEvents_.clear();
}

// The caller gets the previous list back in its argument. The layout must follow at once, since
// hitList_ and hover_ still point at the items just handed over.
void AnchorControl::exchangeAnchorList(AnchorList& list) {
    std::swap(anchorList_, list);
    layoutAnchors();
}

// The item behind hover_ is gone after the clear; layoutAnchors tests that pointer for null only
// and then drops it, so it has to run before anything else uses the hover.
void AnchorControl::clearAnchorList() {
    anchorList_.clear();
    layoutAnchors();
}

// Returns whether the rectangle changed; an equal one keeps the present layout and costs nothing.
bool AnchorControl::setDisplayRect(float left, float top, float right, float bottom) {
    if (left == displayLeft && top == displayTop && right == displayRight && bottom == displayBottom)
        return false;
    displayLeft = left;
    displayTop = top;
    displayRight = right;
    displayBottom = bottom;
    layoutAnchors();
    return true;
}

// Rebuilds everything derived from the list: screen points, hit list, snap records and the hovered
// item. It has to run after each change of the list or the display rectangle. Items fixed to the
// screen are stacked in a column at the top right; the others are placed from the display's centre
// and half sizes, with the vertical one negated because screen y grows downward.
void AnchorControl::layoutAnchors() {
    hitList_.clear();
    snapList_.clear();
    const Point2 centre{(displayLeft + displayRight) / 2, (displayTop + displayBottom) / 2};
    // At least 1 is taken as the size, so an empty or reversed rectangle still gives a scale of
    // 0.5 instead of zero or a negative one.
    const float halfWidth = std::max(1.0f, displayRight - displayLeft) / 2;
    const float halfHeight = std::max(1.0f, displayBottom - displayTop) / 2;
    // The column stays in view when the display is larger than the control: a display top of -200
    // starts it at 0, and a right edge of 1500 in an area 1280 wide puts it at 1280.
    const float columnTop = std::max(displayTop, 0.0f);
    const float columnRight = std::min(displayRight, static_cast<float>(anchorAreaWidth()));
    float column = 0;
    for (AnchorItem& item : anchorList_) {
        if (item.flags & AnchorItem::ScreenFixed) {
            item.radius = 0;
            if (item.points.size() >= 2) {
                // For these items the second point carries the width and height, not a position.
                // With two items 32 high, the second starts 32 below the first.
                const float width = item.points[1][0], height = item.points[1][1];
                item.screenPoints.resize(2);
                item.screenPoints[0] = {columnRight - width, columnTop + column};
                item.screenPoints[1] = {columnRight, columnTop + column + height};
                item.centre = {columnRight - width / 2, columnTop + column + height / 2};
                // A height that is not finite would spoil the position of every item stacked after
                // it.
                if (std::isfinite(height))
                    column += height;
            } else {
                item.screenPoints.clear();
            }
        } else {
            item.updateScreenPoints(centre, halfWidth, -halfHeight);
        }
        // Events are delivered to an effect, so an item without one can be drawn but not hovered
        // or pressed.
        if (item.effect)
            hitList_.push_back(&item);
        if (item.flags & AnchorItem::SnapTargets)
            for (const Point2& point : item.snapPoints)
                snapList_.push_back({item.object.get(), point[0], point[1]});
    }
    // Two opposite corners of the display as snap points. They have no object, so getSnapPoints
    // counts them as targets whatever is dragged.
    snapList_.push_back({nullptr, 1, 1});
    snapList_.push_back({nullptr, -1, -1});

    if (hover_ != nullptr) {
        // The old item may be gone with its list: find the same handle by what was kept of it.
        hover_ = nullptr;
        // hover_ is set directly here because the kept effect, id and flags are the very values
        // being matched and need no update.
        for (AnchorItem* item : hitList_) {
            if (item->effect == hoverEffect_ && item->id == hoverId_ && item->flags == hoverFlags_) {
                hover_ = item;
                break;
            }
        }
        if (hover_ == nullptr) {
            clearHoverAnchor();
            hideAnchorToolTip();
        }
    }
}

// Collects the items under the position, then picks one by an order of tests: lower kind, smaller
// distance, object in focus, lower id, and last the place in the list. Returns null when nothing
// is hit. The result points into anchorList_ and holds only until the list changes.
AnchorItem* AnchorControl::findAnchorAt(int32_t x, int32_t y) {
    candidates_.clear();
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    for (AnchorItem* item : hitList_)
        if (!(item->flags & AnchorItem::NoHit) && item->hasUsableLayout() && item->hitTest(fx, fy))
            candidates_.push_back(item);
    if (candidates_.empty())
        return nullptr;
    const Edit::Scene* scene = currentScene();
    const Edit::Object* focus = scene != nullptr ? scene->focusObject.get() : nullptr;
    // A squared distance plus twice the radius, so that of two items equally near the smaller one
    // wins. A radius of 10 at distance 3 scores 9 + 20 = 29, and a radius of 36 at distance 2
    // scores 4 + 72 = 76, so the first is taken. The scores are compared only between items of the
    // same kind.
    const auto distance = [fx, fy](const AnchorItem* item) {
        const float dx = item->centre[0] - fx, dy = item->centre[1] - fy;
        return dy * dy + dx * dx + 2 * item->radius;
    };
    const auto before = [&](const AnchorItem* a, const AnchorItem* b) {
        if (a->kind != b->kind)
            return a->kind < b->kind;
        const float da = distance(a), db = distance(b);
        if (da != db)
            return da < db;
        const bool fa = focus != nullptr && a->object.get() == focus;
        const bool fb = focus != nullptr && b->object.get() == focus;
        if (fa != fb)
            return fa;
        if (a->id != b->id)
            return a->id < b->id;
        return a < b; // list order
    };
    return *std::min_element(candidates_.begin(), candidates_.end(), before);
}

// Takes the first item of this kind wherever the mouse is, for actions that need no handle under
// the pointer.
AnchorItem* AnchorControl::findViewAnchor() {
    for (AnchorItem* item : hitList_)
        if (item->kind == AnchorItem::View)
            return item;
    return nullptr;
}

// Returns true on a change, which tells the caller to redraw. Effect, id and flags are copied
// because layoutAnchors needs them to find the handle again when the item itself no longer exists.
bool AnchorControl::setHoverAnchor(AnchorItem* item) {
    if (item == hover_)
        return false;
    hover_ = item;
    if (item != nullptr) {
        hoverEffect_ = item->effect;
        hoverId_ = item->id;
        hoverFlags_ = item->flags;
    } else {
        hoverEffect_.reset();
    }
    return true;
}

void AnchorControl::clearHoverAnchor() {
    setHoverAnchor(nullptr);
}

// Splits the kept snap points into those that move with the drag and those that stand still and
// can be snapped to. Both vectors are emptied first, so without a drag the caller gets two empty
// ones.
void AnchorControl::getSnapPoints(const AnchorEvent& event, std::vector<Point2>& sources,
                                  std::vector<Point2>& targets) const {
    sources.clear();
    targets.clear();
    // Only the preview that has the drag answers.
    if (dragState_ == 0)
        return;
    const Edit::Object* dragged = event.object.get();
    const bool selectedToo = (event.flags & AnchorItem::SnapTargets) != 0;
    for (const SnapRecord& record : snapList_) {
        const auto* object = static_cast<const Edit::Object*>(record.object);
        // The dragged object's points move. If the event has the SnapTargets flag and the dragged
        // object is selected, those of the other selected objects move too: dragging A with B also
        // selected makes B's points sources, while without the flag they are targets.
        const bool moves = object != nullptr &&
                           (object == dragged ||
                            (selectedToo && dragged != nullptr && object->selected && dragged->selected));
        (moves ? sources : targets).push_back({record.x, record.y});
    }
}

// ---- drags

AnchorEvent AnchorControl::makeEvent(const AnchorItem& item, int32_t type) const {
    // Copies what the handler needs, including shared ownership of object and effect, so the event
    // stays usable when the anchor list is exchanged during the drag. Matrix, vectors and value
    // are those of the moment of the press.
    AnchorEvent event;
    event.control = this;
    event.object = item.object;
    event.effect = item.effect;
    event.id = item.id;
    event.flags = item.flags;
    event.type = type;
    event.matrix = item.matrix;
    event.vectors = item.vectors;
    event.text = item.text;
    event.value = item.value;
    return event;
}

// Delivers one event to its effect and keeps the answer in lastAnswer_, which beginAnchorDrag
// reads after a double click. An event without an effect goes nowhere and leaves the earlier
// answer in place.
void AnchorControl::sendEvent(AnchorEvent& event) {
    event.control = this;
    // Filled in at each send because the display rectangle can change while a queued event lives
    // on.
    event.displayWidth = getDisplayWidth();
    event.displayHeight = getDisplayHeight();
    if (!event.effect)
        return;
    try {
        lastAnswer_ = event.effect->anchorEvent(event);
    } catch (const std::exception& failure) {
        // A failing handler loses its step, not the drag or the window.
        System::Log::error("Anchor::AnchorControl::sendEvent", "%s", failure.what());
        lastAnswer_ = false;
    }
}

// Called right after the undo step begins and before the first drag event, so that the effect is
// registered before the drag changes it.
void AnchorControl::recordEffect(const std::shared_ptr<Effect::EffectBase>& effect) {
    if (Undo::UndoService* undo = Undo::UndoService::Get(); undo != nullptr && effect)
        undo->addEffectUpdate(effect);
}

// True for the main anchor of a selected object, not for its single points. The scene's selection
// list decides when there is a scene; the object's own flag is the fallback.
bool AnchorControl::isSelectedObjectAnchor(const AnchorItem& item) const {
    if (!(item.flags & AnchorItem::ObjectAnchor) || item.id != kObjectAnchor || !item.object)
        return false;
    const Edit::Scene* scene = currentScene();
    if (scene == nullptr)
        return item.object->selected;
    const auto& selected = scene->selection.objects;
    return std::find(selected.begin(), selected.end(), item.object) != selected.end();
}

// Handles a press and decides whether it becomes a drag. dragState_ is 0 for none, 1 for the left
// button and 2 for the right; a press during a drag is ignored. A left press can focus, select,
// send a click or a double click, and then queues the events that moveAnchorDrag will send.
void AnchorControl::beginAnchorDrag(int32_t x, int32_t y, int32_t button, AnchorItem* item) {
    if (dragState_ != 0)
        return;
    // Offsets count from the press, and the arrow keys continue from these values, so they start
    // at zero.
    rawX_ = rawY_ = 0;
    // A drag without a handle is passed on to the mouse code, but dragState_ stays 0, so the move,
    // key and end functions here do nothing for it.
    if (item == nullptr) {
        beginMouseDrag(x, y, false);
        return;
    }
    AnchorEvent event = makeEvent(*item, 0);
    if (button == 2) {
        event.type = AnchorEvent::RightDrag;
        dragEvents_.push_back(event);
        beginMouseDrag(x, y, true);
        dragState_ = 2;
        step_.begin();
        recordEffect(event.effect);
        return;
    }
    // Such an item reacts to the press alone: no drag follows and no undo step is opened.
    if (item->flags & AnchorItem::ClickOnly) {
        event.type = AnchorEvent::Click;
        sendEvent(event);
        return;
    }
    Edit::EditService* edit = Edit::EditService::Get();
    const bool doubleClick = isDoubleClickPress();
    if (edit != nullptr && !isControlHeld()) {
        // With setting 0 a double click moves the focus, with 1 a single click does; another value
        // leaves the focus alone, and so does holding Ctrl.
        const int32_t single = edit->settings.singleClickFocusAnchorObject;
        if ((single == 0 && doubleClick) || (single == 1 && !doubleClick))
            edit->setFocusObject(event.object);
    }
    if (doubleClick) {
        event.type = AnchorEvent::DoubleClick;
        sendEvent(event);
        // An effect that answers true has dealt with the double click, so the press ends here.
        // Otherwise it goes on as the start of a drag.
        if (lastAnswer_)
            return;
    } else {
        if ((event.flags & AnchorItem::ObjectAnchor) && edit != nullptr && event.object) {
            edit->setDeselectCandidate(event.object);
            edit->clickSelectObject(selectionTarget(), event.object,
                                    edit->settings.clickAnchorObjectSelectGroup != 0);
        }
        event.type = AnchorEvent::Click;
        sendEvent(event);
    }
    beginMouseDrag(x, y, true);

    const Edit::Scene* scene = currentScene();
    // Read after the click selection above, so an object selected by this very press already
    // counts.
    if (scene != nullptr && scene->selection.objects.size() >= 2 &&
        (event.flags & AnchorItem::ObjectAnchor)) {
        // Every selected object takes part with its main anchor and gets its own event, so three
        // selected objects with visible anchors queue three.
        for (AnchorItem* other : hitList_)
            if (isSelectedObjectAnchor(*other))
                dragEvents_.push_back(makeEvent(*other, AnchorEvent::Drag));
        // No main anchor can be hit, so dragState_ stays 0 and no undo step is opened.
        if (dragEvents_.empty())
            return;
        dragState_ = 1;
        step_.begin();
        for (const AnchorEvent& queued : dragEvents_)
            recordEffect(queued.effect);
        return;
    }
    // The event already sent as a click is used again, so its type and offsets are set anew for
    // the first move.
    event.type = AnchorEvent::Drag;
    event.x = event.y = event.dx = event.dy = 0;
    dragEvents_.push_back(event);
    dragState_ = 1;
    step_.begin();
    recordEffect(event.effect);
    // A size handle of an output changes the input's size too.
    if ((event.flags & AnchorItem::InputSize) && event.effect &&
        event.effect->effectType == Effect::EffectBase::kOutput && event.object &&
        !event.object->effects.empty())
        recordEffect(event.object->effects.front());
}

namespace {

// One edit scope per step, refreshing what shows the dragged values; it joins the drag's undo step.
template <class Body> void inStepScope(Body&& body) {
    Edit::EditService* edit = Edit::EditService::Get();
    // Without the edit service there is nothing to refresh, but the events must still be sent.
    if (edit == nullptr) {
        body();
        return;
    }
    Edit::EditScope scope = edit->beginEdit();
    scope.refreshSetting = true;
    scope.refreshTimeSetting = true;
    scope.refreshColorSetting = true;
    scope.notifyObject = true;
    body();
}

} // namespace

// Takes the whole offset since the press and gives each queued event both that and the step since
// its last send: after (10, 4), a move to (13, 9) sends dx = 3 and dy = 5. The position kept in
// the queued event is therefore part of the drag's state.
void AnchorControl::moveAnchorDrag(int32_t x, int32_t y) {
    if (dragState_ == 0)
        return;
    // Stored before Shift changes the values, so that arrow keys and a later move without Shift go
    // on from the true offset.
    rawX_ = x;
    rawY_ = y;
    // Shift keeps the longer direction: (30, -12) becomes (30, 0). Equal lengths keep x.
    if (isShiftHeld()) {
        if (std::abs(x) < std::abs(y))
            x = 0;
        else
            y = 0;
    }
    inStepScope([&] {
        for (AnchorEvent& event : dragEvents_) {
            // Handlers with this flag get the offset as the mouse made it, even while Shift is
            // held.
            const bool raw = (event.flags & AnchorItem::RawOffset) != 0;
            const int32_t px = raw ? rawX_ : x, py = raw ? rawY_ : y;
            event.dx = px - event.x;
            event.dy = py - event.y;
            event.x = px;
            event.y = py;
            sendEvent(event);
        }
    });
}

void AnchorControl::sendAnchorKey(int32_t code) {
    if (dragState_ == 0)
        return;
    inStepScope([&] {
        for (const AnchorEvent& queued : dragEvents_) {
            // A copy is sent because the queued event must stay a Drag event with its last
            // position for the next move.
            AnchorEvent event = queued;
            event.type = AnchorEvent::Key;
            event.key = code;
            sendEvent(event);
        }
    });
}

// Closes the undo step that beginAnchorDrag opened. Calls without a drag return early, so begin
// and end stay paired.
void AnchorControl::endAnchorDrag() {
    if (dragState_ == 0)
        return;
    dragEvents_.clear();
    dragState_ = 0;
    step_.end();
}

// ---- the mouse slots

void AnchorControl::anchorMouseMove(int32_t x, int32_t y) {
    AnchorItem* item = findAnchorAt(x, y);
    // Redraws only when another handle, or none, is now under the mouse. The wait for the tooltip
    // is started again for each new handle.
    if (setHoverAnchor(item)) {
        redrawAnchors();
        if (item != nullptr)
            trackAnchorHover();
    }
}

void AnchorControl::anchorMouseLeave() {
    if (hover_ == nullptr)
        return;
    clearHoverAnchor();
    redrawAnchors();
}

void AnchorControl::anchorMouseHover() {
    const std::string text = getAnchorToolTip();
    if (!text.empty())
        showAnchorToolTip(translated(text));
}

// Returns an empty text when nothing should appear: no hovered item, no Tooltip flag, no object or
// effect, or an object whose layer index is -1. The two icons and the size handles have fixed
// texts; the rest show the layer and a name, such as "Layer3 : " and the name for layer index 2
// when the edit service does not run.
std::string AnchorControl::getAnchorToolTip() const {
    const AnchorItem* item = hover_;
    if (item == nullptr || !(item->flags & AnchorItem::Tooltip) || !item->object || !item->effect ||
        item->object->layerIndex == -1)
        return {};
    if (item->id == kClippingIcon)
        return "クリッピングオブジェクトの視覚化";
    if (item->id == kCameraIcon)
        return "カメラ制御の視点モードを切り替え\n緑色:カメラ視点\n白色:カメラ視点(編集不可)\n灰色:"
               "編集用視点(自由移動)";
    if (item->flags & AnchorItem::SizeHandle)
        return (item->flags & AnchorItem::InputSize) ? "サイズの変更" : "拡大率の変更";
    const Edit::Object& object = *item->object;
    const Edit::EditService* edit = Edit::EditService::Get();
    std::string text = edit != nullptr ? edit->getLayerName(object.layerIndex)
                                       : "Layer" + std::to_string(object.layerIndex + 1);
    text += " : ";
    // An anchor of the object's first effect or of an output stands for the object, so the
    // object's name is shown. Anchors of effects in between show the effect's own name.
    const bool first = !object.effects.empty() && object.effects.front() == item->effect;
    if (!first && item->effect->effectType != Effect::EffectBase::kOutput) {
        text += item->effect->getDisplayName();
    } else if (!object.name.empty()) {
        text += object.name;
    } else if (!object.effects.empty()) {
        const auto& effects = object.effects;
        // An unnamed object takes the name of its first effect. For a filter object that name is
        // the same each time, so the second effect's name says more, if there is one.
        const bool filterObject = std::strcmp(effects.front()->name, "フィルタオブジェクト") == 0;
        text += (filterObject && effects.size() > 1 ? effects[1] : effects.front())->getDisplayName();
    }
    return text;
}

// Works on the hovered item found by the last mouse move, not on a new search at the position.
// With Ctrl the item may be replaced by its object's main anchor; if none is found, the press
// continues as if nothing were hovered.
void AnchorControl::anchorLButtonDown(int32_t x, int32_t y) {
    AnchorItem* item = hover_;
    if (isControlHeld() && item != nullptr) {
        if (item->id == kObjectAnchor) {
            beginAnchorDrag(x, y, 1, item);
            return;
        }
        AnchorItem* whole = nullptr;
        // Ctrl grabs the whole object instead of one of its points.
        if (item->id < kObjectAnchor)
            for (AnchorItem* other : hitList_)
                if (other->id == kObjectAnchor && other->object == item->object &&
                    other->effect == item->effect) {
                    whole = other;
                    break;
                }
        item = whole;
    }
    if (item != nullptr) {
        beginAnchorDrag(x, y, 1, item);
    } else if (isDoubleClickPress()) {
        // A double click on an empty place gives the focus to the object of the first view anchor,
        // if there is one.
        if (AnchorItem* view = findViewAnchor())
            if (Edit::EditService* edit = Edit::EditService::Get())
                edit->setFocusObject(view->object);
    }
}

void AnchorControl::anchorRButtonDown(int32_t x, int32_t y) {
    // The right button ignores the hovered handle and drags the view anchor from wherever it was
    // pressed. Without such an anchor, null starts a drag that sends no events.
    beginAnchorDrag(x, y, 2, findViewAnchor());
}

// Returns true when the key was used by the drag, so the caller can tell whether it is still to be
// handled. Without a drag no key is taken.
bool AnchorControl::anchorDragKey(int32_t key) {
    if (dragState_ == 0)
        return false;
    const Window::Shortcut* shortcut = Window::Shortcut::Get();
    // Anchor keys are compared by their default code and the arrows below by the key itself.
    // Without the shortcut service the code is 0, which is not in the table, so the arrows still
    // work.
    const int32_t code = shortcut != nullptr ? shortcut->getDefaultCode(key) : 0;
    if (std::find(std::begin(kAnchorKeys), std::end(kAnchorKeys), code) != std::end(kAnchorKeys)) {
        sendAnchorKey(code);
        return true;
    }
    // An arrow changes the offset by one pixel and goes the same way as a mouse move: from (12,
    // 5), Left gives (11, 5) and the events get dx = -1.
    switch (key) {
    case kLeft:
        --rawX_;
        break;
    case kUp:
        --rawY_;
        break;
    case kRight:
        ++rawX_;
        break;
    case kDown:
        ++rawY_;
        break;
    default:
        return false;
    }
    moveAnchorDrag(rawX_, rawY_);
    return true;
}

// The drag is ended first, which closes its undo step before the click selection is updated.
void AnchorControl::anchorKeyRelease() {
    endAnchorDrag();
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->updateSelectByClick(selectionTarget());
}

void AnchorControl::anchorDragCancel() {
    anchorKeyRelease();
    int32_t x = 0, y = 0;
    // The handles may have moved away from or under a resting pointer, so the hover is determined
    // again. Without a known mouse position it stays as it is.
    if (lastMousePosition(x, y))
        anchorMouseMove(x, y);
}

// ---- drawing

int32_t AnchorControl::currentSection() const {
    return Effect::getAnchorAccess().getCurrentSection();
}

int32_t AnchorControl::sectionViewMode() const {
    return Effect::getAnchorAccess().getSectionViewMode();
}

bool AnchorControl::hideOtherAnchors() const {
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr && edit->settings.mouseHoverHideOtherAnchor != 0;
}

// For points and areas an id from 0 up to the object anchor's is a section number. With current
// section 2 and view mode 2, item 2 gets AnchorIn, item 3 AnchorOut and the others Anchor; in
// other view modes item 3 is plain as well. Axes are coloured by their direction.
AnchorControl::Brush AnchorControl::getAnchorBrush(const AnchorItem& item) const {
    using List = Resource::ColorBrushList;
    if ((item.kind == AnchorItem::Point || item.kind == AnchorItem::Area) && item.id >= 0 &&
        item.id < kObjectAnchor) {
        const int32_t section = currentSection();
        if (item.id == section)
            return List::AnchorIn;
        if (sectionViewMode() == 2 && item.id == section + 1)
            return List::AnchorOut;
        return List::Anchor;
    }
    if (item.kind == AnchorItem::Axis) {
        if (item.flags & AnchorItem::AxisX)
            return List::HandleX;
        if (item.flags & AnchorItem::AxisY)
            return List::HandleY;
        if (item.flags & AnchorItem::AxisZ)
            return List::HandleZ;
    }
    return List::Anchor;
}

// Draws in two passes: first the visible items in drawing order, then the hovered one again on top
// with its highlight. A dashed pen is prepared once for the whole run, because the first pass may
// use it for many items.
void AnchorControl::drawAnchors(cairo_t* context) {
    using List = Resource::ColorBrushList;
    if (anchorList_.empty())
        return;
    drawOrder_.clear();
    for (const AnchorItem& item : anchorList_)
        if (!(item.flags & AnchorItem::Hidden) && item.hasUsableLayout())
            drawOrder_.push_back(&item);
    // Higher kinds first, so that points and areas lie under handles and icons.
    std::sort(drawOrder_.begin(), drawOrder_.end(), [](const AnchorItem* a, const AnchorItem* b) {
        // Lower kinds come last and so lie on top, which agrees with findAnchorAt, where the lower
        // kind wins. Within a kind the later item in the list covers the earlier one.
        return a->kind != b->kind ? a->kind > b->kind : a < b;
    });
    const bool hide = hover_ != nullptr && hideOtherAnchors();
    const Media::StrokeStyle* dashes = anchorDashes();
    // The width must equal the one passed for the dashed items below; dashedPen compares it and
    // otherwise refuses the pen.
    prepareDashedPen(context, dashes, 1.2f);
    for (const AnchorItem* item : drawOrder_) {
        // Tested before the hiding rules, so the anchors of selected objects stay visible while
        // another handle is hovered.
        if (isSelectedObjectAnchor(*item)) {
            drawAnchor(context, *item, List::AnchorSelect, 2.2f, nullptr, false);
            continue;
        }
        if (item->flags & AnchorItem::HoverOnly)
            continue;
        // With the hiding setting on, only items of the hovered item's owner and those fixed to
        // the screen remain.
        if (hide && item->owner != hover_->owner && !(item->flags & AnchorItem::ScreenFixed))
            continue;
        drawAnchor(context, *item, getAnchorBrush(*item), 1.2f, item->id == kObjectAnchor ? nullptr : dashes,
                   false);
    }
    // Items marked HoverOnly, which the loop skips unless they are selected object anchors, get
    // their drawing here.
    if (hover_ != nullptr && hover_->hasUsableLayout()) {
        Brush brush = List::AnchorHover;
        if (hover_->kind == AnchorItem::Axis && (hover_->flags & AnchorItem::AxisX))
            brush = List::HandleXHover;
        else if (hover_->kind == AnchorItem::Axis && (hover_->flags & AnchorItem::AxisY))
            brush = List::HandleYHover;
        else if (hover_->kind == AnchorItem::Axis && (hover_->flags & AnchorItem::AxisZ))
            brush = List::HandleZHover;
        else if (isSelectedObjectAnchor(*hover_))
            brush = List::AnchorSelect;
        drawAnchor(context, *hover_, brush, 2.2f, nullptr, true);
    }
    // The pen holds the clip and matrix of this run; releasing it keeps a later context at the
    // same address from being taken for this one.
    pen_.follows = nullptr;
}

// Sets up a second Cairo context on the same surface that keeps the dash pattern, so the solid
// edges and the dashed lines can alternate without setting the style each time. On each early
// return follows stays null, and drawAnchor then strokes on the given context.
void AnchorControl::prepareDashedPen(cairo_t* context, const Media::StrokeStyle* style, float width) {
    pen_.follows = nullptr;
    if (style == nullptr || style->dashes().empty() || cairo_status(context) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_surface_t* surface = cairo_get_group_target(context);
    // A context belongs to one surface, so another surface needs a new one, and clearing the style
    // makes the dashes be applied to it again.
    if (!pen_.context || cairo_get_target(pen_.context.get()) != surface) {
        pen_.context.reset(cairo_create(surface));
        pen_.style = nullptr;
    }
    cairo_t* pen = pen_.context.get();
    // A style made again at the same address is told apart by its dashes.
    if (pen_.style != style || pen_.width != width || pen_.dashes != style->dashes()) {
        style->apply(pen, width);
        pen_.style = style;
        pen_.width = width;
        pen_.dashes = style->dashes();
    }
    // The drawn context's clip is the control's rectangle; its extents give it back exactly.
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    // Set before the clip is built, because the extents read from the drawn context are in its
    // user space.
    cairo_set_matrix(pen, &matrix);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(context, &x1, &y1, &x2, &y2);
    // Cairo's clip can only shrink, so the one from the last run has to be removed before the new
    // rectangle is set.
    cairo_reset_clip(pen);
    cairo_new_path(pen);
    cairo_rectangle(pen, x1, y1, x2 - x1, y2 - y1);
    cairo_clip(pen);
    cairo_set_operator(pen, cairo_get_operator(context));
    cairo_set_antialias(pen, cairo_get_antialias(context));
    cairo_set_tolerance(pen, cairo_get_tolerance(context));
    // A Cairo context stays in its error state for good, so it is dropped and a new one is made at
    // the next run.
    if (cairo_status(pen) != CAIRO_STATUS_SUCCESS) {
        pen_.context.reset();
        return;
    }
    pen_.follows = context;
}

// Gives the pen only if it was prepared for this context with the same style and width; null tells
// the caller to stroke on the context itself.
cairo_t* AnchorControl::dashedPen(cairo_t* context, const Media::StrokeStyle* style, float width) const {
    return style != nullptr && pen_.follows == context && pen_.style == style && pen_.width == width
               ? pen_.context.get()
               : nullptr;
}

void AnchorControl::setSource(cairo_t* context, Brush brush) {
    cairo_set_source(context, anchorBrush(brush).pattern());
}

// Draws one item in the shape of its kind, in most cases as a wider edge line with the coloured
// line over it. The caller chooses brush, width and dashes, but several kinds use fixed widths and
// ignore them. Items without a usable layout are skipped, since the code below reads the screen
// points without checking their number.
void AnchorControl::drawAnchor(cairo_t* context, const AnchorItem& item, Brush brush, float width,
                               const Media::StrokeStyle* strokeStyle, bool highlighted) {
    using List = Resource::ColorBrushList;
    if (!item.hasUsableLayout())
        return;
    const std::vector<Point2>& s = item.screenPoints;
    // The path is kept after the stroke so that the coloured line can follow it. The edge is 0.6
    // wider, as in 2.8 under 2.2, which leaves a rim of 0.3 on each side.
    const auto edge = [&](float edgeWidth) {
        setSource(context, List::AnchorEdge);
        solid(context, edgeWidth);
        cairo_stroke_preserve(context);
    };
    // The item's own colour, for kinds 3 and 10; straight alpha, as Cairo takes it.
    const auto own = [&](cairo_t* on) {
        float c[4];
        // Colour parts that are not finite become 0 and the others are limited to 0..1, so an odd
        // value from an effect cannot reach Cairo.
        for (int i = 0; i < 4; ++i)
            c[i] = std::isfinite(item.colour[i]) ? std::clamp(item.colour[i], 0.0f, 1.0f) : 0.0f;
        cairo_set_source_rgba(on, c[0], c[1], c[2], c[3]);
    };
    const auto finish = [&](float strokeWidth, const Media::StrokeStyle* style) {
        styled(context, strokeWidth, style);
        cairo_stroke(context);
    };
    // The coloured line over the edge of the path `shape` built: a dashed one goes through the pen,
    // which gets the same path again.
    cairo_t* pen = dashedPen(context, strokeStyle, width);
    const auto line = [&](const auto& shape, const auto& source) {
        if (pen == nullptr) {
            source(context);
            finish(width, strokeStyle);
            return;
        }
        // The pen strokes a path of its own, so the one the edge left in the context is discarded
        // here.
        cairo_new_path(context);
        shape(pen);
        source(pen);
        cairo_stroke(pen);
    };
    const auto brushSource = [&](cairo_t* on) { setSource(on, brush); };
    cairo_new_path(context);
    switch (item.kind) {
    case AnchorItem::Icon: {
        const float w = s[1][0] - s[0][0], h = s[1][1] - s[0][1];
        // The ordinary pass draws the picture, so the highlight adds only a frame around it.
        if (highlighted) {
            cairo_rectangle(context, s[0][0], s[0][1], w, h);
            edge(2.8f);
            setSource(context, brush);
            finish(2.2f, nullptr);
            break;
        }
        const Media::Bitmap* bitmap = anchorImage(item);
        // A vanishing or non-finite size would leave Cairo a matrix it cannot invert.
        if (bitmap == nullptr || bitmap->width() <= 0 || bitmap->height() <= 0 ||
            !(w >= 1e-3f && h >= 1e-3f) || !std::isfinite(w) || !std::isfinite(h) ||
            !std::isfinite(s[0][0]) || !std::isfinite(s[0][1]))
            break;
        // Clip, translation and scale apply to this picture alone; the restore removes them before
        // the next item.
        cairo_save(context);
        cairo_rectangle(context, s[0][0], s[0][1], w, h);
        cairo_clip(context);
        cairo_translate(context, s[0][0], s[0][1]);
        // Fits the picture to the item's rectangle: a bitmap 32 wide on a width of 16 is scaled by
        // 0.5.
        cairo_scale(context, w / bitmap->width(), h / bitmap->height());
        cairo_set_source_surface(context, bitmap->surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_BILINEAR);
        cairo_paint(context);
        cairo_restore(context);
        break;
    }
    case AnchorItem::ObjectPoint:
        cairo_move_to(context, s[0][0] - 8, s[0][1]);
        cairo_line_to(context, s[0][0] + 8, s[0][1]);
        cairo_move_to(context, s[0][0], s[0][1] - 8);
        cairo_line_to(context, s[0][0], s[0][1] + 8);
        circlePath(context, s[0], 4);
        edge(2.8f);
        setSource(context, brush);
        finish(2.2f, nullptr);
        break;
    case AnchorItem::ColorObjectPoint:
        circlePath(context, s[0], 4);
        edge(2.8f);
        own(context);
        finish(2.2f, nullptr);
        break;
    case AnchorItem::Axis:
        cairo_move_to(context, s[0][0], s[0][1]);
        cairo_line_to(context, s[1][0], s[1][1]);
        edge(2.8f);
        cairo_new_path(context);
        // The edge brush is still the source here, so this disc of 5.3 forms the rim for the
        // coloured one of 5 drawn at the end.
        circlePath(context, s[1], 5.3f);
        cairo_fill(context);
        cairo_move_to(context, s[0][0], s[0][1]);
        cairo_line_to(context, s[1][0], s[1][1]);
        setSource(context, brush);
        finish(2.2f, nullptr);
        circlePath(context, s[1], 5);
        cairo_fill(context);
        break;
    case AnchorItem::Corner:
        cairo_rectangle(context, s[0][0] - 6, s[0][1] - 6, 12, 12);
        if (highlighted) {
            setSource(context, brush);
            cairo_fill(context);
            break;
        }
        edge(width + 0.6f);
        setSource(context, brush);
        finish(width, nullptr);
        break;
    case AnchorItem::FilterPoint:
    case AnchorItem::SmallPoint:
    case AnchorItem::Point: {
        // Fixed sizes in screen pixels, which do not grow with the display.
        const float radius = item.kind == AnchorItem::FilterPoint  ? 20
                             : item.kind == AnchorItem::SmallPoint ? 10
                                                                   : 36;
        // The shape is kept as a function because the dashed line needs the same path built a
        // second time, in the pen's context.
        const auto circle = [&](cairo_t* on) { circlePath(on, s[0], radius); };
        circle(context);
        edge(width + 0.6f);
        line(circle, brushSource);
        break;
    }
    case AnchorItem::Area: {
        const auto outline = [&](cairo_t* on) {
            cairo_move_to(on, s[0][0], s[0][1]);
            for (size_t i = 1; i < s.size(); ++i)
                cairo_line_to(on, s[i][0], s[i][1]);
            cairo_close_path(on);
        };
        outline(context);
        edge(width + 0.6f);
        line(outline, brushSource);
        break;
    }
    case AnchorItem::ColorPath:
    case AnchorItem::Path: {
        // Each segment is a path of its own, so the dashes start again at every point.
        const auto segments = [&](cairo_t* on) {
            // Four points give three segments; one point gives none and draws nothing.
            for (size_t i = 1; i < s.size(); ++i) {
                cairo_move_to(on, s[i - 1][0], s[i - 1][1]);
                cairo_line_to(on, s[i][0], s[i][1]);
            }
        };
        segments(context);
        if (item.kind == AnchorItem::ColorPath) {
            edge(width + 0.6f);
            line(segments, own);
        } else {
            edge(2.8f);
            setSource(context, List::AnchorLine);
            finish(2.2f, nullptr);
        }
        break;
    }
    case AnchorItem::Marker:
        // The disc of 3.3 under the one of 3 gives the same rim of 0.3 as the stroked shapes,
        // without a stroke.
        circlePath(context, s[0], 3.3f);
        setSource(context, List::AnchorEdge);
        cairo_fill(context);
        circlePath(context, s[0], 3);
        setSource(context, brush);
        cairo_fill(context);
        break;
    case AnchorItem::Guide:
        cairo_move_to(context, s[0][0], s[0][1]);
        cairo_line_to(context, s[1][0], s[1][1]);
        setSource(context, List::GridLine);
        finish(1, nullptr);
        break;
    default:
        break;
    }
    // Leaves no path behind, whichever case ran, so the next item's stroke or fill cannot pick up
    // parts of this one.
    cairo_new_path(context);
}

} // namespace Anchor
