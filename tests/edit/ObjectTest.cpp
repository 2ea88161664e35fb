/*
 * Checks an object's frame and section arithmetic, its ids and effect search, and the groups that
 * objects belong to. Sections are cut by boundaries counted from the object's start, and queries
 * take frames of the scene. Objects own their group through shared pointers while the group lists
 * its members by raw pointer, so joining, leaving and destruction must each keep that list right.
 * The last tests read a group's members back from a scene and number groups with an index map.
 */
#include "edit/model/Object.h"

#include "SceneKit.h"
#include "edit/model/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Edit::Group;
using Edit::Object;

// Boundaries are offsets from start in ascending order, so start 10 with {5, 12} cuts at frames 15
// and 22.
std::shared_ptr<Object> makeObject(int start, int end, std::vector<int> boundaries) {
    auto object = std::make_shared<Object>(nullptr);
    object->start = start;
    object->end = end;
    object->boundaries = std::move(boundaries);
    return object;
}

TEST(Object, IdsFollowOneCounter) {
    Object first(nullptr);
    Object second(nullptr);
    EXPECT_GT(first.id, 0u);
    // Compared with the first id and not with a fixed number, because other tests in the same
    // process draw from the counter too.
    EXPECT_EQ(second.id, first.id + 1);
}

TEST(Object, SectionsOfAFrame) {
    // Points 10, 15, 22, 30: sections of 5, 7 and 8 frames.
    std::shared_ptr<Object> object = makeObject(10, 30, {5, 12});
    // Inside means strictly between two points, so 10, 15, 22 and 30 are not inside although each
    // has a section index. Frames before the start count to section 0, frames from the end on to
    // the last section.
    const struct {
        int frame;
        int section;
        bool inside;
    } cases[] = {
        {9, 0, false}, {10, 0, false}, {11, 0, true}, {14, 0, true},  {15, 1, false}, {16, 1, true},
        {21, 1, true}, {22, 2, false}, {29, 2, true}, {30, 2, false}, {31, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(object->findSectionIndex(c.frame), c.section);
        EXPECT_EQ(object->isInsideSection(c.frame), c.inside);
    }
    EXPECT_EQ(object->getPointCount(), 4);
    EXPECT_EQ(object->getPointFrame(0), 10);
    EXPECT_EQ(object->getPointFrame(2), 22);
    EXPECT_EQ(object->getPointFrame(3), 30);
    EXPECT_EQ(object->getSectionLength(1), 7);
}

TEST(Object, LongSectionFromAFrame) {
    // A section is long when a frame lies between its two points, that is from a length of 2: 5..6
    // has none, 5..7 has frame 6. The search runs from the given frame's section to the end and
    // ignores earlier ones.
    const struct {
        const char* name;
        int start, end;
        std::vector<int> boundaries;
        int frame;
        bool expected;
    } cases[] = {
        {"one frame long", 5, 5, {}, 5, false},
        {"two frames long", 5, 6, {}, 5, false},
        {"three frames long", 5, 7, {}, 5, true},
        {"only one-frame sections", 0, 3, {1, 2}, 0, false},
        {"a later long section counts", 0, 4, {1, 2}, 0, true},
        {"an earlier long section does not", 0, 5, {2, 3, 4}, 2, false},
        {"the frame's own section", 0, 5, {2, 3, 4}, 1, true},
        {"before the start: from the first section", 10, 20, {}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeObject(c.start, c.end, c.boundaries)->hasLongSectionFrom(c.frame), c.expected);
    }
}

TEST(Object, SectionQueriesOnExtremeFramesDoNotOverflow) {
    // The distance from start to end is 4294967295, which a 32-bit signed integer cannot hold, so
    // the queries need wider arithmetic. The boundary at 1 leaves a one-frame first section and
    // puts frame 0 in the second.
    std::shared_ptr<Object> object = makeObject(INT32_MIN, INT32_MAX, {1});
    EXPECT_EQ(object->findSectionIndex(INT32_MAX), 1);
    EXPECT_EQ(object->findSectionIndex(INT32_MIN), 0);
    EXPECT_TRUE(object->isInsideSection(0));
    EXPECT_TRUE(object->hasLongSectionFrom(INT32_MAX));
}

TEST(Object, FindEffectIndex) {
    Object object(nullptr);
    object.effects = {::Test::makeEffect({1, 1}), ::Test::makeEffect({2, 1}), ::Test::makeEffect({3, 1})};
    auto kindIs = [](int kind) { return [kind](const auto& effect) { return effect->effectType == kind; }; };
    EXPECT_EQ(object.findEffectIndex(kindIs(2)), 1);
    EXPECT_EQ(object.findEffectIndex(kindIs(4)), -1);
}

TEST(Group, JoiningLeavesTheOldGroup) {
    auto first = std::make_shared<Group>();
    auto second = std::make_shared<Group>();
    Object a(nullptr);
    Object b(nullptr);
    a.setGroup(first);
    b.setGroup(first);
    EXPECT_EQ(first->members().size(), 2u);

    a.setGroup(second);
    EXPECT_EQ(a.getGroup(), second);
    EXPECT_EQ(std::count(first->members().begin(), first->members().end(), &a), 0);
    EXPECT_EQ(std::count(second->members().begin(), second->members().end(), &a), 1);

    // Joining no group is how an object leaves. The group itself lives on here through the local
    // pointer, now with no members.
    b.setGroup(nullptr);
    EXPECT_TRUE(first->members().empty());
    EXPECT_EQ(b.getGroup(), nullptr);
}

TEST(Group, LivesWhileAMemberHoldsIt) {
    std::weak_ptr<Group> watch;
    auto survivor = std::make_shared<Object>(nullptr);
    {
        // At the end of this block the second object and the local group pointer both go, which
        // leaves the survivor as the group's sole owner.
        auto group = std::make_shared<Group>();
        watch = group;
        survivor->setGroup(group);
        auto gone = std::make_shared<Object>(nullptr);
        gone->setGroup(group);
        EXPECT_EQ(group->members().size(), 2u);
    }
    // The destroyed member left the set: no dangling pointer stays behind.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(watch.lock()->members().size(), 1u);
    EXPECT_EQ(watch.lock()->members(), std::vector<Object*>{survivor.get()});
    survivor.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Group, ObjectListHoldsTheMembersOnLayers) {
    Edit::Scene scene(0, 0);
    auto group = std::make_shared<Group>();
    std::shared_ptr<Object> a = ::Test::place(scene, 0, 0, 9);
    std::shared_ptr<Object> b = ::Test::place(scene, 2, 5, 20);
    // Covers the same layer and frames as the pending member below, so a lookup by frame there
    // finds an object that is not the member.
    std::shared_ptr<Object> neighbour = ::Test::place(scene, 2, 21, 30);
    std::shared_ptr<Object> detached = ::Test::place(scene, 1, 0, 9);
    scene.updateLayerObjectList();
    for (const auto& object : {a, b, detached})
        object->setGroup(group);
    // Set after the layer lists were updated, so the layer still holds the object and its own
    // index of -1 must keep it out.
    detached->layerIndex = -1;
    // A member whose layer does not hold it (moved, not yet settled) is left out as well.
    auto pending = std::make_shared<Object>(nullptr);
    pending->layerIndex = 2;
    pending->start = 21;
    pending->end = 30;
    pending->setGroup(group);

    std::vector<std::shared_ptr<Object>> list = group->getObjectList(scene);
    // The order of the returned list is not part of the test. Sorted by id, a comes before b
    // because it was created first.
    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x->id < y->id; });
    EXPECT_EQ(list, (std::vector<std::shared_ptr<Object>>{a, b}));
}

TEST(GroupIndexMap, NumbersFromOneInOrderOfFirstUse) {
    Edit::GroupIndexMap map;
    auto x = std::make_shared<Group>();
    auto y = std::make_shared<Group>();
    EXPECT_EQ(map.getGroupIndex(y), 1);
    EXPECT_EQ(map.getGroupIndex(x), 2);
    EXPECT_EQ(map.getGroupIndex(y), 1);

    // An index not handed out so far yields a new group, and asking again yields the same one.
    std::shared_ptr<Group> three = map.getGroup(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(map.getGroup(3), three);
    EXPECT_NE(map.getGroup(1), three);
}

} // namespace
