// The small-buffer callable: what it keeps inside, that its function object lives exactly once through
// moves and resets, and that an empty source stays empty.

#include "core/SmallFunction.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace {

using Function = System::SmallFunction<int(int)>;

// Counts the function objects alive, and calls.
struct Tracked {
    static inline int alive = 0;
    // Shared by all copies, so the test can read through its own Tracked how often the copy inside
    // the function was called.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    Tracked() { ++alive; }
    Tracked(const Tracked& other) : calls(other.calls) { ++alive; }
    // A moved-from object is still destroyed later and then lowers alive, so the move must count
    // up too.
    Tracked(Tracked&& other) noexcept : calls(std::move(other.calls)) { ++alive; }
    ~Tracked() { --alive; }
};

// Bytes sets the size of the closure: one shared_ptr plus the padding. With a 16-byte shared_ptr,
// 8 gives 24 bytes, 48 - 16 = 32 gives exactly 48, and 64 gives 80.
template <std::size_t Bytes> Function makeFunction(const Tracked& tracked) {
    std::array<char, Bytes> padding{};
    return [tracked, padding](int x) { return ++*tracked.calls + x + padding[0]; };
}

TEST(SmallFunction, KeepsItsFunctionObjectOnceThroughMovesInsideOrOnTheHeap) {
    struct Case {
        const char* name;
        Function (*make)(const Tracked& tracked);
    };
    const Case cases[] = {
        {"small", &makeFunction<8>},
        {"at the limit", &makeFunction<48 - sizeof(std::shared_ptr<int>)>},
        {"past the limit", &makeFunction<64>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Tracked tracked;
            Function first = c.make(tracked);
            // One is the local tracked, the other the copy in the function; temporaries made on
            // the way must be gone already.
            EXPECT_EQ(Tracked::alive, 2);
            Function second = std::move(first);
            EXPECT_FALSE(first);
            EXPECT_EQ(Tracked::alive, 2);
            // The counter is raised before the sum: 1 + 10 + 0 = 11. The second call, after
            // another move, gives 2 + 10 = 12, which shows that the same counter moved along.
            EXPECT_EQ(second(10), 11);
            Function third;
            third = std::move(second);
            EXPECT_EQ(third(10), 12);
            EXPECT_EQ(*tracked.calls, 2);
            third = nullptr;
            // Assigning nullptr destroys the held object at once, so just the local tracked is
            // left.
            EXPECT_EQ(Tracked::alive, 1);
        }
        EXPECT_EQ(Tracked::alive, 0);
    }
    EXPECT_TRUE(Function::storedInside<std::function<int(int)>>);
    EXPECT_FALSE((Function::storedInside<std::array<char, 64>>));
}

TEST(SmallFunction, EmptySourcesMakeAnEmptyFunction) {
    // An empty std::function or a null function pointer is an object that could be stored, but it
    // must count as no target, or the bool test would promise a call that cannot work.
    EXPECT_FALSE(Function(std::function<int(int)>()));
    EXPECT_FALSE(Function(static_cast<int (*)(int)>(nullptr)));
    EXPECT_FALSE(Function(nullptr));
    EXPECT_THROW(Function()(1), std::bad_function_call);
    EXPECT_EQ(Function(std::function<int(int)>([](int x) { return x * 2; }))(4), 8);
}

} // namespace
