#pragma once

// The named images of one render: script effects store an image under a buffer name ("tempbuffer",
// "cache:" and a name) and later objects of the same render read it back. Bounded by a total pixel
// count (what the caller states for each image), the least recently used images go first.
//
// What the cache drops (a replaced or evicted entry, everything at clear) is kept for the next
// requests, no longer found by name: the list node and its key's storage, and the image when nobody
// else holds it, which getSizedBuffer and addImage hand out again for an image of its size. A script
// that makes the same buffer every frame then allocates nothing. The kept images are bounded by the
// same pixel limit.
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
#include <vector>

namespace Media {
class ImageBuffer;
class ResourceBuffer;
} // namespace Media

namespace Render {

class ResourceCache {
public:
    // A negative limit keeps nothing, as 0 does.
    explicit ResourceCache(int64_t limit);
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Stores `image` under `key` at the front (replacing the key's older entry), then trims: an image
    // larger than the whole limit is stored and evicted at once, with every other entry.
    void add(std::string_view key, std::shared_ptr<Media::ResourceBuffer> image, uint64_t size);
    // The key's image, which becomes the most recently used, or empty.
    std::shared_ptr<Media::ResourceBuffer> getBuffer(std::string_view key);
    // The key's image when it is exactly width x height; otherwise a buffer of that size (in the render
    // pixel format, its pixels undefined) stored under the key at cost width * height, replacing the
    // old entry. Sides are at most 16384 (the caller checks).
    std::shared_ptr<Media::ResourceBuffer> getSizedBuffer(std::string_view key, uint32_t width,
                                                          uint32_t height);
    // A buffer made from the image (uploaded as it is in the render pixel format, else converted)
    // stored under the key at cost width * height.
    std::shared_ptr<Media::ResourceBuffer> addImage(std::string_view key, const Media::ImageBuffer& image);
    // Evicts the least recently used entries while the total is above the limit.
    void trim();
    // Empties the cache (a worker's cache, between its frames), keeping what it drops.
    void clear();

    int64_t limit() const { return limit_; }
    int64_t total() const { return total_; }
    std::size_t size() const { return index_.size(); }
    // Dropped images kept for reuse, and their pixels.
    std::size_t keptImages() const;
    int64_t keptPixels() const { return sparePixels_; }

private:
    struct Entry {
        uint64_t size = 0;
        std::shared_ptr<Media::ResourceBuffer> image;
        std::string key;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    using List = std::list<Entry>;
    using Index = std::unordered_map<std::string_view, List::iterator, KeyHash, std::equal_to<>>;

    void checkThread();
    // Moves the entry to the kept list (its image only when nobody else holds it).
    void drop(Index::iterator found);
    // A kept image of that size taken out of its node, or empty.
    std::shared_ptr<Media::ResourceBuffer> takeKept(uint32_t width, uint32_t height);
    // Drops kept nodes and images past the bounds.
    void trimKept();

    // Most recently used first.
    List entries_;
    Index index_;
    // Dropped entries, most recent first, and index nodes to insert again.
    List spare_;
    std::vector<Index::node_type> spareNodes_;
    int64_t sparePixels_ = 0;
    int64_t limit_;
    int64_t total_ = 0;
    std::thread::id owner_{};
};

} // namespace Render
