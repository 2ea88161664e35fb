// Text helpers: UTF-8, UTF-16, wide text and the legacy code page. Every conversion gives well-formed
// text whatever it is given, and round trips are exact on well-formed input:
// - UTF-8 -> UTF-16 -> UTF-8 and UTF-8 -> wide -> UTF-8 give the same bytes;
// - UTF-16 without lone surrogates -> UTF-8 -> UTF-16 gives the same units;
// - text read from the legacy code page without a replaced byte survives a write and a second read;
// - cutting valid text keeps a valid prefix.

#include "core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace System::String;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "text check failed: %s\n", what);
        std::abort();
    }
}

// Walks the text with decodeCodePoint: the count of characters and whether all were well formed.
std::size_t countCodePoints(std::string_view text, bool& allValid) {
    std::size_t count = 0;
    allValid = true;
    for (std::size_t position = 0; position < text.size(); ++count) {
        std::size_t before = position;
        bool valid = true;
        char32_t c = decodeCodePoint(text, position, valid);
        check(position > before && position <= text.size(), "decoding moves forward inside the text");
        check(valid || c == 0xFFFD, "a broken sequence decodes as U+FFFD");
        allValid = allValid && valid;
    }
    return count;
}

bool hasLoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // UTF-8 and the other Unicode forms.
    bool allValid = false;
    std::size_t characters = countCodePoints(bytes, allValid);
    check(allValid == isUtf8(bytes), "isUtf8 agrees with the decoder");
    std::u16string utf16 = utf8ToUtf16(bytes);
    std::wstring wide = utf8ToWide(bytes);
    std::string fromUtf16 = utf16ToUtf8(utf16);
    std::string fromWide = wideToUtf8(wide);
    check(wide.size() == characters, "one wide character per character");
    check(isUtf8(fromUtf16) && isUtf8(fromWide), "conversions give well-formed UTF-8");
    check(fromUtf16 == fromWide, "UTF-16 and wide text carry the same characters");
    if (allValid)
        check(fromUtf16 == bytes && fromWide == bytes, "round trips are exact on valid UTF-8");

    // The bytes as UTF-16 units and as wide characters, any values at all.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    std::string unitText = utf16ToUtf8(units);
    check(isUtf8(unitText), "any UTF-16 gives well-formed UTF-8");
    if (!hasLoneSurrogate(units))
        check(utf8ToUtf16(unitText) == units, "round trip is exact on valid UTF-16");
    std::wstring wideUnits(size / 4, L'\0');
    std::memcpy(wideUnits.data(), data, wideUnits.size() * 4);
    check(isUtf8(wideToUtf8(wideUnits)), "any wide text gives well-formed UTF-8");

    // The legacy code page.
    std::string fromAnsi = ansiToUtf8(bytes);
    check(isUtf8(fromAnsi), "the legacy code page gives well-formed UTF-8");
    std::string toAnsi = utf8ToAnsi(bytes);
    check(isUtf8(ansiToUtf8(toAnsi)), "written legacy text reads back as well-formed UTF-8");
    if (fromAnsi.find("\xEF\xBF\xBD") == std::string::npos)
        check(ansiToUtf8(utf8ToAnsi(fromAnsi)) == fromAnsi, "legacy text survives a write and a read");

    // Cutting at any length.
    if (size > 0) {
        std::string cut(bytes);
        cutUtf8(cut, data[0] % (size + 1));
        check(cut.size() <= data[0] % (size + 1) && bytes.starts_with(cut), "a cut keeps a prefix");
        if (allValid)
            check(isUtf8(cut), "a cut of valid text stays valid");
    }
    return 0;
}
