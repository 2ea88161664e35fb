/*
 * Puts handles for an object's position on the preview and turns events on them into edits of the
 * position items. Drawing enters at drawAnchor(), which runs its checks, saves the target's time
 * and calls createAnchor(); the 2D version adds the current point, then the section points, then
 * the sampled path. The later steps move the target's time, so the current point has to come first
 * and the saved time is put back at the end. Input enters at anchorEvent(): a drag goes to
 * moveAnchor(), which moves the point stored in the event and adds the difference to the items.
 * Requests to the windows and settings go through the installed AnchorAccess or a default one.
 */
#include "effect/anchor/AnchorEffectBase.h"

#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/RenderTarget.h"
#include "effect/anchor/AnchorAccess.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

AnchorAccess defaultAccess;
AnchorAccess* installedAccess = nullptr;

} // namespace

void setAnchorAccess(AnchorAccess* access) {
    // The pointer is not owned: the installer must pass null, or another object, before it
    // destroys this one.
    installedAccess = access;
}

AnchorAccess& getAnchorAccess() {
    return installedAccess != nullptr ? *installedAccess : defaultAccess;
}

// ---- shared operations ----

size_t AnchorEffectBase::positionItems(EffectItemNumber* out[3]) const {
    // Fills out from the front and returns the number filled. Entries from that number on stay
    // uninitialised, so callers must check it before they read them.
    if (positionGroup == nullptr)
        return 0;
    size_t count = 0;
    for (EffectItemNumber* member : positionGroup->members) {
        // Null members leave no gap and a fourth item is ignored: members {a, null, b, c, d} give
        // a, b, c and a count of 3.
        if (member == nullptr || count == 3)
            continue;
        out[count++] = member;
    }
    return count;
}

// One item with two or more keys is enough; without position items the answer is false.
bool AnchorEffectBase::isPositionAnimated() const {
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    return std::any_of(items, items + count,
                       [](const EffectItemNumber* item) { return item->keyValues.size() >= 2; });
}

void AnchorEffectBase::setTargetTime(Render::RenderVideoTarget& target, double time) {
    // The frame drops the fraction while time keeps it: 12.75 gives frame 12 and time 12.75. All
    // three fields must change together, and KeptTime must save whatever is set here.
    target.frame = static_cast<int32_t>(time);
    target.time = time;
    target.sectionTime = target.getSectionTimeAt(time);
}

bool AnchorEffectBase::isFocusObject(const Render::RenderVideoTarget& target) const {
    // Testing target.object first keeps an empty focus from matching an empty object.
    return target.scene != nullptr && target.object && target.scene->focusObject == target.object;
}

int32_t AnchorEffectBase::getPointFrame(const Edit::Object& object, int32_t point) {
    if (point <= 0)
        return object.start;
    // Boundaries are offsets from the object's start. With start 100, boundaries {30, 60} and end
    // 189, points 0 to 3 lie at 100, 130, 160 and 189.
    if (static_cast<size_t>(point - 1) < object.boundaries.size())
        return object.start + object.boundaries[static_cast<size_t>(point - 1)];
    return object.end;
}

// Finds the key that belongs to a section point, or -1 when an inner point has none. With 3
// sections, 4 keys map point 2 to key 2; 2 keys map point 1 to -1 and point 3 to key 1. An item
// with fewer than two keys gives 0 for every point, even when it has no key.
int32_t AnchorEffectBase::sectionKeyIndex(int32_t point, int32_t sectionCount, size_t keyCount) {
    if (keyCount < 2 || point == 0)
        return 0;
    if (point < sectionCount)
        return keyCount == static_cast<size_t>(sectionCount) + 1 ? point : -1;
    return static_cast<int32_t>(keyCount) - 1;
}

// Hides only inner points, and only when the longest key list has several keys but not one per
// section point. With 3 sections, 2 keys hide points 1 and 2 but leave 0 and 3; a single key hides
// none.
bool AnchorEffectBase::isSectionPointDrawn(int32_t point, int32_t sectionCount, size_t maxKeys) {
    return !(point >= 1 && point < sectionCount && maxKeys >= 2 &&
             maxKeys != static_cast<size_t>(sectionCount) + 1);
}

bool AnchorEffectBase::sectionKeys(int32_t point, int32_t sectionCount, EffectItemNumber* const* items,
                                   size_t count, int32_t* index) {
    // index needs room for count entries, and its contents count only when the result is true,
    // since a failure can leave it partly filled.
    size_t maxKeys = 0;
    for (size_t i = 0; i < count; ++i)
        maxKeys = std::max(maxKeys, items[i]->keyValues.size());
    if (!isSectionPointDrawn(point, sectionCount, maxKeys))
        return false;
    bool accepted = false;
    for (size_t i = 0; i < count; ++i) {
        // With 3 sections, items of 4 keys and 1 key give {2, 0} at point 2. With 4 and 2 keys the
        // second item yields -1, and the whole point is refused.
        index[i] = sectionKeyIndex(point, sectionCount, items[i]->keyValues.size());
        if (index[i] < 0)
            return false;
        // Every item needs a key, but one item whose key the movement lets be edited is enough to
        // accept the point.
        accepted = accepted || items[i]->getMovement().isKeyEditable(*items[i], index[i]);
    }
    return accepted;
}

Render::DrawParam AnchorEffectBase::getObjectView(Render::RenderVideoTarget& target) {
    // A control leads its object and is its output: its handles stand where its own view puts them.
    if (effectType == kOutput || effectType == kControl || !target.object)
        return target.getOutputView(*this);
    // Inputs and filters borrow the view of the first output effect in the object's list; the
    // target's own parameters serve only when there is none.
    for (const std::shared_ptr<EffectBase>& effect : target.object->effects)
        if (effect && effect->effectType == kOutput)
            return target.getOutputView(*effect);
    return target.drawParam;
}

// Saves the three fields setTargetTime() changes. The destructor restores them on every way out,
// exceptions included; the target must outlive this object because it is held by reference.
AnchorEffectBase::KeptTime::KeptTime(Render::RenderVideoTarget& target)
    : target_(target), frame_(target.frame), time_(target.time), sectionTime_(target.sectionTime) {}

AnchorEffectBase::KeptTime::~KeptTime() {
    target_.frame = frame_;
    target_.time = time_;
    target_.sectionTime = sectionTime_;
}

// ---- the contract ----

void AnchorEffectBase::drawAnchor(Render::RenderVideoTarget& target, int32_t width, int32_t height) {
    if (lock || target.anchorList == nullptr || !target.object)
        return;
    if (target.scene != nullptr && target.scene->getLayer(target.layer).properties->lock)
        return;
    const auto& effects = target.object->effects;
    // createAnchor() needs the shared pointer that owns this effect, so it is looked up in the
    // object; an effect that is not in the list draws no handles.
    const auto found =
        std::find_if(effects.begin(), effects.end(), [this](const auto& e) { return e.get() == this; });
    if (found == effects.end())
        return;
    // A filter shows handles only while its object has the focus; other effect types go on and
    // decide for themselves.
    if (isFilter() && !isFocusObject(target))
        return;
    // Must stand before createAnchor(), which may leave the target at another frame.
    const KeptTime kept(target);
    createAnchor(target, *found, width, height);
}

// True means the event type was recognised, not that something changed: a drag that moveAnchor()
// turns down still returns true.
bool AnchorEffectBase::anchorEvent(Anchor::AnchorEvent& event) {
    switch (event.type) {
    case Anchor::AnchorEvent::Drag:
        moveAnchor(event);
        return true;
    case Anchor::AnchorEvent::Click:
        jumpToAnchorFrame(event);
        return true;
    case Anchor::AnchorEvent::DoubleClick:
        // The cursor moves only for a handle that carries the section point flag and whose id is
        // in range, because the id is then used as the point number.
        if (event.id >= 0 && event.id <= kLastSectionPoint &&
            (event.flags & Anchor::AnchorItem::SectionPoint) && event.object)
            getAnchorAccess().setCursorFrame(getPointFrame(*event.object, event.id));
        return true;
    case Anchor::AnchorEvent::Key:
        keyAnchor(event);
        return true;
    default:
        return false;
    }
}

void AnchorEffectBase::jumpToAnchorFrame(const Anchor::AnchorEvent& event) {
    AnchorAccess& access = getAnchorAccess();
    // The icon is handled before the range check and needs neither an object nor an open setting
    // window.
    if (event.id == kClippingIcon) {
        access.toggleClippingObjectDisplay();
        return;
    }
    if (event.id < 0 || event.id > kLastSectionPoint || !event.object)
        return;
    const std::shared_ptr<Edit::Object> shown = access.getSettingObject();
    if (!shown)
        return;
    // The section that starts at the point; the end point selects the last section.
    const int32_t sections = static_cast<int32_t>(event.object->boundaries.size()) + 1;
    // With boundaries {30, 60} there are sections 0 to 2, so id 3, the end point, selects section
    // 2.
    const int32_t section = std::min(event.id, sections - 1);
    const int32_t before = access.getCurrentSection();
    access.setCurrentSection(section);
    // The section is read back rather than assumed, so listeners hear nothing when the call left
    // it as it was.
    if (access.getCurrentSection() != before)
        access.notifySectionChanged();
}

Anchor::AnchorItem& AnchorEffectBase::pushAnchorItem(Anchor::AnchorList& list,
                                                     const std::shared_ptr<Edit::Object>& object,
                                                     const std::shared_ptr<EffectBase>& entry, int32_t id,
                                                     const Anchor::Point3& point,
                                                     const Media::Matrix4& matrix, uint32_t flags) {
    return isFilter() ? list.addFilterPoint(object, entry, id, point, matrix, flags)
                      : list.addPoint(object, entry, id, point, matrix, flags);
}

void AnchorEffectBase::setCurrentAnchor(Render::RenderVideoTarget&, const std::shared_ptr<EffectBase>&,
                                        int32_t, uint32_t) {
    notImplemented("Effect::AnchorEffectBase::setCurrentAnchor");
}

void AnchorEffectBase::setSectionAnchor(Render::RenderVideoTarget&, const std::shared_ptr<EffectBase>&,
                                        int32_t, uint32_t) {
    notImplemented("Effect::AnchorEffectBase::setSectionAnchor");
}

void AnchorEffectBase::pushObjectPoint(Anchor::AnchorList& list, const std::shared_ptr<EffectBase>&,
                                       const Anchor::Point3& point, const Media::Matrix4& matrix) {
    // The list gets the point already transformed. Filters add the style's "Anchor" colour, white
    // if the style has none; other effects pass no colour.
    const Anchor::Vector4 clip = Anchor::AnchorList::transform(point, matrix);
    if (isFilter()) {
        const Anchor::Vector4 colour =
            getAnchorAccess().getStyleColour("Anchor").value_or(Anchor::Vector4{1, 1, 1, 1});
        list.addObjectPoint(this, clip, &colour);
    } else {
        list.addObjectPoint(this, clip, nullptr);
    }
}

void AnchorEffectBase::addPathAnchor(Render::RenderVideoTarget& target) {
    // A drawn shape that no longer follows the object's rectangle has no path of its own.
    if (target.anchorList == nullptr || !target.object || target.fixedSizeMark || target.subObjectMark)
        return;
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    if (count == 0 || !isPositionAnimated())
        return;
    bool everyTwoPoint = true;
    for (size_t i = 0; i < count; ++i) {
        // One item whose movement cannot draw a path drops the path for all of them.
        if (!items[i]->getMovement().canDrawPath(*items[i]))
            return;
        everyTwoPoint = everyTwoPoint && (items[i]->flags & EffectItemNumber::kTwoPoint) != 0;
    }
    const Edit::Object& object = *target.object;
    const int32_t sections = static_cast<int32_t>(object.boundaries.size()) + 1;
    // The short count needs the two-point flag on every item. Otherwise each section gets 32
    // steps, so 3 sections make 96. There is at least one section, so the division below cannot be
    // by zero.
    const int32_t samples = everyTwoPoint ? 64 : 32 * sections;
    const double length = static_cast<double>(object.end - object.start);
    const double step = length / samples;
    const bool markers = getAnchorAccess().settings().displayObjectMovePoint;
    Anchor::AnchorList& list = *target.anchorList;

    // The buffer is a member and still holds the points of the last path.
    pathPoints_.clear();
    int32_t nextPoint = 1; // the next section point a step may pass
    for (int32_t i = 0; i <= samples; ++i) {
        // The last sample takes the end itself, so rounding in step * i cannot make the path stop
        // short of it or run past it.
        const double time = i == samples ? object.end : object.start + step * i;
        // A step past a section point puts the exact point at its frame in between.
        while (nextPoint <= sections - 1 && getPointFrame(object, nextPoint) < time) {
            pathPoints_.push_back(getAnchorPosition(target, getPointFrame(object, nextPoint)));
            ++nextPoint;
        }
        // A sample exactly on a section point already stands for it; moving on here keeps that
        // position from being added twice.
        if (nextPoint <= sections - 1 && getPointFrame(object, nextPoint) == time)
            ++nextPoint;
        const Anchor::Vector4 position = getAnchorPosition(target, time);
        pathPoints_.push_back(position);
        // Every fourth sample gets a marker, so 64 steps give 17, both ends included. Section
        // points put in between get none.
        if (markers && i % 4 == 0)
            list.addMarker(target.object.get(), position);
    }
    list.addPolyline(target.object.get(), pathPoints_.data(), pathPoints_.size(), nullptr);
}

// ---- 2D ----

void MoveXYAnchorEffect::createAnchor(Render::RenderVideoTarget& target,
                                      const std::shared_ptr<EffectBase>& entry, int32_t, int32_t) {
    // Reads the values at the target's present time, so it must run before the section points and
    // the path, which both change that time.
    setCurrentAnchor(target, entry, kObjectAnchor, 0);
    if (!isFocusObject(target) || !isPositionAnimated())
        return;
    const int32_t sections = static_cast<int32_t>(target.object->boundaries.size()) + 1;
    // Includes both ends: 3 sections have the points 0 to 3. Points whose keys do not fit are left
    // out by setSectionAnchor().
    for (int32_t point = 0; point <= sections; ++point)
        setSectionAnchor(target, entry, point, Anchor::AnchorItem::SectionPoint);
    addPathAnchor(target);
}

void MoveXYAnchorEffect::setCurrentAnchor(Render::RenderVideoTarget& target,
                                          const std::shared_ptr<EffectBase>& entry, int32_t id,
                                          uint32_t flags) {
    EffectItemNumber* items[3];
    if (positionItems(items) < 2 || target.anchorList == nullptr)
        return;
    const Anchor::Point3 point{static_cast<float>(items[0]->getValue(target)),
                               static_cast<float>(items[1]->getValue(target)), 0};
    const Render::DrawParam view = getObjectView(target);
    const Media::Matrix4 matrix = view.getWorldViewProjectionMatrix();
    const bool animated = isPositionAnimated();
    const bool focus = isFocusObject(target);
    // Only a focused object without position animation keeps a current point free of this flag; an
    // animated one has its section points as well.
    if (!focus || animated)
        flags |= Anchor::AnchorItem::HoverOnly;
    if (!isFilter())
        flags |= Anchor::AnchorItem::ObjectAnchor;
    Anchor::AnchorItem& item =
        pushAnchorItem(*target.anchorList, target.object, entry, id, point, matrix, flags);
    // The matrix and the untransformed point are kept with the item; a drag needs both to turn a
    // screen movement into item units.
    item.matrix = matrix;
    item.vectors[0] = {point[0], point[1], point[2], 1};
    if (focus && animated)
        pushObjectPoint(*target.anchorList, entry, point, matrix);
}

void MoveXYAnchorEffect::setSectionAnchor(Render::RenderVideoTarget& target,
                                          const std::shared_ptr<EffectBase>& entry, int32_t point,
                                          uint32_t flags) {
    EffectItemNumber* items[3];
    if (positionItems(items) < 2 || target.anchorList == nullptr || !target.object)
        return;
    const Edit::Object& object = *target.object;
    const int32_t sections = static_cast<int32_t>(object.boundaries.size()) + 1;
    int32_t index[2];
    // Checked before the time is moved, so a refused point leaves the target as it was.
    if (!sectionKeys(point, sections, items, 2, index))
        return;
    // valueAt clamps and fails on an item without keys.
    const Anchor::Point3 position{static_cast<float>(items[0]->valueAt(index[0])),
                                  static_cast<float>(items[1]->valueAt(index[1])), 0};
    // The view may itself change over time, so the matrix is taken at the point's own frame. The
    // position comes straight from the keys and does not depend on this.
    setTargetTime(target, getPointFrame(object, point));
    const Render::DrawParam view = getObjectView(target);
    const Media::Matrix4 matrix = view.getWorldViewProjectionMatrix();
    Anchor::AnchorItem& item =
        pushAnchorItem(*target.anchorList, target.object, entry, point, position, matrix, flags);
    item.matrix = matrix;
    item.vectors[0] = {position[0], position[1], position[2], 1};
}

Anchor::Vector4 MoveXYAnchorEffect::getAnchorPosition(Render::RenderVideoTarget& target, double time) {
    // Both the values and the view below depend on the time, so it is set first. It is not put
    // back here; drawAnchor() does that for the whole drawing.
    setTargetTime(target, time);
    EffectItemNumber* items[3];
    if (positionItems(items) < 2)
        return {0, 0, 0, 1};
    const Anchor::Point3 point{static_cast<float>(items[0]->getValue(target)),
                               static_cast<float>(items[1]->getValue(target)), 0};
    const Render::DrawParam view = getObjectView(target);
    return Anchor::AnchorList::transform(point, view.getWorldViewProjectionMatrix());
}

bool AnchorEffectBase::moveEventPoint(Anchor::AnchorEvent& event, int slot, float dx, float dy,
                                      Anchor::Vector4& delta) {
    const Anchor::Vector4 old = event.vectors[static_cast<size_t>(slot)];
    const Anchor::Vector4 moved = event.moveByScreenDelta(old, event.matrix, dx, dy);
    // A transform without an inverse hands the point back unmoved.
    if (moved == old && (dx != 0 || dy != 0))
        return false;
    // Checks every axis before the event is changed, so on false its point is still the old one.
    // delta may then be partly filled and must not be used.
    for (int i = 0; i < 3; ++i) {
        delta[i] = moved[i] - old[i];
        if (!std::isfinite(delta[i]) || std::abs(delta[i]) > kLargestStep)
            return false;
    }
    // The difference of two points is a direction, hence w is 0.
    delta[3] = 0;
    // Storing the moved point makes a further move of this event start from here rather than from
    // the old place.
    event.vectors[static_cast<size_t>(slot)] = moved;
    return true;
}

void MoveXYAnchorEffect::moveAnchor(Anchor::AnchorEvent& event) {
    EffectItemNumber* items[3];
    if (positionItems(items) < 2)
        return;
    Anchor::Vector4 delta;
    // A refused step changes no item, so x and y are edited together or not at all.
    if (!moveEventPoint(event, 0, static_cast<float>(event.dx), static_cast<float>(event.dy), delta))
        return;
    items[0]->addAnchorValue(event, delta[0]);
    items[1]->addAnchorValue(event, delta[1]);
}

void MoveXYZAnchorEffect::moveAnchor(Anchor::AnchorEvent& event) {
    EffectItemNumber* items[3];
    const size_t count = positionItems(items);
    Anchor::Vector4 delta;
    // The count is tested first, so without position items the event's point is not moved either.
    if (count == 0 ||
        !moveEventPoint(event, 0, static_cast<float>(event.dx), static_cast<float>(event.dy), delta))
        return;
    // Works with one to three items; a group of two uses only delta[0] and delta[1].
    for (size_t i = 0; i < count; ++i)
        items[i]->addAnchorValue(event, delta[i]);
}

} // namespace Effect
