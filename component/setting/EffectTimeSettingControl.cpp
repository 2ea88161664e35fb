/*
 * Holds and edits the points of one item's time curve. The points are a working copy: `loadPoints`
 * fills them from the item's list, the edits change them, and `writeStep` or `setParams` puts them
 * back into the item, or into each member of its linked group. Mouse movement picks the hovered
 * part, a press starts either a point drag or a move of the frame cursor, and `endDrag` closes the
 * drag's undo step. Curve values run from 0 to 1 with y upwards, while pixels run downwards, so
 * painting, hit testing and the menu must share one mapping.
 */
#include "component/setting/EffectTimeSettingControl.h"

#include "component/setting/EffectTimeSettingComponent.h"
#include "component/setting/SettingHeader.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "media/draw/ResourceService.h"
#include "platform/InputEvent.h"
#include "platform/KeyMap.h"
#include "window/WindowMouseService.h"
#include "window/control/LayoutControl.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
// The free border on each side of the plot. `procMove` takes off twice this as 20, and `procPaint`
// writes it as 10 in its integer coordinates, so all of them have to change together.
constexpr double kMargin = 10.0;
// Pixels within which a point is hit and within which a drag snaps.
constexpr int32_t kHitPixels = 12;
constexpr double kSnapPixels = 8.0;

} // namespace

// The candidates of a drag's snap: the cursor line and the mid-point times across, 0 or 1, the
// mid-point progress values and the other points' y up.
class EffectTimeSettingControl::Snapper final : public TimeCurve::Snap {
public:
    // Keeps a reference to the control and is made anew for each drag step, so it sees the current
    // points and options.
    Snapper(const EffectTimeSettingControl& control, std::size_t dragged) : control_(control), dragged_(dragged) {}

    // Settles x and y separately, each on its nearest candidate if that is close enough on screen;
    // otherwise the value is left as it was.
    void apply(double& x, double& y) override {
        const EffectTimeSettingControl& c = control_;
        const bool times = c.owner_.displaySectionTime != nullptr && *c.owner_.displaySectionTime == 1;
        const bool progress = c.owner_.displaySectionPosition != nullptr && *c.owner_.displaySectionPosition == 1;
        // A negative `best` means that no candidate has been taken yet, so the next one is
        // accepted whatever its distance.
        double best = -1.0, distance = 0.0;
        const auto consider = [&](double candidate, double value) {
            const double d = std::abs(candidate - value);
            if (best < 0.0 || d < distance) {
                best = candidate;
                distance = d;
            }
        };
        // With no cursor line this passes -1, which leaves `best` negative: a mid-point time
        // replaces it, and without one the test below rejects it.
        consider(c.currentPosition, x);
        if (times && c.object_) {
            const double D = c.span();
            // Boundaries are frames counted from the object's start. With a span of 200, offset 50
            // becomes 0.25.
            for (const int32_t offset : c.object_->boundaries)
                consider(offset / D, x);
        }
        // The distance is turned into pixels, so the pull feels the same at any window size. At w
        // = 300 a gap of 0.02 is 6 pixels and snaps, while 0.03 is 9 and does not.
        if (best >= 0.0 && c.w * distance < kSnapPixels)
            x = best;

        best = -1.0;
        // The nearer edge is a candidate in every case, so y needs no test for a missing one.
        consider(y < 0.5 ? 0.0 : 1.0, y);
        if (progress)
            for (const double p : c.positions_)
                consider(p, y);
        // The dragged point is left out, as its own height from the last step would otherwise hold
        // it in place.
        for (std::size_t i = 0; i < c.points.size(); ++i)
            if (i != dragged_)
                consider(c.points[i].y, y);
        if (c.h * distance < kSnapPixels)
            y = best;
    }

private:
    const EffectTimeSettingControl& control_;
    std::size_t dragged_;
};

EffectTimeSettingControl::EffectTimeSettingControl(Window::ControlContainer& container, int32_t x, int32_t y,
                                                   int32_t w, int32_t h, Owner owner)
    : WindowControlRenderTarget(container, x, y, w, h), owner_(std::move(owner)) {
    takesContextMenu = true;
    // Asked again at each drag step, so pressing or releasing Shift takes effect in the middle of
    // a drag.
    shiftHeld = [] { return (Platform::currentModifiers() & Platform::ModShift) != 0; };
    procMove();
}

// ---- the target

bool EffectTimeSettingControl::setTarget(const std::shared_ptr<Edit::Object>& object,
                                         const std::shared_ptr<Effect::EffectBase>& effect,
                                         Effect::EffectItemNumber* item) {
    // Choosing the same target again reloads nothing and reports false.
    if (object == object_ && effect == effect_ && item == item_)
        return false;
    // All three are set before the points are loaded, since `loadPoints` also asks the item's
    // movement for the key positions on this object.
    object_ = object;
    effect_ = effect;
    item_ = item;
    const std::vector<double> list = item != nullptr ? std::vector<double>(item->timeCurve) : std::vector<double>{};
    loadPoints(list);
    procPaint();
    return true;
}

// Returns whether there was a target, so callers know if the title needs renewing. A running drag
// is not ended here: `dragPart` stays, later steps stop at the null item, and `endDrag` still
// commits the undo step.
bool EffectTimeSettingControl::clearTarget() {
    if (item_ == nullptr)
        return false;
    object_.reset();
    effect_.reset();
    item_ = nullptr;
    hoverPart = 0;
    hoverIndex = -1;
    points.clear();
    positions_.clear();
    currentPosition = -1.0f;
    procPaint();
    return true;
}

// The object's length in frames as a divisor, never below 1. Start 100 and end 300 give 200; equal
// start and end give 1. The subtraction is done in 64 bits so that it cannot overflow.
double EffectTimeSettingControl::span() const {
    if (!object_)
        return 1.0;
    const int64_t d = int64_t{object_->end} - object_->start;
    return d < 2 ? 1.0 : static_cast<double>(d);
}

void EffectTimeSettingControl::setCurrentFrame(int32_t frame) {
    if (!object_)
        return;
    // Both ends count as inside. For an object from 100 to 300, frame 150 gives 0.25 and frame 300
    // gives 1.
    if (frame >= object_->start && frame <= object_->end) {
        currentPosition = static_cast<float>((int64_t{frame} - object_->start) / span());
        procPaint();
    } else {
        // Outside the object the line is hidden by -1. The repaint is needed just once, when the
        // line disappears, not for each further frame out there.
        const bool shown = currentPosition >= 0.0f;
        currentPosition = -1.0f;
        if (shown)
            procPaint();
    }
}

void EffectTimeSettingControl::loadPoints(const std::vector<double>& list) {
    TimeCurve::loadPoints(list, points);
    // Every edit that moves the mid-points or their values reloads the points: the repaints between
    // reloads (the cursor line, hovering) reuse these.
    keyPositions(positions_);
    // A shorter list can leave the hover index past the end, where painting and dragging would
    // read a point that does not exist.
    if (hoverIndex >= static_cast<int32_t>(points.size())) {
        hoverIndex = -1;
        hoverPart = 0;
    }
}

std::vector<double> EffectTimeSettingControl::getParams() const {
    std::vector<double> list;
    TimeCurve::getParams(points, list);
    return list;
}

// Writes the list and nothing more: the edit scope, the undo record and the repaint are up to the
// caller.
void EffectTimeSettingControl::setParams(const std::vector<double>& list) {
    if (item_ == nullptr)
        return;
    const Effect::EffectItemNumberGroup* group = effect_ ? findItemGroup(*effect_, *item_) : item_->group;
    // Each member of a linked group gets the same list, which keeps their shared curve equal.
    // Empty slots are skipped.
    if (group != nullptr && group->linked && !group->members.empty()) {
        for (Effect::EffectItemNumber* member : group->members)
            if (member != nullptr)
                member->timeCurve = list;
        return;
    }
    // Assigned whole, the list reuses its room: a drag step allocates nothing.
    item_->timeCurve = list;
}

// Tells the control's own drag step from a change made elsewhere. The comparison is exact, which
// works because `writeStep` stored the output of the same conversion. `params_` is overwritten on
// the way.
bool EffectTimeSettingControl::holdsItemList() {
    if (item_ == nullptr)
        return false;
    TimeCurve::getParams(points, params_);
    return std::equal(params_.begin(), params_.end(), item_->timeCurve.begin(), item_->timeCurve.end());
}

void EffectTimeSettingControl::writeStep() {
    // Kept across steps: a drag step allocates nothing.
    TimeCurve::getParams(points, params_);
    setParams(params_);
}

namespace {

// The marks of every change: the object event and the editor's refresh, with the target object.
void markCurveEdit(Edit::EditScope& scope, const std::shared_ptr<Edit::Object>& object) {
    scope.notifyObject = true;
    scope.refreshTimeSetting = true;
    scope.object = object;
}

} // namespace

// Replaces the whole curve, for presets and for pasting. The item receives `list` as given, while
// the points are loaded from it for display.
void EffectTimeSettingControl::applyPoints(const std::vector<double>& list) {
    if (item_ == nullptr || Edit::EditService::Get() == nullptr)
        return;
    const std::shared_ptr<Edit::Object> object = object_;
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    markCurveEdit(scope, object);
    // The effect goes to undo before the item is written, an order that the other edits here keep
    // too. Without an undo service the edit is still made.
    if (Undo::UndoService* undo = scope.openUndo())
        undo->addEffectUpdate(effect_);
    loadPoints(list);
    setParams(list);
    procPaint();
}

// Takes curve values, not pixels. The points are changed first and the item's list is then built
// from them, so the two agree.
void EffectTimeSettingControl::addPoint(double x, double y) {
    if (item_ == nullptr || Edit::EditService::Get() == nullptr)
        return;
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    markCurveEdit(scope, object_);
    if (Undo::UndoService* undo = scope.openUndo())
        undo->addEffectUpdate(effect_);
    TimeCurve::addPoint(points, x, y);
    writeStep();
    procPaint();
}

// The first and last points hold the ends of the curve and are refused, as is an index out of
// range. With 4 points, just 1 and 2 can be deleted.
void EffectTimeSettingControl::deletePoint(int32_t index) {
    if (item_ == nullptr || Edit::EditService::Get() == nullptr || index <= 0 ||
        index + 1 >= static_cast<int32_t>(points.size()))
        return;
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    markCurveEdit(scope, object_);
    if (Undo::UndoService* undo = scope.openUndo())
        undo->addEffectUpdate(effect_);
    TimeCurve::deletePoint(points, static_cast<std::size_t>(index));
    // The menu deletes the hovered point, and the points after it move down by one, so a kept
    // index would mark its neighbour instead.
    if (hoverIndex >= static_cast<int32_t>(points.size()) || hoverIndex == index) {
        hoverIndex = -1;
        hoverPart = 0;
    }
    writeStep();
    procPaint();
}

// Cleared first, so without a target the result is empty and no old positions remain.
void EffectTimeSettingControl::keyPositions(std::vector<double>& out) const {
    out.clear();
    if (item_ == nullptr || !object_)
        return;
    out = item_->getMovement().getKeyPositions(*object_, *item_);
}

// ---- input

void EffectTimeSettingControl::procMove() {
    // A control of 320 by 220 gives a plot of 300 by 200. A very small control gives zero or less,
    // which users of these values have to check for.
    w = fullRect.width - 20;
    h = fullRect.height - 20;
}

// Finds the nearest point or handle under the mouse. Distances are cut to whole pixels and must be
// below 12, so 11.9 counts as 11 and is a hit. With no target or fewer than two points the hover
// is cleared.
void EffectTimeSettingControl::procMouseMove(int32_t x, int32_t y) {
    int32_t part = 0, index = -1;
    const std::size_t n = points.size();
    if (item_ != nullptr && n >= 2) {
        int32_t best = kHitPixels;
        const auto distance = [x, y](double px, double py) {
            const double dx = px - x, dy = py - y;
            // The limit keeps a huge or infinite distance within the range of the integer it is
            // converted to.
            return static_cast<int32_t>(std::min(std::sqrt(dx * dx + dy * dy), 1e9));
        };
        for (std::size_t i = 0; i < n; ++i) {
            const ControlAnchor& p = points[i];
            // The y axis is turned over: at h = 200 a y of 0.25 lies at pixel 160, and the
            // handle's vertical part changes sign for the same reason.
            const double X = w * p.x + kMargin, Y = (1.0 - p.y) * h + kMargin;
            const double vx = w * p.tx, vy = -h * p.ty;
            // The last point has no right handle and the first no left one. Both handles use the
            // same vector, added on the right and subtracted on the left.
            if (i + 1 < n)
                if (const int32_t d = distance(X + vx, Y + vy); d < best) {
                    part = TimeCurve::kRightHandle;
                    index = static_cast<int32_t>(i);
                    best = d;
                }
            if (i > 0)
                if (const int32_t d = distance(X - vx, Y - vy); d < best) {
                    part = TimeCurve::kLeftHandle;
                    index = static_cast<int32_t>(i);
                    best = d;
                }
            // The point is tested after its handles and must be strictly nearer, so on a tie the
            // handle wins and one lying right on its point can still be pulled out.
            if (const int32_t d = distance(X, Y); d < best) {
                part = i > 0 && i + 1 < n ? TimeCurve::kMiddlePoint : TimeCurve::kEndPoint;
                index = static_cast<int32_t>(i);
                best = d;
            }
        }
    }
    // Moving within the same part repaints nothing.
    if (part != hoverPart || index != hoverIndex) {
        hoverPart = part;
        hoverIndex = index;
        procPaint();
    }
}

void EffectTimeSettingControl::procLButtonDown(int32_t x, int32_t y) {
    if (router == nullptr || router->pressedTarget != this)
        return;
    if (beginPointDrag()) {
        // The press is given as the origin, so later positions are offsets from it, to be applied
        // to the anchor saved in `pressed_`.
        router->beginDrag(x, y, Window::Cursor::SizeAll);
        return;
    }
    if (item_ == nullptr)
        return;
    // Positions then arrive in control coordinates.
    router->beginDrag(0, 0, router->mouseCursor.current);
    // Moves the cursor at the press itself, so a click without any movement works too.
    scrub(x);
}

// Refuses when nothing is hovered, when a drag is already running or when the hover index no
// longer fits the points.
bool EffectTimeSettingControl::beginPointDrag() {
    if (hoverPart == 0 || dragPart != 0 || hoverIndex < 0 || hoverIndex >= static_cast<int32_t>(points.size()))
        return false;
    dragPart = hoverPart;
    dragIndex = hoverIndex;
    // Each step starts from this copy and the total offset, so snapping and rounding do not add up
    // during the drag.
    pressed_ = points[static_cast<std::size_t>(dragIndex)];
    // One step is opened here and committed in `endDrag`. The drag's own edits open none, so the
    // whole movement is undone at once.
    if (Undo::UndoService* undo = Undo::UndoService::Get()) {
        undo->openStep();
        undo->addEffectUpdate(effect_);
    }
    return true;
}

void EffectTimeSettingControl::scrub(int32_t a) {
    if (!object_)
        return;
    const int64_t s = object_->start, e = object_->end;
    // Keeps the division below valid for a plot without width.
    const double W = w < 2 ? 1.0 : w;
    // For an object from 100 to 300 and w = 300, pixel 160 gives 150 * 200 / 300 = 100, so frame
    // 200. Positions outside the plot are held at the object's first or last frame.
    const auto offset = static_cast<int64_t>(std::llround((a - kMargin) * static_cast<double>(e - s) / W));
    const int64_t frame = std::clamp(s + offset, s, e);
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->setCursorFrame(static_cast<int32_t>(frame));
}

void EffectTimeSettingControl::procMouseDrag(int32_t a, int32_t b) {
    if (dragPart == 0) {
        if (item_ != nullptr)
            scrub(a);
        return;
    }
    // Checked again at each step, because a refresh between steps may have reloaded the points or
    // cleared the target.
    if (hoverPart == 0 || points.size() < 2 || dragIndex < 0 || dragIndex >= static_cast<int32_t>(points.size()) ||
        item_ == nullptr || Edit::EditService::Get() == nullptr)
        return;
    Snapper snapper(*this, static_cast<std::size_t>(dragIndex));
    TimeCurve::drag(points, static_cast<std::size_t>(dragIndex), static_cast<TimeCurve::Part>(dragPart), pressed_, a,
                    b, w, h, shiftHeld && shiftHeld(), &snapper);
    {
        // The scope ends with this block, before the repaint. The points and the item's list
        // already agree by then, which is how the window's refresh recognises the drag and leaves
        // the painting to the call below.
        Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
        markCurveEdit(scope, object_);
        writeStep();
    }
    procPaint();
}

// Release and cancel both end here; the test of `dragPart` makes a second call harmless.
void EffectTimeSettingControl::endDrag() {
    if (dragPart == 0)
        return;
    dragPart = 0;
    dragIndex = -1;
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->commit();
    // The hover stood still during the drag, so it is worked out again from the last mouse
    // position, moved from window to control coordinates. A value of -1 means there is no position
    // to use.
    if (router != nullptr && router->lastMouseMove != -1) {
        procMouseMove(Window::loWord(router->lastMouseMove) - fullRect.x,
                      Window::hiWord(router->lastMouseMove) - fullRect.y);
    }
}

void EffectTimeSettingControl::procKeyRelease() {
    endDrag();
}

// Cancelling does not take the drag back: the changes so far are committed, just as on release.
void EffectTimeSettingControl::procDragCancel() {
    endDrag();
}

void EffectTimeSettingControl::procContextMenu(int32_t x, int32_t y) {
    // The reverse of the painting's mapping. With w = 300 and h = 200, pixel (160, 60) becomes
    // (0.5, 0.75). A plot without size gives 0 instead of a division by zero.
    const double xm = w > 0 ? (x - kMargin) / w : 0.0;
    const double ym = h > 0 ? 1.0 - (y - kMargin) / h : 0.0;
    const bool target = item_ != nullptr;
    // Copied so that the entry deletes the point under the menu, even if the hover changes while
    // the menu is open.
    const int32_t index = hoverIndex;
    // End points and handles leave the delete entry disabled, in line with what `deletePoint`
    // accepts.
    const bool middle = target && hoverPart == TimeCurve::kMiddlePoint;
    Window::PopupMenu menu;
    const auto enable = [](const Window::BaseMenu::Item& item, bool on) {
        if (Window::MenuItem* shown = item.menu->findCommand(item.id))
            shown->enabled = on;
    };
    enable(menu.insertItem("制御点を追加", [this, xm, ym] { addPoint(xm, ym); }), target);
    enable(menu.insertItem("制御点を削除", [this, index] { deletePoint(index); }), middle);
    menu.insertSeparator();
    enable(menu.insertItem("コピー", [this] { copyBuffer = getParams(); }), target);
    enable(menu.insertItem("貼り付け", [this] { applyPoints(copyBuffer); }), target);
    menu.insertSeparator();
    if (owner_.appendContextMenu)
        owner_.appendContextMenu(menu);
    menu.show();
}

// ---- painting

void EffectTimeSettingControl::fillCircle(float cx, float cy, float radius, const Media::Brush& brush) {
    // Rebuilds the shared `geometry_`, so whatever figure it held before must already have been
    // drawn.
    Control::circleFigure(geometry_, cx, cy, radius);
    // The circle is built in control coordinates and moved to the control's place in the window by
    // the offset.
    target->fillGeometry(geometry_, brush, {static_cast<float>(originX), static_cast<float>(originY)});
}

void EffectTimeSettingControl::strokeCircle(float cx, float cy, float radius, const Media::Brush& brush) {
    Control::circleFigure(geometry_, cx, cy, radius);
    target->drawGeometry(geometry_, brush, 2.0f, nullptr, {static_cast<float>(originX), static_cast<float>(originY)});
}

void EffectTimeSettingControl::drawPoint(std::size_t index, bool highlight) {
    Brushes& brushes = *brushList;
    const std::size_t n = points.size();
    const ControlAnchor& p = points[index];
    const auto X = static_cast<float>(w * p.x + kMargin), Y = static_cast<float>((1.0 - p.y) * h + kMargin);
    const auto vx = static_cast<float>(w * p.tx), vy = static_cast<float>(-h * p.ty);
    const float length = std::sqrt(vx * vx + vy * vy);
    // Shortens the handle's line by 4 pixels so that it stops at the ring and does not run through
    // it. A length of 20 gives 0.8; below 4 the factor is 0 and the line shrinks to nothing.
    const float k = length >= 4.0f ? 1.0f - 4.0f / length : 0.0f;
    const float sx = k * vx, sy = k * vy;
    const Media::Point2F offset{static_cast<float>(originX), static_cast<float>(originY)};
    const Media::Brush& line = brushes[highlight ? Brushes::AnchorSelect : Brushes::Anchor];
    fillCircle(X, Y, 4.0f, brushes[Brushes::Anchor]);
    if (index > 0) {
        target->drawLine({X - sx + offset.x, Y - sy + offset.y}, {X + offset.x, Y + offset.y}, line, 2.0f, nullptr);
        strokeCircle(X - vx, Y - vy, 3.5f, brushes[Brushes::AnchorOut]);
    }
    if (index + 1 < n) {
        target->drawLine({X + sx + offset.x, Y + sy + offset.y}, {X + offset.x, Y + offset.y}, line, 2.0f, nullptr);
        strokeCircle(X + vx, Y + vy, 3.5f, brushes[Brushes::AnchorIn]);
    }
    if (!highlight)
        return;
    // Just the part under the mouse is filled; the lines of both handles have already taken the
    // highlight colour above.
    if (hoverPart == TimeCurve::kRightHandle)
        fillCircle(X + vx, Y + vy, 4.5f, brushes[Brushes::AnchorIn]);
    else if (hoverPart == TimeCurve::kLeftHandle)
        fillCircle(X - vx, Y - vy, 4.5f, brushes[Brushes::AnchorOut]);
    else
        fillCircle(X, Y, 5.0f, brushes[Brushes::AnchorSelect]);
}

void EffectTimeSettingControl::procPaint() {
    if (!Control::canPaintControl(*this) || brushList == nullptr || fullRect.width <= 0 || fullRect.height <= 0)
        return;
    ++paintCount;
    Control::ControlPaintScope scope(*this);
    Brushes& brushes = *brushList;
    fillRectangle(0, 0, fullRect.width, fullRect.height, brushes[Brushes::Background]);
    // A control too small for a plot still gets its background, so nothing old shows through.
    if (w <= 0 || h <= 0)
        return;
    fillRectangle(10, 10, w + 11, h + 11, brushes[Brushes::Grouping]);
    drawRectangle(10, 10, w + 10, h + 10, brushes[Brushes::Border], 1);
    // The guide lines use the border colour at half its opacity, kept in a brush of the control's
    // own so that the shared one stays unchanged.
    Media::Color::RGBA faint = brushes.solid(Brushes::Border).getColor();
    faint.a *= 0.5f;
    faint_.setColor(faint);
    const Media::SolidColorBrush& half = faint_;
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    const Media::StrokeStyle* dotted = resources != nullptr ? resources->strokeStyles.dotted() : nullptr;
    drawLine(10, (h + 20) / 2, w + 10, (h + 20) / 2, half, 1, dotted);
    drawLine((w + 20) / 2, 10, (w + 20) / 2, h + 10, half, 1, dotted);
    const std::size_t n = points.size();
    if (n >= 2) {
        // `object_` is used below without a null test. This relies on the window handing over item
        // and object together and on `clearTarget` dropping both.
        const bool times = item_ != nullptr && owner_.displaySectionTime != nullptr && *owner_.displaySectionTime == 1;
        const bool progress =
            item_ != nullptr && owner_.displaySectionPosition != nullptr && *owner_.displaySectionPosition == 1;
        const double D = span();
        if (times)
            for (const int32_t offset : object_->boundaries) {
                // Offset 50 of a span of 200 at w = 300 gives 75 + 10, so the line stands at pixel
                // 85.
                const auto X = static_cast<int32_t>(std::lround(offset / D * w + kMargin));
                drawLine(X, 10, X, h + 10, half, 1);
            }
        if (progress) {
            for (std::size_t i = 0; i < positions_.size(); ++i) {
                const auto Y = static_cast<int32_t>(std::lround((1.0 - positions_[i]) * h + kMargin));
                drawLine(10, Y, w + 10, Y, half, 1);
                // Marks where a mid-point's time and progress lines cross. The two lists are
                // paired by index, which makes sense only if they are equally long. The added half
                // pixel centres the dot on lines one pixel wide.
                if (times && positions_.size() == object_->boundaries.size()) {
                    const auto X = static_cast<int32_t>(std::lround(object_->boundaries[i] / D * w + kMargin));
                    fillCircle(static_cast<float>(X) + 0.5f, static_cast<float>(Y) + 0.5f, 3.0f, half);
                }
            }
        }
        if (currentPosition >= 0.0f) {
            const auto X = static_cast<int32_t>(std::lround(w * currentPosition)) + 10;
            fillRectangle(X, 0, X + 1, fullRect.height, brushes[Brushes::FrameCursor]);
        }
        // One sample about every 3 pixels: w = 300 gives 100 pieces and 101 samples. The minimum
        // of 1 keeps the division valid for a plot 1 or 2 pixels wide.
        const int32_t N = std::max(w / 3, 1);
        samples_.resize(static_cast<std::size_t>(N) + 1);
        for (int32_t j = 0; j <= N; ++j) {
            const double xj = static_cast<double>(j) / N;
            const double yj = TimeCurve::progressAt(points, xj);
            // The control's origin is already added here, so the curve is drawn without the offset
            // that the circles need.
            samples_[static_cast<std::size_t>(j)] = {static_cast<float>(w * xj + kMargin + originX),
                                                     static_cast<float>((1.0 - yj) * h + kMargin + originY)};
        }
        geometry_.clear();
        geometry_.beginFigure(samples_.front());
        for (std::size_t j = 1; j < samples_.size(); ++j)
            geometry_.addLine(samples_[j]);
        geometry_.endFigure(false);
        target->drawGeometry(geometry_, brushes[Brushes::Anchor], 1.0f, nullptr);
        // The points come after the curve, as their circles reuse `geometry_`. The hovered one is
        // drawn a second time at the end, so that its highlight lies on top of its neighbours.
        for (std::size_t i = 0; i < n; ++i)
            drawPoint(i, false);
        if (hoverPart != 0 && hoverIndex >= 0 && hoverIndex < static_cast<int32_t>(n))
            drawPoint(static_cast<std::size_t>(hoverIndex), true);
    }
}

} // namespace Component
