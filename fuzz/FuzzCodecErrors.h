#pragma once

// Counts the errors FFmpeg's codecs report through their log (damaged blocks, concealment, broken
// headers): a stream they complain about may decode to pictures that depend on what was decoded
// before, so a target compares repeated reads only of streams that gave no such report. The messages
// themselves are dropped, which also keeps a run's log short.

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>

namespace Fuzz {

inline std::atomic<int>& codecErrors() {
    static std::atomic<int> count{0};
    return count;
}

// Installs the counting log once; answers the count so far.
inline int codecErrorCount() {
    static const bool installed = [] {
        av_log_set_callback([](void*, int level, const char*, va_list) {
            if (level <= AV_LOG_ERROR)
                ++codecErrors();
        });
        return true;
    }();
    (void)installed;
    return codecErrors().load();
}

} // namespace Fuzz
