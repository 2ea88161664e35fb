// System::SmallVector and System::CompactVector against std::vector: the same edits give the same
// values, across the change from values held inside to values on the heap and back, with values taken
// from the vector itself.

#include "core/SmallVector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Small = System::SmallVector<int, 2>;
using Plain = std::vector<int>;

// The same edit bound to each of the two vector types, since one std::function cannot take both.
struct Edit {
    const char* name;
    std::function<void(Small&)> small;
    std::function<void(Plain&)> plain;
};

// Each edit written once for both kinds.
template <class F> Edit both(const char* name, F f) {
    // f is a generic lambda; each wrapper holds its own copy and instantiates it for its vector
    // type.
    return {name, [f](Small& v) { f(v); }, [f](Plain& v) { f(v); }};
}

TEST(SmallVectorTest, EditsMatchStdVector) {
    // The edits build on each other, so their order matters. The start runs {1}, {1, 2}, then {1,
    // 2, 1}, where the third value exceeds the two held inside; the front insert gives {7, 1, 2,
    // 1}. Pushing v[0] while the storage moves fails if the value is read after the old place is
    // given up.
    const Edit edits[] = {
        both("push inside", [](auto& v) { v.push_back(1); }),
        both("push to the limit", [](auto& v) { v.push_back(2); }),
        both("push own value past the limit", [](auto& v) { v.push_back(v[0]); }),
        both("insert at the front", [](auto& v) { v.insert(v.begin(), 7); }),
        both("insert own value in the middle", [](auto& v) { v.insert(v.begin() + 2, v.back()); }),
        both("insert at the end", [](auto& v) { v.insert(v.end(), 9); }),
        both("erase the first", [](auto& v) { v.erase(v.begin()); }),
        both("erase a range", [](auto& v) { v.erase(v.begin() + 1, v.begin() + 3); }),
        both("grow with a value", [](auto& v) { v.resize(6, 4); }),
        both("shrink", [](auto& v) { v.resize(1); }),
        both("assign a count", [](auto& v) { v.assign(5, 3); }),
        both("assign its own tail", [](auto& v) { v.assign(v.begin() + 3, v.end()); }),
        both("assign a longer range",
             [](auto& v) {
                 // Seven values from a foreign range, more than the vector held before.
                 const Plain source{1, 2, 3, 4, 5, 6, 7};
                 v.assign(source.begin(), source.end());
             }),
        both("clear", [](auto& v) { v.clear(); }),
        both("push after clear", [](auto& v) { v.push_back(8); }),
    };
    Small small;
    Plain plain;
    for (const Edit& edit : edits) {
        edit.small(small);
        edit.plain(plain);
        // Compared after each edit, so a failure names the first edit that went wrong and not a
        // later one that inherited the damage.
        EXPECT_EQ(small, plain) << edit.name;
        EXPECT_EQ(small.size(), plain.size()) << edit.name;
    }
}

TEST(SmallVectorTest, CopiesAndMovesInsideAndOnTheHeap) {
    // Lengths 0, 1 and 2 fit inside; 5 needs the heap.
    for (const Plain& values : {Plain{}, Plain{5}, Plain{5, 6}, Plain{5, 6, 7, 8, 9}}) {
        const Small source = values;
        Small copy = source;
        EXPECT_EQ(copy, values);
        copy = copy; // a self-assignment keeps the values
        EXPECT_EQ(copy, values);
        Small moved = std::move(copy);
        EXPECT_EQ(moved, values);
        EXPECT_TRUE(copy.empty());
        copy.push_back(1); // a moved-from vector is usable
        EXPECT_EQ(copy, Plain{1});
        // Four values put the target on the heap before the move, so the assignment has to replace
        // heap storage, with an inside or a heap source depending on the case.
        Small target{1, 2, 3, 4};
        target = std::move(moved);
        EXPECT_EQ(target, values);
        EXPECT_EQ(static_cast<Plain>(target), values);
    }
    EXPECT_THROW(Small{}.at(0), std::out_of_range);
    // Two ints take 8 of the 16 bytes, which leaves 8 for all the bookkeeping.
    static_assert(sizeof(Small) == 16);
}

TEST(SmallVectorTest, CompactVectorEditsMatchStdVector) {
    using Compact = System::CompactVector<double>;
    using Values = std::vector<double>;
    // Each lambda applies one edit to both vectors through the comma operator. The edits are
    // cumulative: after the resize to 7 the values are 1.5, 1.5 and five times 2.0, the next push
    // repeats the last 2.0, and the resize to 3 leaves {1.5, 1.5, 2.0}.
    const std::function<void(Compact&, Values&)> edits[] = {
        [](auto& c, auto& v) { c.push_back(1.5), v.push_back(1.5); },
        [](auto& c, auto& v) { c.push_back(c[0]), v.push_back(v[0]); },
        [](auto& c, auto& v) { c.resize(7, 2.0), v.resize(7, 2.0); },
        [](auto& c, auto& v) { c.push_back(c.back()), v.push_back(v.back()); },
        [](auto& c, auto& v) { c.resize(3), v.resize(3); },
        [](auto& c, auto& v) { c = {4, 5, 6, 7, 8, 9, 10, 11, 12}, v = {4, 5, 6, 7, 8, 9, 10, 11, 12}; },
        [](auto& c, auto& v) { c = c, v = Values(v); },
        [](auto& c, auto& v) { c.assign(c.begin() + 2, c.end()), v.assign(v.begin() + 2, v.end()); },
        [](auto& c, auto& v) { c.clear(), v.clear(); },
        [](auto& c, auto& v) { c = Values{3}, v = Values{3}; },
        [](auto& c, auto& v) { c.resize(0), v.resize(0); },
    };
    Compact compact;
    Values values;
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        edits[i](compact, values);
        EXPECT_EQ(compact, values) << "edit " << i;
        // Copying after each edit covers every length the edits reach, the empty vector after
        // clear included.
        const Compact copy = compact;
        Compact moved = Compact(copy);
        EXPECT_EQ(moved, values) << "edit " << i;
    }
    // The object is as wide as one pointer, so the size and capacity cannot be stored beside the
    // pointer in it.
    static_assert(sizeof(Compact) == sizeof(void*));
}

} // namespace
