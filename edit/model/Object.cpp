/*
 * Divides an object's frame range into sections and keeps objects and their groups linked both
 * ways. Boundaries are ascending offsets from the start frame, so n boundaries make n + 1
 * sections, numbered from 0. An object shares ownership of its group while the group lists its
 * members by raw pointer, so setGroup() changes both sides together.
 */
#include "edit/model/Object.h"

#include "edit/model/LayerObjectList.h"
#include "edit/model/Scene.h"
#include "effect/output/VideoContext.h"

#include <algorithm>
#include <utility>

namespace Edit {

namespace {

std::uint64_t nextObjectId = 0;

} // namespace

Object::Object(Effect::EffectService* effectService) : effectService(effectService), id(++nextObjectId) {}

Object::~Object() {
    // Leaves the group, which would otherwise keep a dangling pointer to this object.
    setGroup(nullptr);
}

std::int32_t Object::findSectionIndex(std::int32_t frame) const {
    const std::int64_t offset = static_cast<std::int64_t>(frame) - start;
    // Counts the boundaries at or below the offset. With start 100 and boundaries 10 and 25, frame
    // 109 is in section 0, frame 110 in section 1 and frame 130 in section 2.
    auto after = std::upper_bound(boundaries.begin(), boundaries.end(), offset,
                                  [](std::int64_t value, std::int32_t boundary) { return value < boundary; });
    return static_cast<std::int32_t>(after - boundaries.begin());
}

std::int32_t Object::getPointFrame(std::int32_t point) const {
    if (point <= 0)
        return start;
    if (point > static_cast<std::int32_t>(boundaries.size()))
        return end;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(start) + boundaries[point - 1]);
}

std::int64_t Object::getSectionLength(std::int32_t section) const {
    return static_cast<std::int64_t>(getPointFrame(section + 1)) - getPointFrame(section);
}

void Object::getSectionTime(Render::SectionTime& out, std::int32_t frame, double time) const {
    const std::int32_t index = findSectionIndex(frame);
    const auto count = static_cast<std::int32_t>(boundaries.size());
    const std::int64_t span = static_cast<std::int64_t>(end) - start;
    const std::int64_t length = getSectionLength(index);
    out.sectionIndex = index;
    out.sectionCount = count + 1;
    out.sectionTime = time - static_cast<double>(getPointFrame(index));
    out.sectionLength = static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 1, INT32_MAX));
    // An object whose start equals its end has span 0; the divisor is then 1.
    out.objectRatio = (time - start) / static_cast<double>(std::max<std::int64_t>(1, span));
}

bool Object::isInsideSection(std::int32_t frame) const {
    const std::int32_t section = findSectionIndex(frame);
    const std::int64_t offset = static_cast<std::int64_t>(frame) - getPointFrame(section);
    // Both edges are excluded: a section's first frame gives false, and so does the object's end
    // frame.
    return 0 < offset && offset < getSectionLength(section);
}

bool Object::hasLongSectionFrom(std::int32_t frame) const {
    const std::int32_t last = static_cast<std::int32_t>(boundaries.size());
    for (std::int32_t section = findSectionIndex(frame); section <= last; ++section) {
        if (getSectionLength(section) >= 2)
            return true;
    }
    return false;
}

void Object::setGroup(std::shared_ptr<Group> group) {
    if (group_ == group)
        return;
    if (group_) {
        std::vector<Object*>& members = group_->members_;
        // Relies on this object being listed, and runs before group_ is replaced, since that may
        // destroy the old group.
        members.erase(std::find(members.begin(), members.end(), this));
    }
    group_ = std::move(group);
    if (group_)
        group_->members_.push_back(this);
}

std::vector<std::shared_ptr<Object>> Group::getObjectList(const Scene& scene) const {
    std::vector<std::shared_ptr<Object>> list;
    list.reserve(members_.size());
    for (Object* member : members_) {
        if (member->layerIndex == -1)
            continue;
        // The members are raw pointers, so the layer lookup supplies the shared one; a member the
        // lookup does not return is left out.
        std::shared_ptr<Object> found =
            scene.getLayer(member->layerIndex).findNearestObject(member->start, member->start);
        if (found.get() == member)
            list.push_back(std::move(found));
    }
    return list;
}

std::int32_t GroupIndexMap::getGroupIndex(const std::shared_ptr<Group>& group) {
    // The size is taken before the insertion, so the first group gets 1 and the next 2; a known
    // group keeps its number.
    auto [entry, added] = indices_.try_emplace(group, static_cast<std::int32_t>(indices_.size()) + 1);
    return entry->second;
}

std::shared_ptr<Group> GroupIndexMap::getGroup(std::int32_t index) {
    std::shared_ptr<Group>& group = groups_[index];
    if (!group)
        group = std::make_shared<Group>();
    return group;
}

} // namespace Edit
