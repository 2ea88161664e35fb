#pragma once

// The VRAM cache: GPU textures of image files, uploaded from the image cache's decoded images, and the
// work textures effects keep from frame to frame, bounded by the "VramCacheSize" setting. It has no
// worker: a missing texture is decoded and uploaded on the calling render thread outside the cache's
// mutex, the key marked pending meanwhile: other threads asking for it wait for that load, while hits
// and pre-loads of other keys never wait behind it.
//
// A frame that allocated at least the limit in textures outside the cache (private copies and uncached
// uploads) makes the next frame bypass the cache; the video render worker calls beginFrame() at the
// start of every frame.
//
// Threads: any render thread. Cached image textures are read-only once uploaded, their upload handed
// over with a fence, so any thread may sample or copy them at the same time. A work texture is used by
// one render thread at a time: it is handed over cleared, and whoever writes it calls fenceWrites()
// after the frame's last write. Clearing belongs to the main thread.

#include "core/app/Config.h"
#include "core/file/IniFile.h"
#include "media/cache/CacheKey.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Media {
class ResourceBuffer;
}

namespace Cache {

class ImageCache;

class VramCache {
public:
    static constexpr int32_t kDefaultMegabytes = 384;

    using Texture = std::shared_ptr<Media::ResourceBuffer>;
    using Loader = Texture (VramCache::*)(const VramCacheKey& key);

    // Loads "VramCacheSize" of the state file's "Cache" section and saves it when destroyed.
    VramCache(ImageCache* images, std::shared_ptr<System::IniFile> stateFile);
    ~VramCache();
    VramCache(const VramCache&) = delete;
    VramCache& operator=(const VramCache&) = delete;

    // The new setting, saved with the others, and its limit; a negative size counts as 0. Main thread.
    void setCacheSize(int32_t megabytes);
    int32_t getCacheSize() const { return megabytes_; }

    // A copy of the path's texture that the caller owns, or empty when the image cannot be loaded.
    std::unique_ptr<Media::ResourceBuffer> getResourceBuffer(const std::string& path);
    // The path's texture, shared and read-only (the cached one while the cache is used), or empty.
    Texture getSharedResourceBuffer(const std::string& path);
    // Pre-loads the decoded image unless the path's texture is cached.
    void preLoad(const std::string& path);

    // A new work texture of the effect (the render pixel format, cleared to transparent), kept in the
    // cache in place of an older one; take it with getObjectBuffer.
    void createObjectBuffer(uint64_t effect, uint32_t width, uint32_t height);
    // The effect's kept work texture; empty when there is none, or when a non-zero size is asked and
    // the kept one differs.
    Texture getObjectBuffer(uint64_t effect, uint32_t width, uint32_t height);

    // The key's texture (made most recent), else what the loader gives, called outside the mutex and
    // stored when it gives a texture.
    Texture findOrLoad(const VramCacheKey& key, Loader loader) {
        return findOrLoad(KeyView{key.path, key.index}, loader);
    }
    // The loader: uploads the path's still image.
    Texture loadTexture(const VramCacheKey& key);

    // Empties the cache (the discard-cache command).
    void clear();
    // At the start of a video frame: the frame's count becomes the previous frame's.
    void beginFrame();

    uint64_t frameBytes() const { return frameBytes_.load(std::memory_order_relaxed); }
    uint64_t previousFrameBytes() const { return previousFrameBytes_.load(std::memory_order_relaxed); }
    uint64_t limit() const;
    uint64_t used() const;
    bool contains(const VramCacheKey& key) const;

    // width x height x 8 bytes, whatever the format.
    static uint64_t textureSize(uint32_t width, uint32_t height);

private:
    // A key to look up without building its string: hits allocate nothing.
    struct KeyView {
        std::string_view path;
        int32_t index = 0;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(KeyView key) const noexcept;
        std::size_t operator()(const VramCacheKey& key) const noexcept {
            return (*this)(KeyView{key.path, key.index});
        }
    };
    struct KeyEqual {
        using is_transparent = void;
        static KeyView view(const VramCacheKey& key) { return {key.path, key.index}; }
        static KeyView view(KeyView key) { return key; }
        template <class A, class B> bool operator()(const A& a, const B& b) const noexcept {
            return view(a).index == view(b).index && view(a).path == view(b).path;
        }
    };

    Texture findOrLoad(KeyView key, Loader loader);
    // The key of an effect's work texture, written into `text`.
    static KeyView objectKey(uint64_t effect, std::array<char, 24>& text);

    struct Entry {
        uint64_t size;
        Texture texture;
        VramCacheKey key;
    };

    // Whether this frame goes through the cache: the previous one allocated less than the limit
    // outside it (never with a limit of 0).
    bool useCache() const;
    // Under the mutex: stores as the most recent entry, replacing the key's, and trims.
    void store(const VramCacheKey& key, Texture texture, uint64_t size);
    // Under the mutex: drops the least recent entries while more than the limit is used.
    void trim();

    ImageCache* images_;
    System::Config::ParameterSet settings_{"Cache"};
    int32_t megabytes_ = 0;
    System::Config::Int sizeParameter_;
    System::Config::Binding binding_;

    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    std::unordered_map<VramCacheKey, std::list<Entry>::iterator, KeyHash, KeyEqual> index_;
    // Keys being loaded outside the mutex; loaded_ wakes the threads waiting for one of them.
    std::unordered_set<VramCacheKey, KeyHash, KeyEqual> pending_;
    std::condition_variable loaded_;
    uint64_t limit_ = 0;
    uint64_t used_ = 0;

    // Render threads update these without the mutex.
    std::atomic<uint64_t> frameBytes_{0};
    std::atomic<uint64_t> previousFrameBytes_{0};
    std::atomic<uint64_t> bypassLimit_{0};
};

} // namespace Cache
