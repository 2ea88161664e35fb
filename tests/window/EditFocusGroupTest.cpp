// Tab turns between the fields of a group.

#include "window/control/EditFocusGroup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Field : Control::EditFocusGroup {
    explicit Field(std::string& log, char name) : log(log), name(name) {}
    void setFocus(bool on) override { log += std::string(1, name) + (on ? "+" : "-"); }
    bool canFocus() override { return can; }
    std::string& log;
    char name;
    bool can = true;
};

TEST(EditFocusGroup, TabWrapsSkipsAndNeedsTwoMembers) {
    std::string log;
    auto members = std::make_shared<Control::EditFocusGroup::Members>();
    Field a(log, 'a'), b(log, 'b'), c(log, 'c');
    a.joinGroup(members);
    EXPECT_FALSE(a.moveFocus(false)); // alone in its group
    b.joinGroup(members);
    c.joinGroup(members);
    EXPECT_TRUE(c.moveFocus(false)); // wraps to the first
    EXPECT_TRUE(a.moveFocus(true));  // backward wraps to the last
    b.can = false;
    EXPECT_TRUE(a.moveFocus(false)); // skips b
    EXPECT_EQ(log, "c-a+a-c+a-c+");
    c.can = false;
    EXPECT_FALSE(a.moveFocus(false)); // no other can take it
    {
        Field d(log, 'd');
        d.joinGroup(members);
    } // gone: the group empties
    EXPECT_TRUE(members->empty());
    EXPECT_FALSE(a.moveFocus(false));
}

// A member that moves to another group leaves no pointer behind in the first.
TEST(EditFocusGroup, RejoiningLeavesTheEarlierGroup) {
    std::string log;
    auto first = std::make_shared<Control::EditFocusGroup::Members>();
    auto second = std::make_shared<Control::EditFocusGroup::Members>();
    Field a(log, 'a');
    {
        Field b(log, 'b');
        a.joinGroup(first);
        b.joinGroup(first);
        b.joinGroup(second);
        EXPECT_EQ(*first, (Control::EditFocusGroup::Members{&a}));
    }
    EXPECT_EQ(first->size(), 1u);
    EXPECT_TRUE(second->empty());
}

} // namespace
