/*
 * Checks the text helpers with tables of inputs and exact results, in three groups: number and
 * clock texts, operations such as splitting, replacing and trimming, and conversions between
 * UTF-8, CP932, UTF-16 and wide strings. The number checks are repeated under a process locale
 * with a decimal comma, which a guard object sets and takes back. The conversion tests run both
 * directions where the text survives the trip, and otherwise fix how many replacement characters a
 * damaged or unsupported sequence yields.
 */
#include "core/text/String.h"

#include "core/log/StdError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace String = System::String;
using namespace std::string_literals;

namespace {

// ---- Number and time texts -------------------------------------------------------------------

TEST(StringNumber, FormatNumberDropsTrailingZerosAndPoint) {
    // The results match "%f" with its tail cut: 1.25 prints as "1.250000" and becomes "1.25", 120
    // prints as "120.000000" and becomes "120". The zero of 120 itself has to stay, so cutting
    // must stop at the point.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.25, "1.25"},
        {-3, "-3"},
        {0, "0"},
        {100, "100"},
        {0.5, "0.5"},
        {120, "120"},
        {1e-7, "0"},
        {-1e-7, "-0"},           // as "%f" prints it
        {0.1234567, "0.123457"}, // "%f" rounds to six places
        {1e15, "1000000000000000"},
        {-2.5e-3, "-0.0025"},
        {1.0000004, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String::formatNumber(c.value), c.text);
    }
}

TEST(StringNumber, RemoveTrailingZerosOnlyTouchesTextsWithPoint) {
    // Without a point nothing is cut, or "100" would become "1". "100.000" loses its zeros and
    // then the bare point; "." loses the point and ends up empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.2500", "1.25"}, {"100", "100"}, {"100.000", "100"},  {"0.0", "0"}, {".", ""},
        {"", ""},           {"abc", "abc"}, {"1.5e10", "1.5e1"}, // only trailing characters count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        String::removeTrailingZeros(text);
        EXPECT_EQ(text, c.out);
    }
}

// Makes a locale whose decimal separator is "," the process locale, or reports that none exists.
// When none is installed, one is compiled into a scratch folder (localedef reads its sources from
// /usr/share/i18n), so the check runs on bare machines too.
class CommaLocale {
public:
    // Tries the usual names of installed locales first, since compiling one is slow and needs
    // localedef. If both ways fail, no exception is thrown; active() stays false and the test
    // skips itself.
    CommaLocale() {
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
            if (use(name))
                return;
        }
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("tavrin2-locale-" + std::to_string(::getpid()));
        std::string command = "localedef -i de_DE -f UTF-8 --no-archive '" +
                              (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        std::filesystem::create_directories(folder);
        // Remembered before the command runs, so the destructor removes the folder even when
        // localedef fails.
        folder_ = folder;
        // A zero exit status means that the locale was written. LOCPATH then makes setlocale look
        // in the scratch folder, so it has to be set before use() is called.
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", folder.c_str(), 1);
            use("de_DE.UTF-8");
        }
    }
    // Undoes everything in turn: the locale first, then the search path, then the files. A process
    // left with a decimal comma would disturb later tests that print or parse numbers.
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        if (!folder_.empty()) {
            ::unsetenv("LOCPATH");
            // The overload with an error code does not report failure by an exception, which must
            // not leave a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    bool active() const { return active_; }

private:
    // Sets the locale and keeps it only if it really prints a comma; a name that setlocale accepts
    // proves nothing about the decimal sign. On failure after a successful switch the locale goes
    // back to "C", so the next candidate starts from there.
    bool use(const char* name) {
        if (!std::setlocale(LC_ALL, name))
            return false;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        // The s suffix makes the right side a std::string, so the characters are compared and not
        // two addresses.
        active_ = probe == "1,5"s;
        if (!active_)
            std::setlocale(LC_ALL, "C");
        return active_;
    }

    bool active_ = false;
    std::filesystem::path folder_;
};

TEST(StringNumber, NumbersIgnoreCommaDecimalLocale) {
    // Must live to the end of the test, because its destructor ends the comma locale. It also runs
    // on the way out when the test is skipped.
    CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a decimal comma can be set";
    EXPECT_EQ(String::formatNumber(120), "120");
    EXPECT_EQ(String::formatNumber(-1.25), "-1.25");
    EXPECT_EQ(String::format("%f", 120.0), "120.000000");
    EXPECT_DOUBLE_EQ(System::Std::stod("1.5"), 1.5);
    std::size_t used = 0;
    // Even with the comma as the process's decimal sign, parsing stops in front of it: value 1,
    // one character used.
    EXPECT_DOUBLE_EQ(System::Std::stod("1,5", &used), 1.0);
    EXPECT_EQ(used, 1u);
    EXPECT_FLOAT_EQ(System::Std::stof(" 2.25"), 2.25f);
}

TEST(StringTime, ClockTexts) {
    // 3723.456 s is 1 h, 2 min and 3.456 s, and the fraction is cut to .45. Hours have no upper
    // limit and grow past two digits. The text holds at most 15 characters: "100000:00:00.00" just
    // fits, while the minus sign of -360000000 pushes out the last digit.
    const struct {
        double seconds;
        const char* fraction;
        const char* whole;
    } cases[] = {
        {3723.456, "01:02:03.45", "01:02:03"},
        {-0.5, "-00:00:00.50", "-00:00:00"}, // the sign comes from the value, not from the whole seconds
        {0, "00:00:00.00", "00:00:00"},
        {59.999, "00:00:59.99", "00:00:59"}, // truncated, never rounded up to a minute
        {360000, "100:00:00.00", "100:00:00"},
        {-3599.5, "-00:59:59.50", "-00:59:59"},
        {12345678.25, "3429:21:18.25", "3429:21:18"},
        {360000000, "100000:00:00.00", "100000:00:00"},
        {-360000000, "-100000:00:00.0", "-100000:00:00"}, // cut at 15 characters
        {3.6e11, "100000000:00:00", "100000000:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(String::formatTimeFraction(c.seconds), c.fraction);
        EXPECT_EQ(String::formatTime(c.seconds), c.whole);
    }
}

// ---- Text operations ------------------------------------------------------------------------

TEST(StringText, SplitKeepsEmptyPieces) {
    using Pieces = std::vector<std::string>;
    // A text with n separators gives n + 1 pieces, so the empty text gives one empty piece and ","
    // gives two. Callers that index pieces by position rely on the empty ones being kept.
    const struct {
        const char* text;
        Pieces pieces;
    } cases[] = {
        {"", {""}},
        {",", {"", ""}},
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b", ""}},
        {",a", {"", "a"}},
        {"abc", {"abc"}},
        {"1.5,日本,x y", {"1.5", "日本", "x y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String::splitComma(c.text), c.pieces);
        EXPECT_EQ(String::split(c.text, ','), c.pieces);
    }
    EXPECT_EQ(String::split("a|b||c", '|'), (Pieces{"a", "b", "", "c"}));
    // The explicit length 3 keeps the NUL and what follows in the view; built from the bare
    // literal, it would end after "a".
    EXPECT_EQ(String::split(std::string_view("a\0b", 3), '\0'), (Pieces{"a", "b"}));
}

TEST(StringText, ReplaceAllDoesNotSearchInsertedText) {
    // The search goes on behind the inserted text. "aaaa" with "aa" to "a" gives "aa", where a
    // search from the start would shrink it further to "a"; "a" to "aa" would never finish if the
    // new text were searched again.
    const struct {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        {"aaaa", "aa", "a", "aa"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"%Plugin%/x/%Plugin%", "%Plugin%", "/opt/p", "/opt/p/x//opt/p"},
        {"abc", "", "x", "abc"}, // an empty pattern matches nothing
        {"abc", "abcd", "x", "abc"},
        {"日本日本", "日本", "", ""},
        {"a.b.c", ".", "..", "a..b..c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " "s + c.from);
        std::string text = c.text;
        String::replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.result);
    }
}

TEST(StringText, ReplaceBraceVariables) {
    // asked lists the names the callback must receive, in order. A name has at least one character
    // and runs from the first open brace to the nearest closing one after it: in "{a{b}c}" the
    // name is "a{b", and "c}" stays as plain text.
    const struct {
        const char* text;
        const char* result;
        std::vector<std::string> asked;
    } cases[] = {
        // The same name twice: asked for each occurrence, both replaced at the first answer.
        {"{frame}/{frame}", "<frame>/<frame>", {"frame", "frame"}},
        {"{a} and {b}", "<a> and <b>", {"a", "b"}},
        {"{} stays", "{} stays", {}},
        {"{}}", "<}>", {"}"}}, // at least one character, then the nearest "}"
        {"{{a}", "<{a>", {"{a"}},
        {"{a{b}c}", "<a{b>c}", {"a{b"}},
        {"open {", "open {", {}},
        {"{a\nb} {c}", "{a\nb} <c>", {"c"}}, // no placeholder across a line end
        {"{loop}", "<loop>", {"loop"}},
        {"{wrap}", "{inner}", {"wrap"}}, // answers are not expanded again
        {"{時間} s", "<時間> s", {"時間"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> asked;
        std::string text = c.text;
        String::replaceBraceVariables(text, [&](const std::string& name) {
            // Logged before answering, so the test sees repeated questions too and not just the
            // final text.
            asked.push_back(name);
            return name == "wrap" ? "{inner}"s : "<" + name + ">";
        });
        EXPECT_EQ(text, c.result);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(StringText, ReplaceVariablesExpandsInOnePass) {
    // Largely the same inputs as for replaceBraceVariables, as the two agree on what counts as a
    // placeholder. The row with {wrap} and {inner} shows the single pass: the {inner} that came
    // from an answer stays, while the one in the source text is asked for and replaced.
    const struct {
        const char* text;
        const char* result;
        std::vector<std::string> asked;
    } cases[] = {
        {"{frame}/{frame}", "<frame>/<frame>", {"frame", "frame"}},
        {"{} stays", "{} stays", {}},
        {"{}}", "<}>", {"}"}},
        {"{{a}", "<{a>", {"{a"}},
        {"{a{b}c}", "<a{b>c}", {"a{b"}},
        {"open {", "open {", {}},
        {"{a\nb} {c}", "{a\nb} <c>", {"c"}},
        // A value holding a later match stays as it is: no second expansion.
        {"{wrap} {inner}", "{inner} <inner>", {"wrap", "inner"}},
        {"{時間} s", "<時間> s", {"時間"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> asked;
        const std::string text = String::replaceVariables(c.text, [&](std::string_view name) {
            // The name arrives as a view, so a std::string copy is stored; the list is read after
            // the call, when the viewed characters need not exist any more.
            asked.emplace_back(name);
            return name == "wrap" ? "{inner}"s : "<" + std::string(name) + ">";
        });
        EXPECT_EQ(text, c.result);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(StringText, TrimRemovesOnlySpaces) {
    // Just the space character is removed. A tab stops the trimming, so " \t12 " keeps its tab,
    // and the ideographic space U+3000 stays as well. A text made up of spaces becomes empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  12 ", "12"},
        {"\t12\t", "\t12\t"},
        {" \t12 ", "\t12"},
        {"a b", "a b"},
        {"    ", ""},
        {"", ""},
        {" ", ""},
        {"\u3000x\u3000", "\u3000x\u3000"},
        {" [Section] ", "[Section]"},
    };
    for (const auto& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message.
        SCOPED_TRACE("'"s + c.in + "'");
        std::string text = c.in;
        String::trim(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(StringText, StartsWith) {
    // The empty prefix matches any text, the empty one included; a prefix longer than the text
    // never matches. The comparison is by bytes, which also works for whole UTF-8 characters.
    const struct {
        const char* text;
        const char* prefix;
        bool result;
    } cases[] = {
        {"@name", "@", true}, {"abc", "", true},    {"", "", true},      {"", "a", false},
        {"ab", "abc", false}, {"abc", "abc", true}, {"abc", "b", false}, {"日本語", "日本", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + "|"s + c.prefix);
        EXPECT_EQ(String::startsWith(c.text, c.prefix), c.result);
    }
}

TEST(StringText, SkipPastStopsAtControlCharacters) {
    // When the character is found, the result points behind it: in "@name rest" the space is at 5,
    // so 6. When a control character comes first, the result points at it, so a scan never leaves
    // its line. Searching for the terminator itself gives 3 for "ab", one past the end of the
    // array, and that pointer must not be read.
    const struct {
        const char* text;
        char c;
        std::ptrdiff_t offset; // of the result from the start
    } cases[] = {
        {"@name rest\r\n", ' ', 6},
        {"@name\r\nnext line", ' ', 5}, // not on this line: the control character
        {"abc", ' ', 3},                // the terminator is a control character too
        {"ab\tc d", ' ', 2},            // a tab ends the scan
        {"ab\r\n", '\r', 3},            // the control character sought is passed
        {"ab", '\0', 3},                // even when it is the terminator
        {"日本 x", ' ', 7},             // UTF-8 bytes are no control characters
        {"a=b=c", '=', 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(String::skipPast(c.text, c.c) - c.text, c.offset);
    }
}

TEST(StringText, FormatCutsAtCharacterBoundary) {
    // Results hold at most 1023 bytes: 1022 plus "b" fits, and with "bc" the "c" is dropped.
    const std::string a(1022, 'a');
    EXPECT_EQ(String::format("%s", a.c_str()), a);
    EXPECT_EQ(String::format("%s", (a + "b").c_str()).size(), 1023u);
    EXPECT_EQ(String::format("%s", (a + "bc").c_str()), a + "b");
    // "日" is three bytes: 1022 + 3 would end at 1025, so the whole character goes.
    EXPECT_EQ(String::format("%s日", a.c_str()), a);
    // 1021 + 2 bytes fill the 1023 exactly, so the first "é" stays whole and the second one is
    // dropped whole.
    const std::string twoBytes = std::string(1021, 'a') + "é";
    EXPECT_EQ(String::format("%sé", twoBytes.c_str()), twoBytes);
    EXPECT_EQ(String::format("%d/%s", 7, "x"), "7/x");
}

// ---- Code pages -----------------------------------------------------------------------------

TEST(StringCodePage, Cp932RoundTrips) {
    // Each row is converted both ways, so every pair must be a one-to-one match. The second byte
    // of "ソ" is 0x5C, the code of the backslash, so the converter must read bytes in pairs and not
    // treat that one as a character. The NUL row needs std::string fields, since a char pointer
    // would end at the NUL.
    const struct {
        const char* name;
        std::string cp932;
        std::string utf8;
    } cases[] = {
        {"japanese", "\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67", "日本語テキスト"},
        {"ascii", "abc 123", "abc 123"},
        {"backslash, not yen", "C:\\dir\\a.txt", "C:\\dir\\a.txt"},
        {"tilde, not overline", "~/x", "~/x"},
        {"fullwidth tilde", "\x81\x60", "～"}, // U+FF5E; other Shift_JIS tables give U+301C
        {"fullwidth minus", "\x81\x7c", "－"}, // U+FF0D, not U+2212
        {"circled digit (NEC row 13)", "\x87\x40", "①"},
        {"IBM extension", "\xfb\xfc", "髙"},
        {"half-width katakana", "\xb1\xb2", "ｱｲ"},
        {"katakana with second byte 0x5C", "\x83\x5c", "ソ"},
        {"empty", "", ""},
        {"nul inside", "a\0b"s, "a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(String::ansiToUtf8(c.cp932), c.utf8);
        EXPECT_EQ(String::utf8ToAnsi(c.utf8), c.cp932);
    }
}

TEST(StringCodePage, Cp932ReplacesWhatItCannotHold) {
    // One "?" stands for one character, not for one byte or UTF-16 unit: the emoji takes four
    // bytes in UTF-8 and becomes a single "?", and so do the two bytes of the cut sequence.
    const struct {
        const char* name;
        std::string utf8;
        std::string cp932;
    } cases[] = {
        {"latin", "café", "caf?"},
        {"emoji is one character", "a😀b", "a?b"},
        {"hangul", "한국", "??"},
        {"broken UTF-8",
         "a\xff"
         "b",
         "a?b"},
        {"cut sequence", "x\xe6\x97", "x?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(String::utf8ToAnsi(c.utf8), c.cp932);
    }
    // A lead byte without a valid second byte is replaced alone. The space after \x81 is no trail
    // byte, so it has to survive as text.
    const struct {
        const char* name;
        std::string cp932;
        std::string utf8;
    } undecodable[] = {
        {"unassigned single byte", "a\x80z", "a\uFFFDz"},
        {"lead byte without trail at end", "ab\x81", "ab\uFFFD"},
        {"lead byte before a space", "\x81 A", "\uFFFD A"},
    };
    for (const auto& c : undecodable) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(String::ansiToUtf8(c.cp932), c.utf8);
    }
}

TEST(StringCodePage, LongTextsConvertWhole) {
    std::string cp932;
    std::string utf8;
    // 5000 rounds make 15000 bytes of CP932 and 20000 of UTF-8, enough to show a conversion that
    // stops at the end of a working buffer or splits a character between two steps.
    for (int i = 0; i < 5000; ++i) {
        // The literal is in two parts because a hex escape takes all hex digits that follow;
        // "\xfaa" would be read as one number.
        cp932 += "\x93\xfa"
                 "a";
        utf8 += "日a";
    }
    EXPECT_EQ(String::ansiToUtf8(cp932), utf8);
    EXPECT_EQ(String::utf8ToAnsi(utf8), cp932);
}

TEST(StringCodePage, Cp932ConvertsOnManyThreadsAtOnce) {
    // Each thread converts its own text; a converter shared between threads would mix them up.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes it while the threads run. wrong is
        // shared by reference and therefore atomic.
        threads.emplace_back([t, &wrong] {
            const std::string utf8 =
                std::string(200, static_cast<char>('a' + t)) + "日本語" + std::to_string(t);
            const std::string cp932 = String::utf8ToAnsi(utf8);
            for (int i = 0; i < 500; ++i) {
                // Checking the way back against utf8 also catches a wrong first conversion, which
                // a comparison with cp932 alone would repeat unnoticed.
                if (String::utf8ToAnsi(utf8) != cp932 || String::ansiToUtf8(cp932) != utf8)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after all threads are joined, so every mismatch has been counted.
    EXPECT_EQ(wrong, 0);
}

TEST(StringCodePage, UnicodeRoundTrips) {
    // U+1F600 takes two UTF-16 units: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and whose lower ten bits 0x200 give 0xDE00. In the wide string it is one character,
    // which takes a 32-bit wchar_t.
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
        std::wstring wide;
    } cases[] = {
        {"empty", "", u"", L""},
        {"ascii", "abc", u"abc", L"abc"},
        {"japanese", "日本語", u"日本語", L"日本語"},
        {"outside the BMP", "a😀b",
         u"a\xD83D\xDE00"
         u"b",
         L"a\U0001F600b"},
        {"last code point", "\U0010FFFF", u"\xDBFF\xDFFF", L"\U0010FFFF"},
        {"nul inside", "a\0b"s, u"a\0b"s, L"a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(String::utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(String::utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(String::utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(String::wideToUtf8(c.wide), c.utf8);
    }
    EXPECT_EQ(String::utf8ToUtf16("😀").size(), 2u); // counts in UTF-16 units
}

TEST(StringCodePage, MalformedInputBecomesReplacementCharacter) {
    // A sequence that starts correctly and breaks off gives one replacement for all its bytes, as
    // in "\xe6\x97z". Where the second byte is already impossible after the first, as 0x80 after
    // 0xe0, each byte is replaced by itself, so the overlong three bytes give three.
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut sequence, one replacement", "\xe6\x97z", u"\uFFFDz"},
        {"cut at end", "\xf0\x9f\x98", u"\uFFFD"},
        {"invalid byte", "\xff", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(String::utf8ToUtf16(c.utf8), c.utf16);
        // The wide and the UTF-16 route must replace in the same places; both go back to UTF-8
        // because their units differ in size.
        EXPECT_EQ(String::wideToUtf8(String::utf8ToWide(c.utf8)), String::utf16ToUtf8(c.utf16));
    }
    EXPECT_EQ(String::utf16ToUtf8(u"a\xD800"
                                  "b"),
              "a\uFFFDb");
    // A low surrogate followed by a high one is no pair, so each is replaced by itself.
    EXPECT_EQ(String::utf16ToUtf8(u"\xDC00\xD800"), "\uFFFD\uFFFD");
    // A wide string can hold values that no character has: 0xD800 is a lone surrogate and 0x110000
    // is one above the last code point. Each becomes one U+FFFD.
    EXPECT_EQ(
        String::wideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)}),
        "a\uFFFD\uFFFD");
}

TEST(StringCodePage, IsUtf8IsStrict) {
    // The rows sit at the edges of the valid ranges. The overlong forms encode 0x7F, 0x7FF and
    // 0xFFFF, the largest values that fit in one byte less; f4 8f bf bf is U+10FFFF, and f4 90 80
    // 80 is the next value. An encoded U+FFFD is valid, so the check cannot be done by decoding
    // and looking for replacement characters.
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "plain text\r\n", true},
        {"two, three and four bytes", "é日😀", true},
        {"last code point", "\xf4\x8f\xbf\xbf", true},
        {"U+FFFD itself", "\xef\xbf\xbd", true},
        {"nul", "a\0b"s, true},
        {"overlong two bytes", "\xc1\xbf", false},
        {"overlong three bytes", "\xe0\x9f\xbf", false},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", false},
        {"surrogate", "\xed\xb0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
        {"truncated at end", "ab\xe6\x97", false},
        {"truncated before ASCII",
         "\xe6\x97"
         "a",
         false},
        {"lone continuation", "\x80", false},
        {"CP932 bytes", "\x93\xfa\x96\x7b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(String::isUtf8(c.bytes), c.valid);
    }
}

} // namespace
