/*
 * Checks that System::findIf returns the first pointer in a list for which the predicate holds, or
 * null when none does, with raw, const and shared pointers in a vector or a linked list.
 */
#include "core/Algorithm.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string name;
    int layer;
};

TEST(FindIf, FirstMatchOrNull) {
    Item a{"a", 1}, b{"b", 2}, c{"c", 2};
    std::vector<Item*> items{&a, &b, &c};
    auto onLayer = [](int layer) { return [layer](const Item* item) { return item->layer == layer; }; };

    // Both b and c are on layer 2, so getting &b shows that the earlier one wins.
    EXPECT_EQ(System::findIf(items, onLayer(2)), &b);
    EXPECT_EQ(System::findIf(items, onLayer(3)), nullptr);
    EXPECT_EQ(System::findIf(std::vector<Item*>{}, onLayer(1)), nullptr);
    // Any list of pointers: a linked list of const pointers.
    std::list<const Item*> linked{&c, &a};
    EXPECT_EQ(System::findIf(linked, onLayer(1)), &a);
}

TEST(FindIf, SharedPointersAndReleasedPredicate) {
    std::vector<std::shared_ptr<Item>> items{std::make_shared<Item>(Item{"x", 1}),
                                             std::make_shared<Item>(Item{"y", 2})};
    // The lambda below holds a second reference to this string, so the count checked after the
    // search falls back to 1 only if no copy of the predicate is left.
    auto wanted = std::make_shared<std::string>("y");
    std::shared_ptr<Item> found =
        System::findIf(items, [wanted](const std::shared_ptr<Item>& item) { return item->name == *wanted; });
    EXPECT_EQ(found, items[1]);
    // The predicate's copy of what it captured is gone once the search returns.
    EXPECT_EQ(wanted.use_count(), 1);
    EXPECT_EQ(System::findIf(items, [](const std::shared_ptr<Item>&) { return false; }), nullptr);
}

} // namespace
