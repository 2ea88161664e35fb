/*
 * Keeps images by name up to a total size, drops the least recently used first and recycles what
 * it drops. Entries sit in a list with the newest at the front, and the index maps a view of each
 * entry's own key string to its list position. A dropped entry moves to a spare list, with its
 * image if nobody else holds it, and its index node is set aside. Later requests take images and
 * nodes from there before making new ones. Live and kept images are each held to the same limit,
 * but counted apart.
 */
#include "render/ResourceCache.h"

#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace Render {

namespace {
// Nodes kept, with or without an image: enough for the names of a busy frame.
constexpr std::size_t kKeptNodes = 64;

// Widened before multiplying: 65536 by 65536 is 4294967296, one more than 32 bits can hold.
int64_t pixelsOf(const Media::ResourceBuffer& image) {
    return int64_t{image.getWidth()} * image.getHeight();
}
} // namespace

ResourceCache::ResourceCache(int64_t limit) : limit_(std::max<int64_t>(0, limit)) {
    trim();
}

ResourceCache::~ResourceCache() = default;

// The constructor doesn't come through here, so a cache may be made on one thread and then belong
// to another.
void ResourceCache::checkThread() {
    // The first thread that uses the cache owns it: a second one would race, the cache has no lock.
    const std::thread::id self = std::this_thread::get_id();
    if (owner_ == std::thread::id{})
        owner_ = self;
    assert(owner_ == self);
}

void ResourceCache::drop(Index::iterator found) {
    List::iterator entry = found->second;
    // Subtracts the size given to add, which need not equal the pixel count that sparePixels_
    // uses.
    total_ -= static_cast<int64_t>(entry->size);
    spareNodes_.push_back(index_.extract(found));
    // A use count of 1 means the cache is the sole holder, so the pixels may be overwritten later.
    // An image that a caller still holds is let go instead, or it would change under that caller.
    if (entry->image && entry->image.use_count() == 1)
        sparePixels_ += pixelsOf(*entry->image);
    else
        entry->image.reset();
    spare_.splice(spare_.begin(), entries_, entry);
    trimKept();
}

void ResourceCache::trimKept() {
    // Images beyond the limit go first, oldest first; then nodes beyond the count.
    for (auto it = spare_.end(); sparePixels_ > limit_ && it != spare_.begin();) {
        --it;
        if (it->image) {
            sparePixels_ -= pixelsOf(*it->image);
            it->image.reset();
        }
    }
    while (spare_.size() > kKeptNodes) {
        if (spare_.back().image)
            sparePixels_ -= pixelsOf(*spare_.back().image);
        spare_.pop_back();
    }
    if (spareNodes_.size() > kKeptNodes)
        spareNodes_.resize(kKeptNodes);
}

// Moving the image out leaves an empty node in spare_, which add then picks up. The old pixels are
// not cleared.
std::shared_ptr<Media::ResourceBuffer> ResourceCache::takeKept(uint32_t width, uint32_t height) {
    for (Entry& kept : spare_)
        if (kept.image && kept.image->getWidth() == width && kept.image->getHeight() == height &&
            kept.image->getFormat() == kept.image->service()->pixelFormat()) {
            sparePixels_ -= pixelsOf(*kept.image);
            return std::move(kept.image);
        }
    return nullptr;
}

void ResourceCache::add(std::string_view key, std::shared_ptr<Media::ResourceBuffer> image, uint64_t size) {
    checkThread();
    if (auto found = index_.find(key); found != index_.end())
        drop(found);
    // Sizes beyond the signed total are evicted as one too large.
    const uint64_t counted =
        std::min<uint64_t>(size, static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2));
    // A kept node without an image holds the entry; the kept images stay for their next request.
    auto node = std::find_if(spare_.begin(), spare_.end(), [](const Entry& e) { return !e.image; });
    if (node != spare_.end()) {
        entries_.splice(entries_.begin(), spare_, node);
        Entry& entry = entries_.front();
        entry.size = counted;
        entry.image = std::move(image);
        entry.key.assign(key);
    } else {
        entries_.push_front(Entry{counted, std::move(image), std::string(key)});
    }
    // The key must view the entry's own string, not the caller's, which may be gone after the
    // call. It is set only after the entry's key has its final text; splicing later moves no
    // string, so the view stays valid.
    if (!spareNodes_.empty()) {
        Index::node_type slot = std::move(spareNodes_.back());
        spareNodes_.pop_back();
        slot.key() = std::string_view(entries_.front().key);
        slot.mapped() = entries_.begin();
        index_.insert(std::move(slot));
    } else {
        index_.emplace(std::string_view(entries_.front().key), entries_.begin());
    }
    total_ += static_cast<int64_t>(counted);
    trim();
}

std::shared_ptr<Media::ResourceBuffer> ResourceCache::getBuffer(std::string_view key) {
    checkThread();
    auto found = index_.find(key);
    if (found == index_.end())
        return nullptr;
    // Splicing keeps list iterators valid, so the index needs no update.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

std::shared_ptr<Media::ResourceBuffer> ResourceCache::getSizedBuffer(std::string_view key, uint32_t width,
                                                                     uint32_t height) {
    checkThread();
    if (auto found = index_.find(key); found != index_.end()) {
        const std::shared_ptr<Media::ResourceBuffer>& image = found->second->image;
        if (image && image->getWidth() == width && image->getHeight() == height)
            return getBuffer(key);
        // The old buffer can serve the next request of its size once dropped.
        drop(found);
    }
    std::shared_ptr<Media::ResourceBuffer> buffer = takeKept(width, height);
    if (!buffer)
        buffer = std::make_shared<Media::ResourceBuffer>(width, height);
    add(key, buffer, uint64_t{width} * height);
    return buffer;
}

std::shared_ptr<Media::ResourceBuffer> ResourceCache::addImage(std::string_view key,
                                                               const Media::ImageBuffer& image) {
    checkThread();
    // Dropping first lets the old image of this name, if unshared and of the right size and
    // format, be refilled below.
    if (auto found = index_.find(key); found != index_.end())
        drop(found);
    // Only an upload as it is fits a kept buffer; a conversion makes its own.
    const Media::Direct3DService* device = Media::Direct3DService::Get();
    std::shared_ptr<Media::ResourceBuffer> buffer = device != nullptr && image.format == device->pixelFormat()
                                                        ? takeKept(image.width, image.height)
                                                        : nullptr;
    if (buffer)
        buffer->createFromImage(image);
    else
        buffer = std::make_shared<Media::ResourceBuffer>(image, Media::ConvertOptions{});
    add(key, buffer, uint64_t{buffer->getWidth()} * buffer->getHeight());
    return buffer;
}

// With a limit of 1000, entries of 600 (oldest) and 300 plus a new 400 make 1300; dropping the
// oldest leaves 700. An entry larger than the limit empties the cache, itself included, yet
// getSizedBuffer and addImage still return it through their own reference.
void ResourceCache::trim() {
    while (limit_ < total_ && !entries_.empty())
        drop(index_.find(std::string_view(entries_.back().key)));
}

void ResourceCache::clear() {
    checkThread();
    while (!entries_.empty())
        drop(index_.find(std::string_view(entries_.back().key)));
    total_ = 0;
}

std::size_t ResourceCache::keptImages() const {
    return static_cast<std::size_t>(
        std::count_if(spare_.begin(), spare_.end(), [](const Entry& e) { return e.image != nullptr; }));
}

} // namespace Render
