/*
 * Edits a string in place by index arithmetic: find a tag, find a field inside it, rewrite its
 * number, then carry the selection along. findTag is the base; addTagValue joins it with tagField
 * to change one number and report how far the text behind it shifted. movePosition and changeSize
 * both run nudgeTags, which uses that report to keep the selection on the same characters. A
 * TagPlace holds plain indexes, so it goes stale once the text before or inside it changes.
 * insertWord and parseWordList stand apart: one places a word, the other builds the words from a
 * file's bytes.
 */
#include "component/setting/TextTagEdit.h"

#include "core/text/String.h"

#include <algorithm>
#include <limits>
#include <regex>

namespace Component {

namespace {

int32_t size32(std::wstring_view text) {
    return static_cast<int32_t>(text.size());
}

// A relative number: a sign, then digits only; none past 32 bits.
std::optional<int64_t> relativeNumber(std::wstring_view field) {
    // A sign and at most 11 digits fit easily in 64 bits, so the loop cannot overflow before the
    // 32-bit check. A field without a sign, such as "20", is refused and so never nudged.
    if (field.size() < 2 || (field[0] != L'+' && field[0] != L'-') || field.size() > 12)
        return std::nullopt;
    int64_t value = 0;
    for (std::size_t i = 1; i < field.size(); ++i) {
        if (field[i] < L'0' || field[i] > L'9')
            return std::nullopt;
        value = value * 10 + (field[i] - L'0');
    }
    if (field[0] == L'-')
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

bool tagEndsBefore(std::wstring_view text, int32_t position, wchar_t letter) {
    if (position <= 0 || position > size32(text) || text[static_cast<std::size_t>(position - 1)] != L'>')
        return false;
    // The search starts on the ">" itself, which findTag accepts only at its start position, so
    // the tag found is the one closing right before `position`.
    const std::optional<TagPlace> tag = findTag(text, position - 1);
    return tag && tag->end == position - 1 && tag->letter == letter;
}

bool tagStartsAt(std::wstring_view text, int32_t position, wchar_t letter) {
    if (position < 0 || position >= size32(text) || text[static_cast<std::size_t>(position)] != L'<')
        return false;
    const std::optional<TagPlace> tag = findTag(text, position);
    return tag && tag->begin == position && tag->letter == letter;
}

// The selection wrapped in `empty` tags of `letter`, each field k of the one before moved by
// deltas[k] and of the one after by -deltas[k].
bool nudgeTags(TagText& t, wchar_t letter, std::wstring_view empty, const std::vector<int32_t>& deltas) {
    // Anchor and caret must lie inside the text: they serve as insert places here without a clamp.
    int32_t first = t.start(), last = t.end();
    if (first >= last)
        return false;
    const bool caretAtEnd = t.caret >= t.anchor;
    // A matching tag that already touches the selection is reused, so repeated nudges add up in
    // one pair of tags instead of nesting new ones.
    if (!tagEndsBefore(t.text, first, letter)) {
        t.text.insert(static_cast<std::size_t>(first), empty);
        first += size32(empty);
        last += size32(empty);
    }
    if (!tagStartsAt(t.text, last, letter))
        t.text.insert(static_cast<std::size_t>(last), empty);
    // Place first - 1 is the ">" of the tag before the selection. When a number grows, as from
    // "+9" to "+10", the selection slides one place right, so both ends must follow before the
    // next field is looked up.
    for (std::size_t k = 0; k < deltas.size(); ++k) {
        const int32_t moved = addTagValue(t.text, letter, static_cast<int32_t>(k), deltas[k], first - 1);
        first += moved;
        last += moved;
    }
    // The opposite amounts cancel the shift for the text that follows: "ab" moved by (5, 0)
    // becomes "<p+5,+0>ab<p-5,+0>". This tag begins at `last`, so a change in its length leaves
    // the selection where it is.
    for (std::size_t k = 0; k < deltas.size(); ++k)
        addTagValue(t.text, letter, static_cast<int32_t>(k), -deltas[k], last);
    t.select(first, last, caretAtEnd);
    return true;
}

} // namespace

void TagText::select(int32_t first, int32_t last, bool caretAtEnd) {
    anchor = caretAtEnd ? first : last;
    caret = caretAtEnd ? last : first;
}

// Scans back to the "<" and forward to the ">". In "<p+3,-1>" each position from 0 to 7 gives
// begin 0, end 7 and letter 'p'; position 8, the text's end, gives none.
std::optional<TagPlace> findTag(std::wstring_view text, int32_t position) {
    const int32_t length = size32(text);
    if (position < 0 || position > length || length == 0)
        return std::nullopt;
    int32_t begin = -1;
    for (int32_t i = std::min(position, length - 1); i >= 0; --i) {
        const wchar_t c = text[static_cast<std::size_t>(i)];
        // A control character, line breaks included, stops the search, so a tag never spans lines.
        // A ">" counts as another tag's end unless it is at `position`, where it may close the tag
        // being looked for.
        if (c < 0x20 || (c == L'>' && i != position))
            return std::nullopt;
        if (c == L'<') {
            begin = i;
            break;
        }
    }
    if (begin < 0)
        return std::nullopt;
    int32_t end = -1;
    for (int32_t j = position; j < length; ++j) {
        const wchar_t c = text[static_cast<std::size_t>(j)];
        if (c < 0x20 || (c == L'<' && j != position))
            return std::nullopt;
        if (c == L'>') {
            end = j;
            break;
        }
    }
    // The letter lies between the two marks.
    if (end < 0 || end < begin + 2)
        return std::nullopt;
    return TagPlace{begin, end, text[static_cast<std::size_t>(begin + 1)]};
}

// Fields start after the letter and stop at a comma or the ">". In "<p+3,-1>" field 0 is [2, 4),
// field 1 is [5, 7) and field 2 is none; "<p>" still has a field 0, the empty range [2, 2).
std::optional<std::pair<int32_t, int32_t>> tagField(std::wstring_view text, const TagPlace& tag, int32_t field) {
    int32_t first = tag.begin + 2;
    for (int32_t k = 0;; ++k) {
        int32_t last = first;
        while (last < tag.end && text[static_cast<std::size_t>(last)] != L',')
            ++last;
        if (k == field)
            return std::pair{first, last};
        if (last >= tag.end)
            return std::nullopt;
        first = last + 1;
    }
}

int32_t tagFieldAt(std::wstring_view text, const TagPlace& tag, int32_t position) {
    if (position < tag.begin + 2 || position > tag.end)
        return -1;
    int32_t field = 0;
    // Only commas before `position` count, so a place on a comma belongs to the field that the
    // comma ends.
    for (int32_t i = tag.begin + 2; i < position; ++i)
        if (text[static_cast<std::size_t>(i)] == L',')
            ++field;
    return field;
}

int32_t addTagValue(std::wstring& text, wchar_t letter, int32_t field, int32_t delta, int32_t position) {
    const std::optional<TagPlace> tag = findTag(text, position);
    if (!tag || tag->letter != letter)
        return 0;
    const std::optional<std::pair<int32_t, int32_t>> place = tagField(text, *tag, field);
    if (!place)
        return 0;
    const auto [first, last] = *place;
    const std::optional<int64_t> value =
        relativeNumber(std::wstring_view(text).substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first)));
    if (!value)
        return 0;
    // Added in 64 bits, so the range test sees the true sum.
    const int64_t sum = *value + delta;
    // A sum past 32 bits leaves the field as it is.
    if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
        return 0;
    // The plus sign is written for zero too, which keeps the field relative and open to the next
    // nudge: "+3" with delta -3 becomes "+0".
    const std::wstring written = (sum < 0 ? L"" : L"+") + std::to_wstring(sum);
    text.replace(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first), written);
    // The result is only the shift of what follows. It is 0 as well when the number changed but
    // kept its width, as from "+3" to "+4".
    return size32(written) - (last - first);
}

bool movePosition(TagText& text, int32_t dx, int32_t dy) {
    return nudgeTags(text, L'p', L"<p+0,+0>", {dx, dy});
}

bool changeSize(TagText& text, int32_t delta) {
    return nudgeTags(text, L's', L"<s+0>", {delta});
}

void insertWord(TagText& t, const std::wstring& insert, const std::wstring& closing) {
    const int32_t length = size32(t.text);
    int32_t at = std::clamp(t.caret, 0, length);
    if (t.start() < t.end()) {
        const int32_t first = std::clamp(t.start(), 0, length), last = std::clamp(t.end(), 0, length);
        // The closing text goes in first: inserting at `first` beforehand would shift `last`. The
        // selected text itself stays between the two.
        if (!closing.empty())
            t.text.insert(static_cast<std::size_t>(last), closing);
        t.text.insert(static_cast<std::size_t>(first), insert);
        at = first;
    } else {
        // Without a selection there is nothing to enclose, so `closing` is not used.
        t.text.insert(static_cast<std::size_t>(at), insert);
    }
    static const std::wregex wholeTag(L"^<[#@srwcp?].*>$");
    const int32_t size = size32(insert);
    // Skips the "<" and letter in front and the ">" behind, so typing replaces the parameters:
    // "<s40>" put in at 10 selects [12, 14), the "40". For "<s>" the range is empty and the caret
    // stands before the ">".
    if (size >= 3 && std::regex_match(insert, wholeTag))
        t.select(at + 2, at + size - 1, true);
    else
        t.select(at, at + size, true);
}

std::vector<WordItem> parseWordList(std::string_view bytes) {
    std::vector<WordItem> words;
    const auto unescape = [](std::wstring text) {
        // The search resumes after the line break just written, so each pair of backslash and "n"
        // is replaced once.
        for (std::size_t at = text.find(L"\\n"); at != std::wstring::npos; at = text.find(L"\\n", at + 1))
            text.replace(at, 2, L"\n");
        return text;
    };
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find('\n', start);
        if (stop == std::string_view::npos)
            stop = bytes.size();
        std::string_view line = bytes.substr(start, stop - start);
        start = stop + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        // The encoding is checked on the whole line before any field is converted. A ";" marks a
        // comment only as the very first character.
        if (line.empty() || line.front() == ';' || !System::String::isUtf8(line))
            continue;
        std::vector<std::string_view> fields;
        for (std::size_t from = 0;;) {
            const std::size_t bar = line.find('|', from);
            fields.push_back(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
            // Splitting stops at the third field, and what follows a third bar is dropped:
            // "a|b|c|d" gives label "a", insert "b" and closing "c".
            if (bar == std::string_view::npos || fields.size() == 3)
                break;
            from = bar + 1;
        }
        // A line such as "a|" has two fields, the second one empty, and is kept as a word with an
        // empty insert.
        if (fields.size() < 2)
            continue;
        WordItem word;
        word.label = System::String::utf8ToWide(fields[0]);
        word.insert = unescape(System::String::utf8ToWide(fields[1]));
        if (fields.size() == 3)
            word.closing = unescape(System::String::utf8ToWide(fields[2]));
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace Component
