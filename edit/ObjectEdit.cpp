// The structural edits of Edit::Object that read or change number items (declared in
// edit/model/Object.h).

#include "edit/EffectManager.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Edit {

namespace {

using Effect::EffectItemNumber;

template <class Function> void forEachNumber(const Object& object, Function&& function) {
    for (const std::shared_ptr<Effect::EffectBase>& effect : object.effects)
        EffectManager::forEachNumberItem(*effect, function);
}

} // namespace

// Starts at the section findSectionIndex gives for `frame` and walks on past sections shorter than
// two frames, since a new point must lie strictly inside a section. Returns false with nothing
// changed when no such section is left. Without `values` each item is handed an empty map.
bool Object::addSection(std::int32_t frame, const Effect::PointValueMap* values) {
    const auto last = static_cast<std::int32_t>(boundaries.size());
    std::int32_t section = findSectionIndex(frame);
    while (section <= last && getSectionLength(section) < 2)
        ++section;
    if (section > last)
        return false;
    const std::int64_t first = getPointFrame(section);
    const std::int64_t length = getSectionLength(section);
    // A section from frame 10 with length 5 takes a point at 11 to 14, so a `frame` of 10 becomes
    // 11 and never doubles the point already there.
    const std::int64_t at = std::clamp<std::int64_t>(frame, first + 1, first + length - 1);
    // Boundaries are offsets from `start`, not absolute frames, and boundary k belongs to point k
    // + 1.
    boundaries.insert(boundaries.begin() + section, static_cast<std::int32_t>(at - start));
    static const Effect::PointValueMap none;
    forEachNumber(*this, [&](EffectItemNumber& item) { item.insertValue(section, values ? *values : none); });
    return true;
}

// Point 0 is the start and the point after the last boundary is the end; neither can be removed,
// and such an index is ignored.
void Object::removeSection(std::int32_t point) {
    if (point < 1 || static_cast<std::size_t>(point) > boundaries.size())
        return;
    // Every key to drop is found before anything changes: an item without keys fails the whole removal.
    std::vector<std::pair<EffectItemNumber*, int>> keys;
    forEachNumber(*this, [&](EffectItemNumber& item) {
        if (item.getMovement().fixedValueCount < 0 && (item.flags & EffectItemNumber::kTwoPoint) == 0)
            keys.emplace_back(&item, item.clampValueIndex(point));
    });
    boundaries.erase(boundaries.begin() + (point - 1));
    for (auto [item, index] : keys)
        item->keyValues.erase(item->keyValues.begin() + index);
}

// `at` becomes the first frame of `right`, so 0..99 cut at 40 gives 0..39 and 40..99. `at` may not
// equal `start`, which would leave `left` empty.
bool Object::split(std::int32_t at, Object& left, Object& right, const Scene& scene) {
    if (!(start < at && at <= end))
        return false;
    // Both pieces begin as full copies with every point, so the values at the cut can still be
    // worked out over the uncut range.
    for (Object* piece : {&left, &right}) {
        piece->clipping = clipping;
        piece->camera = camera;
        piece->layerIndex = layerIndex;
        piece->start = start;
        piece->end = end;
        piece->boundaries = boundaries;
        EffectManager(*this).copyEffectsTo(*piece);
    }
    const Effect::PointValueMap leftValues = EffectManager(left).getValuesAtFrame(scene, left, at - 1, true);
    const Effect::PointValueMap rightValues = EffectManager(right).getValuesAtFrame(scene, right, at, true);
    const auto points = static_cast<std::int32_t>(boundaries.size());
    forEachNumber(left, [&](EffectItemNumber& item) { item.setValueAt(points + 1, leftValues); });
    forEachNumber(right, [&](EffectItemNumber& item) { item.setValueAt(0, rightValues); });
    // Runs from the last point down, as a removal shifts only the points after it. With the cut at
    // 40, a point at 20 stays only in `left`, one at 41 only in `right`, and one at 39 or 40 in
    // neither, because the end points there already hold the values.
    for (std::int32_t k = points; k >= 1; --k) {
        const std::int64_t frame =
            static_cast<std::int64_t>(start) + boundaries[static_cast<std::size_t>(k - 1)];
        if (frame + 1 >= at)
            left.removeSection(k);
        if (frame <= at)
            right.removeSection(k);
    }
    left.end = at - 1;
    right.start = at;
    // Rebases the offsets on the new start: from start 0, an offset of 60 cut at 40 becomes 20.
    for (std::int32_t& boundary : right.boundaries)
        boundary += start - at;
    return true;
}

// Extends `previous` over this object's frames, which must follow directly on the same layer. Both
// sets of end values are read before `previous.end` moves, because that changes what its last
// point means.
bool Object::joinChain(Object& previous) {
    if (layerIndex != previous.layerIndex || static_cast<std::int64_t>(previous.end) + 1 != start)
        return false;
    const Effect::PointValueMap endValues =
        EffectManager(*this).getValuesAtPoint(*this, getPointCount() - 1, &previous);
    const Effect::PointValueMap previousEnd =
        EffectManager(previous).getValuesAtPoint(previous, previous.getPointCount() - 1, nullptr);
    previous.end = end;
    previous.addSection(start, &previousEnd);
    // Counted again here, since addSection has moved the last point up by one.
    const std::int32_t lastPoint = previous.getPointCount() - 1;
    forEachNumber(previous, [&](EffectItemNumber& item) { item.setValueAt(lastPoint, endValues); });
    return true;
}

} // namespace Edit
