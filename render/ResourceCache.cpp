#include "render/ResourceCache.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace Render {

ResourceCache::ResourceCache(int64_t limit) : limit_(std::max<int64_t>(0, limit)) {
    trim();
}

void ResourceCache::checkThread() {
    // The first thread that uses the cache owns it: a second one would race, the cache has no lock.
    const std::thread::id self = std::this_thread::get_id();
    if (owner_ == std::thread::id{})
        owner_ = self;
    assert(owner_ == self);
}

void ResourceCache::add(std::string_view key, std::shared_ptr<Media::ResourceBuffer> image, uint64_t size) {
    checkThread();
    if (auto found = index_.find(key); found != index_.end()) {
        total_ -= static_cast<int64_t>(found->second->size);
        List::iterator entry = found->second;
        index_.erase(found);
        entries_.erase(entry);
    }
    // Sizes beyond the signed total are evicted as one too large.
    const uint64_t counted = std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2));
    entries_.push_front(Entry{counted, std::move(image), std::string(key)});
    index_.emplace(std::string_view(entries_.front().key), entries_.begin());
    total_ += static_cast<int64_t>(counted);
    trim();
}

std::shared_ptr<Media::ResourceBuffer> ResourceCache::getBuffer(std::string_view key) {
    checkThread();
    auto found = index_.find(key);
    if (found == index_.end())
        return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

void ResourceCache::trim() {
    while (limit_ < total_ && !entries_.empty()) {
        Entry& last = entries_.back();
        total_ -= static_cast<int64_t>(last.size);
        index_.erase(std::string_view(last.key));
        entries_.pop_back();
    }
}

void ResourceCache::clear() {
    checkThread();
    index_.clear();
    entries_.clear();
    total_ = 0;
}

} // namespace Render
