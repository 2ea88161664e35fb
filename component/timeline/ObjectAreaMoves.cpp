// The steps a drag in the object area applies: moving the selection across frames and layers without
// overlapping other objects, moving start and end edges with their related neighbours, moving
// mid-points, and snapping the dragged point. Each step edits in an edit scope that joins the drag's
// undo step (the records were taken at the press), so a step allocates nothing once the layer vectors
// have their room.

#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/SettingService.h"
#include "core/log/Log.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "platform/KeyMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace Component {

namespace {

// Held in 64 bits, like the sums compared with it, so a frame near the 32-bit end plus a drag
// delta is capped instead of overflowing.
constexpr std::int64_t kLastFrame = std::numeric_limits<std::int32_t>::max();

bool shiftHeld(std::uint16_t modifiers) {
    return (modifiers & Platform::ModShift) != 0;
}

} // namespace

// For steps that change an object's start, end or layer. moveObjectSectionFrame sets its own flags
// and adds updateLayerObject only with Shift.
void EditLayerObjectControl::setStepFlags(Edit::EditScope& scope) {
    scope.updateLayerObject = true;
    scope.resetSection = true;
    scope.refreshTimeSetting = true;
}

// Only notes that the layer's list has to be put in order again; nothing is sorted here. The move
// loops therefore change starts while the list order stays put, and positionOf has to cope with a
// list that is out of order. An object whose layer index lies outside the scene is skipped.
void EditLayerObjectControl::markLayer(Edit::Scene& scene, const Edit::Object& object) {
    if (object.layerIndex < 0 || static_cast<std::size_t>(object.layerIndex) >= scene.layers.size())
        return;
    Edit::LayerObjectList& list = *scene.layers[static_cast<std::size_t>(object.layerIndex)];
    list.needSort = true;
    if (object.layerRange)
        list.needRangeUpdate = true;
}

// Passes on the row of the front selected object when one row is enough, and -1 when all rows are
// wanted or nothing is selected. Callers run it after their edit scope has closed.
void EditLayerObjectControl::refreshRows(bool all) {
    const Edit::Scene& scene = owner_.scene();
    const bool one = !all && !scene.selection.objects.empty();
    owner_.refreshAfterEdit(one ? scene.selection.objects.front()->layerIndex : -1);
}

// Returns the list's size when the object is not in it; both neighbour lookups test for that
// value. The walk back from the upper bound covers entries that share one start and stops at the
// first other start.
std::size_t EditLayerObjectControl::positionOf(const Edit::LayerObjectList& list, const Edit::Object& object) {
    // Where its start says, or (a list not settled yet) wherever it is.
    for (std::size_t i = list.upperBound(object.start); i > 0; --i) {
        if (list.objects[i - 1].get() == &object)
            return i - 1;
        if (list.objects[i - 1]->start != object.start)
            break;
    }
    const auto found = std::find_if(list.objects.begin(), list.objects.end(),
                                    [&](const auto& entry) { return entry.get() == &object; });
    return static_cast<std::size_t>(found - list.objects.begin());
}

// The entry before by list order, or null for the first entry and for an object not in its list.
// limitStartDelta reads null as free room down to frame 0.
const Edit::Object* EditLayerObjectControl::previousObject(const Edit::Object& object) const {
    const Edit::LayerObjectList& list = owner_.scene().getLayer(object.layerIndex);
    const std::size_t i = positionOf(list, object);
    return i < list.objects.size() && i > 0 ? list.objects[i - 1].get() : nullptr;
}

const Edit::Object* EditLayerObjectControl::nextObject(const Edit::Object& object) const {
    const Edit::LayerObjectList& list = owner_.scene().getLayer(object.layerIndex);
    const std::size_t i = positionOf(list, object);
    return i + 1 < list.objects.size() ? list.objects[i + 1].get() : nullptr;
}

// ---- limits of an edge

std::int64_t EditLayerObjectControl::limitStartDelta(const Edit::Object& object, std::int64_t delta) const {
    // Trims the delta to the room the start has and never reverses it: both caps stop at 0, so an
    // object that already overlaps its neighbour stays put instead of being pushed the other way.
    const std::int64_t start = object.start;
    if (delta < 0) {
        const Edit::Object* previous = previousObject(object);
        // With a previous end of 19 and a start of 25 the lowest start is 20, so a delta of -8
        // becomes -5.
        const std::int64_t lowest = previous != nullptr ? std::int64_t{previous->end} + 1 : 0;
        return std::max(delta, std::min<std::int64_t>(lowest - start, 0));
    }
    // Boundaries are offsets from the start. Start 10 and a first boundary of 5 put the mid-point
    // on 15, so the start gets no further than 14. Without mid-points it may reach the object's
    // own end, leaving one frame.
    const std::int64_t highest =
        object.boundaries.empty() ? object.end : start + object.boundaries.front() - 1;
    return std::min(delta, std::max<std::int64_t>(highest - start, 0));
}

std::int64_t EditLayerObjectControl::limitEndDelta(const Edit::Object& object, std::int64_t delta) const {
    const std::int64_t end = object.end;
    if (delta > 0) {
        // No end passes the last 32-bit frame, with or without a next object.
        const Edit::Object* next = nextObject(object);
        const std::int64_t highest = next != nullptr ? std::int64_t{next->start} - 1 : kLastFrame;
        return std::min(delta, std::max<std::int64_t>(highest - end, 0));
    }
    // The end stays at least one frame after the last mid-point: with start 10 and a last boundary
    // of 20 the point is on 30 and the end cannot go below 31.
    const std::int64_t lowest =
        object.boundaries.empty() ? object.start : std::int64_t{object.start} + object.boundaries.back() + 1;
    return std::max(delta, std::min<std::int64_t>(lowest - end, 0));
}

// ---- edges

std::int32_t EditLayerObjectControl::moveObjectStart(std::int32_t requested) {
    // Unmarked objects take their start to the target frame; objects with moveMark are the
    // neighbours whose end follows to the frame before it. The result can be shorter than the
    // request, so callers have to use the returned step.
    Edit::Scene& scene = owner_.scene();
    const auto& objects = scene.selection.objects;
    if (objects.empty())
        return 0;
    const Edit::Object& first = *objects.front();
    // Copied, because the loop below changes the front object while the targets are still computed
    // from its old start.
    const std::int64_t f0 = first.start;
    std::int64_t delta = requested;
    // A move to the left pushes into the second object when it shares the layer, so the limit is
    // how far that object's end can shrink, not the gap in front of the first one.
    if (delta < 0 && objects.size() > 1 && objects[1]->layerIndex == first.layerIndex)
        delta = limitEndDelta(*objects[1], delta);
    else
        delta = limitStartDelta(first, delta);
    if (delta == 0)
        return 0;
    const bool shift = shiftHeld(modifiers());
    {
        Edit::EditScope scope = editService()->beginEdit();
        setStepFlags(scope);
        // Captures delta by reference: when it runs after the main loop it follows the step the
        // front object was actually given.
        const auto moveRelatedEnds = [&] {
            for (const std::shared_ptr<Edit::Object>& object : objects) {
                if (!object->moveMark)
                    continue;
                object->end += static_cast<std::int32_t>(limitEndDelta(*object, f0 - 1 + delta - object->end));
                markLayer(scene, *object);
            }
        };
        // Each limit reads the neighbour's present edge, so going left the neighbour's end has to
        // give way first. With A on 0-9 marked, B on 10-20 and a delta of -3, A ends on 6 and B
        // then finds 7 as its lowest start. In the other order B would have no room.
        if (delta < 0)
            moveRelatedEnds();
        for (const std::shared_ptr<Edit::Object>& object : objects) {
            if (object->moveMark)
                continue;
            // Measured from the front object's target, so objects with different starts line up on
            // one frame instead of moving by equal amounts.
            const std::int64_t want = f0 + delta - object->start;
            std::int64_t step = 0;
            if (shift) {
                // With Shift the whole object slides, so a move to the right is limited by the
                // next object and not by its own end.
                step = want < 0 ? limitStartDelta(*object, want) : limitEndDelta(*object, want);
                object->start += static_cast<std::int32_t>(step);
                object->end += static_cast<std::int32_t>(step);
            } else {
                step = limitStartDelta(*object, want);
                object->start += static_cast<std::int32_t>(step);
                // The mid-points keep their frames.
                for (std::int32_t& boundary : object->boundaries)
                    boundary -= static_cast<std::int32_t>(step);
            }
            // The front object may get less than asked; the rest of the selection, and ends moved
            // afterwards, follow its real step.
            if (object == objects.front())
                delta = step;
            markLayer(scene, *object);
        }
        // Going right, the ends grow into the room the starts have just left.
        if (delta > 0)
            moveRelatedEnds();
    }
    refreshRows(objects.size() > 1 || scene.selection.hasLayerRangeObject);
    showMoveTime();
    return static_cast<std::int32_t>(delta);
}

// Mirror of moveObjectStart: unmarked objects take their end to the target, marked ones their
// start to the frame after it.
std::int32_t EditLayerObjectControl::moveObjectEnd(std::int32_t requested) {
    Edit::Scene& scene = owner_.scene();
    const auto& objects = scene.selection.objects;
    if (objects.empty())
        return 0;
    const Edit::Object& first = *objects.front();
    const std::int64_t f0 = first.end;
    std::int64_t delta = requested;
    if (delta > 0 && objects.size() > 1 && objects[1]->layerIndex == first.layerIndex)
        delta = limitStartDelta(*objects[1], delta);
    else
        delta = limitEndDelta(first, delta);
    if (delta == 0)
        return 0;
    const bool shift = shiftHeld(modifiers());
    // Read before the edit so that a changed scene end shows once the scope has closed; all rows
    // are refreshed in that case.
    const std::int32_t lastFrame = scene.lastFrame;
    {
        Edit::EditScope scope = editService()->beginEdit();
        setStepFlags(scope);
        const auto moveRelatedStarts = [&] {
            for (const std::shared_ptr<Edit::Object>& object : objects) {
                if (!object->moveMark)
                    continue;
                const std::int64_t step = limitStartDelta(*object, f0 + 1 + delta - object->start);
                object->start += static_cast<std::int32_t>(step);
                // Boundaries count from the start, so a start that moves by step takes the same
                // amount off each of them to leave the mid-points on their frames.
                for (std::int32_t& boundary : object->boundaries)
                    boundary -= static_cast<std::int32_t>(step);
                markLayer(scene, *object);
            }
        };
        if (delta > 0)
            moveRelatedStarts();
        for (const std::shared_ptr<Edit::Object>& object : objects) {
            if (object->moveMark)
                continue;
            const std::int64_t want = f0 + delta - object->end;
            std::int64_t step = 0;
            // With Shift the start moves by the same step and the boundaries are left alone, so
            // the mid-points travel with the object.
            if (shift) {
                step = want < 0 ? limitStartDelta(*object, want) : limitEndDelta(*object, want);
                object->start += static_cast<std::int32_t>(step);
            } else {
                step = limitEndDelta(*object, want);
            }
            object->end += static_cast<std::int32_t>(step);
            if (object == objects.front())
                delta = step;
            markLayer(scene, *object);
        }
        if (delta < 0)
            moveRelatedStarts();
    }
    refreshRows(objects.size() > 1 || scene.selection.hasLayerRangeObject || lastFrame != scene.lastFrame);
    showMoveTime();
    return static_cast<std::int32_t>(delta);
}

// ---- mid-points

std::int64_t EditLayerObjectControl::moveLayerObjectSectionFrame(const Edit::Object& object, bool shift,
                                                                 std::int32_t number, std::int64_t delta) const {
    // Works out the permitted step only; the caller does the edit. number counts from 1.
    const auto count = static_cast<std::int32_t>(object.boundaries.size());
    if (number < 1 || number > count) {
        System::Log::warn("Component::EditLayerObjectControl::moveLayerObjectSectionFrame",
                          "invalid section number.(move point)");
        return 0;
    }
    const std::int64_t start = object.start;
    const std::int64_t point = start + object.boundaries[static_cast<std::size_t>(number - 1)];
    const std::int64_t before =
        number == 1 ? start : start + object.boundaries[static_cast<std::size_t>(number - 2)];
    // The last section keeps two frames.
    const std::int64_t after =
        number == count ? std::int64_t{object.end} : start + object.boundaries[static_cast<std::size_t>(number)];
    // The point stays strictly between its neighbours. With start 100, boundaries 10 and 30 and
    // end 150, point 1 is on 110 between 100 and 130, so low is -9 and high is 19.
    std::int64_t low = before + 1 - point;
    std::int64_t high = after - 1 - point;
    // Shift replaces the limit on one side only: the section on the other side of the point still
    // shrinks, so its limit stays.
    if (shift && drag.afterMidPoint) {
        // The end moves along: the room up to the next object, or the last 32-bit frame.
        const Edit::Object* next = nextObject(object);
        high = (next != nullptr ? std::int64_t{next->start} - 1 : kLastFrame) - object.end;
    } else if (shift) {
        // The start moves along: the room back to the previous object, or frame 0.
        const Edit::Object* previous = previousObject(object);
        low = (previous != nullptr ? std::int64_t{previous->end} + 1 : 0) - start;
    }
    // Widening the range to include 0 keeps the lower bound from exceeding the upper, which
    // std::clamp requires, and lets a cramped point stay where it is.
    return std::clamp(delta, std::min<std::int64_t>(low, 0), std::max<std::int64_t>(high, 0));
}

std::int32_t EditLayerObjectControl::moveObjectSectionFrame(std::int32_t requested) {
    Edit::Scene& scene = owner_.scene();
    const auto& objects = scene.selection.objects;
    if (objects.empty())
        return 0;
    // midPoints runs parallel to the selection: entry i is the point number for object i. With
    // different sizes the pairs do not match, so nothing moves.
    if (drag.midPoints.size() != objects.size()) {
        System::Log::warn("Component::EditLayerObjectControl::moveObjectSectionFrame",
                          "invalid section num.(move point)");
        return 0;
    }
    const bool shift = shiftHeld(modifiers());
    const Edit::Object& first = *objects.front();
    const std::int32_t firstNumber = drag.midPoints.front();
    if (firstNumber < 1 || firstNumber > static_cast<std::int32_t>(first.boundaries.size()))
        return static_cast<std::int32_t>(moveLayerObjectSectionFrame(first, shift, firstNumber, requested));
    // The absolute frame of the front point, taken before the loop changes that object's start or
    // boundaries. The other points are brought to d + delta, not moved by delta.
    const std::int64_t d = std::int64_t{first.start} + first.boundaries[static_cast<std::size_t>(firstNumber - 1)];
    const std::int64_t delta = moveLayerObjectSectionFrame(first, shift, firstNumber, requested);
    if (delta == 0)
        return 0;
    const std::int32_t lastFrame = scene.lastFrame;
    {
        Edit::EditScope scope = editService()->beginEdit();
        scope.resetSection = true;
        scope.refreshTimeSetting = true;
        if (shift)
            scope.updateLayerObject = true;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            Edit::Object& object = *objects[i];
            const std::int32_t number = drag.midPoints[i];
            if (number < 1 || number > static_cast<std::int32_t>(object.boundaries.size())) {
                // Called for its warning alone; the other objects still move.
                moveLayerObjectSectionFrame(object, shift, number, 0);
                continue;
            }
            auto& boundaries = object.boundaries;
            const auto index = static_cast<std::size_t>(number - 1);
            const std::int64_t want = d + delta - (std::int64_t{object.start} + boundaries[index]);
            const auto step = static_cast<std::int32_t>(moveLayerObjectSectionFrame(object, shift, number, want));
            if (step == 0)
                continue;
            // Without Shift one offset changes. With Shift and afterMidPoint, this point, the
            // later ones and the end move by step. Otherwise the start moves: earlier offsets and
            // the point itself ride along unchanged, while later offsets lose step so that their
            // frames stay.
            if (!shift) {
                boundaries[index] += step;
            } else if (drag.afterMidPoint) {
                for (std::size_t k = index; k < boundaries.size(); ++k)
                    boundaries[k] += step;
                object.end += step;
            } else {
                object.start += step;
                for (std::size_t k = index + 1; k < boundaries.size(); ++k)
                    boundaries[k] -= step;
            }
            if (shift)
                markLayer(scene, object);
        }
    }
    refreshRows(objects.size() > 1 || lastFrame != scene.lastFrame || scene.selection.hasLayerRangeObject);
    showMoveTime();
    return static_cast<std::int32_t>(delta);
}

// ---- snapping

std::int32_t EditLayerObjectControl::snapDragDelta(std::int32_t delta) const {
    Edit::EditService* edit = editService();
    if (!hoverObject || edit == nullptr || edit->settings.layerObjectMoveSnap == 0)
        return delta;
    const Edit::Object& grabbed = *hoverObject;
    const std::int64_t limit = snapDistance();
    const auto search = [&](std::int64_t candidate) { return findSnapFrame(candidate, limit, true, true, true); };
    // Starting at limit stands for no snap, as only a smaller offset is accepted at the end. With
    // a limit of 10, a delta of 7 and an offset of -2 the result is 5.
    std::int64_t offset = limit;
    switch (dragMode) {
    case DragMode::Body: {
        const std::int64_t fromStart = search(std::int64_t{grabbed.start} + delta);
        // The end is searched one frame further on, because end is the object's own last frame and
        // a following object starts behind it. On a tie the start edge wins.
        const std::int64_t fromEnd = search(std::int64_t{grabbed.end} + 1 + delta);
        offset = std::abs(fromEnd) < std::abs(fromStart) ? fromEnd : fromStart;
        break;
    }
    case DragMode::StartEdge:
        offset = search(std::int64_t{grabbed.start} + delta);
        break;
    case DragMode::EndEdge:
        offset = search(std::int64_t{grabbed.end} + 1 + delta);
        break;
    case DragMode::MidPoint:
        if (hoverMidPoint >= 1 && hoverMidPoint <= static_cast<std::int32_t>(grabbed.boundaries.size()))
            offset = search(std::int64_t{grabbed.start} +
                            grabbed.boundaries[static_cast<std::size_t>(hoverMidPoint - 1)] + delta);
        break;
    default:
        break;
    }
    return std::abs(offset) < limit ? clampInt(std::int64_t{delta} + offset) : delta;
}

// ---- object moves

void EditLayerObjectControl::moveSelectedObjects(std::int32_t x, std::int32_t y) {
    Edit::Scene& scene = owner_.scene();
    const std::int64_t LH = std::max(owner_.layerHeight, 1);
    const std::int64_t d = std::int64_t{y} + 1 - sectionSize;
    // Both deltas are steps from where the drag already stands, not from the press. The division
    // truncates toward zero, so a pointer less than one row above the top still counts as the
    // first visible layer.
    std::int64_t dl = d / LH + scene.displayLayer - drag.currentLayer;
    std::int64_t df = snapDragDelta(clampInt(std::int64_t{frameAt(x)} - drag.currentFrame));
    if (shiftHeld(modifiers())) {
        // Along the axis that is further from the press in pixels.
        const std::int64_t tf = drag.currentFrame + df - drag.pressFrame;
        const std::int64_t tl = drag.currentLayer + dl - drag.pressLayer;
        // displayZoom counts ten-thousandths of a pixel per frame, and 5000 rounds. Two layers of
        // 20 pixels make 40; 30 frames at a zoom of 20000 make 60, so the frame axis wins. The
        // losing axis is taken back to its press position, not merely left out of this step.
        if (std::abs(tl) * LH > (std::abs(tf) * scene.displayZoom.get() + 5000) / 10000)
            df = drag.pressFrame - drag.currentFrame;
        else
            dl = drag.pressLayer - drag.currentLayer;
    }
    const Setting::SettingService* settings = Setting::SettingService::Get();
    const double ratio = settings != nullptr ? settings->dragAutoScrollRatio : 50.0;
    const std::int64_t visible = owner_.visibleLayerCount;
    // Scrolling comes after dl is worked out, so this step uses the layer seen before the scroll.
    // With rows of 20 pixels and d at -70, (20 + 70) / 20 gives 4 rows, and a ratio of 50 makes
    // that 2 layers; a small ratio still scrolls 1.
    if (d <= -LH) {
        const auto step = std::max<std::int64_t>(std::llround(static_cast<double>((LH - d) / LH) * ratio / 100.0), 1);
        scene.displayLayer = static_cast<std::int32_t>(std::max<std::int64_t>(scene.displayLayer - step, 0));
    } else if (d >= LH * (visible - 1)) {
        const auto step = std::max<std::int64_t>(
            std::llround(static_cast<double>((d - LH * (visible - 1)) / LH) * ratio / 100.0), 1);
        const std::int64_t top = std::max<std::int64_t>(owner_.layerExtent - visible, 0);
        scene.displayLayer = static_cast<std::int32_t>(std::min(scene.displayLayer + step, top));
    }
    // Set before the move, because the collision search takes its range from displayFrame.
    scene.displayFrame = owner_.autoScrollFrame(x);
    applyObjectMove(clampInt(dl), clampInt(df));
}

void EditLayerObjectControl::applyObjectMove(std::int32_t requestedLayers, std::int32_t requestedFrames) {
    Edit::Scene& scene = owner_.scene();
    const auto& objects = scene.selection.objects;
    if (objects.empty())
        return;
    const Edit::ObjectList::Range& extent = drag.extent;
    const std::int64_t appliedLayers = std::int64_t{drag.currentLayer} - drag.pressLayer;
    const std::int64_t appliedFrames = std::int64_t{drag.currentFrame} - drag.pressFrame;
    std::int64_t dl = requestedLayers, df = requestedFrames;
    // The extent is that of the press, so the movement applied so far is added to it. With a
    // highest layer of 5, nothing applied, dl 4 and 8 layers, 9 is 2 past the last index 7 and dl
    // becomes 2. The check against layer 0 comes second and has the last word.
    const std::int64_t highest = extent.highestLayer + appliedLayers + dl;
    const std::int64_t layerEnd = std::min(owner_.layerExtent, Edit::Scene::kMaxLayerCount);
    if (highest > layerEnd - 1)
        dl -= highest - (layerEnd - 1);
    const std::int64_t lowest = extent.lowestLayer + appliedLayers + dl;
    if (lowest < 0)
        dl -= lowest;
    if (df < 0 && extent.earliestStart + appliedFrames + df < 0)
        df = -(extent.earliestStart + appliedFrames);
    if (df > 0 && extent.latestEnd + appliedFrames + df > kLastFrame)
        df = kLastFrame - (extent.latestEnd + appliedFrames);
    auto layers = static_cast<std::int32_t>(dl);
    auto frames = static_cast<std::int32_t>(df);
    const std::int32_t asked = frames;
    // Every failed round lowers |layers| or zeroes frames, so this ends.
    while ((layers != 0 || frames != 0) && !resolveMoveCollision(layers, frames, asked)) {
    }
    // Even with no move the caller may have scrolled, so the view position is still handed over.
    if (layers == 0 && frames == 0) {
        owner_.setDisplayPosition(scene.displayLayer, scene.displayFrame);
        return;
    }
    const std::int32_t lastFrame = scene.lastFrame;
    {
        Edit::EditScope scope = editService()->beginEdit();
        setStepFlags(scope);
        for (const std::shared_ptr<Edit::Object>& object : objects) {
            if (layers != 0)
                scene.setObjectLayer(object, object->layerIndex + layers);
            object->start += frames;
            object->end += frames;
            markLayer(scene, *object);
        }
    }
    // Counts the step applied, not the one asked for, so the next drag step starts from the real
    // position.
    drag.currentLayer += layers;
    drag.currentFrame += frames;
    drag.moved = true;
    refreshRows(layers != 0 || extent.lowestLayer != extent.highestLayer || lastFrame != scene.lastFrame ||
                scene.selection.hasLayerRangeObject);
}

// Looks for the free place nearest to the wanted one on the layers given by dl. On success df is
// the step to that place and may be longer, shorter or reversed. On failure one layer or the
// frames are given up, and applyObjectMove calls again.
bool EditLayerObjectControl::resolveMoveCollision(std::int32_t& dl, std::int32_t& df, std::int32_t askedDf) const {
    const Edit::Scene& scene = owner_.scene();
    const Edit::ObjectList::Range& extent = drag.extent;
    const std::int64_t appliedFrames = std::int64_t{drag.currentFrame} - drag.pressFrame;
    const std::int64_t F = appliedFrames + df;
    const std::int32_t layerOffset = drag.currentLayer - drag.pressLayer + dl;
    const std::int64_t earliest = extent.earliestStart, latest = extent.latestEnd;
    // The first try is F itself. Each collision makes checkMoveSpace pull shift toward 0, which
    // takes the place from F toward base; reaching 0 means no room.
    const auto search = [&](std::int64_t travel, std::int64_t& place) {
        const std::int64_t base = F - travel;
        std::int64_t shift = travel;
        while (shift != 0) {
            if (checkMoveSpace(layerOffset, base, shift)) {
                place = base + shift;
                return true;
            }
        }
        return false;
    };
    std::int64_t left = 0, right = 0;
    // Searches leftwards, until the selection would start at frame 0 or end at the view's left
    // edge. A block pressed on 100-149 and dragged by 30 meets an object on 170-199, the view
    // being frames 0 to 500: base is -100, shift drops from 130 to 120, and left is 20.
    const bool leftFound = search(std::max<std::int64_t>(0, F + std::min(earliest, latest - scene.displayFrame)), left);
    // Searches rightwards, until the selection would start at the view's right edge. In the same
    // example base is 400, shift goes from -370 to -300 and right is 100. That is 70 away from F
    // against 10, so left wins.
    bool rightFound = search(
        std::min<std::int64_t>(0, F + earliest - scene.displayFrame - scene.visibleFrameCount), right);
    // A place past the last 32-bit frame is none.
    if (rightFound && latest + right > kLastFrame)
        rightFound = false;
    if (!leftFound && !rightFound) {
        // The frames are dropped only when no layer step is left, so the selection backs off one
        // layer at a time first.
        if (dl != 0) {
            dl += dl > 0 ? -1 : 1;
            df = askedDf;
        } else {
            df = 0;
        }
        return false;
    }
    std::int64_t place = leftFound ? left : right;
    if (leftFound && rightFound)
        place = std::abs(right - F) <= std::abs(left - F) ? right : left;
    // Places are counted from the press; the step is what remains after the frames already
    // applied.
    df = static_cast<std::int32_t>(place - appliedFrames);
    return true;
}

// Tests one candidate against the spans. A collision corrects shift just enough to clear that one
// object and returns false, so the caller tests every span again: the new place may collide on
// another layer. Each correction is at least one frame toward 0, which ends the caller's loop.
bool EditLayerObjectControl::checkMoveSpace(std::int32_t layerOffset, std::int64_t base, std::int64_t& shift) const {
    if (shift == 0)
        return false;
    const Edit::Scene& scene = owner_.scene();
    for (const auto& [layer, span] : drag.extent.spans) {
        const std::int64_t target = std::int64_t{layer} + layerOffset;
        if (target < 0 || target >= static_cast<std::int64_t>(scene.layers.size()))
            continue;
        const Edit::LayerObjectList& list = *scene.layers[static_cast<std::size_t>(target)];
        const std::int64_t blockStart = base + span.first + shift;
        const std::int64_t blockEnd = base + span.second + shift;
        if (shift < 0) {
            if (blockStart < 0) {
                shift = std::min<std::int64_t>(-(base + span.first), 0);
                return false;
            }
            for (std::size_t i = list.upperBound(clampInt(blockEnd)); i-- > 0;) {
                const Edit::Object& object = *list.objects[i];
                // Objects on a layer do not overlap, so those further back end earlier still.
                if (object.end < blockStart)
                    break;
                // Selected objects move along and do not block.
                if (object.selected || object.start > blockEnd)
                    continue;
                shift = std::min<std::int64_t>(shift + object.end - blockStart + 1, 0);
                return false;
            }
        } else {
            for (std::size_t i = list.lowerBound(clampInt(blockStart));
                 i < list.objects.size() && list.objects[i]->start <= blockEnd; ++i) {
                const Edit::Object& object = *list.objects[i];
                if (object.selected || object.end < blockStart)
                    continue;
                // Puts the block's end right before the object: with shift 130, a start of 170 and
                // blockEnd 179 it becomes 120.
                shift = std::max<std::int64_t>(shift + object.start - blockEnd - 1, 0);
                return false;
            }
        }
    }
    return true;
}

} // namespace Component
