#pragma once

// A size-bounded, least-recently-used cache whose misses load on a worker thread of its own.
//
// Values are shared pointers: the cache never copies one, and a value dropped from the cache stays
// alive while a caller holds it. A loader is a function object run on the cache's worker, without the
// cache's lock; it produces the value of its key and hands it in with put(). Loads of one cache run
// one at a time, in the order they were asked for; a load already under way is shared by every caller
// that asks for the same key meanwhile.
//
// Any thread may call every operation. get() waits for the load; a caller must not get a key from the
// thread that is to produce it (the cache's own worker, or a thread whose put() it awaits). Sizes are
// in the owner's unit (bytes for media, 1 per entry for counting caches).

#include "core/thread/Sync.h"
#include "core/thread/WorkerThread.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

} // namespace System

template <> struct std::hash<System::PreLoadCacheKey> {
    std::size_t operator()(const System::PreLoadCacheKey& key) const noexcept {
        const int64_t index = key.index;
        return static_cast<std::size_t>(System::fnv1a(&index, sizeof index) ^
                                        System::fnv1a(key.path.data(), key.path.size()));
    }
};

namespace System {

template <class K, class V, class Hash = std::hash<K>> class PreLoadCache {
public:
    using Value = std::shared_ptr<V>;
    using Loader = std::function<void()>;

    // Starts the worker "PreLoadCache" with at most `queueBound` queued loads (0: unbounded); the
    // limit starts at 0 until the owner sets it.
    explicit PreLoadCache(int32_t queueBound) : worker_("PreLoadCache") { worker_.setQueueBound(queueBound); }
    ~PreLoadCache() { stop(); }
    PreLoadCache(const PreLoadCache&) = delete;
    PreLoadCache& operator=(const PreLoadCache&) = delete;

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
        std::shared_ptr<LoadTask> task;
        Loader loader;
        {
            std::lock_guard lock(mutex_);
            if (auto found = index_.find(key); found != index_.end()) {
                entries_.splice(entries_.begin(), entries_, found->second);
                return found->second->value;
            }
            if (stopped_)
                return nullptr;
            auto [slot, inserted] = pending_.try_emplace(key);
            if (inserted) {
                slot->second = std::make_shared<LoadTask>();
                loader = makeLoader();
                if (!loader)
                    return nullptr;
                slot->second->queued = true;
            }
            task = slot->second;
            ++task->waiters;
        }
        if (loader)
            post(key, task, std::move(loader));
        task->done.wait();
        return task->value;
    }

    // Makes sure the key is cached or being loaded. Never waits for the load (posting may wait for
    // room in the queue) and never makes a cached entry more recent.
    void preLoad(const K& key, Loader loader) {
        preLoadWith(key, [&loader] { return std::move(loader); });
    }
    // As preLoad, with the loader made only when a load is queued (see getWith).
    template <class MakeLoader> void preLoadWith(const K& key, MakeLoader&& makeLoader) {
        std::shared_ptr<LoadTask> task;
        Loader loader;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || index_.contains(key))
                return;
            auto [slot, inserted] = pending_.try_emplace(key);
            if (!inserted)
                return;
            slot->second = std::make_shared<LoadTask>();
            task = slot->second;
            task->queued = true;
            loader = makeLoader();
        }
        post(key, task, std::move(loader));
    }

    // Stores a produced value as the most recent entry, replacing the key's entry, trims to the limit
    // and hands the value to the key's waiters. An empty value does nothing.
    void put(const K& key, Value value, uint64_t size) {
        if (!value)
            return;
        std::lock_guard lock(mutex_);
        if (auto found = index_.find(key); found != index_.end()) {
            used_ -= found->second->size;
            entries_.erase(found->second);
            index_.erase(found);
        }
        entries_.push_front({size, value, key});
        index_.emplace(key, entries_.begin());
        used_ += size;
        trim();
        if (auto slot = pending_.find(key); slot != pending_.end()) {
            slot->second->value = std::move(value);
            slot->second->done.set();
            pending_.erase(slot);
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
        task->done.wait();
        return task->value;
    }

    // Ends the key's pending load without a value: its waiters get empty. For values produced outside
    // the worker (a render request) whose producer failed or gave up.
    void abandon(const K& key) {
        std::shared_ptr<LoadTask> task;
        {
            std::lock_guard lock(mutex_);
            auto slot = pending_.find(key);
            if (slot == pending_.end())
                return;
            task = slot->second;
            pending_.erase(slot);
        }
        task->done.set();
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
            if (predicate(static_cast<const K&>(it->key))) {
                used_ -= it->size;
                index_.erase(it->key);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void setLimit(uint64_t limit) {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        trim();
    }

    // Ends the worker (queued loads are dropped unrun) and wakes every waiter with an empty value.
    // Later gets return what is cached, else empty at once; later pre-loads do nothing.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        worker_.stop();
        releasePending();
    }

    // Drops the loads still queued (their waiters get empty) and waits for the one under way, so that
    // no load asked for before this call stores its value after it. Loads of values produced outside
    // the worker (registered by an empty loader) are left alone.
    void dropQueuedLoads() {
        worker_.removeTask(0);
        worker_.flush();
        std::vector<std::shared_ptr<LoadTask>> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->second->queued) {
                    dropped.push_back(std::move(it->second));
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const std::shared_ptr<LoadTask>& task : dropped)
            task->done.set();
    }

    // Lets the loads queued before this call finish, then drops every entry and wakes every waiter
    // with an empty value: a put that a waiter expects may never come once the cache is emptied.
    void clear() {
        worker_.flush();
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

    // The loads' worker: its queue bound tells how many loads are queued.
    Worker::WorkerThread& worker() { return worker_; }

private:
    struct LoadTask {
        Sync::Event done;
        Value value;
        int32_t waiters = 0; // guarded by the cache's mutex
        bool queued = false; // a loader was posted for it; guarded by the cache's mutex
    };

    struct Entry {
        uint64_t size;
        Value value;
        K key;
    };

    void post(const K& key, const std::shared_ptr<LoadTask>& task, Loader&& loader) {
        // Posting waits while the queue is full; stop() refuses it, and then nobody else will finish
        // the task.
        if (!worker_.postTask(0, [this, key, task, loader = std::move(loader)] { load(key, task, loader); }))
            complete(key, task);
    }

    void load(const K& key, const std::shared_ptr<LoadTask>& task, const Loader& loader) {
        try {
            loader();
        } catch (const std::exception&) {
            // A failed load is an empty result; the next request tries again.
        }
        complete(key, task);
    }

    // Ends `task` without a value when it is still the key's pending task: the loader did not put,
    // and no newer request has registered the key since.
    void complete(const K& key, const std::shared_ptr<LoadTask>& task) {
        std::lock_guard lock(mutex_);
        auto slot = pending_.find(key);
        if (slot != pending_.end() && slot->second == task) {
            task->done.set();
            pending_.erase(slot);
        }
    }

    void releasePending() {
        std::unordered_map<K, std::shared_ptr<LoadTask>, Hash> released;
        {
            std::lock_guard lock(mutex_);
            released.swap(pending_);
        }
        for (auto& [key, task] : released)
            task->done.set();
    }

    // Under the lock.
    void trim() {
        while (used_ > limit_ && !entries_.empty()) {
            used_ -= entries_.back().size;
            index_.erase(entries_.back().key);
            entries_.pop_back();
        }
    }

    Worker::WorkerThread worker_;
    mutable std::mutex mutex_;
    std::unordered_map<K, std::shared_ptr<LoadTask>, Hash> pending_;
    std::list<Entry> entries_;
    std::unordered_map<K, typename std::list<Entry>::iterator, Hash> index_;
    uint64_t limit_ = 0;
    uint64_t used_ = 0;
    bool stopped_ = false;
};

} // namespace System
