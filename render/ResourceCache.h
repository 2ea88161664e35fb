#pragma once

// The named images of one render: effects store a buffer under a name ("cache:" inputs, named
// buffers) and later objects of the same render take it again. The cache holds at most its limit in
// pixels; storing past it drops the oldest entries first.
//
// Threads: the object thread of the worker that owns it, only (checked in debug builds).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Media {
class ResourceBuffer;
} // namespace Media

namespace Render {

class ResourceCache {
public:
    explicit ResourceCache(int64_t limitPixels);

    // Stores `buffer` under `name`, replacing an older entry of that name. A buffer larger than the
    // whole limit is not kept.
    void store(std::string_view name, std::shared_ptr<Media::ResourceBuffer> buffer);
    std::shared_ptr<Media::ResourceBuffer> find(std::string_view name);
    // Drops the oldest entries until the total is within the limit.
    void trim();
    // Empties the cache, keeping its storage.
    void clear();

    int64_t limit() const { return limit_; }
    int64_t totalPixels() const { return total_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Media::ResourceBuffer> buffer;
        int64_t pixels = 0;
    };
    void checkThread();

    int64_t limit_;
    int64_t total_ = 0;
    // Oldest first.
    std::vector<Entry> entries_;
    std::thread::id owner_{};
};

} // namespace Render
