/*
 * Keeps GPU textures of still images and of effects' object buffers in one least-recently-used
 * list under a byte limit. Images are decoded through the image cache and uploaded on first
 * request, while object buffers are stored by createObjectBuffer and only looked up afterwards.
 * One mutex guards the list, its index, the byte count and the set of loads under way; decoding
 * and uploading run outside it. The bytes counted during a frame decide, once beginFrame is
 * called, whether the next frame's image requests use the cache at all.
 */
#include "media/cache/VramCache.h"

#include "media/cache/ImageCache.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"

#include <charconv>
#include <utility>

namespace Cache {

VramCache::VramCache(ImageCache* images, std::shared_ptr<System::IniFile> stateFile)
    : images_(images), sizeParameter_(settings_, "VramCacheSize", &megabytes_, kDefaultMegabytes),
      binding_(settings_, std::move(stateFile)) {
    setCacheSize(megabytes_);
}

VramCache::~VramCache() {
    clear();
}

// The limit is kept twice: limit_ under the mutex for trimming, and an atomic copy that useCache
// reads without locking. A smaller limit evicts at once.
void VramCache::setCacheSize(int32_t megabytes) {
    megabytes_ = megabytes;
    const uint64_t limit = megabytesToBytes(megabytes);
    bypassLimit_.store(limit, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    limit_ = limit;
    trim();
}

// Eight bytes per pixel, so 1920 x 1080 counts 16588800. Widening the first factor keeps the
// product from overflowing 32 bits.
uint64_t VramCache::textureSize(uint32_t width, uint32_t height) {
    return uint64_t{width} * height * 8;
}

std::size_t VramCache::KeyHash::operator()(KeyView key) const noexcept {
    // The same hash as the other media caches' keys.
    const int64_t index = key.index;
    return static_cast<std::size_t>(System::fnv1a(&index, sizeof index) ^
                                    System::fnv1a(key.path.data(), key.path.size()));
}

// Builds the lookup key without allocating: effect 42 gives ":42". A colon and the 20 digits of
// the largest number fit in 24 characters. The view points into text, which must outlive it.
VramCache::KeyView VramCache::objectKey(uint64_t effect, std::array<char, 24>& text) {
    text[0] = ':';
    auto end = std::to_chars(text.data() + 1, text.data() + text.size(), effect).ptr;
    return {std::string_view(text.data(), static_cast<std::size_t>(end - text.data())), 0};
}

// Compares the previous frame's total, which stays put during a frame, so requests do not switch
// sides halfway. With a limit of 0 this is false.
bool VramCache::useCache() const {
    return previousFrameBytes_.load(std::memory_order_relaxed) < bypassLimit_.load(std::memory_order_relaxed);
}

std::unique_ptr<Media::ResourceBuffer> VramCache::getResourceBuffer(const std::string& path) {
    if (useCache()) {
        Texture texture = findOrLoad(KeyView{path, 0}, &VramCache::loadTexture);
        if (!texture)
            return nullptr;
        frameBytes_.fetch_add(textureSize(texture->getWidth(), texture->getHeight()),
                              std::memory_order_relaxed);
        // The cached texture is shared with other callers, so this one gets a copy of its own.
        return texture->clone();
    }
    std::shared_ptr<Media::ImageBuffer> image = images_->getStillImage(path);
    if (!image)
        return nullptr;
    frameBytes_.fetch_add(textureSize(image->width, image->height), std::memory_order_relaxed);
    return Media::ResourceBuffer::createFromImageBuffer(image, Media::ConvertOptions{0, 0});
}

VramCache::Texture VramCache::getSharedResourceBuffer(const std::string& path) {
    if (useCache())
        return findOrLoad(KeyView{path, 0}, &VramCache::loadTexture);
    std::shared_ptr<Media::ImageBuffer> image = images_->getStillImage(path);
    if (!image)
        return nullptr;
    frameBytes_.fetch_add(textureSize(image->width, image->height), std::memory_order_relaxed);
    return Media::ResourceBuffer::createShared(*image);
}

void VramCache::preLoad(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        if (index_.contains(KeyView{path, 0}))
            return;
    }
    // Only the decoded image is prepared; the texture is made when someone asks for it.
    images_->preLoadImage(path);
}

void VramCache::createObjectBuffer(uint64_t effect, uint32_t width, uint32_t height) {
    auto texture = std::make_shared<Media::ResourceBuffer>(width, height);
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (texture->texture() != 0)
        texture->clear(transparent);
    // The next frame of the effect may run on another render thread.
    texture->fenceWrites();
    const uint64_t size = textureSize(texture->getWidth(), texture->getHeight());
    std::lock_guard lock(mutex_);
    store({makeObjectBufferName(effect), 0}, std::move(texture), size);
}

VramCache::Texture VramCache::getObjectBuffer(uint64_t effect, uint32_t width, uint32_t height) {
    std::array<char, 24> text;
    Texture texture = findOrLoad(objectKey(effect, text), nullptr);
    if (!texture)
        return nullptr;
    // A width and height of 0 accept a buffer of any size; otherwise a buffer of another size
    // counts as missing.
    if ((width != 0 || height != 0) && (texture->getWidth() != width || texture->getHeight() != height))
        return nullptr;
    return texture;
}

// Makes sure that a key is loaded by one thread at a time. Without a loader it is a plain lookup
// that does not wait.
VramCache::Texture VramCache::findOrLoad(KeyView key, Loader loader) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto found = index_.find(key); found != index_.end()) {
            // Moves the entry to the front; splice keeps list iterators valid, so the index needs
            // no update.
            entries_.splice(entries_.begin(), entries_, found->second);
            return found->second->texture;
        }
        if (loader == nullptr)
            return nullptr;
        if (!pending_.contains(key))
            break;
        // Another thread loads it: its texture, or the load again when that one failed.
        loaded_.wait(lock);
    }
    VramCacheKey owned{std::string(key.path), key.index};
    pending_.insert(owned);
    lock.unlock();
    Texture texture;
    try {
        texture = (this->*loader)(owned);
    } catch (...) {
        lock.lock();
        // The key must leave pending_ before the waiters wake, or they would go on waiting for a
        // load that has ended.
        pending_.erase(owned);
        loaded_.notify_all();
        throw;
    }
    lock.lock();
    pending_.erase(owned);
    // The cache takes a second reference, so the caller gets its texture even when trim evicts the
    // entry at once. An empty result is not stored, and the next request tries again.
    if (texture)
        store(owned, texture, textureSize(texture->getWidth(), texture->getHeight()));
    loaded_.notify_all();
    return texture;
}

VramCache::Texture VramCache::loadTexture(const VramCacheKey& key) {
    // Outside the mutex: a pre-load on the frame thread never waits for this decode and upload.
    std::shared_ptr<Media::ImageBuffer> image = images_->getStillImage(key.path);
    if (!image)
        return nullptr;
    return Media::ResourceBuffer::createShared(*image);
}

// The caller holds the mutex. An entry with the same key is taken out first, with its bytes, so
// that used_ stays the sum of the listed sizes.
void VramCache::store(const VramCacheKey& key, Texture texture, uint64_t size) {
    if (auto found = index_.find(key); found != index_.end()) {
        used_ -= found->second->size;
        entries_.erase(found->second);
        index_.erase(found);
    }
    entries_.push_front({size, std::move(texture), key});
    index_.emplace(key, entries_.begin());
    used_ += size;
    trim();
}

// Drops entries from the back, the least recently used end. An entry larger than the whole limit
// ends up evicted itself.
void VramCache::trim() {
    while (used_ > limit_ && !entries_.empty()) {
        used_ -= entries_.back().size;
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

void VramCache::clear() {
    std::list<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        index_.clear();
        used_ = 0;
    }
    // The textures go outside the lock: render threads need not wait for their deletion.
}

void VramCache::beginFrame() {
    // The exchange reads and zeroes the counter in one step, so bytes added by other threads
    // meanwhile count for one frame or the other.
    previousFrameBytes_.store(frameBytes_.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
}

uint64_t VramCache::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

uint64_t VramCache::used() const {
    std::lock_guard lock(mutex_);
    return used_;
}

bool VramCache::contains(const VramCacheKey& key) const {
    std::lock_guard lock(mutex_);
    return index_.contains(key);
}

} // namespace Cache
