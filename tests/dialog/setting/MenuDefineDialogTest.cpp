// The menu arrangement dialogs run for real over the main window on SDL's offscreen driver: the context
// menu's moves and regrouping, OK writing order, label and hide of every listed entry, a refused label
// keeping its editor open, and the popup menus built afterwards; effects and aliases in one order.

#include "tests/dialog/setting/ListClickKit.h"
#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "core/file/File.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/setting/MenuDefineDialog.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/movement/MovementParams.h"
#include "media/text/FontManager.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dialog::FontMenuDialog;
using Step = ::Test::ModalSteps::Step;

// Runs the dialogs that arrange menu entries and checks the order, label and hide flag they store.
// The font tests share one table between fixture and dialog: a test fills it, scripts clicks and
// moves, and reads the same entries after OK. The later tests do the same with effects, preset
// colours, movements and time-control presets held by an effect service. A shown order becomes a
// stored one only through OK, which numbers the lines from 0.
class MenuDefineDialogTest : public Test::MainWindowKit {
protected:
    void SetUp() override { setUpWindowWithRouter(); }
    void TearDown() override {
        // These shared controls may outlive the dialog that used them, so they are destroyed while
        // the window still exists.
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }

    // Entries "f0", "f1", … with these labels and orders (default: their index).
    void makeFonts(const std::vector<std::string>& labels, std::vector<int32_t> orders = {}) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::string name = fontName(static_cast<int>(i));
            // An entry of that name already in the table is reused, and its label and order are
            // then overwritten but not its hide flag. Clear the table first when a case needs
            // fewer entries or a fresh state.
            Media::FontDefine& entry =
                table_.try_emplace(name, name, static_cast<int32_t>(i), true, Media::Font()).first->second;
            entry.label = labels[i];
            // A short list of orders is filled up with the index: {5} for three fonts gives 5, 1,
            // 2.
            entry.order = i < orders.size() ? orders[i] : static_cast<int32_t>(i);
        }
    }
    Media::FontDefine& font(int i) { return table_.at(fontName(i)); }
    static std::string fontName(int i) {
        std::string name = std::to_string(i);
        return name.insert(0, 1, 'f');
    }
    // Reads the lines as displayed, so it has to run in a step while the dialog is open.
    static std::vector<std::string> shown(FontMenuDialog& dialog) {
        std::vector<std::string> names;
        for (int32_t line = 0; line < dialog.list()->listView()->itemCount(); ++line)
            names.push_back(std::string(dialog.list()->getItem(line)->getText(0)));
        return names;
    }
    // True after OK, false after Escape; the last step has to close the dialog, as show() waits
    // for that.
    static bool run(FontMenuDialog& dialog, std::vector<Step> steps) {
        ::Test::ModalSteps::postSteps(std::move(steps));
        return dialog.show();
    }

    // The dialogs get a pointer to this table and write into its entries, so it has to outlive
    // them.
    Media::FontTable table_;
};

TEST_F(MenuDefineDialogTest, ContextMenuMovesAndRegroupsTheLines) {
    // Command indices: 0 top, 1 last, 2 same label to top, 3 same label to last, 4 regroup.
    struct Case {
        const char* what;
        std::vector<std::string> labels;
        int32_t line; // -1: below the last line
        int command;
        std::vector<std::string> order;
    };
    const std::vector<std::string> mixed = {"B", "A", "B", "", "A"};
    const Case cases[] = {
        {"regroup", mixed, 0, 4, {"f0", "f2", "f1", "f4", "f3"}},
        {"regroup from any line", mixed, 3, 4, {"f0", "f2", "f1", "f4", "f3"}},
        {"empty label to top", {"A", "", "B", ""}, 3, 2, {"f1", "f3", "f0", "f2"}},
        {"same label to last", mixed, 1, 3, {"f0", "f2", "f3", "f1", "f4"}},
        {"labels differ in case only", {"a", "A", "a"}, 2, 2, {"f0", "f2", "f1"}},
        {"line to top", mixed, 4, 0, {"f4", "f0", "f1", "f2", "f3"}},
        {"line to last", mixed, 0, 1, {"f1", "f2", "f3", "f4", "f0"}},
        {"below the lines: top", mixed, -1, 0, {"f0", "f1", "f2", "f3", "f4"}},
        {"below the lines: same label", mixed, -1, 2, {"f0", "f1", "f2", "f3", "f4"}},
        {"empty list", {}, -1, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases differ in length, so entries of the one before would otherwise show up as
        // extra lines.
        table_.clear();
        makeFonts(c.labels);
        FontMenuDialog dialog(&table_);
        std::vector<std::string> order;
        ASSERT_TRUE(run(dialog, {[&](Window::WindowHandle&) {
                            ::Test::ListClick::rightClick(
                                *dialog.list(), c.line, dialog.commands[static_cast<std::size_t>(c.command)]);
                            // Taken before OK, so the stored orders can be compared with what was
                            // on screen.
                            order = shown(dialog);
                            dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                        }}));
        EXPECT_EQ(order, c.order);
        // OK stores the shown order as 0, 1, 2, …
        for (std::size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(table_.at(c.order[i]).order, static_cast<int32_t>(i)) << c.order[i];
    }
}

TEST_F(MenuDefineDialogTest, OkWritesOrderLabelAndHideAndTheNextMenuShowsThem) {
    // Gaps and a duplicate in the stored orders; f2 starts hidden.
    makeFonts({"", "X", "", ""}, {5, 9, 9, 20});
    font(2).hide = 1;
    // From here a dialog made without a table, and the font menu itself, work on this one. It is
    // detached again below, before the table is destroyed.
    Media::FontManager::attachTable(&table_);
    FontMenuDialog dialog;
    std::vector<bool> checks, moved;
    ASSERT_TRUE(run(dialog, {[&](Window::WindowHandle&) {
                        auto& list = *dialog.list();
                        // State image 2 is a ticked box, which means the entry is shown. The first
                        // reading is f0 to f3 with f2 unticked, so f1 and f2, both at order 9,
                        // stay in that sequence.
                        for (int32_t line = 0; line < list.listView()->itemCount(); ++line)
                            checks.push_back(list.listView()->stateImage(line) == 2);
                        // f3 moved up takes its check mark along; f0 is switched off through its box.
                        list.moveItem(3, 0);
                        for (int32_t line = 0; line < list.listView()->itemCount(); ++line)
                            moved.push_back(list.listView()->stateImage(line) == 2);
                        const Window::Rect box = ::Test::ListClick::cell(list, 1, 0);
                        ::Test::ListClick::press(list, Window::WM_LBUTTONUP, list.listView()->rowHeight() / 2,
                                                 box.y + box.height / 2);
                        ::Test::ListClick::click(list, 1, 1);
                        // Nothing commits this text explicitly; OK has to take over the editor
                        // that is still open.
                        dialog.setControlText(list.columns[1].editor->control, "Y\\Z");
                        dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                    }}));
    EXPECT_EQ(checks, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(moved, (std::vector<bool>{true, true, true, false}));
    // The stored 5, 9, 9, 20 are replaced by line numbers, which removes both gaps and the
    // duplicate.
    EXPECT_EQ(font(3).order, 0);
    EXPECT_EQ(font(0).order, 1);
    EXPECT_EQ(font(0).label, "Y\\Z");
    EXPECT_EQ(font(0).hide, 1);
    EXPECT_EQ(font(2).hide, 1);
    EXPECT_EQ(font(3).hide, 0);

    Window::PopupMenu menu;
    Menu::insertFontMenu(menu, nullptr, "");
    std::vector<std::string> labels;
    // Only the top level is read, so f1 itself does not appear, just the folder that holds it.
    for (const Window::MenuItem& item : menu.menu()->items())
        labels.push_back(item.text);
    Media::FontManager::detachTable(&table_);
    // f0 and f2 are hidden; f1 sits in its folder "X".
    EXPECT_EQ(labels, (std::vector<std::string>{"f3", "X"}));

    // A second run, sorted by the name column descending, then OK: the sorted order is stored.
    FontMenuDialog sorted(&table_);
    // Sorting the same column a second time reverses it, giving f3, f2, f1, f0.
    ASSERT_TRUE(run(sorted, {[&](Window::WindowHandle&) {
                        sorted.list()->sortLines(0);
                        sorted.list()->sortLines(0);
                        ::Test::ListClick::rightClick(*sorted.list(), 0,
                                                      sorted.commands[5]); // show every entry
                        sorted.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                    }}));
    for (int i = 0; i < 4; ++i) {
        // f3 on the first line gets 0 and f0 on the last gets 3, hence 3 - i.
        EXPECT_EQ(font(i).order, 3 - i);
        // The show command covers f0 and f2, which the first run left hidden.
        EXPECT_EQ(font(i).hide, 0);
    }
}

TEST_F(MenuDefineDialogTest, ARefusedLabelKeepsItsEditorOpenAndOkIsRefused) {
    makeFonts({"A", "B\\C", "A"});
    FontMenuDialog dialog(&table_);
    std::vector<std::string> choices;
    // Both start as false, so the test fails if the second step never runs.
    bool stayed = false, editing = false;
    ASSERT_FALSE(run(
        dialog, {[&](Window::WindowHandle&) {
                     ::Test::ListClick::click(*dialog.list(), 2, 1);
                     // The editor offers the labels in use, each once and in line order, so the
                     // second "A" is not repeated.
                     choices =
                         static_cast<Dialog::DialogItemComboBox&>(*dialog.list()->columns[1].editor).choices;
                     // The text is A\\B with two backslashes, leaving an empty part between them,
                     // unlike the accepted B\C.
                     dialog.setControlText(dialog.list()->columns[1].editor->control, "A\\\\B");
                     dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
                 },
                 [&](Window::WindowHandle& window) {
                     // Looked at in a step of its own, which can only find the window and the
                     // edited row if OK closed neither.
                     stayed = dialog.window() != nullptr;
                     editing = dialog.list()->editRow == 2;
                     ::Test::ModalSteps::key(window, Platform::VK_ESCAPE);
                 }}));
    EXPECT_EQ(choices, (std::vector<std::string>{"A", "B\\C"}));
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(editing);
    EXPECT_EQ(font(2).label, "A");
    // The refused OK and the Escape after it leave both the label and the order as they were.
    EXPECT_EQ(font(2).order, 2);
}

TEST_F(MenuDefineDialogTest, EffectsAndAliasesShareOneOrderAndPresetColoursTakeTheirs) {
    const std::filesystem::path aliases = System::FileName("%Alias%").str();
    std::filesystem::create_directories(aliases);
    // The file is empty; the alias takes its name from the file name. It is written before the
    // service starts.
    std::ofstream(aliases / "zAlias.object") << "";
    System::Singleton<Effect::EffectService>::Holder holder;
    Effect::EffectService& effects = *Effect::EffectService::Get();
    // The service may already have found the file when it started, so it is registered only when
    // missing and is listed once either way.
    if (effects.aliasList().empty())
        effects.registerAlias("object", 100);
    ASSERT_EQ(effects.aliasList().size(), 1u);

    Dialog::EffectMenuDialog dialog(effects);
    ::Test::ModalSteps::postSteps({[&](Window::WindowHandle&) {
        auto& list = *dialog.list();
        for (int32_t line = 0; line < list.listView()->itemCount(); ++line)
            if (list.getItem(line)->getText(0) == "zAlias")
                list.moveItem(line, 0);
        dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
    }});
    ASSERT_TRUE(dialog.show());
    const std::vector<Effect::EffectMenuDefine*> entries = effects.getEffectMenuList(0, 0);
    ASSERT_GT(entries.size(), 1u);
    EXPECT_EQ(entries.front()->getName(), "zAlias");
    // Order equal to index over the whole list shows one numbering for effects and aliases;
    // separate ones would repeat numbers.
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i]->order, static_cast<int32_t>(i)) << entries[i]->getName();

    // Preset colours: the last one moved to the top and hidden.
    effects.paletteManager.loadPalettes();
    // This list is fetched before the dialog and keeps its old sequence, while its pointers see
    // the changed fields. So back() below is still the colour that was moved to the top. as_const
    // picks the overload that gives const entries.
    std::vector<const Effect::PresetColorDefine*> colours =
        std::as_const(effects.paletteManager).getPresetColorList();
    ASSERT_GT(colours.size(), 1u);
    Dialog::PresetColorMenuDialog colourDialog(effects);
    ::Test::ModalSteps::postSteps({[&](Window::WindowHandle&) {
        auto& list = *colourDialog.list();
        list.moveItem(list.listView()->itemCount() - 1, 0);
        ::Test::ListClick::rightClick(list, 0, colourDialog.commands[6]); // hide every entry
        colourDialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
    }});
    ASSERT_TRUE(colourDialog.show());
    EXPECT_EQ(colours.back()->order, 0);
    EXPECT_EQ(colours.back()->hide, 1);
    // The former first colour is pushed down by one line.
    EXPECT_EQ(colours.front()->order, 1);
}

TEST_F(MenuDefineDialogTest, MovementAndTimeControlListsTakeTheShownOrder) {
    System::Singleton<Effect::EffectService>::Holder holder;
    Effect::EffectService& effects = *Effect::EffectService::Get();
    // Two files, so that the preset list has more than one entry and a move can be seen.
    for (const char* name : {"slow", "fast"}) {
        const std::string path = System::FileName(std::string("%Default%/") + name + ".params").str();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode writes the line end exactly as given.
        std::ofstream(path, std::ios::binary) << "params=0,1\r\n";
        effects.movementParamsManager.registerMovementParams(path, false);
    }
    struct Case {
        const char* what;
        // A factory, so that the dialog is made only after the expected order has been read, and
        // one case's dialog does not exist during the other.
        std::function<std::unique_ptr<Dialog::MenuDefineDialogBase>()> make;
        std::function<std::vector<std::string>()> names; // by stored order
    };
    const Case cases[] = {
        {"movements", [&] { return std::make_unique<Dialog::MovementMenuDialog>(effects); },
         [&] {
             std::vector<std::string> names;
             for (const Effect::MovementDefine* entry : effects.getMovementDefineList())
                 names.push_back(entry->getName());
             return names;
         }},
        {"time-control presets", [&] { return std::make_unique<Dialog::MovementParamsMenuDialog>(effects); },
         [&] {
             std::vector<std::string> names;
             for (const Effect::MovementParamsDefine* entry :
                  std::as_const(effects.movementParamsManager).getMovementParamsList())
                 names.push_back(entry->getName());
             return names;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected = c.names();
        ASSERT_GT(expected.size(), 1u);
        // Rotating the reversed range by one brings the last name to the front: a, b, c becomes c,
        // a, b. That is what moving the last line to the top should give.
        std::rotate(expected.rbegin(), expected.rbegin() + 1, expected.rend());
        std::unique_ptr<Dialog::MenuDefineDialogBase> dialog = c.make();
        ::Test::ModalSteps::postSteps({[&](Window::WindowHandle&) {
            // The base class provides list and commands, so one script serves both dialogs;
            // command 0 moves the clicked line to the top.
            auto& list = *dialog->list();
            ::Test::ListClick::rightClick(list, list.listView()->itemCount() - 1, dialog->commands[0]);
            dialog->sendMessage(Window::WM_COMMAND, Dialog::kOkCommand);
        }});
        ASSERT_TRUE(dialog->show());
        // The names are fetched from the service again, so this checks the stored order and not
        // the dialog's lines.
        EXPECT_EQ(c.names(), expected);
    }
}

} // namespace
