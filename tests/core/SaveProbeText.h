#pragma once

// The texts that save_probe writes: save `index` of writer `tag` is a header naming both and a body
// longer than the save buffer, so that every save reaches the file in several writes.

#include <initializer_list>
#include <string>
#include <string_view>

namespace Test {

inline std::string saveProbeText(std::string_view tag, int index) {
    std::string text = "[Save]\r\nversion=" + std::string(tag) + "." + std::to_string(index) + "\r\nbody=";
    const char fill = static_cast<char>('a' + (index * 7 + static_cast<int>(tag.size()) + tag[0]) % 26);
    text.append(150000, fill);
    text += "\r\n";
    return text;
}

// Whether `bytes` is one whole text that saveProbeText gives for one of `tags`.
inline bool isSaveProbeText(std::string_view bytes, std::initializer_list<std::string_view> tags) {
    constexpr std::string_view kHead = "[Save]\r\nversion=";
    if (!bytes.starts_with(kHead))
        return false;
    const std::size_t dot = bytes.find('.', kHead.size());
    const std::size_t end = bytes.find('\r', kHead.size());
    if (dot == std::string_view::npos || end == std::string_view::npos || dot > end)
        return false;
    const std::string_view tag = bytes.substr(kHead.size(), dot - kHead.size());
    bool known = false;
    for (std::string_view t : tags)
        known = known || t == tag;
    if (!known)
        return false;
    int index = 0;
    for (char c : bytes.substr(dot + 1, end - dot - 1)) {
        if (c < '0' || c > '9')
            return false;
        index = index * 10 + (c - '0');
    }
    return bytes == saveProbeText(tag, index);
}

} // namespace Test
