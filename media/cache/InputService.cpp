/*
 * Builds the multi-track form of a path, either as a new string or into the caller's own.
 */
#include "media/cache/InputService.h"

#include "core/Exception.h"

namespace Plugin {

std::string InputService::MakeMultiTrackFileName(const std::string& path, int32_t track) {
    std::string name;
    MakeMultiTrackFileName(path, track, name);
    return name;
}

void InputService::MakeMultiTrackFileName(const std::string& path, int32_t track, std::string& name) {
    // A negative track turns into a huge unsigned number, so one comparison rejects both ends.
    const auto index = static_cast<uint32_t>(track);
    if (index > 50)
        throw System::Exception::fromMessage("Plugin::InputService::MakeMultiTrackFileName",
                                             "invalid track index");
    if (index == 0) {
        name.assign(path);
        return;
    }
    name.assign(1, ':');
    // Always one character: track 12 gives '<'.
    name += static_cast<char>('0' + index);
    name += path;
}

} // namespace Plugin
