#pragma once

// A hash for maps keyed by std::string that are looked up by std::string_view or const char* without
// building a std::string (pair it with std::equal_to<>).
//
// Threads: stateless.

#include <cstddef>
#include <functional>
#include <string_view>

namespace System {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

} // namespace System
