#pragma once

// The named images of one render: script effects store an image under a buffer name ("cache:" and a
// name) and later objects of the same render read it back. Bounded by a total pixel count (what the
// caller states for each image), the least recently used images go first.
//
// Threads: no lock; one render's effects use it one at a time, on the object thread of the worker
// that made it (checked in debug builds). Images handed out stay valid while their holder keeps
// them, after eviction or after the cache is gone.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace Media {
class ResourceBuffer;
} // namespace Media

namespace Render {

class ResourceCache {
public:
    // A negative limit keeps nothing, as 0 does.
    explicit ResourceCache(int64_t limit);
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Stores `image` under `key` at the front (replacing the key's older entry), then trims: an image
    // larger than the whole limit is stored and evicted at once, with every other entry.
    void add(std::string_view key, std::shared_ptr<Media::ResourceBuffer> image, uint64_t size);
    // The key's image, which becomes the most recently used, or empty.
    std::shared_ptr<Media::ResourceBuffer> getBuffer(std::string_view key);
    // Evicts the least recently used entries while the total is above the limit.
    void trim();
    // Empties the cache (a worker's cache, between its frames), keeping the index's buckets.
    void clear();

    int64_t limit() const { return limit_; }
    int64_t total() const { return total_; }
    std::size_t size() const { return index_.size(); }

private:
    struct Entry {
        uint64_t size = 0;
        std::shared_ptr<Media::ResourceBuffer> image;
        std::string key;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    using List = std::list<Entry>;

    void checkThread();

    // Most recently used first.
    List entries_;
    std::unordered_map<std::string_view, List::iterator, KeyHash, std::equal_to<>> index_;
    int64_t limit_;
    int64_t total_ = 0;
    std::thread::id owner_{};
};

} // namespace Render
