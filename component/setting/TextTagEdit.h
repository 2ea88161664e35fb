#pragma once

// What the text window does to a text of the text drawing's inline tags ("<", a letter, parameters
// split at commas, ">"): find the tag around a place, add to a relative field ("+3", "-1"), wrap a
// selection in position or size tags and nudge them, insert a word of the completion list; and the
// word list file's lines. Texts are code points (wchar_t is UTF-32 here), places code-point indexes.
// Plain functions: any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Component {

// A text with its selection: the anchor and the caret; the selection lies between them.
struct TagText {
    std::wstring text;
    int32_t anchor = 0;
    int32_t caret = 0;

    int32_t start() const { return anchor < caret ? anchor : caret; }
    int32_t end() const { return anchor < caret ? caret : anchor; }
    // Selects [first, last), the caret at the end that held it before.
    void select(int32_t first, int32_t last, bool caretAtEnd);
};

struct TagPlace {
    int32_t begin = 0; // the "<"
    int32_t end = 0;   // the ">"
    wchar_t letter = 0;
};

// The tag around `position`, or none.
std::optional<TagPlace> findTag(std::wstring_view text, int32_t position);
// Field `field` (0 is the first) of the tag as [first, last); none past its last field.
std::optional<std::pair<int32_t, int32_t>> tagField(std::wstring_view text, const TagPlace& tag, int32_t field);
// The field `position` lies in, or -1 before the parameters.
int32_t tagFieldAt(std::wstring_view text, const TagPlace& tag, int32_t position);

// Adds `delta` to field `field` of the tag with `letter` around `position`, when the field is a
// relative number ("+" or "-" first) whose sum stays in 32 bits; the change in length (0: unchanged).
int32_t addTagValue(std::wstring& text, wchar_t letter, int32_t field, int32_t delta, int32_t position);

// The selection between "<p..>" tags moved by (dx, dy), tags added where missing; false without a
// selection.
bool movePosition(TagText& text, int32_t dx, int32_t dy);
// The same with "<s..>" tags and the size step `delta`.
bool changeSize(TagText& text, int32_t delta);
// A word of the list: around a selection (the closing text after it) or at the caret; a whole tag
// leaves its parameters selected, anything else the inserted text.
void insertWord(TagText& text, const std::wstring& insert, const std::wstring& closing);

struct WordItem {
    std::wstring label;
    std::wstring insert;
    std::wstring closing;
};
// The lines of a word file: "label|insert[|closing]", "\n" in the last two a line break; empty lines,
// ";" comments, lines with one field and lines that are no UTF-8 are skipped.
std::vector<WordItem> parseWordList(std::string_view bytes);

} // namespace Component
