#pragma once

// The part every pre-loading media cache shares: its "Cache" setting in megabytes, loaded when the
// cache is built and saved when it goes, and the pre-loading cache it bounds.
//
// setCacheSize belongs to the main thread (the settings dialog); the cache itself to any thread.

#include "core/app/Config.h"
#include "core/file/IniFile.h"
#include "core/PreLoadCache.h"
#include "media/cache/CacheKey.h"

#include <cstdint>
#include <memory>

namespace Cache {

template <class V> class MediaCache {
public:
    using Store = System::PreLoadCache<System::PreLoadCacheKey, V>;

    MediaCache(std::shared_ptr<System::IniFile> stateFile, const char* key, int32_t defaultMegabytes,
               int32_t queueBound, int32_t workers = 1)
        : sizeParameter_(settings_, key, &megabytes_, defaultMegabytes),
          binding_(settings_, std::move(stateFile)), cache_(queueBound, workers) {
        cache_.setLimit(megabytesToBytes(megabytes_));
    }
    MediaCache(const MediaCache&) = delete;
    MediaCache& operator=(const MediaCache&) = delete;

    // The new setting, saved with the others, and its limit; a negative size counts as 0.
    void setCacheSize(int32_t megabytes) {
        megabytes_ = megabytes;
        cache_.setLimit(megabytesToBytes(megabytes));
    }
    int32_t getCacheSize() const { return megabytes_; }

    Store& cache() { return cache_; }

protected:
    System::Config::ParameterSet settings_{"Cache"};
    int32_t megabytes_ = 0;
    System::Config::Int sizeParameter_;
    System::Config::Binding binding_;
    // Last: it stops its worker before the setting is saved.
    Store cache_;
};

} // namespace Cache
