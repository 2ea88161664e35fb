#pragma once

// The user's small preset files ("%Default%/<name>.palette", "<name>.params"): their names, their
// "key=value" lines and the menu folders of their entries.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Effect {

// Not empty, no path separator, no "..", no control byte: the name cannot leave its folder.
inline bool isSafeFileStem(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// Calls f(key, value) for every line that splits at '=' into exactly two parts, in order. Lines end at
// LF, trailing CR and LF are removed, empty lines and lines starting with ';' are skipped.
template <class F> void forEachKeyValueLine(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == ';')
            continue;
        std::size_t equal = line.find('=');
        if (equal == std::string_view::npos || line.find('=', equal + 1) != std::string_view::npos)
            continue;
        f(line.substr(0, equal), line.substr(equal + 1));
    }
}

// The distinct non-empty menu folders ("label") of menu entries, in the entries' order.
template <class Define> std::vector<std::string> distinctLabels(const std::vector<const Define*>& defines) {
    std::vector<std::string> labels;
    for (const Define* define : defines)
        if (!define->label.empty() && std::find(labels.begin(), labels.end(), define->label) == labels.end())
            labels.push_back(define->label);
    return labels;
}

} // namespace Effect
