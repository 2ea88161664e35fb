// The text window's tag edits: texts (valid UTF-8), selections inside them and a run of keys through
// findTag, addTagValue, movePosition, changeSize and insertWord. The selection stays inside the text
// and the text stays valid.

#include "FuzzInput.h"
#include "component/setting/TextTagEdit.h"
#include "core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Bytes that already are UTF-8 are taken as they stand. Others go through the ANSI conversion
// first, so a random piece still gives a text to edit.
std::wstring textOf(std::span<const uint8_t> piece) {
    const std::string_view bytes(reinterpret_cast<const char*>(piece.data()), piece.size());
    return System::String::utf8ToWide(System::String::isUtf8(bytes) ? std::string(bytes)
                                                                    : System::String::ansiToUtf8(bytes));
}

// The remainder by size + 1 gives 0 to size: the place behind the last character counts, and an
// empty text gives 0. With 5 characters, 17 becomes 17 % 6 = 5, the end.
int32_t placeIn(const std::wstring& text, uint32_t value) {
    return static_cast<int32_t>(value % (text.size() + 1));
}

// Both ends may equal the length, and the anchor may lie behind the caret.
void check(const Component::TagText& t) {
    const auto length = static_cast<int32_t>(t.text.size());
    if (t.anchor < 0 || t.caret < 0 || t.anchor > length || t.caret > length)
        std::abort();
    if (!System::String::isUtf8(System::String::wideToUtf8(t.text)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    Component::TagText t;
    t.text = textOf(input.piece());
    t.anchor = placeIn(t.text, input.number<uint32_t>());
    t.caret = placeIn(t.text, input.number<uint32_t>());
    for (int step = 0; step < 32 && input.left() > 0; ++step) {
        const uint8_t key = input.number<uint8_t>();
        const uint32_t place = input.number<uint32_t>();
        switch (key % 6) {
        case 0:
            // The tag's end has to be the index of a character in the text, at least two after its
            // begin: a three-character tag at 0 ends at 2.
            if (const auto tag = Component::findTag(t.text, placeIn(t.text, place)))
                if (tag->begin < 0 || tag->end >= static_cast<int32_t>(t.text.size()) || tag->end < tag->begin + 2)
                    std::abort();
            break;
        case 1:
            // The two offsets are signed bytes, so a place of 0x01FF passes -1 and 1.
            Component::movePosition(t, static_cast<int8_t>(place & 0xFF), static_cast<int8_t>((place >> 8) & 0xFF));
            break;
        case 2:
            Component::changeSize(t, static_cast<int8_t>(place & 0xFF));
            break;
        case 3: {
            const std::wstring insert = textOf(input.piece());
            const std::wstring closing = textOf(input.piece());
            Component::insertWord(t, insert, closing);
            break;
        }
        case 4: {
            // The edit runs on a copy, so t keeps its text and selection; the returned number must
            // be the exact change in length.
            std::wstring text = t.text;
            const int32_t before = static_cast<int32_t>(text.size());
            const int32_t moved = Component::addTagValue(text, static_cast<wchar_t>(input.number<uint8_t>()),
                                                         place & 3, input.number<int32_t>(),
                                                         placeIn(text, place >> 2));
            if (static_cast<int32_t>(text.size()) != before + moved)
                std::abort();
            break;
        }
        default:
            // The shift takes a second place from the same number, and the selection may run
            // backwards: with 9 characters, 1283 gives anchor 3 and, from 1283 >> 7 = 10, caret 0.
            t.anchor = placeIn(t.text, place);
            t.caret = placeIn(t.text, place >> 7);
            break;
        }
        check(t);
    }
    return 0;
}
