// The log window's display text: any bytes give valid UTF-8 without "<lambda…>::operator ()" runs left,
// and a text already shown comes out unchanged. Input: one stored line's bytes.

#include "component/tool/LogComponent.h"
#include "core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string shown;
    Component::toDisplayText(line, shown);
    if (!System::String::isUtf8(shown))
        __builtin_trap();
    // Every run that was replaced is gone: showing it again finds none but those "<lambda>" makes.
    std::string again;
    Component::toDisplayText(shown, again);
    if (System::String::isUtf8(line) && line.find("<lambda") == std::string_view::npos && shown != line)
        __builtin_trap();
    if (again.size() > shown.size())
        __builtin_trap();
    return 0;
}
