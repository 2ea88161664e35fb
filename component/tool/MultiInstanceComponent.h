#pragma once

// The base of a tool window class that exists several times: each instance has its index, and its
// title and state-file section carry ":" and the index plus one ("Window.explorer:2" for index 1).
//
// Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

namespace Component {

template <class T> class MultiInstanceComponent {
public:
    MultiInstanceComponent(std::string_view title, std::string_view section, int32_t index)
        : instanceTitle(numbered(title, index)), instanceSection(numbered(section, index)), index(index) {}

    // The index of a numbered section ("Window.explorer:3" gives 2); -1 for another text.
    static int32_t indexOf(std::string_view section, std::string_view base) {
        if (section.size() <= base.size() + 1 || section.substr(0, base.size()) != base ||
            section[base.size()] != ':')
            return -1;
        int32_t number = 0;
        for (const char c : section.substr(base.size() + 1)) {
            if (c < '0' || c > '9' || number > 100000)
                return -1;
            number = number * 10 + (c - '0');
        }
        return number - 1;
    }

    const std::string instanceTitle;
    const std::string instanceSection;
    const int32_t index;

private:
    static std::string numbered(std::string_view text, int32_t index) {
        std::string out(text);
        out += ':';
        out += std::to_string(index + 1);
        return out;
    }
};

} // namespace Component
