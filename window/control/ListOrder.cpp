#include "window/control/ListOrder.h"

#include <algorithm>
#include <array>

namespace Control {
namespace {

// Element values: a number is kNumber, its digit count, then its digits; a character is its folded
// code point plus kCharBase; a stray byte is kByteBase plus the byte.
constexpr uint32_t kNumber = 1;
constexpr uint32_t kCharBase = 16;
constexpr uint32_t kByteBase = kCharBase + 0x110000;

// Half-width katakana U+FF66..U+FF9D as full-width katakana.
constexpr std::array<char16_t, 0x38> kHalfKana = {
    u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ', u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ',
    u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ',
    u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ',
    u'ミ', u'ム', u'メ', u'モ', u'ヤ', u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン'};

// The next code point at `i`, or -1 (one byte consumed) when the bytes there are not UTF-8.
int32_t decode(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    int32_t value = 0;
    int32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return -1;
    }
    if (i + length > text.size()) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += length;
    return value;
}

bool isAsciiLetterOrDigit(int32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Symbols, punctuation, blanks and controls that the order passes over.
bool skipped(int32_t c) {
    if (c < 0x80)
        return !isAsciiLetterOrDigit(c);
    return c < 0xA0 || (c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA) || c == 0xD7 ||
           c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x3004) ||
           (c >= 0x3008 && c <= 0x3020) || c == 0x30FB || (c >= 0xFE30 && c <= 0xFE6F) ||
           (c >= 0xFF61 && c <= 0xFF65);
}

// Width, case and kana type folded.
int32_t fold(int32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0;
    else if (c >= 0xFF66 && c <= 0xFF9D)
        c = kHalfKana[static_cast<std::size_t>(c - 0xFF66)];
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    if (c >= 0x30A1 && c <= 0x30F6)
        return c - 0x60;
    return c;
}

// A voiced or semi-voiced sound mark after a kana makes the voiced kana, as the composed form is.
int32_t voice(int32_t base, int32_t mark) {
    const bool semi = mark == 0xFF9F || mark == 0x309A || mark == 0x309C;
    if (semi)
        return base >= 0x306F && base <= 0x307B && (base - 0x306F) % 3 == 0 ? base + 2 : 0;
    if (base == 0x3046)
        return 0x3094;
    const bool voiceable = (base >= 0x304B && base <= 0x3061 && base % 2 == 1) ||
                           (base >= 0x3064 && base <= 0x3068 && base % 2 == 0) ||
                           (base >= 0x306F && base <= 0x307B && (base - 0x306F) % 3 == 0);
    return voiceable ? base + 1 : 0;
}

bool isMark(int32_t c) {
    return c == 0xFF9E || c == 0xFF9F || c == 0x3099 || c == 0x309A || c == 0x309B || c == 0x309C;
}

bool isDigit(int32_t c) {
    return c >= '0' && c <= '9';
}

void put(ListOrderKey& key, uint32_t element) {
    const char bytes[3] = {static_cast<char>((element >> 16) & 0xFF),
                           static_cast<char>((element >> 8) & 0xFF), static_cast<char>(element & 0xFF)};
    key.append(bytes, 3);
}

} // namespace

void makeListOrderKey(std::string_view text, ListOrderKey& key) {
    key.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII, the common case, without decoding.
        if (byte < 0x80 && !isDigit(byte)) {
            ++i;
            if (byte >= 'a' && byte <= 'z')
                put(key, byte + kCharBase);
            else if (byte >= 'A' && byte <= 'Z')
                put(key, byte + ('a' - 'A') + kCharBase);
            continue;
        }
        const std::size_t at = i;
        const int32_t raw = decode(text, i);
        if (raw < 0) {
            put(key, kByteBase + static_cast<unsigned char>(text[at]));
            continue;
        }
        int32_t c = fold(raw);
        if (isDigit(c)) {
            // The run of digits (ASCII or full-width) as one number: count, then the digits.
            put(key, kNumber);
            const std::size_t countAt = key.size();
            put(key, 0);
            bool leading = true;
            std::size_t next = at;
            while (next < text.size()) {
                std::size_t probe = next;
                const auto lead = static_cast<unsigned char>(text[next]);
                const int32_t d = lead < 0x80 ? (++probe, lead) : fold(decode(text, probe));
                if (!isDigit(d))
                    break;
                next = probe;
                const auto digit = static_cast<uint32_t>(d - '0');
                if (leading && digit == 0)
                    continue;
                leading = false;
                put(key, digit);
            }
            // The count of digits; a run longer than the field holds still orders digit by digit.
            const auto digits =
                static_cast<uint32_t>(std::min<std::size_t>((key.size() - countAt) / 3 - 1, 0xFFFFFF));
            key[countAt] = static_cast<char>((digits >> 16) & 0xFF);
            key[countAt + 1] = static_cast<char>((digits >> 8) & 0xFF);
            key[countAt + 2] = static_cast<char>(digits & 0xFF);
            i = next;
            continue;
        }
        if (skipped(c) || isMark(c))
            continue;
        // A following sound mark composes with its kana.
        if (c >= 0x3041 && c <= 0x3096 && i < text.size()) {
            std::size_t probe = i;
            const int32_t mark = decode(text, probe);
            if (mark >= 0 && isMark(mark))
                if (const int32_t voiced = voice(c, mark); voiced != 0) {
                    c = voiced;
                    i = probe;
                }
        }
        put(key, static_cast<uint32_t>(c) + kCharBase);
    }
}

int compareListOrder(const ListOrderKey& keyA, std::string_view a, const ListOrderKey& keyB,
                     std::string_view b) {
    int order = keyA.compare(keyB);
    if (order == 0)
        order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int compareListOrder(std::string_view a, std::string_view b) {
    thread_local ListOrderKey keyA;
    thread_local ListOrderKey keyB;
    makeListOrderKey(a, keyA);
    makeListOrderKey(b, keyB);
    return compareListOrder(keyA, a, keyB, b);
}

} // namespace Control
