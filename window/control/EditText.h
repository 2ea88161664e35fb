#pragma once

// The text of an edit field, in code points (wchar_t is UTF-32 here), with its caret, anchor and
// selection as code-point indexes, so no step ever splits a character. The drawing side lays the
// UTF-8 copy out with Pango; `byteIndex` maps a code-point index into it.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace Control {

// Full-width forms U+FF01..U+FF5E become their ASCII twins; everything else stays.
void foldFullWidth(std::wstring& text);
// Every "\r\n" and lone "\r" becomes "\n".
void normalizeLineEnds(std::wstring& text);
// Only the parts of `text` that match `filter`, in order.
std::wstring keepMatches(const std::wstring& text, const std::wregex& filter);

class EditText {
public:
    // Normalises the line ends, clamps the caret and drops a selection past the end; rebuilds the
    // UTF-8 copy and its index map.
    void update();
    // The caret clamped to [0, length].
    void setCaretPosition(int32_t index);
    // Folded (when asked) and filtered first; an empty result inserts nothing. Returns whether
    // anything went in.
    bool insertText(std::wstring insert);
    // Removes [first, last) after clamping; a caret behind first moves back with the text.
    void deleteText(int32_t first, int32_t last);
    void deleteForward();
    void deleteBackward();
    int32_t getLineStart(int32_t index) const;
    int32_t getLineEnd(int32_t index) const;
    // Selection spanning the anchor and the caret.
    void selectToCaret();
    // Anchor = caret, nothing selected.
    void collapse();
    bool hasSelection() const { return selectionStart < selectionEnd; }
    int32_t length() const { return static_cast<int32_t>(text.size()); }

    // The UTF-8 byte offset of a code-point index (clamped); and back, for Pango's hit tests.
    int32_t byteIndex(int32_t index) const;
    int32_t codePointIndex(int32_t byte) const;
    const std::string& utf8() const { return utf8_; }

    std::wstring text;
    int32_t caret = 0;
    int32_t anchor = 0;
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    bool foldWidth = false;
    std::optional<std::wregex> filter;

private:
    std::string utf8_;
    std::vector<int32_t> bytes_; // byte offset of every code point, and the total at the end
};

} // namespace Control
