#pragma once

// A size-bounded, least-recently-used cache whose misses load on worker threads of its own.
//
// Values are shared pointers: the cache never copies one, and a value dropped from the cache stays
// alive while a caller holds it. A loader is a function object run on the cache's worker, without the
// cache's lock; it produces the value of its key and hands it in with put(). A cache may have several
// workers: the loads of one group of keys (one file: the same path) run one at a time on one worker, in
// the order they were asked for, while other groups load on the other workers. A group keeps its worker
// while any of its loads is queued or running, and otherwise goes to the worker with the fewest. A load
// already under way is shared by every caller that asks for the same key meanwhile.
//
// Any thread may call every operation. get() waits for the load; a caller must not get a key from the
// thread that is to produce it (the cache's own worker, or a thread whose put() it awaits). Sizes are
// in the owner's unit (bytes for media, 1 per entry for counting caches).
//
// Allocation: entries, index and request records are kept for reuse when they go, and a posted load
// fits inside the worker's task, so that once warm a miss loaded with the key loader allocates nothing
// here (what the loader allocates is its own).

#include "core/thread/Sync.h"
#include "core/thread/WorkerThread.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace System {

// 64-bit FNV-1a over `size` bytes, continuing from `hash`.
constexpr uint64_t kFnv1aOffset = 14695981039346656037ull;
inline uint64_t fnv1a(const void* data, std::size_t size, uint64_t hash = kFnv1aOffset) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// The key of the media caches: a path (a file, or one of the prefixed forms for tracks, scenes and
// work textures) and an index (frame, block, or 0).
struct PreLoadCacheKey {
    std::string path;
    int32_t index = 0;

    bool operator==(const PreLoadCacheKey&) const = default;
};

// The group of a key whose loads run in order on one worker: the key itself, by default.
template <class K> struct PreLoadGroup {
    uint64_t operator()(const K& key) const { return std::hash<K>{}(key); }
};

// Keys of one path share a group: one file's reads stay in order on one worker. Two paths of the same
// hash merely share a worker.
template <> struct PreLoadGroup<PreLoadCacheKey> {
    uint64_t operator()(const PreLoadCacheKey& key) const { return fnv1a(key.path.data(), key.path.size()); }
};

} // namespace System

template <> struct std::hash<System::PreLoadCacheKey> {
    std::size_t operator()(const System::PreLoadCacheKey& key) const noexcept {
        const int64_t index = key.index;
        return static_cast<std::size_t>(System::fnv1a(&index, sizeof index) ^
                                        System::fnv1a(key.path.data(), key.path.size()));
    }
};

namespace System {

template <class K, class V, class Hash = std::hash<K>, class Group = PreLoadGroup<K>> class PreLoadCache {
public:
    using Value = std::shared_ptr<V>;
    using Loader = std::function<void()>;
    using KeyLoader = std::function<void(const K&)>;

    static constexpr int32_t kMaxWorkers = 16;

    // Starts `workers` workers "PreLoadCache" (1 to kMaxWorkers), each with at most `queueBound`
    // queued loads (0: unbounded); the limit starts at 0 until the owner sets it.
    explicit PreLoadCache(int32_t queueBound, int32_t workers = 1) {
        const int32_t count = workers < 1 ? 1 : workers > kMaxWorkers ? kMaxWorkers : workers;
        lanes_.reserve(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            lanes_.push_back({std::make_unique<Worker::WorkerThread>("PreLoadCache"), 0});
            lanes_.back().worker->setQueueBound(queueBound);
        }
        tasks_.reserve(kSpares);
        sparePending_.reserve(kSpares);
        spareIndex_.reserve(kSpares);
        if (count > 1) {
            // The routes of kIdleRoutes groups, made now: loads route without allocating from the first.
            routes_.reserve(kIdleRoutes + 1);
            spareRoutes_.reserve(kIdleRoutes);
            RouteMap made;
            for (uint64_t group = 0; group < kIdleRoutes; ++group)
                spareRoutes_.push_back(made.extract(made.emplace(group, Route{}).first));
        }
    }
    ~PreLoadCache() { stop(); }
    PreLoadCache(const PreLoadCache&) = delete;
    PreLoadCache& operator=(const PreLoadCache&) = delete;

    // The loader of getByKey and preLoadByKey, given the key to load. Once, by the owner, before
    // either is called.
    void setKeyLoader(KeyLoader loader) { keyLoader_ = std::move(loader); }

    // Makes now what `count` loads pending at once need (each waiting get counts as one until it has
    // read its value), besides the run just ended on each worker: tasks, pending-map nodes and buckets,
    // queue slots. A caller that never has more pending then allocates nothing for them, however the
    // loads and waits interleave. At most kSpares are kept.
    void reserveLoads(std::size_t count) {
        count = std::min(count, kSpares);
        {
            std::lock_guard lock(mutex_);
            while (tasks_.size() < std::min(count + lanes_.size(), kSpares))
                tasks_.push_back(std::make_shared<LoadTask>());
            pending_.reserve(count);
            PendingMap made;
            while (pending_.size() + sparePending_.size() < count)
                sparePending_.push_back(made.extract(made.emplace(K{}, nullptr).first));
        }
        for (Lane& lane : lanes_)
            lane.worker->reserveQueue(count);
    }

    // The cached value (made most recent), else the value of the key's load, waiting for it. A new
    // load is queued only when none is under way. An empty loader queues nothing: a key not yet
    // pending is registered and this call returns empty at once, while later calls wait for its
    // put(). Empty when the load produced nothing, or when stop() or clear() released the wait.
    Value get(const K& key, Loader loader) {
        return getWith(key, [&loader] { return std::move(loader); });
    }
    // As get, with the loader made by `makeLoader()` (returning a Loader) only when a load is queued,
    // so that a hit builds nothing. It is called under the cache's lock and must not call the cache.
    template <class MakeLoader> Value getWith(const K& key, MakeLoader&& makeLoader) {
        return fetch(key, &makeLoader);
    }
    // As get, loading with the key loader. Once warm, neither a hit nor a load allocates here.
    Value getByKey(const K& key) { return fetch(key, static_cast<KeyLoaderTag*>(nullptr)); }

    // Makes sure the key is cached or being loaded. Never waits for the load (posting may wait for
    // room in the queue) and never makes a cached entry more recent.
    void preLoad(const K& key, Loader loader) {
        preLoadWith(key, [&loader] { return std::move(loader); });
    }
    // As preLoad, with the loader made only when a load is queued (see getWith).
    template <class MakeLoader> void preLoadWith(const K& key, MakeLoader&& makeLoader) {
        ask(key, &makeLoader);
    }
    // As preLoad, with the key loader.
    void preLoadByKey(const K& key) { ask(key, static_cast<KeyLoaderTag*>(nullptr)); }

    // Stores a produced value as the most recent entry, replacing the key's entry, trims to the limit
    // and hands the value to the key's waiters. An empty value does nothing.
    void put(const K& key, Value value, uint64_t size) {
        if (!value)
            return;
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            const auto entry = found->second;
            used_ -= entry->size;
            entry->size = size;
            entry->value = value;
            entries_.splice(entries_.begin(), entries_, entry);
        } else {
            if (spareEntries_.empty()) {
                entries_.push_front({size, value, key});
            } else {
                entries_.splice(entries_.begin(), spareEntries_, spareEntries_.begin());
                Entry& entry = entries_.front();
                entry.size = size;
                entry.value = value;
                entry.key = key;
            }
            if (spareIndex_.empty()) {
                index_.emplace(key, entries_.begin());
            } else {
                auto node = std::move(spareIndex_.back());
                spareIndex_.pop_back();
                node.key() = key;
                node.mapped() = entries_.begin();
                index_.insert(std::move(node));
            }
        }
        used_ += size;
        trim();
        if (auto slot = pending_.find(key); slot != pending_.end()) {
            LoadTask& task = *slot->second;
            // Only waiters read the value; held by nobody else it would keep the image alive.
            if (task.waiters > 0)
                task.value = std::move(value);
            task.done.set();
            releaseSlot(slot);
        }
    }

    // The cached value (made most recent), else the value of the key's pending load, waiting for it;
    // else empty at once. Registers nothing, so no later request waits for a value nobody produces.
    Value waitFor(const K& key) {
        std::shared_ptr<LoadTask> task;
        {
            std::lock_guard lock(mutex_);
            if (auto found = index_.find(key); found != index_.end()) {
                entries_.splice(entries_.begin(), entries_, found->second);
                return found->second->value;
            }
            auto slot = pending_.find(key);
            if (slot == pending_.end())
                return nullptr;
            task = slot->second;
            ++task->waiters;
        }
        return awaitValue(task);
    }

    // Ends the key's pending load without a value: its waiters get empty. For values produced outside
    // the worker (a render request) whose producer failed or gave up.
    void abandon(const K& key) {
        std::lock_guard lock(mutex_);
        auto slot = pending_.find(key);
        if (slot == pending_.end())
            return;
        slot->second->done.set();
        releaseSlot(slot);
    }

    // The cached value, made most recent, or empty; never loads.
    Value find(const K& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end())
            return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->value;
    }

    // Drops every entry whose key satisfies `predicate` (called under the lock). Loads under way are
    // left alone: their values are stored when they complete.
    template <class Predicate> void removeIf(Predicate&& predicate) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            if (predicate(static_cast<const K&>(it->key)))
                evict(it);
            it = next;
        }
    }

    void setLimit(uint64_t limit) {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        trim();
    }

    // Ends the workers (queued loads are dropped unrun) and wakes every waiter with an empty value.
    // Later gets return what is cached, else empty at once; later pre-loads do nothing.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        for (Lane& lane : lanes_)
            lane.worker->stop();
        releasePending();
    }

    // Returns once every load queued before it has run.
    void flush() {
        for (Lane& lane : lanes_)
            lane.worker->flush();
    }

    // Drops the loads still queued (their waiters get empty) and waits for the ones under way, so that
    // no load asked for before this call stores its value after it. Loads of values produced outside
    // the workers (registered by an empty loader) are left alone.
    void dropQueuedLoads() {
        {
            std::lock_guard lock(mutex_);
            for (auto it = pending_.begin(); it != pending_.end();) {
                auto next = std::next(it);
                LoadTask& task = *it->second;
                if (task.queued && !task.started) {
                    // Its run passes through the queue doing nothing.
                    task.cancelled = true;
                    task.done.set();
                    releaseSlot(it);
                }
                it = next;
            }
        }
        flush();
    }

    // Lets the loads queued before this call finish, then drops every entry and wakes every waiter
    // with an empty value: a put that a waiter expects may never come once the cache is emptied.
    void clear() {
        flush();
        {
            std::lock_guard lock(mutex_);
            index_.clear();
            entries_.clear();
            used_ = 0;
        }
        releasePending();
    }

    uint64_t limit() const {
        std::lock_guard lock(mutex_);
        return limit_;
    }
    uint64_t used() const {
        std::lock_guard lock(mutex_);
        return used_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    // Whether the key is cached, without making it more recent.
    bool contains(const K& key) const {
        std::lock_guard lock(mutex_);
        return index_.contains(key);
    }
    bool isPending(const K& key) const {
        std::lock_guard lock(mutex_);
        return pending_.contains(key);
    }
    // How many get() calls wait for the key's pending load now.
    int32_t waiterCount(const K& key) const {
        std::lock_guard lock(mutex_);
        auto slot = pending_.find(key);
        return slot == pending_.end() ? 0 : slot->second->waiters;
    }

    // A worker of the loads (the first by default): its queue bound tells how many loads are queued.
    Worker::WorkerThread& worker(int32_t index = 0) {
        return *lanes_.at(static_cast<std::size_t>(index)).worker;
    }
    int32_t workerCount() const { return static_cast<int32_t>(lanes_.size()); }
    // The worker the key's group loads on now, or -1 when none of its loads is queued or running.
    int32_t workerOf(const K& key) const {
        std::lock_guard lock(mutex_);
        if (lanes_.size() == 1)
            return lanes_[0].outstanding > 0 ? 0 : -1;
        auto found = routes_.find(Group{}(key));
        return found != routes_.end() && found->second.outstanding > 0 ? found->second.lane : -1;
    }

private:
    struct KeyLoaderTag {};

    // One load, from its request until its waiters have read the value. Reused once nothing but the
    // cache holds it and its run has ended: every field is guarded by the cache's mutex, except that
    // the run reads key and loader, which nobody writes while it is posted.
    struct LoadTask {
        Sync::Event done;
        Value value; // for the waiters, until the last of them has read it
        K key;
        Loader loader;        // empty: the key loader
        int32_t waiters = 0;  // get() calls waiting now
        bool queued = false;  // a run was posted for it (else a value from elsewhere is awaited)
        bool posted = false;  // its run has not ended
        bool started = false; // its run has begun loading
        bool cancelled = false;
        int32_t lane = -1; // the worker it was posted to, until the run ended
        uint64_t group = 0;
    };

    struct Lane {
        std::unique_ptr<Worker::WorkerThread> worker;
        int32_t outstanding = 0; // loads queued or running; guarded by the cache's mutex
    };
    // Where a group's loads go while it has any.
    struct Route {
        int32_t lane = 0;
        int32_t outstanding = 0;
    };
    // Idle routes kept (their last worker is preferred); past this many they are dropped.
    static constexpr std::size_t kIdleRoutes = 256;
    // Spare tasks and nodes kept for reuse, at most this many of each.
    static constexpr std::size_t kSpares = 64;

    struct Entry {
        uint64_t size;
        Value value;
        K key;
    };

    using PendingMap = std::unordered_map<K, std::shared_ptr<LoadTask>, Hash>;
    using IndexMap = std::unordered_map<K, typename std::list<Entry>::iterator, Hash>;

    template <class MakeLoader> Value fetch(const K& key, MakeLoader* makeLoader) {
        std::shared_ptr<LoadTask> task;
        int32_t lane = -1;
        {
            std::lock_guard lock(mutex_);
            if (auto found = index_.find(key); found != index_.end()) {
                entries_.splice(entries_.begin(), entries_, found->second);
                return found->second->value;
            }
            if (stopped_)
                return nullptr;
            if (auto slot = pending_.find(key); slot != pending_.end()) {
                task = slot->second;
            } else {
                task = registerLoad(key);
                if (!takeLoader(*task, makeLoader))
                    return nullptr;
                lane = route(*task, key);
            }
            ++task->waiters;
        }
        if (lane >= 0)
            post(lane, task);
        return awaitValue(task);
    }

    template <class MakeLoader> void ask(const K& key, MakeLoader* makeLoader) {
        std::shared_ptr<LoadTask> task;
        int32_t lane = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || index_.contains(key) || pending_.contains(key))
                return;
            task = registerLoad(key);
            if (!takeLoader(*task, makeLoader)) {
                releaseSlot(pending_.find(key));
                return;
            }
            lane = route(*task, key);
        }
        post(lane, task);
    }

    // Under the lock: the task's loader; false (nothing queued) for an empty one.
    template <class MakeLoader> static bool takeLoader(LoadTask& task, MakeLoader* makeLoader) {
        if constexpr (std::is_same_v<MakeLoader, KeyLoaderTag>) {
            return true;
        } else {
            task.loader = (*makeLoader)();
            return static_cast<bool>(task.loader);
        }
    }

    // Waits for the task's value and reads it under the lock, so that a later reuse of the task
    // follows every reader.
    Value awaitValue(const std::shared_ptr<LoadTask>& task) {
        task->done.wait();
        std::lock_guard lock(mutex_);
        Value value = task->value;
        if (--task->waiters == 0)
            task->value.reset();
        return value;
    }

    // Under the lock: a pending slot for a key that has none, with a clean task.
    std::shared_ptr<LoadTask> registerLoad(const K& key) {
        std::shared_ptr<LoadTask> task = takeTask();
        task->key = key;
        if (sparePending_.empty()) {
            pending_.emplace(key, task);
        } else {
            auto node = std::move(sparePending_.back());
            sparePending_.pop_back();
            node.key() = key;
            node.mapped() = task;
            pending_.insert(std::move(node));
        }
        return task;
    }

    // Under the lock: a task nobody else holds whose run has ended, else a new one. The cache owns
    // every task, so that a posted run, which holds only a pointer, never outlives its task; idle
    // tasks past kSpares go.
    std::shared_ptr<LoadTask> takeTask() {
        std::shared_ptr<LoadTask> found;
        for (std::size_t i = tasks_.size(); i-- > 0;) {
            if (tasks_[i].use_count() != 1 || tasks_[i]->posted)
                continue;
            if (!found) {
                found = tasks_[i];
            } else if (tasks_.size() > kSpares) {
                std::swap(tasks_[i], tasks_.back());
                tasks_.pop_back();
            }
        }
        if (!found) {
            found = std::make_shared<LoadTask>();
            tasks_.push_back(found);
            return found;
        }
        found->done.reset();
        found->value.reset();
        found->loader = nullptr;
        found->waiters = 0;
        found->queued = found->posted = found->started = found->cancelled = false;
        found->lane = -1;
        found->group = 0;
        return found;
    }

    // Under the lock: ends the key's pending slot, keeping its node for reuse.
    void releaseSlot(typename PendingMap::iterator slot) {
        auto node = pending_.extract(slot);
        node.mapped().reset();
        if (sparePending_.size() < kSpares)
            sparePending_.push_back(std::move(node));
    }

    // Under the lock: the worker of the task's group, kept while the group has loads, else the one
    // with the fewest (its last one when that is among them). Returns it.
    int32_t route(LoadTask& task, const K& key) {
        task.queued = task.posted = true;
        if (lanes_.size() == 1) {
            task.lane = 0;
            ++lanes_[0].outstanding;
            return 0;
        }
        task.group = Group{}(key);
        if (routes_.size() >= kIdleRoutes) {
            // Idle routes keep their nodes for the next groups: keys that are new each time (frame
            // numbers) then route without allocating.
            for (auto it = routes_.begin(); it != routes_.end();) {
                auto next = std::next(it);
                if (it->second.outstanding == 0) {
                    auto node = routes_.extract(it);
                    if (spareRoutes_.size() < kIdleRoutes)
                        spareRoutes_.push_back(std::move(node));
                }
                it = next;
            }
        }
        auto found = routes_.find(task.group);
        const bool added = found == routes_.end();
        if (added) {
            if (spareRoutes_.empty()) {
                found = routes_.emplace(task.group, Route{}).first;
            } else {
                auto node = std::move(spareRoutes_.back());
                spareRoutes_.pop_back();
                node.key() = task.group;
                node.mapped() = Route{};
                found = routes_.insert(std::move(node)).position;
            }
        }
        Route& route = found->second;
        // New groups start round the workers, so that files met while all are idle still spread.
        if (added)
            route.lane = static_cast<int32_t>(nextLane_++ % lanes_.size());
        if (route.outstanding == 0) {
            int32_t best = route.lane;
            for (int32_t i = 0; i < static_cast<int32_t>(lanes_.size()); ++i) {
                if (lanes_[static_cast<std::size_t>(i)].outstanding <
                    lanes_[static_cast<std::size_t>(best)].outstanding)
                    best = i;
            }
            route.lane = best;
        }
        ++route.outstanding;
        ++lanes_[static_cast<std::size_t>(route.lane)].outstanding;
        task.lane = route.lane;
        return route.lane;
    }

    void post(int32_t lane, const std::shared_ptr<LoadTask>& task) {
        // Posting waits while the queue is full; stop() refuses it, and then nobody else will finish
        // the task. The capture fits inside the worker's task: posting allocates nothing.
        if (!lanes_[static_cast<std::size_t>(lane)].worker->postTask(
                0, [this, run = task.get()] { load(*run); }))
            complete(*task);
    }

    void load(LoadTask& task) {
        {
            std::lock_guard lock(mutex_);
            if (task.cancelled) {
                endRun(task);
                return;
            }
            task.started = true;
        }
        try {
            if (task.loader)
                task.loader();
            else
                keyLoader_(task.key);
        } catch (const std::exception&) {
            // A failed load is an empty result; the next request tries again.
        }
        complete(task);
    }

    // Ends `task` without a value when it is still the key's pending task: the loader did not put,
    // and no newer request has registered the key since.
    void complete(LoadTask& task) {
        std::lock_guard lock(mutex_);
        endRun(task);
        auto slot = pending_.find(task.key);
        if (slot != pending_.end() && slot->second.get() == &task) {
            task.done.set();
            releaseSlot(slot);
        }
    }

    // Under the lock: the task's run has ended; its worker place is given back.
    void endRun(LoadTask& task) {
        task.posted = false;
        task.loader = nullptr;
        if (task.lane < 0)
            return;
        --lanes_[static_cast<std::size_t>(task.lane)].outstanding;
        task.lane = -1;
        if (lanes_.size() == 1)
            return;
        if (auto found = routes_.find(task.group); found != routes_.end())
            --found->second.outstanding;
    }

    void releasePending() {
        PendingMap released;
        {
            std::lock_guard lock(mutex_);
            released.swap(pending_);
        }
        for (auto& [key, task] : released)
            task->done.set();
    }

    // Under the lock: drops the entry, keeping its nodes for reuse.
    void evict(typename std::list<Entry>::iterator entry) {
        used_ -= entry->size;
        auto node = index_.extract(entry->key);
        if (spareIndex_.size() < kSpares)
            spareIndex_.push_back(std::move(node));
        entry->value.reset();
        if (spareEntries_.size() < kSpares)
            spareEntries_.splice(spareEntries_.end(), entries_, entry);
        else
            entries_.erase(entry);
    }

    // Under the lock.
    void trim() {
        while (used_ > limit_ && !entries_.empty())
            evict(std::prev(entries_.end()));
    }

    // Declared first, destroyed last; the destructor has stopped them before anything their loads use goes.
    std::vector<Lane> lanes_;
    mutable std::mutex mutex_;
    KeyLoader keyLoader_;
    using RouteMap = std::unordered_map<uint64_t, Route>;
    RouteMap routes_;
    std::vector<typename RouteMap::node_type> spareRoutes_;
    std::size_t nextLane_ = 0;
    PendingMap pending_;
    std::list<Entry> entries_;
    IndexMap index_;
    std::list<Entry> spareEntries_;
    std::vector<typename IndexMap::node_type> spareIndex_;
    std::vector<typename PendingMap::node_type> sparePending_;
    std::vector<std::shared_ptr<LoadTask>> tasks_; // every task, in use or spare
    uint64_t limit_ = 0;
    uint64_t used_ = 0;
    bool stopped_ = false;
};

} // namespace System
