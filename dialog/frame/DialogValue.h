#pragma once

// The submit rules of the dialog rows, apart from any window: each takes the text a control holds and
// either accepts it (storing the value) or returns the hint the row shows under its control. Pure
// functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace Dialog {

// What a refused text shows: the label (translated through the "Message" section when shown) and,
// when not empty, a detail after a blank.
struct Hint {
    std::string label;
    std::string detail;
    bool operator==(const Hint&) const = default;
};
using Refusal = std::optional<Hint>;

inline constexpr const char* kInvalidValue = "値が不正です";
inline constexpr const char* kRequired = "必須項目です";
inline constexpr const char* kBadCharacters = "使用できない文字が含まれています";
inline constexpr const char* kBadFormat = "フォーマットが正しくありません";
inline constexpr const char* kNameCharacterDetail = "  \\ / :*? \"'<>|%=,.";
inline constexpr const char* kFolderCharacterDetail = "  / :*? \"'<>|%=,.";

// Base-10 int with the standard string-to-int rules: leading white space and a sign, at least one
// digit, trailing text ignored; out of the int range fails. The value is stored also when it lies
// outside [minimum, maximum].
Refusal integerRule(std::string_view text, int& value, int minimum, int maximum);
// A double after blanks (U+0020) at both ends are removed, with the standard string-to-double rules
// (overflow and underflow fail); NaN lies in no range.
Refusal numberRule(std::string_view text, double& value, double minimum, double maximum);
// Empty passes; any of \ / : * ? " ' < > | % = , . refuses.
Refusal nameRule(std::string_view text);
// A label naming nested folders with single backslashes between them.
Refusal folderLabelRule(std::string_view text);
// Seconds with an optional fraction, or frames ending in "f"; empty refuses as required.
Refusal moveFrameRule(std::string_view text);
// The text row: empty refuses only when required.
Refusal textRule(std::string_view text, bool required);

// A colour row's text: empty gives all four components 0; exactly six hexadecimal digits give that
// colour with alpha 1.
struct DialogColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
Refusal colorRule(std::string_view text, DialogColor& color);
// "rrggbb" of the colour's bytes when alpha > 0, else empty.
std::string formatColor(const DialogColor& color);

// "%f", then trailing zeros and a trailing point removed (2.5, 3).
std::string formatNumberText(double value);

// The first `count` code points of UTF-8 text; invalid bytes count one each.
std::string firstCodePoints(std::string_view text, std::size_t count);

} // namespace Dialog
