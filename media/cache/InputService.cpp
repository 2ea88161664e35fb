#include "media/cache/InputService.h"

#include "core/Exception.h"

namespace Plugin {

std::string InputService::MakeMultiTrackFileName(const std::string& path, int32_t track) {
    const auto index = static_cast<uint32_t>(track);
    if (index == 0)
        return path;
    if (index > 50)
        throw System::Exception::fromMessage("Plugin::InputService::MakeMultiTrackFileName",
                                             "invalid track index");
    std::string name;
    name.reserve(path.size() + 2);
    name += ':';
    name += static_cast<char>('0' + index);
    name += path;
    return name;
}

} // namespace Plugin
