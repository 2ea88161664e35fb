/*
 * Hands the media inputs their open files from whichever cache service exists at the call, and
 * manages the one access object that is registered for this.
 */
#include "effect/input/CacheMediaFiles.h"

#include "media/cache/CacheService.h"

#include <exception>
#include <memory>

namespace Effect {

namespace {

// Owns the object behind the registered raw pointer; empty when another access was already
// installed.
std::unique_ptr<CacheMediaFiles> installed;

} // namespace

std::shared_ptr<Plugin::InputFile> CacheMediaFiles::getFile(const std::string& path, int32_t kind) {
    const Cache::CacheService* caches = Cache::CacheService::Get();
    Cache::FileSource* source = caches != nullptr ? caches->getInputService() : nullptr;
    if (source == nullptr || path.empty())
        return nullptr;
    try {
        return source->getFile(path, kind);
    } catch (const std::exception&) {
        // A reader that fails while opening makes the media unusable, not the render.
        return nullptr;
    }
}

int32_t CacheMediaFiles::getGeneration() const {
    return Cache::CacheService::getMediaGeneration();
}

void installCacheMediaFiles() {
    if (getMediaFileAccess() != nullptr)
        return;
    installed = std::make_unique<CacheMediaFiles>();
    setMediaFileAccess(installed.get());
}

void removeCacheMediaFiles() {
    if (!installed)
        return;
    // The registration is withdrawn before the object is destroyed, or it would keep a dangling
    // pointer. An access that has since replaced this one is left alone.
    if (getMediaFileAccess() == installed.get())
        setMediaFileAccess(nullptr);
    installed.reset();
}

} // namespace Effect
