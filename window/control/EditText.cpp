/*
 * Edits a wide string by code-point index and keeps a UTF-8 copy with a table of byte offsets
 * beside it. Insertions and deletions change the string, move the caret and then call update,
 * which rebuilds both; code that writes the string directly must call update before mapping
 * indexes. Edits do not shift the selection: update only drops it when it reaches past the new
 * end.
 */
#include "window/control/EditText.h"

#include "core/text/String.h"

#include <algorithm>

namespace Control {

void foldFullWidth(std::wstring& text) {
    for (wchar_t& c : text)
        if (c >= 0xFF01 && c <= 0xFF5E)
            c = static_cast<wchar_t>(c - 0xFF01 + 0x21);
}

void normalizeLineEnds(std::wstring& text) {
    if (text.find(L'\r') == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    text.swap(out);
}

std::wstring keepMatches(const std::wstring& text, const std::wregex& filter) {
    std::wstring out;
    for (auto it = std::wsregex_iterator(text.begin(), text.end(), filter); it != std::wsregex_iterator(); ++it)
        out += it->str();
    return out;
}

void EditText::update() {
    normalizeLineEnds(text);
    const int32_t n = length();
    caret = std::clamp(caret, 0, n);
    if (selectionEnd > n) {
        anchor = caret;
        selectionStart = selectionEnd = 0;
    }
    utf8_ = System::String::wideToUtf8(text);
    // The table has one entry more than the text has code points, so the end index maps too: "aé"
    // gives 0, 1, 3.
    bytes_.assign(1, 0);
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        const int32_t size = u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
        bytes_.push_back(bytes_.back() + size);
    }
}

void EditText::setCaretPosition(int32_t index) {
    caret = std::clamp(index, 0, length());
}

bool EditText::insertText(std::wstring insert) {
    // Normalised before it goes in, so the caret lands right behind it.
    normalizeLineEnds(insert);
    if (foldWidth)
        foldFullWidth(insert);
    // Folding has already run, so a filter for ASCII digits also keeps digits typed in full width.
    if (filter)
        insert = keepMatches(insert, *filter);
    if (insert.empty())
        return false;
    caret = std::clamp(caret, 0, length());
    text.insert(static_cast<std::size_t>(caret), insert);
    caret += static_cast<int32_t>(insert.size());
    update();
    return true;
}

void EditText::deleteText(int32_t first, int32_t last) {
    first = std::clamp(first, 0, length());
    last = std::clamp(last, first, length());
    text.erase(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
    // A caret inside the removed range stops at first: removing [2, 5) takes caret 4 to max(2, 1)
    // = 2, and caret 7 to 4.
    if (caret > first)
        caret = std::max(first, caret - (last - first));
    update();
}

void EditText::deleteForward() {
    if (caret < length())
        deleteText(caret, caret + 1);
}

void EditText::deleteBackward() {
    if (caret > 0)
        deleteText(caret - 1, caret);
}

int32_t EditText::getLineStart(int32_t index) const {
    index = std::clamp(index, 0, length());
    // Searching from index - 1 keeps a caret that sits on a line feed in the line which that feed
    // ends. Index 0 is handled apart, since -1 cast to size_t would search the whole text.
    const std::size_t found = index == 0 ? std::wstring::npos : text.rfind(L'\n', static_cast<std::size_t>(index - 1));
    return found == std::wstring::npos ? 0 : static_cast<int32_t>(found) + 1;
}

int32_t EditText::getLineEnd(int32_t index) const {
    index = std::clamp(index, 0, length());
    const std::size_t found = text.find(L'\n', static_cast<std::size_t>(index));
    return found == std::wstring::npos ? length() : static_cast<int32_t>(found);
}

void EditText::selectToCaret() {
    anchor = std::clamp(anchor, 0, length());
    selectionStart = std::min(anchor, caret);
    selectionEnd = std::max(anchor, caret);
}

void EditText::collapse() {
    anchor = caret;
    selectionStart = selectionEnd = 0;
}

int32_t EditText::byteIndex(int32_t index) const {
    if (bytes_.empty())
        return 0;
    return bytes_[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int32_t>(bytes_.size()) - 1))];
}

int32_t EditText::codePointIndex(int32_t byte) const {
    if (bytes_.empty())
        return 0;
    // The code point holding the byte.
    const auto it = std::upper_bound(bytes_.begin(), bytes_.end(), byte);
    // The entry before the first larger offset is the one wanted: with offsets 0, 1, 3, byte 2
    // finds entry 2 and gives index 1. A negative byte gives 0.
    return std::max(0, static_cast<int32_t>(it - bytes_.begin()) - 1);
}

} // namespace Control
