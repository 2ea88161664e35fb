// The text window: the tag edits and the word list as plain functions (tables of cases), then the
// window as start-up makes it (SDL's offscreen driver) over the real effect registry, edit and undo
// services: its target, typing as undo steps, the keys, completion and dropped files.

#include "tests/component/setting/ToolWindowKit.h"
#include "tests/component/setting/MenuAnswerKit.h"

#include "component/setting/EffectItemValueControls.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "component/setting/TextSettingComponent.h"
#include "component/setting/TextTagEdit.h"
#include "core/text/String.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "effect/input/TextInput.h"
#include "platform/KeyMap.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockPlaceholder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::EffectTextSettingComponent;
using Component::TagText;

// ---- tags and words

TagText selected(std::wstring text, std::wstring_view word) {
    // Selects the first occurrence of word, with the anchor before it and the caret after it. The
    // word has to occur in the text: a failed find is not checked and would put the anchor at -1.
    TagText t;
    t.text = std::move(text);
    const auto at = static_cast<int32_t>(t.text.find(word));
    t.anchor = at;
    t.caret = at + static_cast<int32_t>(word.size());
    return t;
}

TEST(TextTagEdit, NudgesWrapTheSelectionInRelativeTags) {
    struct Case {
        const wchar_t* text;
        const wchar_t* word;
        int keys;     // Ctrl+Right presses, or (negative) Ctrl+keypad minus presses for size
        bool size;
        const wchar_t* expected;
    };
    // Two presses give one tag pair holding 2, not two nested pairs, because a relative tag next
    // to the selection is changed in place. A missing closing tag is added with this press's
    // amount only, so <p+1,+0> becomes +2 while the new closing tag gets -1. Absolute tags such as
    // <p10,20> stay as they are. At 2147483647 the opening number cannot grow, yet the closing tag
    // is still added.
    const Case cases[] = {
        {L"a word b", L"word", 2, false, L"a <p+2,+0>word<p-2,+0> b"},
        {L"<p+1,+0>word", L"word", 1, false, L"<p+2,+0>word<p-1,+0>"},
        {L"<p10,20>word<p3,4>", L"word", 1, false, L"<p10,20>word<p3,4>"},
        {L"word", L"word", 1, true, L"<s+1>word<s-1>"},
        {L"<s+0>word<s+0>", L"word", -2, true, L"<s-2>word<s+2>"},
        {L"<p+2147483647,+0>w", L"w", 1, false, L"<p+2147483647,+0>w<p-1,+0>"},
    };
    for (const Case& c : cases) {
        TagText t = selected(c.text, c.word);
        // Each press must report success, even where the text does not change, as with the
        // absolute tags. The sign of keys gives the direction for size; a position nudge goes one
        // to the right whatever the sign.
        for (int i = 0; i < std::abs(c.keys); ++i)
            ASSERT_TRUE(c.size ? Component::changeSize(t, c.keys > 0 ? 1 : -1) : Component::movePosition(t, 1, 0));
        EXPECT_EQ(t.text, c.expected) << System::String::wideToUtf8(c.text);
        // The selection still holds the word.
        EXPECT_EQ(t.text.substr(static_cast<std::size_t>(t.start()), static_cast<std::size_t>(t.end() - t.start())),
                  c.word);
    }
    // With no selection set there is nothing to wrap, so the nudge reports false.
    TagText none;
    none.text = L"abc";
    EXPECT_FALSE(Component::movePosition(none, 1, 0));
}

TEST(TextTagEdit, TagsAreFoundOnlyBetweenTheirMarks) {
    struct Case {
        const wchar_t* text;
        int32_t position;
        bool found;
        wchar_t letter;
    };
    // Both marks belong to the tag: in the eight characters of <p+1,+0>, positions 0 and 7 are
    // inside and 8 is past the end. An unclosed tag, an empty one and one broken by a line break
    // are not tags. In doubled brackets the inner pair counts, and a stray > earlier in the text
    // does no harm.
    const Case cases[] = {
        {L"<p+1,+0>", 3, true, L'p'},  {L"<p+1,+0>", 0, true, L'p'},  {L"<p+1,+0>", 7, true, L'p'},
        {L"<p+1,+0>", 8, false, 0},    {L"<p+1", 2, false, 0},        {L"<<p+1,+1>>", 4, true, L'p'},
        {L"a<#ff\n00>", 3, false, 0},  {L"<>", 1, false, 0},          {L"", 0, false, 0},
        {L"x>y<s1>", 5, true, L's'},
    };
    for (const Case& c : cases) {
        const std::optional<Component::TagPlace> tag = Component::findTag(c.text, c.position);
        EXPECT_EQ(tag.has_value(), c.found) << System::String::wideToUtf8(c.text) << " @" << c.position;
        if (tag && c.found)
            EXPECT_EQ(tag->letter, c.letter);
    }
    // Only relative fields change, and only inside 32 bits.
    std::wstring text = L"<p+99999999999,+0>";
    // The arguments after the letter are the field index, the amount and a position inside the
    // tag. The first field is too large for 32 bits and is left alone, while the second goes from
    // +0 to -1. The result is 0 for both calls, so only the text tells them apart.
    EXPECT_EQ(Component::addTagValue(text, L'p', 0, 1, 3), 0);
    EXPECT_EQ(Component::addTagValue(text, L'p', 1, -1, 3), 0);
    EXPECT_EQ(text, L"<p+99999999999,-1>");
    // The first field already holds the smallest 32-bit number, so -1 is refused, but +10 fits and
    // gives -2147483638. The 5 has no sign, which makes it absolute and fixed.
    text = L"<p-2147483648,5>";
    EXPECT_EQ(Component::addTagValue(text, L'p', 0, -1, 1), 0);
    EXPECT_EQ(Component::addTagValue(text, L'p', 1, 1, 1), 0);
    EXPECT_EQ(Component::addTagValue(text, L'p', 0, 10, 1), 0);
    EXPECT_EQ(text, L"<p-2147483638,5>");
    // The letter must match the tag found at the position; here it is a p tag, not an s tag.
    EXPECT_EQ(Component::addTagValue(text, L's', 0, 1, 1), 0);
}

TEST(TextTagEdit, WordsGoAroundTheSelectionOrAtTheCaret) {
    TagText t = selected(L"abc", L"b");
    Component::insertWord(t, L"<#ff0000>", L"<#>");
    EXPECT_EQ(t.text, L"a<#ff0000>b<#>c");
    // A whole tag leaves its parameters selected.
    EXPECT_EQ(t.text.substr(static_cast<std::size_t>(t.start()), static_cast<std::size_t>(t.end() - t.start())),
              L"ff0000");
    // Without a selection the closing part is dropped, and the inserted word itself ends up
    // selected, from 1 to 5.
    TagText plain;
    plain.text = L"xy";
    plain.anchor = plain.caret = 1;
    Component::insertWord(plain, L"word", L"never");
    EXPECT_EQ(plain.text, L"xwordy");
    EXPECT_EQ(plain.start(), 1);
    EXPECT_EQ(plain.end(), 5);
}

TEST(TextTagEdit, WordListLinesAsWritten) {
    // One mebibyte of label, to show that a very long line is still split at its bar.
    const std::string bigLabel(1 << 20, 'x');
    struct Case {
        std::string line;
        bool taken;
        std::wstring insert;
        std::wstring closing;
    };
    // A line is label, insert and an optional closing part, split at bars; a fourth part is
    // ignored. Lines with no bar, a leading semicolon or invalid UTF-8 yield no item. The two
    // characters \n written in the file become a real line break, and a carriage return at the
    // line's end is removed.
    const std::vector<Case> cases = {
        {"only a label", false, L"", L""},
        {"; a|comment", false, L"", L""},
        {"", false, L"", L""},
        {"色|<#ff0000>|<#>", true, L"<#ff0000>", L"<#>"},
        {"four|a|b|c", true, L"a", L"b"},
        {"改行|1\\n2|3\\n", true, L"1\n2", L"3\n"},
        {"\xff\xfe|bad", false, L"", L""},
        {bigLabel + "|big", true, L"big", L""},
        {"crlf|x\r", true, L"x", L""},
    };
    for (const Case& c : cases) {
        const std::vector<Component::WordItem> words = Component::parseWordList(c.line + "\n");
        // The label is cut to 40 bytes so that a failure on the huge line does not flood the log.
        ASSERT_EQ(words.size(), c.taken ? 1u : 0u) << c.line.substr(0, 40);
        if (!c.taken)
            continue;
        EXPECT_EQ(words[0].insert, c.insert);
        EXPECT_EQ(words[0].closing, c.closing);
    }
    // a, b and d are taken and c is commented out. The last line counts although no line break
    // follows it.
    EXPECT_EQ(Component::parseWordList("a|1\nb|2\r\n;c|3\nd|4").size(), 3u);
}

// ---- the window

class TextWindowTest : public SettingKit::ToolWindowKit {
protected:
    // A set-up that returns false passes only when the test has been marked as skipped. The
    // accessors below dereference window_ unchecked, so they rely on this having succeeded.
    void SetUp() override { ASSERT_TRUE(setUpTools(window_) || IsSkipped()); }

    EffectTextSettingComponent& window() { return *window_; }
    Component::EffectTextSettingControl& field() { return window_->field; }
    // insertText changes the field, and updateAfterEdit then carries the change to the target as
    // an undo step. One call is therefore one step.
    void type(const wchar_t* text) {
        field().insertText(text);
        field().updateAfterEdit();
    }
    // The text key handler is asked first, and procKeyDown runs only if it declines, so a key is
    // never handled twice.
    void key(int32_t virtualKey, uint16_t modifiers) {
        if (!field().procTextKey(virtualKey, modifiers))
            field().procKeyDown(virtualKey);
    }
    // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of its
    // statement, so the file is complete before its path is returned.
    std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = appData() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    SettingKit::MenuAnswers menus_;
    EffectTextSettingComponent* window_ = nullptr;
};

TEST_F(TextWindowTest, TypingIsOneStepPerCharacterAndOnlyTextStepsUndoByKey) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    edit().setFocusObject(text);
    ASSERT_TRUE(field().target);
    EXPECT_TRUE(field().enabled);
    Effect::TextInput& input = textOf(text);
    // This has to be a copy, since input refers to the live effect and its text changes with the
    // typing.
    const std::string original = input.text.text;
    const std::size_t steps = stepCount();
    field().setCaretPosition(field().length());
    type(L"x");
    type(L"y");
    EXPECT_EQ(input.text.text, original + "xy");
    EXPECT_EQ(stepCount(), steps + 2);

    // Ctrl+Z and Ctrl+Shift+Z undo and redo the typing only.
    key('Z', Platform::ModControl);
    EXPECT_EQ(input.text.text, original + "x");
    EXPECT_EQ(System::String::wideToUtf8(field().text), original + "x");
    key('Z', Platform::ModControl | Platform::ModShift);
    EXPECT_EQ(input.text.text, original + "xy");
    {
        // Makes a newest step that is not a text edit. The effect is recorded before the colour
        // changes, and flipping all the bits guarantees a different value.
        Edit::EditScope scope = edit().beginEdit();
        scope.refreshSetting = true;
        if (Undo::UndoService* step = scope.openUndo())
            step->addEffectUpdate(text->effects.front());
        input.textColor.red = static_cast<uint8_t>(input.textColor.red ^ 0xFF);
    }
    // The colour change now lies on top of the typing. The key must not reach past it and take
    // back the y.
    key('Z', Platform::ModControl);
    EXPECT_EQ(input.text.text, original + "xy");

    // The text row of the setting window and this window show each other's edits.
    Component::SettingComponent& settings = *Component::SettingComponent::Get();
    Component::EffectItemTextControl* row = nullptr;
    // The row is found by the address of the item it edits. If none matches, or the control is of
    // another type, row stays null and the assertion below ends the test before it is used.
    for (const auto& control : settings.effectSettings.at(0)->itemControls)
        if (control->getItem() == &input.text)
            row = dynamic_cast<Component::EffectItemTextControl*>(control.get());
    ASSERT_NE(row, nullptr);
    row->procPaint();
    EXPECT_EQ(row->edit.utf8(), original + "xy");
    row->edit.setCaretPosition(0);
    row->edit.insertText(L"Q");
    row->edit.updateAfterEdit();
    // Nothing refreshes the field by hand here: the row's edit alone has to bring the Q into this
    // window.
    EXPECT_EQ(System::String::wideToUtf8(field().text), "Q" + original + "xy");
}

TEST_F(TextWindowTest, TheTargetIsTheFirstEffectsTextAndFollowsShowingAndHiding) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    const std::shared_ptr<Edit::Object> other = place(1, "画像ファイル", {::Test::AllItemsEffect::kName});
    const std::shared_ptr<Edit::Object> figure = place(2, "図形");
    // A later effect's text item is never edited.
    edit().setFocusObject(other);
    EXPECT_FALSE(field().target);
    EXPECT_FALSE(field().enabled);
    EXPECT_EQ(window().title->titleText.textBrush, &(*window().brushList)[Resource::ColorBrushList::TextDisable]);
    edit().setFocusObject(text);
    ASSERT_TRUE(field().target);
    EXPECT_EQ(window().title->titleText.textBrush, &(*window().brushList)[Resource::ColorBrushList::Text]);

    // Hidden, it forgets the target; shown again it edits the focus object from the top.
    field().setCaretPosition(3);
    window().setVisible(false);
    EXPECT_FALSE(field().target);
    EXPECT_TRUE(field().text.empty());
    service().showClientWindow(window());
    ASSERT_TRUE(field().target);
    EXPECT_EQ(field().caret, 0);

    // With the option on, a hidden window shows itself for a text object, not for a figure.
    window().showOnFocus = 1;
    window().setVisible(false);
    // Going through the figure also moves the focus off the text object, so focusing it again is a
    // real change.
    edit().setFocusObject(figure);
    EXPECT_TRUE(window().isHidden());
    edit().setFocusObject(text);
    EXPECT_FALSE(window().isHidden());
    EXPECT_TRUE(field().target);

    // The edit command shows the window and focuses the field.
    window().setVisible(false);
    // Leaves the text object as the only selected one before the command runs.
    edit().clearSelectObject(true);
    edit().selectObject(text, false);
    Edit::EditCommand::editTextObject();
    EXPECT_FALSE(window().isHidden());
    EXPECT_TRUE(field().focused);
}

TEST_F(TextWindowTest, KeysNudgeTagsAndCompletionOffersTheFieldsMenu) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    edit().setFocusObject(text);
    Effect::TextInput& input = textOf(text);
    // Assigning the text directly skips insertText, so the layout is rebuilt first and the edit is
    // then passed on to the target.
    field().text = L"say word now";
    field().updateTextLayout();
    field().updateAfterEdit();
    // In "say word now" the range 4 to 8 is "word".
    field().anchor = 4;
    field().caret = 8;
    field().selectToCaret();
    // Counted after the text was replaced, so that only the three key presses below are measured.
    const std::size_t steps = stepCount();
    key(Platform::VK_RIGHT, Platform::ModControl);
    key(Platform::VK_RIGHT, Platform::ModControl);
    EXPECT_EQ(input.text.text, "say <p+2,+0>word<p-2,+0> now");
    // The size tags go directly around the word, inside the position tags already there.
    key(Platform::VK_ADD, Platform::ModControl);
    EXPECT_EQ(input.text.text, "say <p+2,+0><s+1>word<s-1><p-2,+0> now");
    EXPECT_EQ(stepCount(), steps + 3);

    // In a colour tag's second field the preset colours are offered; in its third the word list.
    field().text = L"<#ff0000,00ff00,x>";
    field().updateTextLayout();
    field().updateAfterEdit();
    // Position 11 lies in 00ff00, which runs from 9 up to 15 with the end excluded. Opening the
    // menu selects that whole field, ready to be replaced.
    field().setCaretPosition(11);
    std::size_t colourMenus = 0;
    menus_.answer([&](Window::MenuHandle& menu) {
        colourMenus = menu.items().size();
        return 0;
    });
    key(Platform::VK_SPACE, Platform::ModControl);
    EXPECT_EQ(menus_.shown, 1);
    EXPECT_GT(colourMenus, 0u);
    EXPECT_EQ(field().selectionStart, 9);
    EXPECT_EQ(field().selectionEnd, 15);

    // The word list of %Default% wins; a colour word leaves its parameter selected.
    std::filesystem::create_directories(System::FileName("%Default%").str());
    // The file has to exist before the next Ctrl+Space, and the temporary stream closes it in this
    // statement.
    std::ofstream(System::FileName("%Default%/default.word").str(), std::ios::binary) << "赤|<#ff0000>|<#>\n";

    // Which menu Ctrl+Space opens: a field's (selected) or the word list.
    struct Case {
        const wchar_t* text;
        int32_t caret;
        bool wordMenu;
        int32_t first, last; // the selected field
    };
    // In <s40,Sans> the font at 5 to 9 has a menu of its own, but the size does not and gets the
    // word list. A caret right before a tag also gets the word list, although findTag counts
    // position 0 as inside.
    const Case cases[] = {
        {L"<#ff0000,00ff00,x>", 3, false, 2, 8},  {L"<#ff0000,00ff00,x>", 16, true, 0, 0},
        {L"<@Sans>", 4, false, 2, 6},              {L"<s40,Sans>", 6, false, 5, 9},
        {L"<s40,Sans>", 3, true, 0, 0},            {L"<#ff0000>", 0, true, 0, 0},
        {L"plain", 2, true, 0, 0},
    };
    for (const Case& c : cases) {
        field().text = c.text;
        field().updateTextLayout();
        field().updateAfterEdit();
        field().setCaretPosition(c.caret);
        // This stays false if no menu opens at all, so for a field's menu the selection is checked
        // as well.
        bool words = false;
        menus_.answer([&](Window::MenuHandle& menu) {
            words = SettingKit::findLabel(menu, "赤\t<#ff0000>") != nullptr;
            return 0;
        });
        key(Platform::VK_SPACE, Platform::ModControl);
        EXPECT_EQ(words, c.wordMenu) << System::String::wideToUtf8(c.text) << " @" << c.caret;
        if (!c.wordMenu) {
            EXPECT_EQ(field().selectionStart, c.first);
            EXPECT_EQ(field().selectionEnd, c.last);
        }
    }
    field().text = L"go";
    field().updateTextLayout();
    field().updateAfterEdit();
    field().setCaretPosition(2);
    // With nothing selected the closing <#> is left out. The tag starts at 2, so its parameter is
    // selected from 4 to 10.
    menus_.choose("赤\t<#ff0000>");
    key(Platform::VK_SPACE, Platform::ModControl);
    EXPECT_EQ(input.text.text, "go<#ff0000>");
    EXPECT_EQ(field().selectionStart, 4);
    EXPECT_EQ(field().selectionEnd, 10);
}

TEST_F(TextWindowTest, DroppedTextFilesGoInAtTheCaret) {
    const std::shared_ptr<Edit::Object> text = place(0, Effect::TextInput::kName);
    edit().setFocusObject(text);
    Effect::TextInput& input = textOf(text);
    field().text = L"ab";
    field().updateTextLayout();
    field().updateAfterEdit();
    field().setCaretPosition(1);

    Window::DropRecord record;
    // The upper-case extension must be accepted like the lower-case one.
    record.files = {writeFile("UPPER.TXT", "X").string()};
    EXPECT_TRUE(field().procDragOver(0, 0, record));
    EXPECT_TRUE(field().procDrop(0, 0, record));
    EXPECT_EQ(input.text.text, "aXb");
    // A legacy code page file is decoded; a folder named like a text file is refused.
    record.files = {writeFile("sjis.txt", "\x83\x65\x83\x4c\x83\x58\x83\x67").string()};
    EXPECT_TRUE(field().procDrop(0, 0, record));
    EXPECT_EQ(input.text.text, "aXテキストb");
    // This one is refused by its name while still being dragged, before any drop.
    record.files = {writeFile("image.png", "x").string()};
    EXPECT_FALSE(field().procDragOver(0, 0, record));
    std::filesystem::create_directories(appData() / "x.txt");
    record.files = {(appData() / "x.txt").string()};
    // Capturing starts before the drop, and pending main thread work is run before the output is
    // read, so a message that was queued is caught too.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(field().procDrop(0, 0, record));
    mainThread_->processPending();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ファイルの読み込みに失敗しました"), std::string::npos);
    EXPECT_EQ(input.text.text, "aXテキストb");
    // Without a target nothing is taken.
    edit().setFocusObject(nullptr);
    // The name alone would be accepted, so the refusal comes from the missing target.
    record.files = {writeFile("late.txt", "y").string()};
    EXPECT_FALSE(field().procDragOver(0, 0, record));
}

} // namespace
