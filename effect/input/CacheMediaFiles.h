#pragma once

// The media inputs' file access over the cache service: the input service's open files that the caches
// read, and the caches' media generation. It looks the cache service up on each call, so it holds
// nothing that a service built or released later would leave stale.
//
// Installed by the effect service while it lives. Threads: as MediaFileAccess.

#include "effect/input/InputMovieEffect.h"

namespace Effect {

class CacheMediaFiles final : public MediaFileAccess {
public:
    std::shared_ptr<Plugin::InputFile> getFile(const std::string& path, int32_t kind) override;
    int32_t getGeneration() const override;
};

// Main thread: installs the access unless another one is installed already. Removes it again only
// while it is the one installed.
void installCacheMediaFiles();
void removeCacheMediaFiles();

} // namespace Effect
