/*
 * Builds the marked path strings that cache keys use, and reads a scene index back out of one.
 */
#include "media/cache/CacheKey.h"

#include <cstdlib>

namespace Cache {

namespace {

std::string prefixed(char prefix, const std::string& number) {
    std::string name(1, prefix);
    name.append(number);
    return name;
}

} // namespace

std::string makeSceneFileName(int32_t sceneIndex) {
    return prefixed('*', std::to_string(sceneIndex));
}

std::string makeObjectBufferName(uint64_t identifier) {
    return prefixed(':', std::to_string(identifier));
}

int32_t getSceneIndexOfPath(const std::string& path) {
    if (path.empty() || path[0] != '*')
        return 0;
    // "*12ab" gives 12 and a lone "*" gives 0. On overflow strtoll returns its extreme value,
    // which the range check turns into 0.
    const long long value = std::strtoll(path.c_str() + 1, nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

} // namespace Cache
