// The edit field's text model: code-point steps, line ends, the filter and the full-width fold.

#include "window/control/EditText.h"

#include <gtest/gtest.h>

namespace {

using Control::EditText;

TEST(EditText, PastedLineEndsBecomeLineFeeds) {
    EditText edit;
    EXPECT_TRUE(edit.insertText(L"a\r\nb\rc"));
    EXPECT_EQ(edit.text, L"a\nb\nc");
    EXPECT_EQ(edit.caret, 5);
    // In the middle, the caret stays right behind the pasted text.
    edit.setCaretPosition(1);
    edit.insertText(L"x\r\ny");
    EXPECT_EQ(edit.text, L"ax\ny\nb\nc");
    EXPECT_EQ(edit.caret, 4);
    edit.deleteText(1, 4);
    EXPECT_EQ(edit.getLineStart(3), 2);
    EXPECT_EQ(edit.getLineEnd(2), 3);
    EXPECT_EQ(edit.getLineStart(0), 0);
    EXPECT_EQ(edit.getLineEnd(4), 5);
    EXPECT_EQ(edit.getLineStart(2), 2);
}

TEST(EditText, FilterKeepsOnlyMatches) {
    EditText edit;
    edit.filter.emplace(L"[0-9+\\-.]", std::regex::ECMAScript);
    EXPECT_FALSE(edit.insertText(L"a"));
    EXPECT_EQ(edit.text, L"");
    EXPECT_TRUE(edit.insertText(L"1a2"));
    EXPECT_EQ(edit.text, L"12");
    // The fold runs before the filter: full-width digits pass once folded.
    EXPECT_FALSE(edit.insertText(L"\uFF13"));
    edit.foldWidth = true;
    EXPECT_TRUE(edit.insertText(L"\uFF13"));
    EXPECT_EQ(edit.text, L"123");
}

TEST(EditText, FullWidthFold) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    for (const Case& c : {Case{L"\uFF01", L"!"}, Case{L"\uFF10\uFF19", L"09"}, Case{L"\uFF21\uFF5A", L"Az"},
                          Case{L"\uFF5E", L"~"}, Case{L"\uFF0D\uFF0E", L"-."},
                          Case{L"\uFF00\uFF5F\u3000", L"\uFF00\uFF5F\u3000"}}) { // outside: left alone
        std::wstring text = c.in;
        Control::foldFullWidth(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(EditText, StepsNeverSplitACharacterOutsideTheBmp) {
    EditText edit;
    edit.insertText(L"a\U0001F600b");
    ASSERT_EQ(edit.length(), 3);
    EXPECT_EQ(edit.byteIndex(1), 1);
    EXPECT_EQ(edit.byteIndex(2), 5);
    EXPECT_EQ(edit.byteIndex(3), 6);
    EXPECT_EQ(edit.codePointIndex(3), 1); // inside the emoji's bytes
    EXPECT_EQ(edit.codePointIndex(5), 2);
    EXPECT_EQ(edit.utf8(), "a\xF0\x9F\x98\x80" "b");

    edit.setCaretPosition(2);
    edit.deleteBackward();
    EXPECT_EQ(edit.text, L"ab");
    EXPECT_EQ(edit.caret, 1);
    edit.insertText(L"\U0001F600");
    edit.setCaretPosition(1);
    edit.deleteForward();
    EXPECT_EQ(edit.text, L"ab");
    edit.setCaretPosition(0);
    edit.deleteBackward(); // nothing before the start
    edit.setCaretPosition(2);
    edit.deleteForward(); // nor after the end
    EXPECT_EQ(edit.text, L"ab");
}

TEST(EditText, DeleteMovesTheCaretAndDropsAStaleSelection) {
    EditText edit;
    edit.insertText(L"hello world");
    edit.anchor = 0;
    edit.selectToCaret();
    EXPECT_EQ(edit.selectionEnd, 11);
    edit.deleteText(3, 8); // caret behind the range moves back with the text
    EXPECT_EQ(edit.text, L"helrld");
    EXPECT_EQ(edit.caret, 6);
    EXPECT_EQ(edit.selectionEnd, 0); // past the new end: dropped
    EXPECT_FALSE(edit.hasSelection());
    edit.setCaretPosition(4);
    edit.deleteText(2, 99); // clamped; a caret inside lands on the first
    EXPECT_EQ(edit.text, L"he");
    EXPECT_EQ(edit.caret, 2);
    edit.setCaretPosition(-3);
    EXPECT_EQ(edit.caret, 0);
}

} // namespace
