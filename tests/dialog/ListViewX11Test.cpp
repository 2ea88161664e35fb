// The dialogs' list view and the list dialogs on a real X server (a private Xvfb, see tests/x11-run),
// driven by XTest pointer and keys from steps that run inside the dialog's loop: sorting by a header,
// dragging rows past the top, the check-box rules, the cell editor and OK, moveItem's bounds, the
// package confirmation, the text list and the AVI types. A cell editor shows only inside its cell (a
// line cut by the list's bottom, a column past its right edge) and leaves no mark when it closes.

#include "tests/dialog/PollStepsKit.h"
#include "tests/window/BoxScreenKit.h"
#include "tests/window/MainWindowX11Kit.h"

#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogListView.h"
#include "dialog/frame/ListDialogs.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/control/ListViewControl.h"

#include <X11/keysym.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace X = Test::XTest;
namespace Poll = Test::PollSteps;
using Dialog::DialogItemListViewBase;

// A row with its text in column 0 and a number in column 1. The list reads it through getText and
// moves the number into and out of a cell editor, so the tests can compare the item with what the
// list shows.
struct TextItem final : DialogItemListViewBase::Item {
    explicit TextItem(std::string text) : text(std::move(text)) {}
    std::string_view getText(int32_t column) override {
        // The result is a view, so the number's text needs storage that outlives the call. The
        // next call for column 1 of the same item overwrites it.
        if (column == 1) {
            shown = std::to_string(value);
            return shown;
        }
        return text;
    }
    // Fills whichever of the two editor kinds the column was given. Anything that is not a number
    // field is taken to be a combo box without a check, so a third kind needs its own branch here.
    void toEditor(int32_t, Dialog::DialogItem& editor) override {
        if (auto* number = dynamic_cast<Dialog::DialogItemInteger*>(&editor))
            number->value = value;
        else
            static_cast<Dialog::DialogItemComboBox&>(editor).value = std::to_string(value);
    }
    // Only a number field writes back; closing a combo box editor leaves `value` as it was.
    void fromEditor(int32_t, Dialog::DialogItem& editor) override {
        if (auto* number = dynamic_cast<Dialog::DialogItemInteger*>(&editor))
            value = number->value;
    }
    void setCheck(bool on) override { checked = on; }
    bool isChecked() override { return checked; }

    std::string text;
    std::string shown;
    int32_t value = 0;
    bool checked = false;
};

using TextList = Dialog::DialogItemListView<TextItem>;

class ListViewOnX11 : public Test::MainWindowX11Kit {
protected:
    void windowGoing() override {
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
    }

    // The dialog owns the list and the list owns its rows, so the returned pointer is good only
    // while the dialog lives. Columns and check boxes are left to the caller, which adds them
    // before create().
    static TextList* makeList(Dialog::DialogTemplate& dialog, int32_t height, bool drag, bool header,
                              const std::vector<std::string>& texts) {
        auto* list = dialog.addItem(std::make_unique<TextList>(height, drag, header));
        for (const std::string& text : texts)
            list->addListItem(std::make_unique<TextItem>(text));
        return list;
    }
    // The pointer over a point of a control of the dialog in `window`.
    static void pointAt(Window::WindowHandle& window, const Window::WindowControl& control, int32_t x,
                        int32_t y) {
        // Control rectangles are relative to the window while the pointer moves in screen
        // coordinates, so the three offsets add up: a window at x 100, a control at 10 and a point
        // at 5 give 115.
        const Platform::WindowPoint origin = window.native().position();
        X::moveTo(origin.x + control.fullRect.x + x, origin.y + control.fullRect.y + y);
    }
    // The middle of a cell, or of its check box.
    static void pointAtCell(Window::WindowHandle& window, TextList& list, int32_t line, int32_t column,
                            bool box = false) {
        // The ASSERT below leaves only this helper. After a failure the calling step goes on and
        // clicks wherever the pointer already was.
        Control::ListViewControl& view = *list.listView();
        Window::Rect cell;
        ASSERT_TRUE(view.getSubItemRect(line, column, cell));
        // A check box is aimed at half a row height from the list's left edge. Otherwise the
        // middle of the cell is used, but at most 40 pixels in: a 60 wide cell gives 30, a 2000
        // wide one gives 40 and so stays in view.
        const int32_t x = box ? view.rowHeight() / 2 : cell.x + std::min(cell.width / 2, 40);
        pointAt(window, view, x, cell.y + cell.height / 2);
    }
    static void click() {
        X::button(true);
        X::button(false);
    }
    // Reads the lines as displayed, top to bottom, which after a sort or a move differs from the
    // order in which the rows were added.
    static std::vector<std::string> shownOrder(TextList& list) {
        std::vector<std::string> order;
        for (int32_t line = 0; line < list.listView()->itemCount(); ++line)
            order.push_back(static_cast<TextItem*>(list.getItem(line))->text);
        return order;
    }
};

// The texts are chosen so that plain byte order would fail: numbers compare by value (item3 before
// item10), and letter case, full-width forms and hiragana against katakana do not separate words,
// so かき comes before カく by its second letter.
TEST_F(ListViewOnX11, HeaderClickSortsAscendingThenDescending) {
    Dialog::DialogTemplate dialog("sort");
    const std::vector<std::string> texts = {"item10", "Item2", "ｉｔｅｍ1", "item3", "カく", "かき"};
    TextList* list = makeList(dialog, 200, false, true, texts);
    list->addColumn("名前", 300);
    const std::vector<std::string> ascending = {"ｉｔｅｍ1", "Item2", "item3", "item10", "かき", "カく"};
    std::vector<std::string> first, second;
    // Used for both clicks. The list's control is looked up when the step runs, not here, because
    // the dialog has not been created yet.
    const auto clickHeader = Poll::once([&](Window::WindowHandle& window) {
        pointAt(window, *list->listView(), 40, list->listView()->headerHeight() / 2);
        click();
    });
    // Steps are queued before create(), which returns only once the dialog has closed. A step that
    // returns false is run again later; one that returns true hands over to the next.
    Poll::post({clickHeader,
                [&](Window::WindowHandle&) {
                    // The flag holds the direction of the next click, not of the order on show. It
                    // turns false once the first click has sorted ascending, so waiting for that
                    // means the click has been handled.
                    if (list->columns[0].ascending)
                        return false;
                    first = shownOrder(*list);
                    return true;
                },
                clickHeader,
                [&](Window::WindowHandle& window) {
                    // The second click sorts descending and turns the flag back to true, ready for
                    // another ascending sort.
                    if (!list->columns[0].ascending)
                        return false;
                    second = shownOrder(*list);
                    ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                    return true;
                }});
    EXPECT_FALSE(dialog.create());
    EXPECT_EQ(first, ascending);
    EXPECT_EQ(second, std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    // The final display order is kept for the caller; the items keep theirs.
    ASSERT_EQ(list->getItemViewList().size(), texts.size());
    // Sorting rearranges only the view list. After the descending sort カく is first there, while
    // item10, added first, still leads the item list.
    EXPECT_EQ(list->getItemViewList().front()->text, "カく");
    EXPECT_EQ(list->getItemList().front()->text, "item10");
}

TEST_F(ListViewOnX11, DraggingARowAboveTheTopScrollsAndMovesItToTheFirstLine) {
    Dialog::DialogTemplate dialog("drag");
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back("row " + std::to_string(i));
    TextList* list = makeList(dialog, 128, true, false, texts);
    list->addColumn("", 0);
    // Kept outside the step because the step runs many times and each run needs the value the last
    // one left.
    int32_t above = 0;
    Poll::post({Poll::once([&](Window::WindowHandle& window) {
                    Control::ListViewControl& view = *list->listView();
                    // Scrolling is by distance, so ten row heights bring row 10 to the top. Row
                    // 12, pressed next, is then the third line in view, and the button stays down
                    // for the steps that follow.
                    view.scroll(10 * view.rowHeight());
                    ASSERT_EQ(view.topIndex(), 10);
                    pointAtCell(window, *list, 12, 0);
                    X::button(true);
                }),
                [&](Window::WindowHandle& window) {
                    // Up past the top, a little more each time so that the pointer moves.
                    Control::ListViewControl& view = *list->listView();
                    // Runs 1 to 6 and starts again, which puts the pointer 11 to 16 pixels above
                    // the list. Each run gives a new position, so there is a real motion event
                    // each time.
                    above = above % 6 + 1;
                    pointAt(window, view, 20, -10 - above);
                    return list->dragging && view.topIndex() == 0 &&
                           list->getItemLine(list->draggedItem) == 0;
                },
                [&](Window::WindowHandle& window) {
                    X::button(false);
                    ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                    return true;
                }});
    dialog.create();
    const std::vector<TextItem*> order = list->getItemViewList();
    ASSERT_EQ(order.size(), texts.size());
    EXPECT_EQ(order[0]->text, "row 12");
    EXPECT_EQ(order[1]->text, "row 0");
    EXPECT_EQ(order[13]->text, "row 13");
}

TEST_F(ListViewOnX11, CheckBoxesToggleByTheirRulesAndSpaceCannotChangeThem) {
    struct Case {
        const char* name;
        bool drag;
        bool textClickToggles;
    };
    // A press on the text toggles the box only in a list whose rows cannot be dragged; a press on
    // the box itself toggles it in both.
    for (const Case c : {Case{"draggable", true, false}, Case{"plain", false, true}}) {
        SCOPED_TRACE(c.name);
        Dialog::DialogTemplate dialog("checks");
        TextList* list = makeList(dialog, 160, c.drag, true, {"one", "two", "three"});
        list->checkBoxes = true;
        list->addColumn("名前", 200);
        std::vector<TextItem*> items = list->getItemList();
        items[2]->checked = true;
        Poll::post({Poll::once([&](Window::WindowHandle& window) {
                        pointAtCell(window, *list, 0, 0);
                        click();
                    }),
                    Poll::settled(), Poll::once([&](Window::WindowHandle& window) {
                        pointAtCell(window, *list, 1, 0, true);
                        click();
                    }),
                    [&](Window::WindowHandle&) { return items[1]->checked; },
                    // Space on the selected line: the change is put back.
                    Poll::once([&](Window::WindowHandle& window) { pointAtCell(window, *list, 2, 0); }),
                    [&](Window::WindowHandle&) { return list->listView()->isSelected(2); },
                    Poll::once([&](Window::WindowHandle&) {
                        list->listView()->procKeyDown(Platform::VK_SPACE);
                        X::keysym(XK_space, true);
                        X::keysym(XK_space, false);
                    }),
                    Poll::settled(),
                    [&](Window::WindowHandle& window) {
                        // The picture is checked as well as the item, because the control could
                        // show a changed box while the item kept its value.
                        EXPECT_EQ(list->listView()->stateImage(2), 2);
                        ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                        return true;
                    }});
        dialog.create();
        EXPECT_EQ(items[0]->checked, c.textClickToggles);
        EXPECT_TRUE(items[1]->checked);
        EXPECT_TRUE(items[2]->checked);
    }
}

TEST_F(ListViewOnX11, OkCommitsTheOpenEditorAndARefusedValueKeepsTheDialog) {
    Dialog::DialogTemplate dialog("editor");
    TextList* list = makeList(dialog, 160, false, true, {"one", "two"});
    list->addColumn("名前", 150);
    auto editor = std::make_unique<Dialog::DialogItemInteger>();
    // The range decides the two attempts below: 500 lies outside it and is refused, 50 lies inside
    // and is taken.
    editor->minimum = 0;
    editor->maximum = 100;
    list->addColumn("値", 150, std::move(editor));
    const auto typeDigits = [](const char* digits) {
        // Four presses clear whatever the field can hold here, at most the three digits of the
        // refused 500, provided the caret stands after them.
        for (int i = 0; i < 4; ++i) {
            X::keysym(XK_BackSpace, true);
            X::keysym(XK_BackSpace, false);
        }
        for (const char* d = digits; *d != 0; ++d) {
            // The keysyms of the digits follow one another, so '5' gives XK_0 + 5, which is XK_5.
            // Only digits may be passed.
            X::keysym(XK_0 + (*d - '0'), true);
            X::keysym(XK_0 + (*d - '0'), false);
        }
    };
    const auto clickOk = [&](Window::WindowHandle& window) {
        const Window::WindowControl* ok = dialog.controlById(Dialog::kOkCommand);
        ASSERT_NE(ok, nullptr);
        pointAt(window, *ok, ok->fullRect.width / 2, ok->fullRect.height / 2);
        click();
    };
    std::vector<TextItem*> items = list->getItemList();
    Poll::post({Poll::once([&](Window::WindowHandle& window) {
                    // Key events go to the window that has the X focus, so the dialog's window is
                    // given it before any digit is typed.
                    X::focus(X::windowOf(window.native().sdlWindow()));
                    pointAtCell(window, *list, 1, 1);
                    click();
                }),
                [&](Window::WindowHandle&) { return list->editRow == 1 && list->editColumn == 1; },
                Poll::once([&](Window::WindowHandle&) { typeDigits("500"); }), Poll::settled(),
                Poll::once(clickOk), Poll::settled(),
                [&](Window::WindowHandle&) {
                    // Refused: still open, the editor still on its cell.
                    EXPECT_NE(dialog.window(), nullptr);
                    EXPECT_EQ(list->editRow, 1);
                    EXPECT_EQ(items[1]->value, 0);
                    return true;
                },
                // Back into the field, as a person clicks it.
                Poll::once([&](Window::WindowHandle& window) {
                    const Window::WindowControl* field = list->columns[1].editor->control;
                    pointAt(window, *field, field->fullRect.width / 2, field->fullRect.height / 2);
                    click();
                }),
                Poll::settled(), Poll::once([&](Window::WindowHandle&) { typeDigits("50"); }),
                Poll::settled(), Poll::once(clickOk)});
    ASSERT_TRUE(dialog.create());
    EXPECT_EQ(items[1]->value, 50);
    EXPECT_EQ(items[0]->value, 0);
}

// Whether every pixel of `rect` outside `inside` is the same in both grabs.
bool sameOutside(const ::Test::BoxScreen::Image& a, const ::Test::BoxScreen::Image& b,
                 const Window::Rect& rect, const Window::Rect& inside) {
    // The right and bottom edges are exclusive. Passing an empty `inside` compares the whole of
    // `rect`, which the test below uses to see whether anything was drawn at all.
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x)
            if (!inside.contains(x, y) && a.at(x, y) != b.at(x, y))
                return false;
    return true;
}

TEST_F(ListViewOnX11, ACellEditorShowsOnlyInsideItsCellAndLeavesNoMarkWhenItCloses) {
    const struct {
        const char* name;
        // A function rather than an editor, since each column takes ownership of the editor it is
        // given.
        std::function<std::unique_ptr<Dialog::DialogItem>()> make;
    } editors[] = {
        {"number field", [] { return std::make_unique<Dialog::DialogItemInteger>(); }},
        {"drop-down with its button", [] { return std::make_unique<Dialog::DialogItemComboBox>(); }},
    };
    ::Test::BoxScreen::Screen screen;
    ASSERT_TRUE(screen.connected());
    for (const auto& editorCase : editors) {
        SCOPED_TRACE(editorCase.name);
        Dialog::DialogTemplate dialog("cells");
        std::vector<std::string> texts;
        for (int i = 0; i < 30; ++i)
            texts.push_back("row " + std::to_string(i));
        // Thirty lines scroll, the last line in view is cut by the bottom edge, and the value column
        // reaches past the right edge, under the scroll bar.
        TextList* list = makeList(dialog, 160, false, true, texts);
        list->addColumn("名前", 150);
        list->addColumn("値", 2000, editorCase.make());
        Control::ListViewControl* view = nullptr;
        uint64_t xWindow = 0;
        ::Test::BoxScreen::Image before;
        int32_t cut = -1;
        // Both are in window coordinates, like the grabs: `rows` is the area of the lines without
        // header and scroll bar, `shown` the part of the clicked cell that is in view. Later steps
        // read them, so they are set before the click.
        Window::Rect rows, shown;
        const auto grab = [&] { return screen.grab(xWindow); };
        // Looked up on each call, as the controls may not be there yet when the steps are queued.
        // The second entry may be null, and callers check it.
        const auto parts = [&] {
            Window::WindowControl* editor = list->columns[1].editor->control;
            return std::vector<Window::WindowControl*>{editor, dialog.dropButtonOf(editor)};
        };
        Poll::post({[&](Window::WindowHandle& window) {
                        view = list->listView();
                        xWindow = X::windowOf(window.native().sdlWindow());
                        if (view == nullptr || view->paintCount == 0)
                            return false;
                        // Painted when two grabs agree.
                        const ::Test::BoxScreen::Image first = grab();
                        before = grab();
                        // An empty grab is refused because two failed grabs would also agree.
                        return first.pixels == before.pixels && !before.pixels.empty();
                    },
                    Poll::once([&](Window::WindowHandle& window) {
                        ASSERT_TRUE(view->scrollBarShown());
                        const Window::Rect& area = view->fullRect;
                        rows = {area.x, area.y + view->rowsTop(), view->rowsWidth(), view->rowsHeight() - 1};
                        cut = view->topIndex() + view->visibleRows();
                        Window::Rect cell;
                        ASSERT_TRUE(view->getSubItemRect(cut, 1, cell));
                        // The cell's top counts from the top of the list, header included, so the
                        // header is taken off first. With the rows starting at 20, 130 high, and
                        // the cell at 146, 129 - 126 leaves 3 pixels, just enough for the check
                        // below.
                        const int32_t visible = view->rowsHeight() - 1 - (cell.y - view->rowsTop());
                        ASSERT_GE(visible, 3) << "no line is cut by the bottom edge";
                        // The width ends where the scroll bar begins: with 380 pixels for the rows
                        // and the cell starting at 150, 230 of its 2000 are in view.
                        shown = {area.x + cell.x, area.y + cell.y, view->rowsWidth() - cell.x, visible};
                        pointAt(window, *view, cell.x + 40, cell.y + visible / 2);
                        click();
                    }),
                    // Open and drawn: its pixels changed; outside the cell's shown part nothing did.
                    [&](Window::WindowHandle&) {
                        if (list->editRow != cut || !parts()[0]->visible)
                            return false;
                        const ::Test::BoxScreen::Image now = grab();
                        // Nothing in the cell has changed yet, so the editor is not drawn; the
                        // step is run again instead of comparing too early.
                        if (sameOutside(before, now, shown, {}))
                            return false;
                        for (const Window::WindowControl* part : parts()) {
                            if (part == nullptr)
                                continue;
                            // The clipped rectangle must lie inside the cell's shown part. The
                            // full rectangle may reach beyond it, so the pixel check that follows
                            // covers that larger area and proves that the drawing was clipped too.
                            const Window::Rect& r = part->visibleRect;
                            EXPECT_TRUE(r.x >= shown.x && r.y >= shown.y &&
                                        r.x + r.width <= shown.x + shown.width &&
                                        r.y + r.height <= shown.y + shown.height)
                                << r.x << "," << r.y << " " << r.width << "x" << r.height;
                            EXPECT_TRUE(sameOutside(before, now, part->fullRect, shown))
                                << "drawn outside its cell, over the scroll bar or below the list";
                        }
                        return true;
                    },
                    // Closed by a press on another line: the list shows its rows again, nothing else changed.
                    Poll::once([&](Window::WindowHandle& window) {
                        pointAtCell(window, *list, view->topIndex(), 0);
                        click();
                    }),
                    [&](Window::WindowHandle&) {
                        if (list->editRow != -1 || parts()[0]->visible)
                            return false;
                        const ::Test::BoxScreen::Image now = grab();
                        // Returned rather than expected, so the step repeats until the repaint is
                        // done. The rows are left out because the press on another line may change
                        // how they are drawn.
                        return sameOutside(before, now, {0, 0, now.width, now.height}, rows);
                    },
                    [&](Window::WindowHandle& window) {
                        ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                        return true;
                    }});
        dialog.create();
    }
}

TEST_F(ListViewOnX11, MoveItemShiftsTheLinesBetweenAndStaysInside) {
    Dialog::DialogTemplate dialog("move");
    TextList* list = makeList(dialog, 160, true, true, {"a", "b", "c", "d", "e"});
    list->addColumn("名前", 200);
    std::vector<std::string> afterMove, afterEnd, afterBeyond;
    Poll::post({[&](Window::WindowHandle& window) {
        list->moveItem(3, 0);
        afterMove = shownOrder(*list);
        // One past the last line is the last line: nothing moves and nothing throws.
        list->moveItem(4, 5);
        afterEnd = shownOrder(*list);
        // A source past the end is taken as the last line, so e moves to the front.
        list->moveItem(9, 0);
        afterBeyond = shownOrder(*list);
        // The order has been copied already; this call only has to return.
        list->moveItem(-1, 0);
        ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
        return true;
    }});
    dialog.create();
    using Texts = std::vector<std::string>;
    EXPECT_EQ(afterMove, (Texts{"d", "a", "b", "c", "e"}));
    EXPECT_EQ(afterEnd, afterMove);
    EXPECT_EQ(afterBeyond, (Texts{"e", "d", "a", "b", "c"}));
}

TEST_F(ListViewOnX11, RightClickOpensTheContextMenuOnTheRowUnderThePointer) {
    Dialog::DialogTemplate dialog("menu");
    TextList* list = makeList(dialog, 160, true, true, {"a", "b", "c"});
    list->addColumn("名前", 200);
    std::string chosenOn;
    int prepared = 0;
    list->contextMenuPrepare = [&] { ++prepared; };
    // The entry's action notes the row the menu was opened on, so `contextItem` must be set before
    // the entry runs. A missing row gives a text of its own, which keeps the waiting step from
    // hanging.
    list->contextMenu.insertItem("上へ", [&] {
        chosenOn = list->contextItem != nullptr ? static_cast<TextItem*>(list->contextItem)->text : "(none)";
    });
    // The open menu chooses its first entry at once.
    Window::PopupMenu::track = [](Window::MenuHandle&, Window::POINT) {
        return Window::BaseMenu::kFirstCommand;
    };
    Poll::post({Poll::once([&](Window::WindowHandle& window) {
                    pointAtCell(window, *list, 1, 0);
                    // Button 3 is the right button in X.
                    X::buttonOf(3, true);
                    X::buttonOf(3, false);
                }),
                [&](Window::WindowHandle& window) {
                    if (chosenOn.empty())
                        return false;
                    ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                    return true;
                }});
    dialog.create();
    // The hook is shared by the whole program and would answer the menus of later tests, so it is
    // cleared before anything is checked.
    Window::PopupMenu::track = nullptr;
    EXPECT_EQ(chosenOn, "b");
    EXPECT_EQ(prepared, 1);
}

// ---- the list dialogs

template <typename Row> Row* findRow(Dialog::DialogTemplate& dialog) {
    // Gives the first row of the wanted kind, or null if there is none. The dialog keeps
    // ownership.
    for (auto& row : dialog.rows)
        if (auto* found = dynamic_cast<Row*>(row.get()))
            return found;
    return nullptr;
}

TEST_F(ListViewOnX11, PackageConfirmationIgnoresEnterAndScrollsItsFiles) {
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i)
        files.push_back("Plugin/file" + std::to_string(i) + ".tvf2");
    bool enterIgnored = false, scrolls = false, headerless = false;
    int32_t listHeight = 0;
    Poll::post({[&](Window::WindowHandle& window) {
                    // confirmPackage makes its dialog itself, so the step finds it as the
                    // innermost one and runs again until its list has a control.
                    Dialog::DialogTemplate* dialog = Dialog::DialogTemplate::innermost();
                    auto* list = dialog != nullptr ? findRow<DialogItemListViewBase>(*dialog) : nullptr;
                    if (list == nullptr || list->listView() == nullptr)
                        return false;
                    scrolls = list->listView()->scrollBarShown();
                    headerless = list->listView()->rowsTop() == 0 && !list->headerVisible;
                    listHeight = list->listView()->fullRect.height;
                    // Copied here because the dialog is gone once confirmPackage returns.
                    enterIgnored = dialog->enterIgnored && !dialog->showOk;
                    X::focus(X::windowOf(window.native().sdlWindow()));
                    // Had Enter been taken as consent, the call below would return true. The pause
                    // after it gives the key time to act before Escape closes the dialog.
                    X::keysym(XK_Return, true);
                    X::keysym(XK_Return, false);
                    return true;
                },
                Poll::settled(),
                [&](Window::WindowHandle& window) {
                    X::keysym(XK_Escape, true);
                    X::keysym(XK_Escape, false);
                    (void)window;
                    return true;
                }});
    EXPECT_FALSE(Dialog::ConfirmTrustModule::confirmPackage(files));
    EXPECT_TRUE(enterIgnored);
    EXPECT_TRUE(scrolls);
    EXPECT_TRUE(headerless);
    EXPECT_EQ(listHeight, 128);
}

TEST_F(ListViewOnX11, TextListIsAtLeastItsListHeightWide) {
    Dialog::ListViewDialog dialog("一覧");
    dialog.addColumn("名前", 250);
    dialog.addColumn("情報", 150);
    dialog.rows = {{"b", "2"}, {"a", "1"}};
    Poll::post({[&](Window::WindowHandle& window) {
        ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
        return true;
    }});
    EXPECT_FALSE(dialog.show());
    // The test sets neither size; both are read from the dialog after it has been shown.
    EXPECT_EQ(dialog.listHeight, 400);
    EXPECT_GE(dialog.minimumWidth, 400);
    // Showing the dialog uses up its rows, even when it is cancelled, so a caller must fill them
    // again before the next show().
    EXPECT_TRUE(dialog.rows.empty());
}

TEST_F(ListViewOnX11, AviTypesGiveEmptyNamesForEmptyListsAndStartAtTheFirstForUnknownNames) {
    // Both names go in as the current choice and come back as the result: "gone" is not among the
    // video types, and there are no audio types at all.
    std::string video = "gone", audio = "PCM16bit";
    std::string shownVideo;
    Poll::post({[&](Window::WindowHandle& window) {
        Dialog::DialogTemplate* dialog = Dialog::DialogTemplate::innermost();
        if (dialog == nullptr || dialog->rows.empty() || dialog->rows[0]->control == nullptr)
            return false;
        // Read before OK is sent, to show that the first type is already on display and not merely
        // put in when the dialog closes.
        shownVideo = dialog->controlText(dialog->rows[0]->control);
        (void)window;
        dialog->sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
        return true;
    }});
    Dialog::AviFileSaveDialog dialog("AVI");
    ASSERT_TRUE(dialog.show(nullptr, video, audio, {"RGB24bit", "YUY2"}, {}));
    EXPECT_EQ(shownVideo, "RGB24bit");
    EXPECT_EQ(video, "RGB24bit");
    // With no type to choose from, the old name is cleared and not handed back.
    EXPECT_EQ(audio, "");
}

} // namespace
