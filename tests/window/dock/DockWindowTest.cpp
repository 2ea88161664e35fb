// The docking layout in the main window (SDL's offscreen driver), with the placeholder tool windows as
// the program makes them: what the main area shows, separator drags from pushed pointer events, group
// tabs, the arrangement menu, floating windows, the modal lock and the state file.

#include "../MainWindowKit.h"

#include "window/ModalLock.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/dock/DockPlaceholder.h"
#include "window/dock/DockWindowMenu.h"
#include "window/dock/WindowFloating.h"
#include "window/dock/WindowGroupTab.h"
#include "window/popup/Menu.h"

#include <optional>
#include <string>

namespace {

using namespace Window;
using Type = Platform::InputEventType;

// Colours the tests expect on the screen. A docked window's border shows kBorder at rest and
// kFocus while its separator is dragged.
constexpr uint32_t kBackground = 0x1E1F22, kBorder = 0x3A3C41, kSeparator = 0x141517, kFocus = 0x5B8FD6;

// The items of a built menu, by label, searched through submenus.
const MenuItem* findItem(const MenuHandle& menu, const std::string& label) {
    // Goes depth first and returns the first match, an item before its own submenu. The pointer
    // leads into the menu's item list, so it is good only while that menu lives and keeps its
    // items.
    for (const MenuItem& item : menu.items()) {
        if (item.text == label)
            return &item;
        if (item.subMenu)
            if (const MenuItem* found = findItem(*item.subMenu, label))
                return found;
    }
    // Tests also use null to check that a label is absent, so those that dereference the result
    // need the label to exist.
    return nullptr;
}

// Sets up a main window with its mouse router and the placeholder tool windows, laid out and
// painted, for each test. The tests push pointer events or call the service, then read the layout
// fractions, client rectangles and screen pixels.
class DockWindowTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        MainWindowKit::SetUp();
        // A skip in the base does not leave this function by itself. Returning here keeps both
        // optionals empty, and resetting them in TearDown is then harmless.
        if (IsSkipped())
            return;
        router_.emplace(); // before the window, as the program makes it
        startWindow();
        tools_.emplace(1);
        // Laying out and pumping here lets a test read positions, pixels and paint counts from its
        // first line.
        service().updateWindowLayout();
        pumpAll();
    }
    void TearDown() override {
        // The hook is static and would otherwise answer menus in the next test.
        PopupMenu::track = nullptr;
        // Tears down in the reverse order of SetUp: the tool windows write their sections and
        // still need the main window's service, and the router outlives the window.
        tools_.reset();
        window_.reset();
        router_.reset();
        MainWindowKit::TearDown();
    }

    // The section must exist, as the result is dereferenced unchecked. Floating or docking a
    // window makes a new instance, so a reference taken before that must be fetched again after
    // the events are pumped.
    DockPlaceholder& tool(const char* section) { return *tools_->find(section); }
    WindowMouseService& router() { return *WindowMouseService::Get(); }
    void pointer(Type type, int32_t x, int32_t y) { pointerEvent(hwnd(), type, x, y); }
    // Press at (x, y), move by (dx, dy) in `steps`, release.
    void drag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
        // The first move puts the pointer over the target before the press; the second covers the
        // whole distance in one event.
        pointer(Type::MouseMove, x, y);
        pointer(Type::MouseDown, x, y);
        pointer(Type::MouseMove, x + dx, y + dy);
        pointer(Type::MouseUp, x + dx, y + dy);
    }
    // A tolerance in fractions of the area: 0.002 is 2 pixels in 1000.
    static bool near(float a, float b) { return std::abs(a - b) < 0.002F; }

    // The service reached through router() exists while this holder does, so router() may be used
    // only between SetUp and TearDown.
    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
    std::optional<DockPlaceholders> tools_;
};

TEST_F(DockWindowTest, DefaultLayoutFillsTheMainAreaWithSeparatorsAndBorders) {
    struct Row {
        const char* section;
        float left, top, right, bottom;
    };
    // The sections listed are the left column and the middle, where the timeline alone fills the
    // bottom; the right column is checked after the loop.
    for (const Row& row :
         {Row{"Window.explorer:1", 0.0F, 0.0F, 0.2F, 0.7F}, Row{"Window.scene.list", 0.0F, 0.7F, 0.2F, 1.0F},
          Row{"Window.preview", 0.2F, 0.0F, 0.8F, 0.7F}, Row{"Window.edit", 0.2F, 0.7F, 0.8F, 1.0F}}) {
        const DockPlaceholder& window = tool(row.section);
        SCOPED_TRACE(row.section);
        EXPECT_TRUE(near(window.layout.left, row.left) && near(window.layout.top, row.top) &&
                    near(window.layout.right, row.right) && near(window.layout.bottom, row.bottom));
        // Computed from the window's own fractions, so the pixel check stands apart from the
        // fraction check above. The result counts from the main area's corner, hence dockTop is
        // added to y below.
        Rect expected = dockedPixelRect(window.layout, service().dockWidth(), service().dockHeight(),
                                        Style::WindowSeparatorSize);
        EXPECT_EQ(window.clientRect.x, expected.x);
        EXPECT_EQ(window.clientRect.y, expected.y + service().dockTop());
        EXPECT_EQ(window.clientRect.width, expected.width);
        EXPECT_GT(window.paintCount, 0);
    }
    EXPECT_EQ(tool("Window.log").clientRect.x, 65536); // hidden windows lie out of reach
    // The list and the settings share the right column, so its outer ends are checked here.
    EXPECT_TRUE(near(tool("Window.object.list").layout.top, 0.0F));
    EXPECT_TRUE(near(tool("Window.setting").layout.bottom, 1.0F));

    // A copy, because hiding the windows below moves the live rectangle away while the same pixels
    // are still probed.
    const Rect explorer = tool("Window.explorer:1").clientRect;
    const int32_t midY = explorer.y + explorer.height / 2;
    // The explorer's folder view: its column header at the top, the background left of the rows.
    EXPECT_EQ(shownPixel(explorer.x + 3, explorer.y + explorer.height - 3), kBackground);
    // The strip right of a window is a border column, the fill, then another border column. An
    // offset of 2 from the window's end hits the fill and an offset of 0 the first border.
    EXPECT_EQ(shownPixel(explorer.x + explorer.width + 2, midY), kSeparator);
    EXPECT_EQ(shownPixel(explorer.x + explorer.width, midY), kBorder);

    // Every docked window hidden: the empty area, framed.
    for (auto& entry : tools_->entries)
        entry.window->setVisible(false);
    // The layout runs once more with nothing shown; the point that was separator before must now
    // be plain background.
    service().updateWindowLayout();
    EXPECT_EQ(shownPixel(explorer.x + explorer.width + 2, midY), kBackground);
    EXPECT_EQ(shownPixel(0, midY), kBorder);
}

TEST_F(DockWindowTest, WindowsAreMadeInStartUpOrderWithTheExplorersBeforeTheLog) {
    // The order matters beyond this test: the display menu lists windows in it, and a group that
    // loses its shown member picks the next one by it.
    const std::vector<std::string> expected{
        "Window.edit",          "Window.setting",      "Window.preview",       "Window.scene.preview",
        "Window.setting.color", "Window.setting.time", "Window.setting.text",  "Window.layer.setting",
        "Window.scene.list",    "Window.object.list",  "Window.graph.histogram", "Window.explorer:1",
        "Window.log"};
    std::vector<std::string> made;
    for (const auto& entry : tools_->entries)
        made.push_back(entry.section);
    EXPECT_EQ(made, expected);
    std::vector<std::string> registered;
    // The service's docked list must follow the order of making too, since the layout and the
    // menus work from that list.
    for (const WindowClient* client : service().getDockedClients())
        registered.push_back(client->layout.section());
    EXPECT_EQ(registered, expected);
}

TEST_F(DockWindowTest, SeparatorDragMovesTheWholeLineWithTheSizingCursorAndFocusBorders) {
    // A copy of the place before the drag; the live rectangle changes with the first move.
    const Rect explorer = tool("Window.explorer:1").clientRect;
    const int32_t x = explorer.x + explorer.width + 2, y = explorer.y + explorer.height / 2;
    pointer(Type::MouseMove, x, y);
    // Hovering is enough for the sizing cursor, before a button goes down.
    EXPECT_EQ(router().mouseCursor.current, Cursor::SizeWE);
    pointer(Type::MouseDown, x, y);
    EXPECT_TRUE(service().separatorDrag.active());
    // The explorer and the scene list both end at 0.2, where the preview and the timeline both
    // begin, so one line runs down the whole area.
    EXPECT_EQ(service().separatorDrag.list().size(), 4u); // explorer, preview, scene list, timeline
    // The press alone turns the borders to the focus colour, before anything moves.
    EXPECT_EQ(shownPixel(explorer.x + explorer.width, y), kFocus);
    pointer(Type::MouseMove, x + 64, y);
    // Pixels become a fraction of the area's width: in a 1280-pixel area, 64 pixels are 0.05 and
    // the line lands at 0.25.
    const float moved = 0.2F + 64.0F / static_cast<float>(service().dockWidth());
    for (const char* section : {"Window.explorer:1", "Window.scene.list"})
        EXPECT_TRUE(near(tool(section).layout.right, moved)) << section;
    for (const char* section : {"Window.preview", "Window.edit"})
        EXPECT_TRUE(near(tool(section).layout.left, moved)) << section;
    // Equal pixel positions show that rounding leaves no step in the line between the upper and
    // the lower window.
    EXPECT_EQ(tool("Window.preview").clientRect.x, tool("Window.edit").clientRect.x);
    pointer(Type::MouseUp, x + 64, y);
    EXPECT_FALSE(service().separatorDrag.active());
    // The release gives the border back its resting colour at the new place, 64 pixels further
    // right.
    EXPECT_EQ(shownPixel(explorer.x + explorer.width + 64, y), kBorder);
}

TEST_F(DockWindowTest, TwoWindowStackStopsShowsTheExchangeCursorThenSwaps) {
    DockPlaceholder& list = tool("Window.object.list");
    DockPlaceholder& setting = tool("Window.setting");
    // The height at the press. The moves below are measured from it, while list's own rectangle
    // shrinks.
    const Rect top = list.clientRect;
    const int32_t x = top.x + top.width / 2, y = top.y + top.height + 2;
    pointer(Type::MouseMove, x, y);
    EXPECT_EQ(router().mouseCursor.current, Cursor::SizeNS);
    pointer(Type::MouseDown, x, y);
    pointer(Type::MouseMove, x, y - 30);
    const float shortened = list.layout.bottom;
    EXPECT_LT(shortened, 0.43F);
    // Within 24 pixels of the list's top: nothing moves, the exchange cursor shows.
    pointer(Type::MouseMove, x, y - top.height + 10);
    // The line would lie about 15 pixels below the list's top: its edge is the separator size, 5,
    // below the list's end, and the pointer has gone up by the height less 10.
    EXPECT_FLOAT_EQ(list.layout.bottom, shortened);
    EXPECT_EQ(router().mouseCursor.current, Cursor::Exchange32652);
    // The 24 pixels include the separator, so the client part may be shorter by its size.
    EXPECT_GE(list.clientRect.height, 24 - Style::WindowSeparatorSize);
    // Beyond it the two change places.
    pointer(Type::MouseMove, x, y - top.height - 12);
    // Twelve pixels more than the height put the line above the top of the column, and the
    // settings take the first slot.
    EXPECT_TRUE(near(setting.layout.top, 0.0F));
    EXPECT_LT(setting.clientRect.y, list.clientRect.y);
    pointer(Type::MouseUp, x, y - top.height - 12);
    EXPECT_FALSE(service().separatorDrag.active());
}

TEST_F(DockWindowTest, GroupTabsNumberClickShowAndDragSwap) {
    DockPlaceholder& timeline = tool("Window.edit");
    DockPlaceholder& text = tool("Window.setting.text");
    // Each window that joins becomes the shown one, so the order of these two calls leaves the
    // text window in front and the timeline hidden.
    service().setGroup(timeline, true);
    service().setGroup(text, true);
    pumpAll();
    ASSERT_TRUE(text.groupTab);
    EXPECT_TRUE(timeline.isHidden());
    // The strip belongs to the shown member; a hidden one carries none.
    EXPECT_FALSE(timeline.groupTab);
    // This refers into the strip itself, which the click below replaces, so it must not be read
    // after that.
    const auto& tabs = text.groupTab->control->tabs();
    ASSERT_EQ(tabs.size(), 2u);
    // Numbers start at 1 and follow the order of joining.
    EXPECT_EQ(timeline.layout.group, 1);
    EXPECT_EQ(text.layout.group, 2);
    const Rect strip = text.groupTab->control->fullRect;
    // The strip takes its height from the top of the group's place, directly above the client
    // area.
    EXPECT_EQ(strip.y + strip.height, text.clientRect.y);
    EXPECT_EQ(strip.height, 20);

    // The hidden window's tab shows it in the group's place.
    pointer(Type::MouseMove, strip.x + strip.width / 4, strip.y + 5);
    // With two tabs, a quarter of the width falls in the first one, number 1, the timeline's.
    pointer(Type::MouseDown, strip.x + strip.width / 4, strip.y + 5);
    pointer(Type::MouseUp, strip.x + strip.width / 4, strip.y + 5);
    pumpAll(); // the strip that took the click goes now
    EXPECT_FALSE(timeline.isHidden());
    EXPECT_TRUE(text.isHidden());
    // The old strip's rectangle still serves: the group keeps its place, so the timeline's client
    // area starts where the text window's did.
    EXPECT_EQ(timeline.clientRect.y, strip.y + strip.height);
    ASSERT_TRUE(timeline.groupTab);

    // Dragging the shown tab over the other swaps their numbers.
    drag(strip.x + strip.width / 4, strip.y + 5, strip.width / 2, 0);
    // The drag goes from a quarter to three quarters, from the first tab to the second. Numbers 1
    // and 2 change over, and the timeline stays the shown member.
    EXPECT_EQ(timeline.layout.group, 2);
    EXPECT_EQ(text.layout.group, 1);
    EXPECT_FALSE(timeline.isHidden());
}

TEST_F(DockWindowTest, TabMenuOffersTheHoveredWindowsItemsAndATabDragShowsTheExchangeCursor) {
    DockPlaceholder& timeline = tool("Window.edit");
    DockPlaceholder& text = tool("Window.setting.text");
    // The timeline joins first and is hidden by the text window, so the menu below concerns a
    // window that is not on screen.
    service().setGroup(timeline, true);
    service().setGroup(text, true);
    pumpAll();
    const Rect strip = text.groupTab->control->fullRect;
    // Over the hidden timeline's tab, the menu is the timeline's: moving it to the left area.
    pointer(Type::MouseMove, strip.x + 10, strip.y + 5);
    // Stands in for the popup: it gets the finished menu and returns the id of the item to run, so
    // no menu waits for input. The move items come here without the arrangement menu around them.
    PopupMenu::track = [](MenuHandle& menu, POINT) {
        EXPECT_EQ(findItem(menu, "ウィンドウ配置"), nullptr);
        EXPECT_NE(findItem(menu, "ウィンドウの移動"), nullptr);
        return findItem(menu, "左側エリア")->id;
    };
    // The point counts from the strip's corner and matches the hover above, which decides whose
    // menu is built.
    text.groupTab->control->procContextMenu(10, 5);
    // The hidden timeline moves and the shown text window stays, so the tab under the pointer was
    // the target.
    EXPECT_EQ(timeline.layout.area, AreaLeft);
    EXPECT_EQ(text.layout.area, AreaBottom);

    service().setGroup(tool("Window.setting.time"), true); // a second member in the bottom area
    pumpAll();
    DockPlaceholder& time = tool("Window.setting.time");
    ASSERT_TRUE(time.groupTab);
    const Rect tabs = time.groupTab->control->fullRect;
    // Three quarters of the width lie in the second tab, that of the time window, which joined
    // last.
    const int32_t x = tabs.x + tabs.width * 3 / 4, y = tabs.y + 5;
    pointer(Type::MouseMove, x, y);
    pointer(Type::MouseDown, x, y);
    pointer(Type::MouseMove, x - tabs.width / 2, y);
    // Tabs use another exchange cursor than separators, which show Exchange32652.
    EXPECT_EQ(router().mouseCursor.current, Cursor::Exchange32653);
    // The numbers change during the move, before the button is released.
    EXPECT_EQ(time.layout.group, 1);
    pointer(Type::MouseUp, x - tabs.width / 2, y);
    EXPECT_EQ(router().mouseCursor.current, Cursor::Arrow);
}

TEST_F(DockWindowTest, UngroupingTheShownMemberShowsTheFirstOther) {
    DockPlaceholder& text = tool("Window.setting.text");
    DockPlaceholder& time = tool("Window.setting.time");
    DockPlaceholder& layer = tool("Window.layer.setting");
    // Joining one after another leaves only the last, the layer settings, shown.
    for (DockPlaceholder* window : {&text, &time, &layer})
        service().setGroup(*window, true);
    EXPECT_TRUE(text.isHidden() && time.isHidden() && !layer.isHidden());
    // The window taken out stays visible and the group it leaves must show a member of its own.
    // The time window was made before the text window, so it wins although text joined earlier.
    service().setGroup(layer, false);
    EXPECT_FALSE(layer.isHidden());
    EXPECT_FALSE(time.isHidden()); // the first made of the others
    EXPECT_TRUE(text.isHidden());
    // Zero means that the window belongs to no group.
    EXPECT_EQ(layer.layout.group, 0);
    // Both share the bottom area with the timeline, side by side.
    const Rect a = time.clientRect, b = layer.clientRect;
    // Either window may be the left one; the test asks only that they do not overlap.
    EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x);
    // Bottoms are compared because the tab strip above a grouped window lowers its top.
    EXPECT_EQ(a.y + a.height, b.y + b.height);
}

TEST_F(DockWindowTest, ArrangementMenuFollowsTheWindowsPlace) {
    // What the menu should allow: up and down tell whether the area holds a window before or after
    // this one, detach whether the window can float.
    struct Row {
        const char* section;
        bool up, down, detach;
    };
    // The list is the first and the settings the last of the right column, the preview is alone in
    // its area, and the explorer has the scene list below it but cannot float.
    for (const Row& row :
         {Row{"Window.object.list", false, true, true}, Row{"Window.setting", true, false, true},
          Row{"Window.preview", false, false, true}, Row{"Window.explorer:1", false, true, false}}) {
        SCOPED_TRACE(row.section);
        PopupMenu menu;
        // Fills a menu without opening it, so the items can be read directly.
        tool(row.section).appendContextMenu(menu);
        const MenuHandle& items = *menu.menu();
        ASSERT_EQ(items.items().front().text, "ウィンドウ配置");
        EXPECT_EQ(items.items().back().text, "ウィンドウを閉じる");
        const MenuItem* up = findItem(items, "上に移動");
        const MenuItem* first = findItem(items, "先頭に移動");
        const MenuItem* down = findItem(items, "下に移動");
        const MenuItem* last = findItem(items, "最後に移動");
        // Stops here on a missing label, since the pointers are dereferenced below.
        ASSERT_TRUE(up && first && down && last);
        EXPECT_EQ(up->enabled, row.up);
        // Going first needs a window before this one just as going up does, so the two items share
        // one state; the same holds for down and last.
        EXPECT_EQ(first->enabled, row.up);
        EXPECT_EQ(down->enabled, row.down);
        EXPECT_EQ(last->enabled, row.down);
        // A window that cannot float lacks the item altogether, while a move that is impossible is
        // shown disabled.
        EXPECT_EQ(findItem(items, "ウィンドウを分離") != nullptr, row.detach);
        const MenuItem* area =
            findItem(items, row.section == std::string("Window.preview") ? "上側エリア" : "右側エリア");
        // The flag tells the kind of item and not the current choice: the explorer lies in the
        // left column, yet its right area item carries it too.
        EXPECT_TRUE(area->radio);
    }

    // A choice through the context menu runs its item: "下に移動" puts the list under the settings.
    DockPlaceholder& list = tool("Window.object.list");
    PopupMenu::track = [](MenuHandle& menu, POINT) { return findItem(menu, "下に移動")->id; };
    // Builds the menu, asks the hook above for a choice and runs it before returning, so the
    // result can be checked at once.
    list.procContextMenu(5, 5);
    EXPECT_TRUE(near(tool("Window.setting").layout.top, 0.0F));
    EXPECT_GT(list.clientRect.y, tool("Window.setting").clientRect.y);
    PopupMenu::track = [](MenuHandle& menu, POINT) { return findItem(menu, "ウィンドウを閉じる")->id; };
    list.procContextMenu(5, 5);
    // Closing hides the window and keeps the object, so list may still be read.
    EXPECT_TRUE(list.isHidden());
    EXPECT_TRUE(near(tool("Window.setting").layout.bottom, 1.0F)); // it takes the whole column
}

TEST_F(DockWindowTest, DisplayMenuItemsShowAndHideTheirWindowAcrossARecreation) {
    // Fills the display menu through the service's builder interface, with one item for each tool
    // window.
    struct WindowItems final : Menu::MenuBase {
        using MenuBase::MenuBase;
        void initialize() override { insertDockWindowItems(menu); }
    } items(service().getMenu(2));
    // The builder has to be registered before initializeMenus, which calls its initialize.
    service().addBuilder(&items);
    service().initializeMenus();
    const MenuHandle& display = *service().getMenu(2).menu();
    ASSERT_EQ(display.items().front().text, "レイヤー編集"); // the first window made
    // Both pointers lead into the display menu and are used to the end of the test, so the menu
    // must not be rebuilt in between.
    const MenuItem* log = findItem(display, "ログ表示");
    const MenuItem* explorer = findItem(display, "メディアエクスプローラー:1");
    ASSERT_TRUE(log && explorer);
    // Opening the menu is what refreshes the check marks, so this comes before they are read.
    service().initMenuPopup();
    EXPECT_FALSE(log->checked);
    EXPECT_TRUE(explorer->checked);
    // One command serves both ways: it shows a hidden window here and hides a shown one further
    // down.
    service().menuCommand(log->id);
    EXPECT_FALSE(tool("Window.log").isHidden());
    // The centre area between the preview and the timeline, which give 0.3 of the height as 7 : 3.
    EXPECT_TRUE(near(tool("Window.log").layout.top, 0.7F * 0.7F));
    // Floated (a new instance), the same item still reaches it.
    tool("Window.log").setFloating(true);
    pumpAll();
    // The id still finds the window by its section after the first instance has been replaced.
    service().menuCommand(log->id);
    EXPECT_TRUE(tool("Window.log").isHidden());
    // The service holds a pointer to this local object, so it must be removed before the test
    // returns.
    service().removeBuilder(&items);
}

TEST_F(DockWindowTest, DetachedWindowOpensInPlaceHidesOnCloseReopensAndDocksAgain) {
    // The docked place is copied, as the detached window must open exactly over it.
    const Rect docked = tool("Window.scene.list").clientRect;
    const Platform::WindowPoint origin = hwnd().native().position();
    EXPECT_TRUE(tool("Window.scene.list").setFloating(true));
    // The window is made again once the call is done.
    ASSERT_TRUE(pumpUntil([&] { return tool("Window.scene.list").floatingWindow != nullptr; }));
    // Fetched only now, because detaching replaced the instance that was asked to float.
    DockPlaceholder& floating = tool("Window.scene.list");
    ASSERT_TRUE(floating.isFloating());
    ASSERT_TRUE(floating.floatingWindow);
    WindowHandle& window = *floating.floatingWindow->hwnd;
    // The client now lives in its own window instead of the main one, and messages below go there.
    EXPECT_EQ(floating.hostWindow, &window);
    EXPECT_TRUE(window.native().isVisible());
    // Screen position is the main window's position plus the client's offset inside it.
    EXPECT_EQ(window.native().position().x, origin.x + docked.x);
    EXPECT_EQ(window.native().position().y, origin.y + docked.y);
    EXPECT_EQ(window.native().size().width, docked.width);
    EXPECT_EQ(window.native().size().height, docked.height);
    EXPECT_EQ(floating.clientRect.width, docked.width);
    EXPECT_GT(floating.paintCount, 0);
    EXPECT_TRUE(near(tool("Window.explorer:1").layout.bottom, 1.0F)); // the explorer takes the column
    // A floating window leaves the docked list, so the layout no longer reserves room for it.
    EXPECT_EQ(service().getDockedClients().size(), tools_->entries.size() - 1);

    {
        // While the lock lives, the floating window takes no input; the end of the block releases
        // it.
        ModalLock lock;
        EXPECT_FALSE(window.native().isEnabled());
    }
    EXPECT_TRUE(window.native().isEnabled());

    // Moving and resizing it keep the place in the window's keys.
    WINDOWPOS moved{&window, 50, 60, 300, 200, 0};
    // The message alone updates the stored place; the values are read back from the layout right
    // after.
    window.send(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&moved));
    EXPECT_EQ(floating.layout.x, 50);
    EXPECT_EQ(floating.layout.h, 200);
    // Moves the real window back over its docked place, which gives the check after reopening a
    // known position.
    window.native().setPosition(origin.x + docked.x, origin.y + docked.y);

    // Closing only hides a floating window. Its object and native window remain, so both
    // references stay good until it docks.
    window.send(WM_CLOSE);
    EXPECT_TRUE(floating.isHidden());
    EXPECT_FALSE(window.native().isVisible());
    service().showClientWindow(floating);
    EXPECT_TRUE(window.native().isVisible());
    EXPECT_EQ(window.native().position().x, origin.x + docked.x);

    // The system menu's first command docks it again, into room in the left area.
    EXPECT_EQ(floating.floatingWindow->systemMenu.items().front().text, "ウィンドウを統合");
    window.send(WM_SYSCOMMAND, WindowFloating::kFirstSystemCommand);
    // Docking makes the window anew, so floating and window must not be used past this point.
    pumpAll();
    DockPlaceholder& back = tool("Window.scene.list");
    EXPECT_FALSE(back.isFloating());
    EXPECT_FALSE(back.floatingWindow);
    EXPECT_EQ(service().getDockedClients().size(), tools_->entries.size());
    // The explorer had grown to the full column and gives room back.
    EXPECT_LT(tool("Window.explorer:1").layout.bottom, 1.0F);
    EXPECT_EQ(back.clientRect.x, tool("Window.explorer:1").clientRect.x);
}

TEST_F(DockWindowTest, WindowWithoutCaptionFloatsBorderlessAndOthersWithACaption) {
    // An explorer cannot float: asking changes nothing.
    EXPECT_FALSE(tool("Window.explorer:1").setFloating(true));
    // A change of floating state takes effect when events are pumped, so pumping proves that none
    // was queued.
    pumpAll();
    EXPECT_FALSE(tool("Window.explorer:1").isFloating());
    EXPECT_GT(tool("Window.explorer:1").clientRect.width, 0);

    for (const char* section : {"Window.setting.color", "Window.object.list"}) {
        SCOPED_TRACE(section);
        tool(section).setVisible(true);
        tool(section).setFloating(true);
        pumpAll();
        DockPlaceholder& floating = tool(section);
        ASSERT_TRUE(floating.floatingWindow);
        SDL_Window* window = floating.floatingWindow->hwnd->native().sdlWindow();
        const bool borderless = (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0;
        // The window's own flag decides the frame, and the two sections cover both answers.
        EXPECT_EQ(borderless, floating.flags == WindowClient::FloatWithoutCaption);
        EXPECT_EQ(floating.floatingWindow->systemMenu.items().front().id,
                  WindowFloating::kFirstSystemCommand);
        int32_t minimumWidth = 0, minimumHeight = 0;
        SDL_GetWindowMinimumSize(window, &minimumWidth, &minimumHeight);
        // The minimum comes from the floating window and not from the docked layout.
        EXPECT_EQ(minimumWidth, WindowFloating::kMinimumSize);
        PopupMenu menu;
        floating.appendContextMenu(menu);
        // A floating window is offered docking, and the area items are gone because it lies in no
        // area.
        EXPECT_NE(findItem(*menu.menu(), "ウィンドウを統合"), nullptr);
        EXPECT_EQ(findItem(*menu.menu(), "左側エリア"), nullptr);
    }
}

TEST_F(DockWindowTest, ArrangementComesBackFromTheStateFile) {
    // The changes cover one kind of state each: another area, a shown window in a group, and a
    // floating window.
    tool("Window.object.list").moveToArea(AreaLeft);
    tool("Window.setting.color").setVisible(true);
    service().setGroup(tool("Window.setting.color"), true);
    tool("Window.log").setFloating(true);
    pumpAll();
    // Holds copies of the values, since the parameters die with the tool windows before the
    // comparison.
    struct Saved {
        std::string section;
        float left, top, right, bottom;
        int32_t area, hide, group, floating;
    };
    std::vector<Saved> before;
    for (auto& entry : tools_->entries) {
        const DockParameters& p = entry.window->layout;
        before.push_back(
            {entry.section, p.left, p.top, p.right, p.bottom, p.area, p.hide, p.group, p.floating});
    }
    tools_.reset(); // each window writes its section
    System::IniFile& state = *Setting::SettingService::Get()->stateFile();
    // Reads the file itself first, so an error in writing is told apart from one in reading.
    EXPECT_EQ(state.getValue("Window.object.list", "area").toInt(), AreaLeft);
    EXPECT_EQ(state.getValue("Window.log", "floating").toInt(), 1);
    // A second set of windows takes its state from the sections the first set has just written.
    tools_.emplace(1);
    service().updateWindowLayout();
    for (const Saved& saved : before) {
        SCOPED_TRACE(saved.section);
        const DockParameters& p = tool(saved.section.c_str()).layout;
        EXPECT_NEAR(p.left, saved.left, 1e-5);
        EXPECT_NEAR(p.bottom, saved.bottom, 1e-5);
        EXPECT_EQ(p.area, saved.area);
        EXPECT_EQ(p.hide, saved.hide);
        EXPECT_EQ(p.group, saved.group);
        EXPECT_EQ(p.floating, saved.floating);
    }
    // No events are pumped here: a window saved as floating gets its own window as it is made,
    // unlike one detached later.
    EXPECT_TRUE(tool("Window.log").floatingWindow);
}

// Tool windows left floating off a screen that has since shrunk (the default 1920 x 1080 here).
class FloatingPlaceTest : public DockWindowTest {
protected:
    // Gives the state the windows start from. Both places lie outside the screen, one past the
    // right and bottom edges and one past the left edge, and the second window is also maximised.
    std::string stateFile() const override {
        return "[Window.log]\r\nhide=0\r\nfloating=1\r\nx=5000\r\ny=4000\r\nw=300\r\nh=200\r\n"
               "[Window.object.list]\r\nhide=0\r\nfloating=1\r\nx=-3000\r\ny=100\r\nw=400\r\nh=300\r\n"
               "zoom=1\r\n";
    }
};

TEST_F(FloatingPlaceTest, FittedPlaceIsKeptAndSavedAndAMaximisedWindowStaysSo) {
    // The nearest place that holds the whole window: 1920 - 300 = 1620 and 1080 - 200 = 880 for
    // the log. For the list, -3000 becomes 0 and 100 stays, as it already fits.
    const struct {
        const char* section;
        int32_t x, y, zoom;
    } cases[] = {{"Window.log", 1620, 880, 0}, {"Window.object.list", 0, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        DockPlaceholder& floating = tool(c.section);
        ASSERT_TRUE(floating.floatingWindow);
        Platform::NativeWindow& window = floating.floatingWindow->hwnd->native();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.position().x, c.x);
        EXPECT_EQ(window.position().y, c.y);
        EXPECT_EQ(window.isMaximized(), c.zoom != 0);
        // The fitted place is also written back to the parameters, which is what gets saved.
        EXPECT_EQ(floating.layout.x, c.x);
        EXPECT_EQ(floating.layout.y, c.y);
    }
    tools_.reset(); // each window writes its section
    System::IniFile& state = *Setting::SettingService::Get()->stateFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // The maximised window too must save its normal place, beside the zoom key that brings the
        // maximised state back.
        EXPECT_EQ(state.getValue(c.section, "x").toInt(), c.x);
        EXPECT_EQ(state.getValue(c.section, "y").toInt(), c.y);
        EXPECT_EQ(state.getValue(c.section, "zoom").toInt(), c.zoom);
    }
}

class DockClampTest : public DockWindowTest {
protected:
    // One key per section is out of range; the edges left out fall back to the built-in layout.
    std::string stateFile() const override {
        return "[Window.setting]\r\nright=1.5\r\n[Window.scene.list]\r\nleft=-0.2\r\n";
    }
};

TEST_F(DockClampTest, SavedFractionsOutOfRangeAreLaidOutAndSavedInRange) {
    // 1.5 is cut to 1 and -0.2 to 0 by the layout run in SetUp.
    EXPECT_FLOAT_EQ(tool("Window.setting").layout.right, 1.0F);
    EXPECT_FLOAT_EQ(tool("Window.scene.list").layout.left, 0.0F);
    // Destroying the windows writes their sections, so the file now holds the cut values in place
    // of those it started with.
    tools_.reset();
    System::IniFile& state = *Setting::SettingService::Get()->stateFile();
    EXPECT_FLOAT_EQ(state.getValue("Window.setting", "right").toFloat(), 1.0F);
    EXPECT_FLOAT_EQ(state.getValue("Window.scene.list", "left").toFloat(), 0.0F);
}

} // namespace
