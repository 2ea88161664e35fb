// Dialogs built from rows, run for real over the main window on SDL's offscreen driver: keys reach the
// focused field, Enter, Escape and OK end the dialog as the rows allow, a refused text shows its hint
// and keeps the dialog open with the other rows' values untouched, and the main window is locked while
// the dialog runs.

#include "tests/window/MainWindowKit.h"

#include "core/text/String.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogListView.h"
#include "media/draw/ResourceService.h"
#include "platform/KeyMap.h"
#include "window/ToolTips.h"
#include "window/WindowControl.h"
#include "window/control/EditControl.h"
#include "window/control/LayoutControl.h"
#include "window/control/ListBox.h"
#include "window/control/ListViewControl.h"

#include <SDL.h>
#include <pango/pango.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Dialog::DialogTemplate;
using Window::WindowHandle;

// Runs its steps inside its own modal loop, one posted closure after another, while it runs.
class ScriptedDialog : public DialogTemplate {
public:
    using Step = std::function<void(ScriptedDialog&)>;
    // A test fills steps and then calls create(), which runs the modal loop and returns when the
    // dialog has ended: true if it was submitted, false if it was cancelled.
    explicit ScriptedDialog(std::string title = "test") : DialogTemplate(std::move(title)) {}

    // Posted and not called directly, so the first step runs from the message loop, after the
    // creation has finished.
    void onCreated() override { postStep(0); }
    // Records a command before the base class handles it, so the one that closes the dialog is
    // recorded too. The id is the low 16 bits of wParam.
    bool procMessage(WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam,
                     Window::LPARAM lParam) override {
        // Commands of buttons and keys; the fields' notifications have id 0.
        if (message == Window::WM_COMMAND && (wParam & 0xFFFF) != 0)
            commands.push_back(static_cast<int32_t>(wParam & 0xFFFF));
        return DialogTemplate::procMessage(hwnd, message, wParam, lParam);
    }

    // Sends a key press through the same entry point as real input. The event carries the dialog's
    // window id, so the window must exist; the window code then finds the focused control by
    // itself.
    void key(int32_t virtualKey) {
        Platform::InputEvent event;
        event.type = Platform::InputEventType::KeyDown;
        event.windowId = window()->native().id();
        event.virtualKey = virtualKey;
        WindowHandle::dispatchInput(event);
    }
    // Each character with its key, as the desktop reports typing.
    void type(const char* text) {
        // Works for ASCII letters and digits, whose virtual key is the upper-case character, and
        // sends one byte per event. The cast to unsigned char is needed because toupper is
        // undefined for negative values.
        for (const char* c = text; *c != 0; ++c) {
            key(std::toupper(static_cast<unsigned char>(*c)));
            Platform::InputEvent event;
            event.type = Platform::InputEventType::Text;
            event.windowId = window()->native().id();
            event.text[0] = *c;
            event.textOfKey = true;
            WindowHandle::dispatchInput(event);
        }
    }

    // Must be set before create(), since onCreated posts the first one. Each step runs after the
    // previous one has returned to the loop.
    std::vector<Step> steps;
    std::vector<int32_t> commands;

private:
    // Posts the step at index; that closure runs the step and then posts the next. Between two
    // steps the loop can handle what the first one caused, so a step that follows a closing one
    // finds no window and ends the chain.
    void postStep(std::size_t index) {
        if (index >= steps.size())
            return;
        System::MainThread::post([this, index, alive = std::weak_ptr<int>(alive_)] {
            // The order matters: alive is tested first because window() reads the dialog, which
            // may be destroyed by the time a leftover closure runs.
            if (alive.expired() || window() == nullptr)
                return;
            steps[index](*this);
            postStep(index + 1);
        });
    }
    // Owned by the dialog alone; the closures hold weak pointers to it, which expire together with
    // the dialog.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class DialogRunTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
    }
    void TearDown() override {
        // The list box and the tool tips are reached through static calls, not owned by a test, so
        // they are taken down here, before the main window goes.
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }
};

TEST_F(DialogRunTest, OneFieldTakesKeysAndEnterSubmits) {
    ScriptedDialog dialog;
    auto* count = dialog.addInteger("回数", 5, 0, 100);
    bool lockedMeanwhile = false;
    std::string ownerTitle;
    dialog.steps = {[&](ScriptedDialog& d) {
                        lockedMeanwhile = !hwnd().native().isEnabled();
                        // Backspace removes the initial 5, so "1a2" without its letter leaves 12
                        // and not 512.
                        d.key(Platform::VK_BACK);
                        // The digits-only field drops the letter.
                        d.type("1a2");
                    },
                    [&](ScriptedDialog& d) { d.key(Platform::VK_RETURN); }};
    ASSERT_TRUE(dialog.create());
    EXPECT_EQ(count->value, 12);
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_TRUE(hwnd().native().isEnabled());
    // The window and the rows' controls exist only while create() runs. Afterwards the pointers
    // are null and the results are read from the rows' values.
    EXPECT_EQ(dialog.window(), nullptr);
    EXPECT_EQ(count->control, nullptr);
    // A single one-line row gets no OK button, which is why Enter submits here.
    EXPECT_FALSE(dialog.showOk);
    EXPECT_FALSE(dialog.enterIgnored);
}

TEST_F(DialogRunTest, EscapeCancelsAndKeepsTheValues) {
    ScriptedDialog dialog;
    auto* name = dialog.addText("名前", "before");
    // The typed x reaches the control, but a row's value is written only on submit, so cancelling
    // leaves "before".
    dialog.steps = {[](ScriptedDialog& d) { d.type("x"); },
                    [](ScriptedDialog& d) { d.key(Platform::VK_ESCAPE); }};
    EXPECT_FALSE(dialog.create());
    EXPECT_EQ(name->value, "before");
    // Escape arrives as command 2.
    EXPECT_EQ(dialog.commands, (std::vector<int32_t>{2}));
}

TEST_F(DialogRunTest, EnterIsIgnoredWithOkUnlessTheSettingSaysSo) {
    ScriptedDialog dialog;
    auto* first = dialog.addText("a", "1");
    dialog.addText("b", "2");
    bool stayed = false;
    dialog.steps = {[](ScriptedDialog& d) { d.key(Platform::VK_RETURN); },
                    [&](ScriptedDialog& d) {
                        // That this step runs at all already shows the dialog survived Enter, as
                        // postStep drops the steps of a closed dialog.
                        stayed = d.window() != nullptr;
                        d.type("3");
                        d.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                    }};
    ASSERT_TRUE(dialog.create());
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(dialog.showOk);
    EXPECT_TRUE(dialog.enterIgnored);
    // The first field has the focus from the start, with the caret after its text: "1" and the
    // typed "3" give "13". The Enter before it added nothing.
    EXPECT_EQ(first->value, "13");
}

TEST_F(DialogRunTest, ButtonEntriesRunTheirCallbacks) {
    ScriptedDialog dialog;
    dialog.addText("a", "");
    int clicked = 0;
    // Ids count up from 10000 in the order of the calls. An entry with an empty label uses up an
    // id too, although it gets no control.
    const int32_t id = dialog.addButton("押す", 0, [&] { ++clicked; });
    // Adding 10 where the other callback adds 1 tells the two apart: 11 means each ran once.
    const int32_t hidden = dialog.addButton("", 0, [&] { clicked += 10; });
    EXPECT_EQ(id, 10000);
    EXPECT_EQ(hidden, 10001);
    dialog.steps = {[&](ScriptedDialog& d) {
        d.sendMessage(Window::WM_COMMAND, static_cast<Window::WPARAM>(id));
        d.sendMessage(Window::WM_COMMAND, static_cast<Window::WPARAM>(hidden));
        EXPECT_NE(d.controlById(id), nullptr);
        EXPECT_EQ(d.controlById(hidden), nullptr);
        d.key(Platform::VK_ESCAPE);
    }};
    EXPECT_FALSE(dialog.create());
    EXPECT_EQ(clicked, 11);
    // The button callbacks do not reach the hook; the Escape does.
    EXPECT_EQ(dialog.commands, (std::vector<int32_t>{2}));
}

TEST_F(DialogRunTest, TabWalksFieldsAndButtonsAndKeysPressThem) {
    ScriptedDialog dialog;
    // One row alone would show no OK button; okMode 1 forces it, so there are three stops for Tab.
    dialog.okMode = 1;
    auto* text = dialog.addText("a", "");
    int clicked = 0;
    dialog.addButton("押す", 0, [&] { ++clicked; });
    bool enterOnFieldStayed = false;
    dialog.steps = {[&](ScriptedDialog& d) {
                        // The field, the button entry and OK, then round to the field again.
                        d.key(Platform::VK_TAB);
                        // Space and Enter both press the focused button, which makes the two
                        // clicks expected below.
                        d.key(Platform::VK_SPACE);
                        d.key(Platform::VK_RETURN);
                        // From the button entry to OK, then round to the field, where z is typed.
                        d.key(Platform::VK_TAB);
                        d.key(Platform::VK_TAB);
                        d.type("z");
                        // With OK shown Enter in the field does not submit.
                        d.key(Platform::VK_RETURN);
                    },
                    [&](ScriptedDialog& d) {
                        enterOnFieldStayed = true;
                        d.key(Platform::VK_TAB);
                        d.key(Platform::VK_TAB);
                        // Enter on the focused OK presses it.
                        d.key(Platform::VK_RETURN);
                    }};
    ASSERT_TRUE(dialog.create());
    EXPECT_TRUE(enterOnFieldStayed);
    EXPECT_EQ(clicked, 2);
    EXPECT_EQ(text->value, "z");
    // Enter in the field arrives as command 1 and is ignored; Enter on the focused OK sends
    // kOkCommand, which submits. The two presses of the button entry do not appear, as its
    // callback takes them.
    EXPECT_EQ(dialog.commands, (std::vector<int32_t>{1, Dialog::kOkCommand}));
}

TEST_F(DialogRunTest, BoldTextsUseTheBoldFont) {
    Dialog::DialogMeasure measure;
    EXPECT_GT(measure.textWidth("WWWWWWWW", true), measure.textWidth("WWWWWWWW"));
    ScriptedDialog dialog;
    auto* plainRow = dialog.addStatic("plain");
    auto* boldRow = dialog.addStatic("bold");
    // Set before create(), because the row picks its font when it makes the control.
    boldRow->bold = true;
    const Resource::TextFormat* plainFont = nullptr;
    const Resource::TextFormat* boldFont = nullptr;
    dialog.steps = {[&](ScriptedDialog& d) {
        // The controls live only while the dialog runs, so the fonts are noted here and compared
        // by address afterwards. The cast to a reference throws if a row made some other kind of
        // control.
        plainFont = dynamic_cast<Control::TextControl&>(*plainRow->control).textFormat;
        boldFont = dynamic_cast<Control::TextControl&>(*boldRow->control).textFormat;
        d.key(Platform::VK_ESCAPE);
    }};
    dialog.create();
    EXPECT_EQ(plainFont, Control::controlFont());
    ASSERT_NE(boldFont, nullptr);
    EXPECT_NE(boldFont, plainFont);
}

TEST_F(DialogRunTest, TitleIsCutAtSixtyThreeCharacters) {
    std::string title;
    // Each of these characters takes three bytes in UTF-8, so the 63 characters kept are 189
    // bytes. A cut counted in bytes would end after 21 characters.
    for (int i = 0; i < 70; ++i)
        title += "題";
    ScriptedDialog dialog(title);
    dialog.addText("a", "");
    std::string shown;
    dialog.steps = {[&](ScriptedDialog& d) {
        // Copied into a string while the window exists; SDL's pointer belongs to the window.
        shown = SDL_GetWindowTitle(d.window()->native().sdlWindow());
        d.key(Platform::VK_ESCAPE);
    }};
    dialog.create();
    EXPECT_EQ(shown, title.substr(0, 63 * 3));
}

// A refused text shows its hint and keeps the dialog open; the row after it is not submitted.
struct RowCase {
    const char* name;
    // Adds the row under test to the dialog and returns it; the dialog keeps the ownership.
    std::function<Dialog::DialogItem*(DialogTemplate&)> add;
    // Put into the row's control in place of typing.
    const char* text;
    const char* hint; // null: accepted
    // Checks the value stored by an accepted row; it stays null where a hint is expected and is
    // not called then.
    std::function<bool(Dialog::DialogItem&)> holds;
};

// Makes the add function for rows that have no add call of their own in this table. The item needs
// a default constructor, and the raw pointer returned stays good as long as the dialog lives.
template <typename Item> Dialog::DialogItem* plain(DialogTemplate& d) {
    auto item = std::make_unique<Item>();
    item->label = "x";
    return d.addItem(std::move(item));
}

TEST_F(DialogRunTest, RowsRefuseWithTheirHints) {
    using namespace Dialog;
    const char* characters = "使用できない文字が含まれています   \\ / :*? \"'<>|%=,.";
    // Builds a check for one expected integer. The static_cast is unchecked, so it may be paired
    // only with rows made by addInteger.
    auto integerIs = [](int32_t v) {
        return [v](DialogItem& r) { return static_cast<DialogItemInteger&>(r).value == v; };
    };
    // Integers are read from the front and may have text behind them, so "12abc" gives 12, while
    // "abc", an empty text and a number too large for the type are refused. The numbers in a hint
    // are the row's own limits.
    const RowCase cases[] = {
        {"integer trailing text", [](DialogTemplate& d) { return d.addInteger("i", 0, -5, 100); }, "12abc",
         nullptr, integerIs(12)},
        {"integer blank first", [](DialogTemplate& d) { return d.addInteger("i", 0, -5, 100); }, " 7",
         nullptr, integerIs(7)},
        {"integer letters", [](DialogTemplate& d) { return d.addInteger("i", 0, -5, 100); }, "abc",
         "値が不正です (-5 - 100)", nullptr},
        {"integer empty", [](DialogTemplate& d) { return d.addInteger("i", 0, -5, 100); }, "",
         "値が不正です (-5 - 100)", nullptr},
        {"integer too large", [](DialogTemplate& d) { return d.addInteger("i", 0, -5, 100); }, "99999999999",
         "値が不正です (-5 - 100)", nullptr},
        {"number trimmed", [](DialogTemplate& d) { return d.addNumber("n", 0, 0, 2000); }, " 2.5 ", nullptr,
         [](DialogItem& r) { return static_cast<DialogItemNumber&>(r).value == 2.5; }},
        {"number exponent", [](DialogTemplate& d) { return d.addNumber("n", 0, 0, 2000); }, "1e3", nullptr,
         [](DialogItem& r) { return static_cast<DialogItemNumber&>(r).value == 1000; }},
        {"number overflow", [](DialogTemplate& d) { return d.addNumber("n", 0, 0, 2000); }, "1e999",
         "値が不正です (0 - 2000)", nullptr},
        {"number nan", [](DialogTemplate& d) { return d.addNumber("n", 0, 0, 2000); }, "nan",
         "値が不正です (0 - 2000)", nullptr},
        {"name with a point", [](DialogTemplate& d) { return d.addNameText("n", ""); }, "a.b", characters,
         nullptr},
        {"name with a blank", [](DialogTemplate& d) { return d.addNameText("n", ""); }, "a b", nullptr,
         [](DialogItem& r) { return static_cast<DialogItemText&>(r).value == "a b"; }},
        {"name required", [](DialogTemplate& d) { return d.addNameText("n", ""); }, "", "必須項目です",
         nullptr},
        {"move frames", [](DialogTemplate& d) { return d.addMoveFrameText("m", ""); }, "1.5f", "値が不正です",
         nullptr},
        {"folder label nested", plain<DialogItemNameFolderComboBox>, "a\\b", nullptr,
         [](DialogItem& r) { return static_cast<DialogItemComboBox&>(r).value == "a\\b"; }},
        {"folder label doubled", plain<DialogItemNameFolderComboBox>, "a\\\\b",
         "フォーマットが正しくありません", nullptr},
        {"folder label slash", plain<DialogItemNameFolderComboBox>, "a/b",
         "使用できない文字が含まれています   / :*? \"'<>|%=,.", nullptr},
        {"colour of eight digits", plain<DialogItemColor>, "ff00ff00", "値が不正です", nullptr},
        {"colour", plain<DialogItemColor>, "FF0080", nullptr,
         [](DialogItem& r) {
             // Compared through formatColor, which writes lower case: "FF0080" comes back as
             // "ff0080".
             return Dialog::formatColor(static_cast<DialogItemColor&>(r).color) == "ff0080";
         }},
        {"image size", plain<DialogItemImageSize>, "abc", "値が不正です (0 - 0)", nullptr},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool tip is shared by all dialogs, so a hint left from the previous case could
        // otherwise be taken for this one's.
        Window::ToolTips::hide();
        ScriptedDialog dialog;
        DialogItem* row = c.add(dialog);
        // Starts at 1 and has 7 put into its control, so its value tells afterwards whether this
        // row was submitted.
        auto* after = dialog.addInteger("after", 1, 0, 100);
        bool stayed = false;
        std::string hint;
        dialog.steps = {[&](ScriptedDialog& d) {
                            // Set directly and not typed, since a digits-only field would drop
                            // letters and "abc" would never reach the row's own check.
                            d.setControlText(row->control, c.text);
                            d.setControlText(after->control, "7");
                            d.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                        },
                        [&](ScriptedDialog& d) {
                            // Reached only when the text was refused: an accepted one closes the
                            // dialog, and this step is then dropped. Escape ends the dialog that
                            // stayed open, so create() returns false.
                            stayed = true;
                            hint = Window::ToolTips::isShown() ? Window::ToolTips::text() : "";
                            d.key(Platform::VK_ESCAPE);
                        }};
        const bool submitted = dialog.create();
        EXPECT_EQ(submitted, c.hint == nullptr);
        if (c.hint != nullptr) {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(hint, c.hint);
            // Still 1: submitting stops at the first row that refuses.
            EXPECT_EQ(after->value, 1);
        } else {
            EXPECT_EQ(after->value, 7);
            EXPECT_TRUE(c.holds(*row));
        }
    }
}

// The ink of a one-line field's text lies whole inside the field's border: as high as Pango inks the
// text, none of it on the border or clipped away.
TEST_F(DialogRunTest, OneLineFieldsShowTheirTextWholeInsideTheBorder) {
    ScriptedDialog dialog;
    dialog.addText("focus", ""); // takes the keyboard: its caret is ink of its own
    // Glyphs that reach the font's ascent and descent, not past them (accents above capitals do).
    const std::vector<std::string> texts = {"Wgjy", "日本語のテキスト", "1080"};
    for (const std::string& text : texts)
        dialog.addText("t", text);
    dialog.addInteger("n", 1920, 1, 8192);
    struct Seen {
        Window::Rect field;
        // -1 stands for no ink found, which the ASSERT_GE below reports.
        int inkTop = -1, inkBottom = -1; // rows with ink, window pixels
        int expectedInk = 0;
    };
    std::vector<Seen> seen;
    dialog.steps = {[&](ScriptedDialog& d) {
        // Asks for a fresh paint, so the pixels read below are those of the finished fields.
        d.invalidate();
        SDL_Window* window = d.window()->native().sdlWindow();
        ASSERT_NE(SDL_GetWindowSurface(window), nullptr);
        auto pixel = [window](int x, int y) { return ::Test::surfacePixel(window, x, y); };
        // Starts at 1 to leave out the focused first field, whose caret would count as ink.
        for (std::size_t i = 1; i < d.rows.size(); ++i) {
            auto* field = dynamic_cast<Control::EditControl*>(d.rows[i]->control);
            if (field == nullptr)
                continue;
            Seen row;
            row.field = field->fullRect;
            // Lays the same text out again in the field's own font, to learn how many pixel rows
            // its glyphs should cover. The ink rectangle is the drawn part; the logical one
            // includes the line's spacing and is not used.
            Resource::TextLayout layout;
            layout.create(*field->textFormat, System::String::wideToUtf8(field->text));
            PangoRectangle ink, logical;
            pango_layout_get_pixel_extents(layout.get()->get(), &ink, &logical);
            row.expectedInk = ink.height;
            const Window::Rect& r = row.field;
            // The field's background: its right end, which short texts leave empty.
            const uint32_t background = pixel(r.x + r.width - 4, r.y + r.height / 2);
            // Scans inside the border, two pixels from each side: a field at y 0 with height 20 is
            // read from row 2 to row 17.
            for (int y = r.y + 2; y < r.y + r.height - 2; ++y)
                for (int x = r.x + 2; x < r.x + r.width - 2; ++x)
                    if (pixel(x, y) != background) {
                        if (row.inkTop < 0)
                            row.inkTop = y;
                        row.inkBottom = y;
                        // One pixel of another colour is enough to count the row as ink, so the
                        // rest of it is skipped.
                        break;
                    }
            seen.push_back(row);
        }
        d.key(Platform::VK_ESCAPE);
    }};
    dialog.create();
    // Guards the casts above: a row whose control was no edit field would be skipped there and go
    // unnoticed. Three texts and the integer make four.
    ASSERT_EQ(seen.size(), texts.size() + 1);
    for (const Seen& row : seen) {
        SCOPED_TRACE(::testing::Message() << "field at y " << row.field.y << ", height " << row.field.height);
        ASSERT_GE(row.inkTop, 0) << "no text shown";
        // Whole: no row of the text's ink is clipped away.
        EXPECT_GE(row.inkBottom - row.inkTop + 1, row.expectedInk);
        // Inside the 2-pixel border.
        EXPECT_GE(row.inkTop, row.field.y + 2);
        EXPECT_LE(row.inkBottom, row.field.y + row.field.height - 3);
    }
}

// A row that makes a field and sets no text.
class BareFieldRow : public Dialog::DialogItem {
public:
    // Stores the control in the row and stops there, so whatever layout the field needs for an
    // empty text has to come from elsewhere.
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t w, int32_t h) override {
        control = createControl(dialog, "Edit", Dialog::WS_BORDER | Dialog::WS_TABSTOP, {}, 0, x, y, w, h);
    }
    bool submit() override { return true; }
    void update() override {}
};

TEST_F(DialogRunTest, FieldWhoseRowSetsNoTextShowsTheEmptyText) {
    ScriptedDialog dialog;
    auto* row = dialog.addItem(std::make_unique<BareFieldRow>());
    row->label = "bare";
    bool laidOut = false;
    // The starting values differ on purpose, and the two colours below start equal: if the step
    // never ran, the checks after create() would fail.
    int32_t textHeight = 0, lineHeight = -1;
    uint32_t border = 0, outside = 0;
    std::string typed;
    dialog.steps = {[&](ScriptedDialog& d) {
                        auto* field = dynamic_cast<Control::EditControl*>(row->control);
                        ASSERT_NE(field, nullptr);
                        // Nothing has been typed yet, so the layout must have been made without
                        // any text being set.
                        laidOut = !field->layoutOwed();
                        textHeight = field->textHeight;
                        lineHeight = static_cast<int32_t>(std::ceil(field->lineHeight()));
                        SDL_Window* window = d.window()->native().sdlWindow();
                        const Window::Rect& r = field->fullRect;
                        // The pixel on the field's left edge, against the one just outside it. If
                        // they are equal, the border was not drawn.
                        border = ::Test::surfacePixel(window, r.x, r.y + r.height / 2);
                        outside = ::Test::surfacePixel(window, r.x - 1, r.y + r.height / 2);
                        d.type("ab");
                    },
                    [&](ScriptedDialog& d) {
                        typed = d.controlText(row->control);
                        d.key(Platform::VK_ESCAPE);
                    }};
    dialog.create();
    EXPECT_TRUE(laidOut);
    EXPECT_EQ(textHeight, lineHeight);
    EXPECT_NE(border, outside) << "the field was not painted";
    EXPECT_EQ(typed, "ab");
}

TEST_F(DialogRunTest, ListBoxRowChoosesAndKeepsItsSelection) {
    ScriptedDialog dialog;
    auto* list = dialog.addListBox("種類", 1);
    list->addItem("A");
    list->addItem("B");
    list->addItem("C");
    // A text that is not in the list leaves the selection as it was, at the initial 1.
    list->selectText("Z");
    EXPECT_EQ(list->selectedIndex, 1);
    list->selectText("C");
    EXPECT_EQ(list->selectedIndex, 2);
    std::string shown;
    dialog.steps = {[&](ScriptedDialog& d) {
        shown = d.controlText(list->control);
        // Changes the control only; selectedIndex follows when Enter submits the single row.
        d.setSelection(list->control, 0);
        d.key(Platform::VK_RETURN);
    }};
    ASSERT_TRUE(dialog.create());
    EXPECT_EQ(shown, "C");
    EXPECT_EQ(list->selectedIndex, 0);
}

struct ListRow final : Dialog::DialogItemListViewBase::Item {
    ListRow(std::string name, bool checked) : name(std::move(name)), checked(checked) {}
    std::string_view getText(int32_t column) override {
        // Column 0 shows the row's own name and the other column a fixed text. The view refers to
        // name, so it is good only while the row lives and the name is unchanged.
        return column == 0 ? name : std::string_view("情報 gyp");
    }
    void toEditor(int32_t, Dialog::DialogItem&) override {}
    void fromEditor(int32_t, Dialog::DialogItem&) override {}
    bool isChecked() override { return checked; }
    std::string name;
    bool checked;
};

// The control's pixels as the window's surface holds them.
std::vector<uint32_t> controlPixels(const Control::ListViewControl& view) {
    cairo_surface_t* surface = view.target->surface();
    // Cairo may still hold drawing back; its image data may be read only after a flush.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // A line of the surface can be longer than its visible pixels, and the control covers only
    // part of it, so the copy goes line by line with the stride as the step.
    const int stride = cairo_image_surface_get_stride(surface);
    const Window::Rect& r = view.fullRect;
    // Holds just the control's rectangle, four bytes to a pixel, so drawing elsewhere in the
    // window cannot disturb a comparison.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
    for (int32_t y = 0; y < r.height; ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y * r.width)],
                    data + static_cast<std::ptrdiff_t>(r.y + y) * stride + r.x * 4,
                    static_cast<std::size_t>(r.width) * 4);
    return pixels;
}

// A scroll moves the rows already drawn and draws only the uncovered ones: the result must be the
// pixels of a whole paint at the same top line, with or without a header (whose absence puts the top
// border over the first row), with check boxes, ticks, a selected row and a partly shown last row.
TEST_F(DialogRunTest, ListViewScrolledByMovingRowsEqualsAWholePaint) {
    for (const bool header : {true, false}) {
        SCOPED_TRACE(header ? "header" : "no header");
        ScriptedDialog dialog;
        // 203 pixels: a partly shown last row whatever the row height.
        auto* list = dialog.addItem(std::make_unique<Dialog::DialogItemListViewBase>(203, false, header));
        list->checkBoxes = true;
        list->addColumn("名前", 150);
        list->addColumn("情報", 120);
        // Far more rows than fit, so the scroll bar shows and long scrolls are possible. Every
        // third row is ticked, so rows moved to a wrong place differ in their check boxes as well
        // as in their text.
        for (int i = 0; i < 60; ++i)
            list->addListItem(std::make_unique<ListRow>("行 " + std::to_string(i) + " Ågy", i % 3 == 0));
        int32_t moved = 0;
        dialog.steps = {[&](ScriptedDialog& d) {
            Control::ListViewControl& view = *list->listView();
            ASSERT_TRUE(view.scrollBarShown());
            // The selected row's highlight has to travel with the rows as they move.
            view.selectLine(9);
            const int32_t rows = view.visibleRows();
            // Down and up by one and by several rows, to the end (clamped) and back to the top.
            for (const int32_t step : {1, 3, -2, rows - 1, -1, 100, -(rows - 1), -100}) {
                SCOPED_TRACE(step);
                // movedPaints counts the paints done by moving rows. Its value and the top line
                // are noted before the scroll, to be compared afterwards.
                const int32_t before = view.movedPaints, top = view.topIndex();
                view.scroll(step * view.rowHeight());
                // Taken before procPaint below draws the control anew; the two pictures must be
                // equal.
                const std::vector<uint32_t> scrolled = controlPixels(view);
                // Measured from the top line and not from step, because a scroll past either end
                // is clamped.
                const int32_t shift = std::abs(view.topIndex() - top);
                // Moving helps only when some of the rows stay in view. No shift at all, or one of
                // a whole page and more, must not count as a moved paint.
                EXPECT_EQ(view.movedPaints - before, shift > 0 && shift < rows ? 1 : 0);
                view.procPaint();
                // EXPECT_TRUE on the comparison keeps a failure from printing thousands of pixel
                // values.
                EXPECT_TRUE(scrolled == controlPixels(view));
            }
            moved = view.movedPaints;
            // Lines put in another order without a paint: a scroll draws them all.
            std::vector<uint32_t> reversed;
            for (int32_t i = view.itemCount() - 1; i >= 0; --i)
                reversed.push_back(static_cast<uint32_t>(i));
            // Changes the order of the lines without painting, so the pixels on the surface no
            // longer match the rows. Moving them during the next scroll would carry the old texts
            // along.
            view.reorder(reversed);
            view.scroll(view.rowHeight());
            const std::vector<uint32_t> scrolled = controlPixels(view);
            // The count has not grown although the scroll was one row only, so the control drew
            // the rows afresh.
            EXPECT_EQ(view.movedPaints, moved);
            view.procPaint();
            EXPECT_TRUE(scrolled == controlPixels(view));
            d.key(Platform::VK_ESCAPE);
        }};
        EXPECT_FALSE(dialog.create());
        // The steps 1, 3, -2, rows - 1, -1 and -(rows - 1) move rows. The two of 100 run to an end
        // of the list, more than a page away, and paint the whole.
        EXPECT_EQ(moved, 6);
    }
}

} // namespace
