// The pre-loading cache with its real worker: loaders are held at gates, so that each test knows
// which load runs and who waits for it when it lets the load go.

#include "core/PreLoadCache.h"

#include "AllocationCount.h"
#include "TaskGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Test::Gate;
using Test::waitUntil;
using Cache = System::PreLoadCache<int, std::string>;

std::shared_ptr<std::string> text(std::string value) {
    return std::make_shared<std::string>(std::move(value));
}

// Runs `get` on a thread of its own; the result arrives through the future.
std::future<std::shared_ptr<std::string>> getAsync(Cache& cache, int key, Cache::Loader loader) {
    return std::async(std::launch::async, [&cache, key, loader] { return cache.get(key, loader); });
}

// A loader that counts its runs and puts "<key>" with size 10 once the test opens its gate.
struct HeldLoader {
    HeldLoader(Cache& cache, int key) : cache(cache), key(key) {}

    Cache& cache;
    int key;
    Gate gate;
    std::atomic<int> runs{0};
    enum class Outcome { Put, Nothing, Throw } outcome = Outcome::Put;

    Cache::Loader loader() {
        return [this] {
            ++runs;
            gate.task()();
            if (outcome == Outcome::Throw)
                throw std::runtime_error("decode failed");
            if (outcome == Outcome::Put)
                cache.put(key, text(std::to_string(key)), 10);
        };
    }
};

// A loader that puts "<key>" with size 10 at once and counts its runs.
Cache::Loader putting(Cache& cache, int key, std::atomic<int>* runs = nullptr) {
    return [&cache, key, runs] {
        if (runs != nullptr)
            ++*runs;
        cache.put(key, text(std::to_string(key)), 10);
    };
}

struct Step {
    enum Kind { Put, Get, Find, PreLoad, SetLimit } kind;
    int key;            // the key, or the new limit for SetLimit
    uint64_t size = 10; // for Put
};

struct StoreCase {
    const char* name;
    uint64_t limit;
    std::vector<Step> steps;
    std::set<int> cached;
    uint64_t used;
};

// Every step works on cached keys or stores, so nothing loads: this is the bookkeeping alone.
const StoreCase kStoreCases[] = {
    {"evicts the least recently stored",
     30,
     {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3}, {Step::Put, 4}},
     {2, 3, 4},
     30},
    {"get makes an entry the most recent",
     30,
     {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3}, {Step::Get, 1}, {Step::Put, 4}},
     {1, 3, 4},
     30},
    {"find makes an entry the most recent",
     30,
     {{Step::Put, 1},
      {Step::Put, 2},
      {Step::Put, 3},
      {Step::Find, 1},
      {Step::Find, 2},
      {Step::Put, 4},
      {Step::Put, 5}},
     {2, 4, 5},
     30},
    {"pre-loading a cached key does not make it more recent",
     20,
     {{Step::Put, 1}, {Step::Put, 2}, {Step::Get, 2}, {Step::PreLoad, 1}, {Step::Put, 3}},
     {2, 3},
     20},
    {"a put for a cached key replaces its entry and size",
     30,
     {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 1, 15}, {Step::Put, 3}},
     {1, 3},
     25},
    {"a value larger than the limit evicts everything, then itself",
     30,
     {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3, 40}},
     {},
     0},
    {"limit 0 keeps nothing", 0, {{Step::Put, 1, 1}}, {}, 0},
    {"a lower limit trims the least recent",
     30,
     {{Step::Put, 1}, {Step::Put, 2}, {Step::Put, 3}, {Step::Get, 1}, {Step::SetLimit, 15}},
     {1},
     10},
};

// A cache with room for ten entries of size 10.
class PreLoadCacheTest : public ::testing::Test {
protected:
    PreLoadCacheTest() { cache.setLimit(100); }

    Cache cache{16};
};

TEST(PreLoadCache, StoresWithinTheLimitEvictingLeastRecentlyUsed) {
    for (const StoreCase& c : kStoreCases) {
        SCOPED_TRACE(c.name);
        Cache cache(16);
        cache.setLimit(c.limit);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Put:
                cache.put(step.key, text(std::to_string(step.key)), step.size);
                break;
            case Step::Get:
                ASSERT_EQ(*cache.get(step.key, {}), std::to_string(step.key));
                break;
            case Step::Find:
                ASSERT_EQ(*cache.find(step.key), std::to_string(step.key));
                break;
            case Step::PreLoad:
                cache.preLoad(step.key, [] { ADD_FAILURE() << "loaded a cached key"; });
                break;
            case Step::SetLimit:
                cache.setLimit(static_cast<uint64_t>(step.key));
                break;
            }
        }
        std::set<int> cached;
        for (int key = 0; key < 10; ++key)
            if (cache.contains(key))
                cached.insert(key);
        EXPECT_EQ(cached, c.cached);
        EXPECT_EQ(cache.used(), c.used);
        EXPECT_EQ(cache.size(), c.cached.size());
    }
}

TEST(PreLoadCache, EvictedValueLivesOnWhileHeld) {
    Cache cache(16);
    cache.setLimit(10);
    cache.put(1, text("one"), 10);
    auto held = cache.find(1);
    cache.put(2, text("two"), 10);
    EXPECT_FALSE(cache.contains(1));
    EXPECT_EQ(*held, "one");
    EXPECT_EQ(held.use_count(), 1);
    cache.put(3, nullptr, 1); // an empty value stores nothing
    EXPECT_TRUE(cache.contains(2));
    EXPECT_FALSE(cache.contains(3));
}

TEST_F(PreLoadCacheTest, GetLoadsOnTheWorkerOnceThenHits) {
    std::atomic<int> runs{0};
    bool onWorker = false;
    auto value = cache.get(7, [&] {
        onWorker = cache.worker().isWorkerThread();
        putting(cache, 7, &runs)();
    });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "7");
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(cache.get(7, putting(cache, 7, &runs)), value);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cache.isPending(7));
    EXPECT_EQ(cache.used(), 10u);
}

TEST_F(PreLoadCacheTest, ConcurrentGetsShareOneLoad) {
    HeldLoader held(cache, 5);
    auto first = getAsync(cache, 5, held.loader());
    held.gate.waitEntered();
    std::atomic<int> otherRuns{0};
    auto second = getAsync(cache, 5, putting(cache, 5, &otherRuns));
    waitUntil([&] { return cache.waiterCount(5) == 2; });
    held.gate.open();
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(held.runs, 1);
    EXPECT_EQ(otherRuns, 0);
}

TEST(PreLoadCache, FailedLoadGivesEveryWaiterEmptyAndIsTriedAgain) {
    for (auto outcome : {HeldLoader::Outcome::Nothing, HeldLoader::Outcome::Throw}) {
        SCOPED_TRACE(outcome == HeldLoader::Outcome::Throw ? "throws" : "puts nothing");
        Cache cache(16);
        cache.setLimit(100);
        HeldLoader held(cache, 3);
        held.outcome = outcome;
        auto first = getAsync(cache, 3, held.loader());
        held.gate.waitEntered();
        auto second = getAsync(cache, 3, {});
        waitUntil([&] { return cache.waiterCount(3) == 2; });
        held.gate.open();
        EXPECT_FALSE(first.get());
        EXPECT_FALSE(second.get());
        EXPECT_FALSE(cache.contains(3));
        EXPECT_FALSE(cache.isPending(3));
        std::atomic<int> runs{0};
        EXPECT_EQ(*cache.get(3, putting(cache, 3, &runs)), "3");
        EXPECT_EQ(runs, 1);
    }
}

TEST(PreLoadCache, GetWithoutLoaderWaitsForAPutFromElsewhere) {
    Cache cache(16);
    cache.setLimit(0); // the put must reach the waiter even though nothing is kept
    EXPECT_FALSE(cache.get(9, {}));
    EXPECT_TRUE(cache.isPending(9));
    cache.preLoad(9, [] { ADD_FAILURE() << "a pending key was loaded"; });
    auto waiting = getAsync(cache, 9, {});
    waitUntil([&] { return cache.waiterCount(9) == 1; });
    auto value = text("rendered");
    cache.put(9, value, 1);
    EXPECT_EQ(waiting.get(), value);
    EXPECT_FALSE(cache.isPending(9));
    EXPECT_FALSE(cache.contains(9));
}

TEST_F(PreLoadCacheTest, PreLoadQueuesWithoutWaitingAndGetTakesItsResult) {
    HeldLoader held(cache, 4);
    cache.preLoad(4, held.loader()); // returns while the load is held
    held.gate.waitEntered();
    cache.preLoad(4, held.loader()); // already pending: nothing more is queued
    auto waiting = getAsync(cache, 4, {});
    waitUntil([&] { return cache.waiterCount(4) == 1; });
    held.gate.open();
    ASSERT_TRUE(waiting.get());
    EXPECT_EQ(held.runs, 1);
    EXPECT_TRUE(cache.contains(4));
}

// A load held on the worker, a load queued behind it and a get without loader all wait when stop
// comes; stop lets the running load finish, drops the queued one and wakes everybody.
TEST_F(PreLoadCacheTest, StopWakesEveryWaiterAndLaterCallsDoNotHang) {
    HeldLoader held(cache, 1);
    auto running = getAsync(cache, 1, held.loader());
    held.gate.waitEntered();
    auto queued = getAsync(cache, 2, [] { ADD_FAILURE() << "a dropped load ran"; });
    EXPECT_FALSE(cache.get(3, {}));
    auto unproduced = getAsync(cache, 3, {});
    waitUntil([&] { return cache.waiterCount(2) == 1 && cache.waiterCount(3) == 1; });

    auto stopping = std::async(std::launch::async, [&] { cache.stop(); });
    waitUntil([&] { return !cache.worker().isRunning(); });
    held.gate.open();
    stopping.get();
    EXPECT_EQ(*running.get(), "1");
    EXPECT_FALSE(queued.get());
    EXPECT_FALSE(unproduced.get());

    EXPECT_EQ(*cache.get(1, {}), "1"); // what is cached stays readable
    EXPECT_FALSE(cache.get(4, [] { ADD_FAILURE() << "loaded after stop"; }));
    EXPECT_FALSE(cache.get(4, {}));
    EXPECT_FALSE(cache.get(4, {}));
    cache.preLoad(5, [] { ADD_FAILURE() << "loaded after stop"; });
    EXPECT_FALSE(cache.isPending(4));
    EXPECT_FALSE(cache.isPending(5));
}

TEST_F(PreLoadCacheTest, ClearWaitsForQueuedLoadsDropsTheirValuesAndWakesWaiters) {
    cache.put(1, text("1"), 10);
    HeldLoader held(cache, 2);
    cache.preLoad(2, held.loader());
    held.gate.waitEntered();
    cache.preLoad(3, putting(cache, 3));
    EXPECT_FALSE(cache.get(4, {}));
    auto unproduced = getAsync(cache, 4, {});
    waitUntil([&] { return cache.waiterCount(4) == 1; });

    const std::size_t queued = cache.worker().waitingTasks();
    auto clearing = std::async(std::launch::async, [&] { cache.clear(); });
    // clear's flush is queued behind the held load, so it cannot have emptied anything yet.
    waitUntil([&] { return cache.worker().waitingTasks() == queued + 1; });
    EXPECT_TRUE(cache.contains(1));
    held.gate.open();
    clearing.get();
    EXPECT_FALSE(unproduced.get());
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    EXPECT_FALSE(cache.isPending(4));
    EXPECT_EQ(*cache.get(3, putting(cache, 3)), "3"); // the cache works on after a clear
}

// A scene switch: the load under way finishes before the call returns, the queued ones never run and
// their waiters get empty, and a value produced outside the worker is still awaited.
TEST_F(PreLoadCacheTest, DropQueuedLoadsWaitsForTheRunningLoadAndDropsTheRest) {
    HeldLoader held(cache, 1);
    cache.preLoad(1, held.loader());
    held.gate.waitEntered();
    std::atomic<int> queuedRuns{0};
    cache.preLoad(2, putting(cache, 2, &queuedRuns));
    auto waiting = getAsync(cache, 3, putting(cache, 3, &queuedRuns));
    waitUntil([&] { return cache.waiterCount(3) == 1; });
    EXPECT_FALSE(cache.get(4, {}));

    const std::size_t queued = cache.worker().waitingTasks();
    auto dropping = std::async(std::launch::async, [&] { cache.dropQueuedLoads(); });
    // Its flush is queued behind the held load: the queued loads were dropped before the gate opens.
    waitUntil([&] { return cache.worker().waitingTasks() == queued + 1; });
    held.gate.open();
    dropping.get();
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(queuedRuns.load(), 0);
    EXPECT_FALSE(cache.isPending(2));
    EXPECT_TRUE(cache.isPending(4));
    cache.put(4, text("4"), 10);
    EXPECT_EQ(*cache.get(2, putting(cache, 2)), "2"); // later loads run again
}

TEST(PreLoadCache, RemoveIfDropsMatchingEntriesAndStoresLoadsInFlight) {
    using KeyCache = System::PreLoadCache<System::PreLoadCacheKey, int>;
    KeyCache cache(16);
    cache.setLimit(100);
    const System::PreLoadCacheKey scene1{"*1", 0}, file{"/media/a.wav", 0}, scene2{"*2", 3}, scene3{"*3", 0};
    for (const auto& key : {scene1, file, scene2})
        cache.put(key, std::make_shared<int>(key.index), 10);
    Gate gate;
    cache.preLoad(scene3, [&] {
        gate.task()();
        cache.put(scene3, std::make_shared<int>(33), 5);
    });
    gate.waitEntered();
    cache.removeIf([](const System::PreLoadCacheKey& key) { return key.path.starts_with("*"); });
    EXPECT_FALSE(cache.contains(scene1));
    EXPECT_FALSE(cache.contains(scene2));
    EXPECT_TRUE(cache.contains(file));
    EXPECT_EQ(cache.used(), 10u);
    gate.open();
    EXPECT_EQ(*cache.get(scene3, {}), 33);
    EXPECT_EQ(cache.used(), 15u);
}

TEST(PreLoadCache, KeyHashIsFnv1aOfIndexAndPath) {
    EXPECT_EQ(System::fnv1a("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(System::fnv1a("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(System::fnv1a("foobar", 6), 0x85944171f73967e8ull);
    const int64_t minusOne = -1; // the index is widened with its sign
    EXPECT_EQ(std::hash<System::PreLoadCacheKey>{}({"foobar", -1}),
              System::fnv1a(&minusOne, 8) ^ 0x85944171f73967e8ull);
    EXPECT_NE((System::PreLoadCacheKey{"a", 1}), (System::PreLoadCacheKey{"a", 2}));
    EXPECT_NE((System::PreLoadCacheKey{"a", 1}), (System::PreLoadCacheKey{"b", 1}));
}

} // namespace

namespace {

using KeyCache = System::PreLoadCache<System::PreLoadCacheKey, int>;
using Key = System::PreLoadCacheKey;

// Loads of a cache with several workers, recorded per path with the thread that ran them.
struct LaneRecorder {
    explicit LaneRecorder(KeyCache& cache) : cache(cache) {}

    KeyCache::Loader loader(const Key& key, Gate* gate = nullptr) {
        return [this, key, gate] {
            if (gate != nullptr)
                gate->task()();
            {
                std::lock_guard lock(mutex);
                runs[key.path].push_back({key.index, std::this_thread::get_id()});
            }
            cache.put(key, std::make_shared<int>(key.index), 1);
        };
    }

    KeyCache& cache;
    std::mutex mutex;
    std::map<std::string, std::vector<std::pair<int32_t, std::thread::id>>> runs;
};

bool entered(Gate& gate) {
    return gate.waitEnteredFor(std::chrono::seconds(30));
}

// Opens the gates not opened yet when it goes, so that a failed test ends instead of holding a worker.
struct Gates {
    Gate gates[4];
    bool opened[4] = {};
    void open(int i) {
        if (!std::exchange(opened[i], true))
            gates[i].open();
    }
    ~Gates() {
        for (int i = 0; i < 4; ++i)
            open(i);
    }
};

TEST(PreLoadCache, FilesLoadOnSeveralWorkersAtOnceEachInOrderOnOne) {
    Gates held; // outlives the cache's workers
    Gate(&gates)[4] = held.gates;
    KeyCache cache(16, 4);
    cache.setLimit(1000);
    ASSERT_EQ(cache.workerCount(), 4);
    LaneRecorder recorder(cache);
    const std::vector<std::string> files{"/v/a.avi", "/v/b.avi", "/v/c.avi", "/v/d.avi"};
    // The first frame of each file is held: all four are under way at once, one per worker.
    for (std::size_t i = 0; i < files.size(); ++i)
        cache.preLoad({files[i], 0}, recorder.loader({files[i], 0}, &gates[i]));
    for (Gate& gate : gates)
        ASSERT_TRUE(entered(gate));
    std::set<int32_t> workers;
    for (const std::string& file : files)
        workers.insert(cache.workerOf({file, 0}));
    EXPECT_EQ(workers, (std::set<int32_t>{0, 1, 2, 3}));
    // Later frames queue behind their file's held load, on its worker.
    for (int32_t frame = 1; frame <= 3; ++frame)
        for (const std::string& file : files) {
            cache.preLoad({file, frame}, recorder.loader({file, frame}));
            EXPECT_EQ(cache.workerOf({file, frame}), cache.workerOf({file, 0})) << file;
        }
    for (int i = 3; i >= 0; --i)
        held.open(i);
    for (const std::string& file : files)
        for (int32_t frame = 0; frame <= 3; ++frame)
            EXPECT_EQ(*cache.get({file, frame}, recorder.loader({file, frame})), frame) << file;

    cache.flush();
    std::set<std::thread::id> threads;
    for (const std::string& file : files) {
        const auto& runs = recorder.runs[file];
        ASSERT_EQ(runs.size(), 4u) << file;
        for (int32_t frame = 0; frame <= 3; ++frame) {
            EXPECT_EQ(runs[frame].first, frame) << file;
            EXPECT_EQ(runs[frame].second, runs[0].second) << file;
        }
        threads.insert(runs[0].second);
        EXPECT_EQ(cache.workerOf({file, 0}), -1) << file; // idle: free to move
    }
    EXPECT_EQ(threads.size(), 4u);
}

TEST(PreLoadCache, DroppedLoadsFreeTheirFilesWorker) {
    Gates held;
    Gate& gate = held.gates[0];
    KeyCache cache(16, 2);
    cache.setLimit(1000);
    LaneRecorder recorder(cache);
    cache.preLoad({"/v/a.avi", 0}, recorder.loader({"/v/a.avi", 0}, &gate));
    ASSERT_TRUE(entered(gate));
    cache.preLoad({"/v/a.avi", 1}, recorder.loader({"/v/a.avi", 1}));
    cache.preLoad({"/v/a.avi", 2}, recorder.loader({"/v/a.avi", 2}));
    const int32_t worker = cache.workerOf({"/v/a.avi", 0});
    ASSERT_GE(worker, 0);
    auto dropping = std::async(std::launch::async, [&] { cache.dropQueuedLoads(); });
    waitUntil([&] { return !cache.isPending({"/v/a.avi", 2}); });
    held.open(0);
    dropping.get();
    EXPECT_EQ(cache.workerOf({"/v/a.avi", 0}), -1);
    EXPECT_EQ(recorder.runs["/v/a.avi"].size(), 1u);
    EXPECT_EQ(*cache.get({"/v/a.avi", 2}, recorder.loader({"/v/a.avi", 2})), 2);
}

// An owner that reserved its loads may queue that many behind a busy worker, more than a fresh queue
// holds, without allocating: the export's fetches run ahead by however the renders interleave.
TEST(PreLoadCache, ReservedLoadsQueueWithoutAllocating) {
    constexpr int kLoads = 24;
    Cache cache(0);
    cache.setLimit(100);
    std::atomic<int> loaded{0};
    cache.setKeyLoader([&loaded](const int&) { ++loaded; });
    cache.reserveLoads(kLoads + 1);
    Gate gate;
    cache.preLoad(-1, gate.task());
    gate.waitEntered();
    const uint64_t before = ::Test::allocationCount();
    for (int key = 0; key < kLoads; ++key)
        cache.preLoadByKey(key);
    const uint64_t allocated = ::Test::allocationCount() - before;
    gate.open();
    cache.flush();
    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(loaded, kLoads);
}

} // namespace
