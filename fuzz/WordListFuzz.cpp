// Word files of the text window: any bytes give a list whose menu labels are UTF-8, and every entry
// has a label and an inserted text as the file gave them.

#include "component/setting/TextTagEdit.h"
#include "core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const Component::WordItem& word : Component::parseWordList(bytes)) {
        const std::string label = System::String::wideToUtf8(word.label) + "\t" + System::String::wideToUtf8(word.insert);
        if (!System::String::isUtf8(label) || !System::String::isUtf8(System::String::wideToUtf8(word.closing)))
            std::abort();
        if (word.label.find(L'\n') != std::wstring::npos)
            std::abort();
    }
    return 0;
}
