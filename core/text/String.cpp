/*
 * Converts text between UTF-8, UTF-32 wide strings, UTF-16 and CP932, and provides formatting,
 * cutting, placeholder, splitting and number-printing helpers. UTF-8 is read through decodeUtf8
 * and written through appendUtf8, so broken input turns into U+FFFD in the same way for the
 * conversions built on them; CP932 goes through iconv, with one converter per thread and
 * direction. The printf-style path runs from format through vformat to vformatBuffer, which sets
 * the size limit and the locale.
 */
#include "core/text/String.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <locale.h>

namespace System::String {
namespace {

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at `p` and moves past it. An ill-formed sequence gives U+FFFD and moves past
// its longest valid prefix (at least one byte), so one broken character costs one replacement.
char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end, bool& valid) {
    // The first byte is read without a check, so callers must make sure that `p` is not at `end`.
    unsigned char lead = *p++;
    valid = true;
    if (lead < 0x80)
        return lead;
    int trail;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
    // The lead byte gives the number of continuation bytes and the top bits. E3 81 82 starts with
    // 3, becomes 0xC1 after the second byte and ends as U+3042. Stray continuation bytes, C0, C1
    // and F5 upward match no range and fall to the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        valid = false;
        return kReplacement;
    }
    for (int i = 0; i < trail; ++i) {
        // The byte that does not fit is left unread, so it starts the next character: E3 81 41
        // gives U+FFFD and then "A".
        if (p == end || *p < low || *p > high) {
            valid = false;
            return kReplacement;
        }
        cp = (cp << 6) | (*p++ & 0x3F);
        // The narrowed range holds for the first continuation byte alone; later ones may be
        // anything from 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Wide and UTF-16 input can hold lone surrogates or numbers beyond Unicode, which have no
    // UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+3042 gives E3, 81, 82: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls `sink` with each character of `text`, malformed sequences as U+FFFD.
template <class Sink> void forEachCodePoint(std::string_view text, Sink&& sink) {
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = p + text.size();
    bool valid;
    while (p != end)
        sink(decodeUtf8(p, end, valid));
}

// Valid UTF-8 stays as it is; anything else has its broken sequences replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view text) {
    if (isUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    forEachCodePoint(text, [&](char32_t cp) { appendUtf8(out, cp); });
    return out;
}

// One iconv descriptor per thread and direction: descriptors carry state and are not thread-safe.
class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Iconv() {
        // A failed iconv_open leaves the value -1, which must not be closed.
        if (ok())
            iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }
    // With null arguments iconv goes back to its initial state, so nothing carries over from the
    // text before.
    void reset() { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t handle_;
};

// Converts all of `input`. Where iconv refuses a sequence (or finds one cut off at the end), `onError`
// gets the rest of the input, appends a stand-in to the output and says how many bytes to skip.
template <class OnError> std::string convert(Iconv& converter, std::string_view input, OnError&& onError) {
    std::string out;
    out.reserve(input.size() * 3 / 2 + 16);
    converter.reset();
    char* in = const_cast<char*>(input.data()); // iconv's signature; the input is not written
    std::size_t inLeft = input.size();
    char buffer[4096];
    bool flushing = false;
    while (true) {
        char* outPos = buffer;
        std::size_t outLeft = sizeof buffer;
        // Once the input is used up, a call with null input writes whatever the converter still
        // holds back. Only when that succeeds is the output complete.
        std::size_t result = flushing ? iconv(converter.get(), nullptr, nullptr, &outPos, &outLeft)
                                      : iconv(converter.get(), &in, &inLeft, &outPos, &outLeft);
        // Read before the append, which may allocate and change errno.
        int error = errno;
        // iconv may have converted a good part before it stopped, so the buffer is kept whatever
        // the result.
        out.append(buffer, static_cast<std::size_t>(outPos - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        // The buffer is full, but `in` and `inLeft` have moved on; the next round continues from
        // there with an empty buffer.
        if (error == E2BIG)
            continue;
        // Keeps onError from being called with empty input, whose first byte utf8ToAnsi reads.
        if (flushing || inLeft == 0)
            break;
        // onError must skip at least one byte, or the loop would meet the same refusal again. The
        // minimum keeps `inLeft` from wrapping below zero.
        std::size_t skip = std::min(onError(std::string_view(in, inLeft), out), inLeft);
        in += skip;
        inLeft -= skip;
        converter.reset();
    }
    return out;
}

std::size_t utf8SequenceLength(unsigned char lead) {
    // Expects the lead byte of a valid sequence; utf8ToAnsi ensures this by sanitizing its text
    // first.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The length of the first `size` bytes of `text` without a UTF-8 sequence left incomplete at the end.
std::size_t completeLength(const char* text, std::size_t size) {
    if (size == 0)
        return 0;
    // Walks back over continuation bytes to the last lead byte, then compares the bytes present
    // with the number it promises. For 61 E3 81, the lead is at 1 and promises 3 bytes but has 2,
    // so the length becomes 1.
    std::size_t start = size - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    unsigned char lead = static_cast<unsigned char>(text[start]);
    // A byte that cannot lead a sequence counts as complete, so a malformed tail is kept rather
    // than cut.
    std::size_t expected = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 1;
    return size - start < expected ? start : size;
}

void dropIncompleteTail(std::string& text) { text.resize(completeLength(text.data(), text.size())); }

} // namespace

// `position` must be below the size of the text. It moves on by at least one byte, even for a
// broken sequence, so loops over it end.
char32_t decodeCodePoint(std::string_view text, std::size_t& position, bool& valid) {
    auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = begin + position;
    char32_t cp = decodeUtf8(p, begin + text.size(), valid);
    position = static_cast<std::size_t>(p - begin);
    return cp;
}

// Each broken sequence counts as one character, in line with the single U+FFFD it converts to.
std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size(); ++count) {
        bool valid;
        decodeCodePoint(text, position, valid);
    }
    return count;
}

void cutUtf8(std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return;
    // The result can be shorter than `maxBytes`: two 3-byte characters cut to 4 bytes leave 3.
    text.resize(maxBytes);
    dropIncompleteTail(text);
}

std::size_t vformatBuffer(char (&buffer)[kTextLimit + 1], const char* format, va_list args) {
    // uselocale changes the locale of the calling thread alone. It makes "%f" print a point as
    // decimal sign whatever the user's locale, and must be undone before returning.
    locale_t previous = uselocale(cLocale());
    va_list copy;
    // vsnprintf uses up the list it is given; the copy leaves the caller's `args` as it was.
    va_copy(copy, args);
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    uselocale(previous);
    std::size_t size = 0;
    if (length > 0) {
        // vsnprintf returns the length the whole text would have had, so a value above the limit
        // means the text was cut, perhaps inside a character. A negative value means failure and
        // gives an empty text.
        size = std::min<std::size_t>(static_cast<std::size_t>(length), kTextLimit);
        if (static_cast<std::size_t>(length) > kTextLimit)
            size = completeLength(buffer, size);
    }
    // Needed again after completeLength has shortened the text, and after a failed call.
    buffer[size] = '\0';
    return size;
}

std::string vformat(const char* format, va_list args) {
    char buffer[kTextLimit + 1];
    std::size_t size = vformatBuffer(buffer, format, args);
    return std::string(buffer, size);
}

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

std::wstring utf8ToWide(std::string_view text) {
    static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 on this platform");
    std::wstring out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) { out += static_cast<wchar_t>(cp); });
    return out;
}

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // Going through an unsigned 32-bit value turns a negative wchar_t into a number above
    // 0x10FFFF, which appendUtf8 replaces.
    for (wchar_t c : text)
        appendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(c)));
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) {
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Splits the 20 bits left after the subtraction into two halves: U+1F600 leaves
            // 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        }
    });
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of utf8ToUtf16: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = U+1F600. The
            // extra step of `i` uses up the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c); // a lone surrogate becomes U+FFFD there
    }
    return out;
}

std::string ansiToUtf8(std::string_view bytes) {
    thread_local Iconv converter("UTF-8", "CP932");
    if (!converter.ok()) {
        // Without the converter module only ASCII is known.
        std::string out;
        for (char c : bytes)
            appendUtf8(out, static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : kReplacement);
        return out;
    }
    // An undecodable byte becomes U+FFFD; the bytes after it are decoded afresh.
    return convert(converter, bytes, [](std::string_view, std::string& out) {
        appendUtf8(out, kReplacement);
        return std::size_t{1};
    });
}

std::string utf8ToAnsi(std::string_view text) {
    thread_local Iconv converter("CP932", "UTF-8");
    // Broken sequences become U+FFFD first; CP932 has no code for it, so they come out as "?".
    std::string valid = sanitizeUtf8(text);
    if (!converter.ok()) {
        std::string out;
        forEachCodePoint(valid, [&](char32_t cp) { out += cp < 0x80 ? static_cast<char>(cp) : '?'; });
        return out;
    }
    // The input is valid UTF-8 now, so a refusal means a character CP932 has no code for.
    return convert(converter, valid, [](std::string_view rest, std::string& out) {
        out += '?';
        // Skips the whole character, so it costs one "?" rather than one for each of its bytes.
        return utf8SequenceLength(static_cast<unsigned char>(rest.front()));
    });
}

bool isUtf8(std::string_view bytes) {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* end = p + bytes.size();
    bool valid = true;
    while (p != end && valid) {
        if (*p < 0x80)
            ++p;
        else
            decodeUtf8(p, end, valid);
    }
    return valid;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // An empty pattern is found at every position, so the loop would not end.
    if (from.empty())
        return;
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        // Goes past the inserted text, so a replacement that contains the pattern is not replaced
        // again: "a" to "aa" doubles each "a" once.
        position += to.size();
    }
}

void replaceBraceVariables(std::string& text,
                           const std::function<std::string(const std::string&)>& resolver) {
    // Matches "{", at least one character, then the nearest "}", never across a line end; the scan
    // runs over the text as it was, so answers are not scanned for placeholders.
    const std::string original = text;
    auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
    std::size_t position = 0;
    while ((position = original.find('{', position)) != std::string::npos) {
        std::size_t first = position + 1;
        std::size_t close = std::string::npos;
        if (first < original.size() && !lineEnd(original[first])) {
            // Starts one character after the first, so a name is never empty: "{}" alone is no
            // placeholder, while "{}}" has the name "}".
            for (std::size_t i = first + 1; i < original.size() && !lineEnd(original[i]); ++i) {
                if (original[i] == '}') {
                    close = i;
                    break;
                }
            }
        }
        if (close == std::string::npos) {
            ++position;
            continue;
        }
        std::string name = original.substr(first, close - first);
        std::string answer = resolver(name);
        // Replaces every copy of this placeholder in `text` at once. Positions are taken from
        // `original`, so they stay right while `text` changes its length.
        replaceAll(text, std::string_view(original).substr(position, close + 1 - position), answer);
        position = close + 1;
    }
}

// Builds the result in one pass: `write` appends the value for a name to `out`, and other
// characters are copied. Since `out` is cleared first, `format` must not be a view of it. Values
// are not scanned for placeholders, because the scan reads `format` alone.
void replaceVariables(std::string_view format, std::string& out, const VariableWriter& write) {
    out.clear();
    const auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
    const std::size_t size = format.size();
    std::size_t i = 0;
    while (i < size) {
        if (format[i] == '{' && i + 1 < size && !lineEnd(format[i + 1])) {
            std::size_t close = i + 2;
            while (close < size && format[close] != '}' && !lineEnd(format[close]))
                ++close;
            if (close < size && format[close] == '}') {
                write(format.substr(i + 1, close - i - 1), out);
                i = close + 1;
                continue;
            }
        }
        // Also reached by a "{" without a matching "}" on its line, which is copied as plain text.
        out.push_back(format[i++]);
    }
}

std::string replaceVariables(std::string_view format,
                             const std::function<std::string(std::string_view name)>& value) {
    std::string out;
    replaceVariables(format, out,
                     [&value](std::string_view name, std::string& text) { text += value(name); });
    return out;
}

// Removes the space character only; tabs and line ends stay.
void trim(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear(); // all spaces: nothing left to parse or compare
        return;
    }
    std::size_t last = text.find_last_not_of(' ');
    // The end goes first: removing the front would shift the text and make `last` wrong.
    text.erase(last + 1);
    text.erase(0, first);
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        // The rest after the last separator is a piece even when empty, so the result has at least
        // one element: "" gives one empty piece, and "a,,b" gives three.
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string> splitComma(std::string_view text) {
    return split(text, ',');
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// Returns the position after the first `c`, or the control character that ends the search, which
// includes the final NUL. With a comma, "a,b" gives the position of "b", while "ab" followed by a
// line feed gives that of the line feed.
const char* skipPast(const char* position, char c) {
    // Bytes of UTF-8 characters are not control characters: compare unsigned.
    while (static_cast<unsigned char>(*position) >= 32) {
        if (*position++ == c)
            return position;
    }
    // The loop stops at control characters before comparing them, so a `c` such as tab is matched
    // here.
    return *position == c ? position + 1 : position;
}

void removeTrailingZeros(std::string& text) {
    // Without a decimal point the zeros count: "100" must not become "1".
    if (text.find('.') == std::string::npos)
        return;
    std::size_t end = text.find_last_not_of('0');
    // "12.500000" becomes "12.5"; "3.000000" becomes "3." and loses its point below.
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

std::string formatNumber(double value) {
    // to_chars prints as "%f" does in the C locale, whatever the process locale is.
    char buffer[512]; // "%f" of the largest double needs 316
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    // to_chars writes no NUL, so the end comes from `result.ptr`. Infinity and NaN print without a
    // point and pass through removeTrailingZeros unchanged.
    std::string text(buffer, result.ptr);
    removeTrailingZeros(text);
    return text;
}

namespace {

// Sign and parts of the absolute value truncated toward zero, cut to 15 characters.
std::string formatClock(double seconds, bool hundredths) {
    // Taken from the value before truncation, so -0.5 prints as "-00:00:00".
    const char* sign = seconds < 0 ? "-" : "";
    double magnitude = std::fabs(seconds);
    constexpr double kLimit = 9.0e16; // keeps whole hundredths inside long long
    // Written as a negation so that NaN, which fails every comparison, is caught along with huge
    // values and infinity. Converting any of these to long long would be undefined.
    if (!(magnitude < kLimit))
        magnitude = std::isnan(magnitude) ? 0 : kLimit;
    long long whole = static_cast<long long>(magnitude);
    char buffer[96];
    if (hundredths) {
        // For 3661.25, `whole` is 3661 and 366125 % 100 leaves 25, which prints as "01:01:01.25".
        long long fraction = static_cast<long long>(magnitude * 100) % 100;
        std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%02lld", sign, whole / 3600,
                      whole % 3600 / 60, whole % 60, fraction);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld", sign, whole / 3600, whole % 3600 / 60,
                      whole % 60);
    }
    std::string text = buffer;
    // The text is plain ASCII, so any cut falls between characters. Hours of seven digits with
    // hundredths make 16 characters and lose the last digit.
    if (text.size() > 15)
        text.resize(15);
    return text;
}

} // namespace

std::string formatTimeFraction(double seconds) {
    return formatClock(seconds, true);
}

std::string formatTime(double seconds) {
    return formatClock(seconds, false);
}

} // namespace System::String
