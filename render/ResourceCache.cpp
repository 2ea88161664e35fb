#include "render/ResourceCache.h"

#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cassert>

namespace Render {

ResourceCache::ResourceCache(int64_t limitPixels) : limit_(std::max<int64_t>(0, limitPixels)) {}

void ResourceCache::checkThread() {
    // The first user owns the cache; no lock is taken, so a second thread is a fault.
    const std::thread::id self = std::this_thread::get_id();
    if (owner_ == std::thread::id{})
        owner_ = self;
    assert(owner_ == self);
}

void ResourceCache::store(std::string_view name, std::shared_ptr<Media::ResourceBuffer> buffer) {
    checkThread();
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (found != entries_.end()) {
        total_ -= found->pixels;
        entries_.erase(found);
    }
    if (buffer == nullptr)
        return;
    const int64_t pixels = int64_t(buffer->getWidth()) * int64_t(buffer->getHeight());
    if (pixels > limit_)
        return;
    entries_.push_back({std::string(name), std::move(buffer), pixels});
    total_ += pixels;
    trim();
}

std::shared_ptr<Media::ResourceBuffer> ResourceCache::find(std::string_view name) {
    checkThread();
    for (const Entry& e : entries_) {
        if (e.name == name)
            return e.buffer;
    }
    return nullptr;
}

void ResourceCache::trim() {
    checkThread();
    std::size_t drop = 0;
    while (total_ > limit_ && drop < entries_.size())
        total_ -= entries_[drop++].pixels;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
}

void ResourceCache::clear() {
    checkThread();
    entries_.clear();
    total_ = 0;
}

} // namespace Render
