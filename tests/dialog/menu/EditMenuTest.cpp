// The Edit menu with the real edit and undo services: its items and keys, the greyed states on a
// built scene, the frame-range items, the focus steps, undo and redo from their keys, the selection
// items and the commands' log lines.

#include "dialog/menu/EditMenu.h"
#include "platform/KeyMap.h"
#include "tests/edit/CommandKit.h"
#include "tests/edit/ScriptedDialogs.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;
using Window::MenuHandle;
using Window::MenuItem;

// The shortcut table, the bar and the Edit menu are built anew for each test and live in
// optionals, so that TearDown can end them in a chosen order. Tests choose items through the bar
// by label or press their keys through the table, then compare the scene, the recorded events and
// the log lines.
class EditMenuTest : public ::Test::DialogCommandTest {
protected:
    void SetUp() override {
        DialogCommandTest::SetUp();
        if (IsSkipped())
            return;
        // The table comes first, because the menu's items are entered in it under their names and
        // default keys.
        table.emplace();
        bar.emplace();
        menu.emplace(bar->getMenu(1), edit(), undo());
        // The builder must be known to the bar before initializeMenus, so that the items which the
        // tests look up exist when SetUp ends.
        bar->addBuilder(&*menu);
        bar->initializeMenus();
        listener.emplace();
        // Each range event is kept as "start-end", the same form as range(), so the two can be
        // compared as text. A cleared range reads "-1--1".
        listener->listen(Event::EventService::Get()->selectRange,
                         [this](int start, int end) { ranges.push_back(std::to_string(start) + "-" + std::to_string(end)); });
        listener->listen(Event::EventService::Get()->focusObject,
                         [this](const std::shared_ptr<Object>&) { ++focusEvents; });
    }
    void TearDown() override {
        // The listener goes first: its callbacks write into this fixture and it hangs on the event
        // service, which the base ends last.
        listener.reset();
        menu.reset();
        bar.reset();
        table.reset();
        DialogCommandTest::TearDown();
    }

    // Depth first in menu order, so the first of two equal labels wins. Only plain items match; a
    // submenu's own title is passed over, but its contents are searched.
    static MenuItem* find(MenuHandle& handle, std::string_view label) {
        for (MenuItem& item : handle.items()) {
            if (item.kind == MenuItem::Kind::String && item.label() == label)
                return &item;
            if (item.subMenu)
                if (MenuItem* found = find(*item.subMenu, label))
                    return found;
        }
        return nullptr;
    }
    MenuItem& item(std::string_view label) {
        MenuItem* found = find(*bar->getMenu(1).menu(), label);
        EXPECT_NE(found, nullptr) << label;
        return *found;
    }
    // Chosen from the bar.
    void choose(std::string_view label) { EXPECT_TRUE(bar->menuCommand(item(label).id)) << label; }
    bool enabled(std::string_view label) {
        // The greyed states are worked out when a menu opens. Without this call the answer would
        // describe the scene as it was at an earlier opening.
        bar->initMenuPopup();
        return item(label).enabled;
    }
    std::string range() {
        return std::to_string(scene().selectFrameStart) + "-" + std::to_string(scene().selectFrameEnd);
    }

    // The lines of the undo service and the commands, in order.
    Strings lines() {
        Strings out;
        // rfind with position 0 tests for a prefix. Only INFO lines from the two named places
        // pass, so what other parts of the program log can't upset an exact comparison.
        for (const ::Test::LogEntry& entry : log->entries)
            if (entry.level == "INFO" && (entry.place.rfind("Edit::EditCommand::", 0) == 0 ||
                                          entry.place.rfind("Undo::UndoService::", 0) == 0))
                out.push_back(entry.place + ": " + entry.text);
        return out;
    }

    std::optional<System::Singleton<Window::Shortcut>::Holder> table;
    std::optional<Window::WindowMenuManager> bar;
    std::optional<Menu::EditMenu> menu;
    std::optional<::Test::Listener> listener;
    // Filled by the listeners set up in SetUp and never cleared between steps by the fixture; a
    // test that counts from a certain point clears them itself.
    Strings ranges;
    int focusEvents = 0;
};

// The menu as a person reads it: "[submenu]", "-" for a separator, each item with its key text.
void describe(const MenuHandle& handle, const std::string& indent, Strings& out) {
    for (const MenuItem& item : handle.items()) {
        if (item.kind == MenuItem::Kind::Separator)
            out.push_back(indent + "-");
        else if (item.kind == MenuItem::Kind::Popup) {
            out.push_back(indent + "[" + item.text + "]");
            // Each level adds two spaces, so a separator inside a submenu becomes "  -" and can be
            // told from one at the top level.
            describe(*item.subMenu, indent + "  ", out);
        } else
            out.push_back(indent + item.text);
    }
}

TEST_F(EditMenuTest, ItemsKeysAndShortcutNames) {
    Strings shown;
    describe(*bar->getMenu(1).menu(), "", shown);
    // label (two spaces inside a submenu), default key; "[…]" a submenu, "-" a separator.
    const std::pair<const char*, int32_t> items[] = {
        {"[移動]", 0},
        {"  次のフレームに移動", 0x27},
        {"  前のフレームに移動", 0x25},
        {"  次のセクションに移動", 0x28},
        {"  前のセクションに移動", 0x26},
        {"  先頭のフレームに移動", 0x24},
        {"  最後のフレームに移動", 0x23},
        {"  選択開始フレームに移動", 0},
        {"  選択終了フレームに移動", 0},
        {"  -", 0},
        {"  カスタムフレーム次移動A", 0x22},
        {"  カスタムフレーム前移動A", 0x21},
        {"  カスタムフレーム次移動B", 0},
        {"  カスタムフレーム前移動B", 0},
        {"  カスタムフレーム次移動C", 0},
        {"  カスタムフレーム前移動C", 0},
        {"  カスタムフレーム次移動D", 0},
        {"  カスタムフレーム前移動D", 0},
        {"  -", 0},
        {"  指定時間に移動", 0},
        {"-", 0},
        {"オブジェクトを切り取り", 0x4058},
        {"オブジェクトをコピー", 0x4043},
        {"オブジェクトを貼り付け", 0x4056},
        {"オブジェクトを削除", 0x2E},
        {"オブジェクトを複製", 0x4044},
        {"オブジェクトを分割", 0x53},
        {"-", 0},
        {"オブジェクトを左側に詰める", 0},
        {"オブジェクトを切り取りして詰める", 0x6058},
        {"オブジェクトを切り出し", 0x4054},
        {"オブジェクトの長さを変更", 0},
        {"オブジェクト名を変更", 0x71},
        {"オブジェクトの表示・非表示", 0},
        {"-", 0},
        {"選択範囲を切り取り", 0},
        {"選択範囲を切り取りして詰める", 0x202E},
        {"-", 0},
        {"クリップボードにイメージをコピー", 0},
        {"クリップボードにイメージをコピー(背景透過)", 0},
        {"-", 0},
        {"オブジェクトの中間点を追加", 0x50},
        {"オブジェクトの中間点を削除", 0},
        {"-", 0},
        {"オブジェクトのグループ化", 0x4047},
        {"オブジェクトのグループ解除", 0x6047},
        {"-", 0},
        {"[フレーム範囲選択]", 0},
        {"  現在のフレームを選択開始フレームにする", 0xDB},
        {"  現在のフレームを選択終了フレームにする", 0xDD},
        {"  フレーム範囲選択を解除", 0},
        {"[オブジェクト複数選択]", 0},
        {"  全てのオブジェクトを選択", 0},
        {"  現在のフレーム以降に開始するオブジェクトを選択", 0},
        {"  現在のフレーム以前に終了するオブジェクトを選択", 0},
        {"-", 0},
        {"現在のフレームのオブジェクトを選択", 0x09},
        {"次のオブジェクトを選択", 0xBE},
        {"前のオブジェクトを選択", 0xBC},
        {"-", 0},
        {"[メディア操作]", 0},
        {"  メディアを上に移動", 0x68},
        {"  メディアを下に移動", 0x62},
        {"  メディアを左に移動", 0x64},
        {"  メディアを右に移動", 0x66},
        {"  メディアを拡大", 0x6B},
        {"  メディアを縮小", 0x6D},
        {"  メディアを左回転", 0x6F},
        {"  メディアを右回転", 0x6A},
        {"  -", 0},
        {"  テキストを編集", 0x4045},
        {"-", 0},
        {"元に戻す", 0x405A},
        {"やり直し", 0x605A},
        {"-", 0},
        {"キャッシュを破棄", 0x74},
    };
    Strings expected;
    Strings expectedEntries;
    for (const auto& [label, key] : items) {
        const std::string text = label;
        // The key's name follows the label after a tab, as the menu text holds it; an item without
        // a key is the bare label with no tab.
        expected.push_back(key != 0 ? text + "\t" + Window::Shortcut::getCodeName(key) : text);
        // Strips the submenu indentation, because shortcut names carry no depth: "  テキストを編集" is
        // entered as "編集:テキストを編集".
        const std::string plain = text.substr(text.find_first_not_of(' '));
        // Separators and submenu titles can't be run, so they get no shortcut entry.
        if (plain != "-" && plain.front() != '[')
            expectedEntries.push_back("編集:" + plain + "=" + std::to_string(key));
    }
    EXPECT_EQ(shown, expected);

    // Every item is a shortcut entry "編集:<label>" with its default code.
    Strings entries;
    // The entries are compared in the order they were registered, which has to be the order of the
    // menu. Adding an item means adding a row above at the same place and raising the count below.
    for (const Window::Shortcut::Entry& entry : Window::Shortcut::Get()->entries())
        entries.push_back(entry.name + "=" + std::to_string(entry.code));
    EXPECT_EQ(entries.size(), 58u); // 62 numbers, four of them submenus
    EXPECT_EQ(entries, expectedEntries);
}

TEST_F(EditMenuTest, GreyedStatesFollowTheScene) {
    // place takes the layer, the first frame and the last one: a and b cover the same frames 10 to
    // 29 on two layers, and the text stands apart at 40 to 49.
    const std::shared_ptr<Object> a = place(0, 10, 29);
    const std::shared_ptr<Object> b = place(1, 10, 29);
    const std::shared_ptr<Object> text = place(2, 40, 49, "テキスト");
    // A mid-point is made, undone and made again. The second one drops the undone step, so the
    // first case finds something to undo but nothing to redo.
    Command::createSection(a, 20);
    undo().undo(); // a history with one undone step
    Command::createSection(a, 20);
    struct Case {
        const char* what;
        // Runs on the state that the cases before it left behind, so the cases can't be reordered
        // or run alone.
        std::function<void()> arrange;
        Strings on;  // enabled among the items below
    };
    // The enabled labels are gathered in this order, so each case must list its own in the same
    // order.
    const Strings items = {"オブジェクトを切り取り", "オブジェクトを貼り付け", "オブジェクトを分割",
                           "オブジェクトを切り出し", "選択範囲を切り取り", "オブジェクトの中間点を追加",
                           "オブジェクトの中間点を削除", "オブジェクトのグループ化",
                           "オブジェクトのグループ解除", "メディアを上に移動", "テキストを編集",
                           "元に戻す", "やり直し", "フレーム範囲選択を解除"};
    auto at = [this](int frame) { scene().cursorFrame = frame; };
    // The cursor walks over a, which covers 10 to 29 and has its mid-point at 20. On frame 10
    // there is nothing before the cursor to split off, so splitting and adding a mid-point stay
    // grey. On 11 both are offered. On 20 a mid-point already stands, so deleting takes the place
    // of adding.
    const Case cases[] = {
        {"nothing targeted", [&] { at(10); }, {"元に戻す"}},
        {"focus on the first frame", [&] { edit().setFocusObject(a); at(10); },
         {"オブジェクトを切り取り", "オブジェクトの中間点を削除", "メディアを上に移動", "元に戻す"}},
        {"one frame later", [&] { at(11); },
         {"オブジェクトを切り取り", "オブジェクトを分割", "オブジェクトの中間点を追加", "メディアを上に移動",
          "元に戻す"}},
        {"on the mid-point", [&] { at(20); },
         {"オブジェクトを切り取り", "オブジェクトを分割", "オブジェクトの中間点を削除", "メディアを上に移動",
          "元に戻す"}},
        {"two selected, a range", [&] {
             // The cursor is still on 20, where a has a mid-point and b has none, so adding and
             // deleting are both offered. The range 12 to 15 lies inside both objects and brings
             // in the items that work on a range.
             select({a, b});
             scene().selectFrameStart = 12;
             scene().selectFrameEnd = 15;
         },
         {"オブジェクトを切り取り", "オブジェクトを分割", "オブジェクトを切り出し", "選択範囲を切り取り",
          "オブジェクトの中間点を追加", "オブジェクトの中間点を削除", "オブジェクトのグループ化", "メディアを上に移動", "元に戻す",
          "フレーム範囲選択を解除"}},
        {"grouped, copied, undone", [&] {
             // The undo takes back the grouping, which is why grouping is offered again and redo
             // comes on. The copy isn't a step in the history, so pasting stays available.
             Command::setGroup();
             Command::copyObject();
             undo().undo();
             // A start of -1 means no range, whatever the end still holds: the range items go grey
             // although selectFrameEnd stays 15.
             scene().selectFrameStart = -1;
             // Frame 5 lies before every object, which turns off splitting and both mid-point
             // items.
             at(5);
         },
         {"オブジェクトを切り取り", "オブジェクトを貼り付け", "オブジェクトのグループ化", "メディアを上に移動",
          "元に戻す", "やり直し"}},
        {"focus on a text, focus off a layer", [&] {
             // Redo brings the grouping back and uses up the only undone step. The next case
             // relies on it: with the focus on a, it is the ungroup item that is offered.
             undo().redo();
             // The selection is emptied first, so that the focused text alone is the target and
             // its edit item comes on.
             edit().clearSelectObject(false);
             edit().setFocusObject(text);
         },
         {"オブジェクトを切り取り", "オブジェクトを貼り付け", "メディアを上に移動", "テキストを編集",
          "元に戻す"}},
        {"grouped focus", [&] { edit().setFocusObject(a); },
         {"オブジェクトを切り取り", "オブジェクトを貼り付け", "オブジェクトのグループ解除", "メディアを上に移動",
          "元に戻す"}},
    };
    for (const Case& c : cases) {
        // Arrange first, then ask: enabled() opens the menu anew for each label and so sees the
        // state just made.
        c.arrange();
        Strings on;
        for (const std::string& label : items)
            if (enabled(label))
                on.push_back(label);
        EXPECT_EQ(on, c.on) << c.what;
    }
}

TEST_F(EditMenuTest, FrameRangeItems) {
    // The object's end gives the scene its last frame, which is what a range without an end of its
    // own runs to.
    place(0, 0, 299); // last frame 299
    struct Case {
        const char* item;
        int start, end, cursor;
        std::string range;
    };
    // A new start or end keeps the other side only if the range stays in order. With 10 to 50, a
    // start at 20 gives 20-50, but a start at 80 lies past the end and gives 80-299. With 60 to
    // 90, an end at 20 lies before the start and gives 0-20.
    const Case cases[] = {
        {"現在のフレームを選択終了フレームにする", -1, -1, 100, "0-100"},
        {"現在のフレームを選択開始フレームにする", -1, -1, 100, "100-299"},
        {"現在のフレームを選択開始フレームにする", 10, 50, 20, "20-50"},
        {"現在のフレームを選択開始フレームにする", 10, 50, 80, "80-299"},
        {"現在のフレームを選択終了フレームにする", 10, 50, 80, "10-80"},
        {"現在のフレームを選択終了フレームにする", 60, 90, 20, "0-20"},
        {"フレーム範囲選択を解除", 10, 50, 0, "-1--1"},
        {"フレーム範囲選択を解除", -1, -1, 0, "-1--1"},
        {"選択開始フレームに移動", 10, 50, 99, "10-50"},
        {"選択終了フレームに移動", 10, 50, 99, "10-50"},
        {"選択開始フレームに移動", -1, -1, 99, "-1--1"},
        {"選択終了フレームに移動", -1, -1, 99, "-1--1"},
    };
    // One entry for each case, by index. The items that set or clear a range leave the cursor
    // alone. The two jumps go to 10 and 50, or to the first frame 0 and the last frame 299 when
    // there is no range.
    const int cursorAfter[] = {100, 100, 20, 80, 80, 20, 0, 0, 10, 50, 0, 299};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Written straight into the scene, so that the range under test is in place before the
        // item runs; the events kept so far are dropped just before the choice.
        scene().selectFrameStart = c.start;
        scene().selectFrameEnd = c.end;
        scene().cursorFrame = c.cursor;
        ranges.clear();
        choose(c.item);
        EXPECT_EQ(range(), c.range) << i;
        EXPECT_EQ(scene().cursorFrame, cursorAfter[i]) << i;
        // The listeners hear of a change once, and of no change not at all.
        const bool changed = c.range != std::to_string(c.start) + "-" + std::to_string(c.end);
        EXPECT_EQ(ranges, changed ? Strings{c.range} : Strings{}) << i;
    }
}

TEST_F(EditMenuTest, FocusStepsAndShowHide) {
    const auto zero = place(0, 0, 99);
    const auto two = place(2, 50, 149);
    const auto five = place(5, 90, 119);
    const auto twoLater = place(2, 160, 199);
    // Frame 95 lies in zero (0 to 99), two (50 to 149) and five (90 to 119), but not in twoLater,
    // which starts at 160. Tab must therefore pass over the empty layers and never stop at
    // twoLater.
    scene().cursorFrame = 95;
    // Tab walks down the layers under the cursor and wraps around.
    std::vector<std::shared_ptr<Object>> focused;
    for (int i = 0; i < 4; ++i) {
        // 0x09 is the Tab key, here without modifiers. Four presses for three objects show the
        // step back to the first.
        EXPECT_TRUE(Window::Shortcut::Get()->execute(0x09, 0));
        focused.push_back(scene().focusObject);
    }
    EXPECT_EQ(focused, (std::vector<std::shared_ptr<Object>>{zero, two, five, zero}));
    EXPECT_EQ(focusEvents, 4);

    // Next and previous on the focus layer; nothing past its ends.
    edit().setFocusObject(two);
    // two is the first object on its layer, so there is nothing before it and the focus stays.
    choose("前のオブジェクトを選択");
    EXPECT_EQ(scene().focusObject, two);
    choose("次のオブジェクトを選択");
    EXPECT_EQ(scene().focusObject, twoLater);
    // Moving the focus along the layer takes the cursor to the first frame of the object: 160
    // here, and 50 on the way back.
    EXPECT_EQ(scene().cursorFrame, 160);
    choose("次のオブジェクトを選択");
    EXPECT_EQ(scene().focusObject, twoLater);
    choose("前のオブジェクトを選択");
    EXPECT_EQ(scene().focusObject, two);
    EXPECT_EQ(scene().cursorFrame, 50);

    // Show or hide: a hidden first target shows both.
    zero->effects.front()->disable = true;
    // zero is hidden and five is shown. The first target decides for all of them, so a mixed pair
    // becomes equal at the first choice and flips together at the second.
    select({zero, five});
    choose("オブジェクトの表示・非表示");
    EXPECT_FALSE(zero->effects.front()->disable);
    EXPECT_FALSE(five->effects.front()->disable);
    choose("オブジェクトの表示・非表示");
    EXPECT_TRUE(zero->effects.front()->disable);
    EXPECT_TRUE(five->effects.front()->disable);
    // One line for each command, not for each object; num is the number of targets and enable the
    // state they were given.
    EXPECT_EQ(lines(), (Strings{"Edit::EditCommand::setEnableObject: set enable effect num=2 enable=1",
                                "Edit::EditCommand::setEnableObject: set enable effect num=2 enable=0"}));
}

TEST_F(EditMenuTest, UndoAndRedoFromTheirKeys) {
    const auto a = place(0, 0, 99);
    // The whole project as text, so that undo and redo are held to every saved value and not only
    // to the number of objects.
    const std::string before = savedText();
    select({a});
    EXPECT_TRUE(Window::Shortcut::Get()->execute(0x2E, 0)); // Delete
    const std::string after = savedText();
    // The deletion has logged already; from here on only undo and redo are of interest.
    log->entries.clear();
    // 'Z' with Control is the item's 0x405A. A true result says that a command is bound to the
    // key, not that it changed anything.
    EXPECT_TRUE(Window::Shortcut::Get()->execute('Z', Platform::ModControl));
    EXPECT_EQ(savedText(), before);
    EXPECT_TRUE(Window::Shortcut::Get()->execute('Z', Platform::ModControl | Platform::ModShift));
    EXPECT_EQ(savedText(), after);
    // Nothing more to redo: the key runs and does nothing.
    EXPECT_TRUE(Window::Shortcut::Get()->execute('Z', Platform::ModControl | Platform::ModShift));
    // The second redo finds no step and logs nothing, so there is one redo line for two presses.
    EXPECT_EQ(lines(), (Strings{"Undo::UndoService::undo: Undo: 1", "Undo::UndoService::redo: Redo: 1"}));
}

TEST_F(EditMenuTest, CommandsLogTheirLines) {
    const auto a = place(0, 0, 99);
    const auto b = place(1, 0, 99);
    place(2, 0, 99);
    edit().setFocusObject(a);
    scene().cursorFrame = 50;
    // Only a is targeted through the focus, hence num=1. The split at 50 leaves frames 0 to 49 on
    // the left.
    choose("オブジェクトを分割");
    // 20 lies inside the left part. Adding and deleting use the same frame, so the mid-point just
    // made is the one removed.
    scene().cursorFrame = 20;
    choose("オブジェクトの中間点を追加");
    choose("オブジェクトの中間点を削除");
    // From here the selection is the target in place of the focus, and the count in the log lines
    // goes to 2.
    select({a, b});
    choose("オブジェクトのグループ化");
    choose("オブジェクトのグループ解除");
    scene().cursorFrame = 10;
    // The two range items build 10 to 19 for the clip that follows. They log nothing of their own,
    // and the list below would show it if they did.
    choose("現在のフレームを選択開始フレームにする");
    scene().cursorFrame = 19;
    choose("現在のフレームを選択終了フレームにする");
    choose("オブジェクトを切り出し");
    edit().clearSelectObject(false);
    // The range is set by hand this time, so the cut works on 0 to 4 and no longer on the range
    // used for the clip.
    scene().selectFrameStart = 0;
    scene().selectFrameEnd = 4;
    choose("選択範囲を切り取りして詰める");
    EXPECT_EQ(lines(), (Strings{
                           "Edit::EditCommand::splitObject: split object num=1 frame=50",
                           "Edit::EditCommand::createSection: create section frame=20 num=1",
                           "Edit::EditCommand::deleteSection: delete section frame=20 num=1",
                           "Edit::EditCommand::setGroup: set group object num=2",
                           "Edit::EditCommand::clearGroup: clear group object",
                           "Edit::EditCommand::trimObject: clip object num=2",
                           "Edit::EditCommand::cutObject: cut range object num=3",
                       }));
}

TEST_F(EditMenuTest, SelectionItems) {
    // Around the cursor on 10, each object stands for one case: early (0 to 9) ends before it,
    // late (20 to 29) starts after it, and across (5 to 25) does neither, so only selecting
    // everything takes it.
    const auto early = place(0, 0, 9);
    const auto late = place(0, 20, 29);
    const auto locked = place(1, 0, 29);
    const auto across = place(3, 5, 25);
    // The object on the locked layer must be missing from every list below, although "select all"
    // would otherwise take it.
    scene().getLayer(1).properties->lock = true;
    scene().cursorFrame = 10;
    int events = 0;
    listener->listen(Event::EventService::Get()->selectObject, [&events] { ++events; });
    struct Case {
        const char* item;
        // In the order of the selection: layer by layer, and by frame within a layer.
        std::vector<std::shared_ptr<Object>> selected;
    };
    const Case cases[] = {
        {"全てのオブジェクトを選択", {early, late, across}},
        {"現在のフレーム以降に開始するオブジェクトを選択", {late}},
        {"現在のフレーム以前に終了するオブジェクトを選択", {early}},
    };
    for (const Case& c : cases) {
        edit().clearSelectObject(false);
        // Zeroed after the clearing, so that an event sent by the clearing isn't counted.
        events = 0;
        choose(c.item);
        EXPECT_EQ(scene().selection.objects, c.selected) << c.item;
        // One event for the whole selection, also when three objects were taken at once.
        EXPECT_EQ(events, 1) << c.item;
    }
    // Nothing to select: no event.
    edit().clearSelectObject(false);
    events = 0;
    // Frame 40 lies past the start of every object, so the item has nothing to take.
    scene().cursorFrame = 40;
    choose("現在のフレーム以降に開始するオブジェクトを選択");
    EXPECT_EQ(events, 0);
    (void)locked;
}

} // namespace
