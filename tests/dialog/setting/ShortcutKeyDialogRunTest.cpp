// The shortcut key dialog run for real over the main window on SDL's offscreen driver: the key field
// takes keys with their modifiers (Enter and Escape too), OK writes the table, the menu texts and
// keyboard.ini, and Cancel changes nothing.

#include "tests/core/LogCapture.h"
#include "tests/window/MainWindowKit.h"
#include "tests/window/ModalStepKit.h"

#include "dialog/setting/ShortcutKeyDialog.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/control/ListViewControl.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::Test::ModalSteps::key;

namespace fs = std::filesystem;
using Window::Shortcut;
using Item = Dialog::ShortcutKeyDialog::ShortcutItem;

constexpr const char* kSavedBefore = "[shortcut.0]\nname=plugin:absent\ncode=16449\n";

class ShortcutKeyDialogRunTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        // An assignment of an entry no one registers this run (a plug-in that did not load).
        std::ofstream(appData() / "keyboard.ini") << kSavedBefore;
        table_.emplace();
        Shortcut& table = *Shortcut::Get();
        for (const char* label : {"save\tCtrl+S", "open", "cut"}) {
            Window::MenuItem item;
            item.text = label;
            item.id = 40000 + static_cast<int32_t>(menu_.size());
            menu_.append(std::move(item));
        }
        table.registerShortcut("ファイル:プロジェクトを保存", 0x4053, {}, &menu_, 40000);
        table.registerShortcut("ファイル:プロジェクトを開く", 0, {}, &menu_, 40001);
        table.registerShortcut("cut", 'X', [] {}, nullptr, 0);
    }
    void TearDown() override {
        table_.reset();
        Window::ListBox::destroy();
        Window::ToolTips::destroy();
        MainWindowKit::TearDown();
    }

    // A click on the key cell of the line showing `name`.
    void clickKeyCell(Window::WindowHandle& window, Dialog::ShortcutKeyDialog& dialog, const std::string& name) {
        auto* list = dialog.list;
        ASSERT_NE(list, nullptr);
        int32_t line = -1;
        for (int32_t n = 0; n < list->listView()->itemCount(); ++n)
            if (static_cast<Item*>(list->getItem(n))->name == name)
                line = n;
        ASSERT_GE(line, 0);
        Control::ListViewControl& view = *list->listView();
        Window::Rect cell;
        ASSERT_TRUE(view.getSubItemRect(line, 1, cell));
        const int32_t x = view.fullRect.x + cell.x + cell.width / 2, y = view.fullRect.y + cell.y + cell.height / 2;
        pointerEvent(window, Platform::InputEventType::MouseMove, x, y);
        pointerEvent(window, Platform::InputEventType::MouseDown, x, y);
        pointerEvent(window, Platform::InputEventType::MouseUp, x, y);
    }
    static Dialog::DialogItemKeyCode& editor(Dialog::ShortcutKeyDialog& dialog) {
        return static_cast<Dialog::DialogItemKeyCode&>(*dialog.list->columns[1].editor);
    }
    std::string keyboardFile() const {
        std::ifstream in(appData() / "keyboard.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const Shortcut::Entry& entry(std::size_t index) { return Shortcut::Get()->entries()[index]; }

    Window::MenuHandle menu_;
    std::optional<System::Singleton<Shortcut>::Holder> table_;
};

TEST_F(ShortcutKeyDialogRunTest, TheKeyFieldTakesEveryKeyAndOkSavesIt) {
    Dialog::ShortcutKeyDialog dialog("ショートカットキーの設定");
    std::vector<std::pair<int32_t, std::string>> seen;
    bool open = true;
    auto note = [&](Window::WindowHandle&) {
        seen.emplace_back(editor(dialog).code, dialog.controlText(editor(dialog).control));
        open = open && dialog.window() != nullptr;
    };
    ::Test::ModalSteps::postSteps({
        [&](Window::WindowHandle& w) { clickKeyCell(w, dialog, "ファイル:プロジェクトを開く"); },
        note, // the cell opened empty, waiting for a key
        [&](Window::WindowHandle& w) { key(w, Platform::VK_CONTROL, Platform::ModControl); },
        note, // Ctrl alone: nothing
        [&](Window::WindowHandle& w) { key(w, 'S', Platform::ModControl); },
        note,
        [&](Window::WindowHandle& w) { key(w, Platform::VK_RETURN); },
        note, // Enter is a key, not OK
        [&](Window::WindowHandle& w) { key(w, Platform::VK_ESCAPE); },
        note, // Escape is a key too, not Cancel
        [&](Window::WindowHandle& w) { key(w, 0xE5, Platform::ModControl); },
        note, // a key without a name clears the key
        [&](Window::WindowHandle& w) { key(w, 'K', Platform::ModControl | Platform::ModShift); },
        note,
        // OK commits the open cell.
        [&](Window::WindowHandle&) { dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand); },
    });
    ASSERT_TRUE(dialog.show());
    EXPECT_TRUE(open);
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, ""}, {0, ""}, {0x4053, "Ctrl+S"}, {13, "Enter"}, {27, "Esc"}, {0, ""}, {0x604B, "Ctrl+Shift+K"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(entry(1).code, 0x604B);
    EXPECT_EQ(menu_.items()[1].keyText(), "Ctrl+Shift+K");
    // The other entries keep their keys; the absent plug-in's key is saved again.
    EXPECT_EQ(entry(0).code, 0x4053);
    EXPECT_EQ(keyboardFile(), "[shortcut.0]\r\nname=ファイル:プロジェクトを開く\r\ncode=24651\r\n"
                              "[shortcut.1]\r\nname=plugin:absent\r\ncode=16449\r\n");
}

TEST_F(ShortcutKeyDialogRunTest, DefaultsThenCancelChangesNothing) {
    Shortcut::Get()->entries()[0].code = 0x4041;
    Shortcut::Get()->entries()[2].code = 0;
    Dialog::ShortcutKeyDialog dialog("ショートカットキーの設定");
    std::vector<std::string> shown;
    ::Test::ModalSteps::postSteps({[&](Window::WindowHandle& w) {
        Window::PopupMenu& context = dialog.list->contextMenu;
        for (const Window::MenuItem& item : context.menu()->items())
            if (item.label() == "全てのショートカットキーを標準に戻す")
                context.runCommand(item.id);
        for (Item* item : dialog.list->getItemList())
            shown.push_back(item->codeText);
        // Escape reaches the dialog: the hidden key field does not hold the keyboard.
        ::Test::ModalSteps::key(w, Platform::VK_ESCAPE);
    }});
    EXPECT_FALSE(dialog.show());
    EXPECT_EQ(shown, (std::vector<std::string>{"Ctrl+S", "", "X"}));
    EXPECT_EQ(entry(0).code, 0x4041);
    EXPECT_EQ(entry(2).code, 0);
    EXPECT_EQ(keyboardFile(), kSavedBefore);
}

TEST_F(ShortcutKeyDialogRunTest, AFailedSaveIsShownAndTheKeysStay) {
    fs::remove(appData() / "keyboard.ini");
    fs::create_directories(appData() / "keyboard.ini");
    ::Test::LogCapture log;
    Dialog::ShortcutKeyDialog dialog("ショートカットキーの設定");
    ::Test::ModalSteps::postSteps({
        [&](Window::WindowHandle& w) { clickKeyCell(w, dialog, "cut"); },
        // Alt with a key is a key of the field, not of the menu bar.
        [&](Window::WindowHandle& w) { key(w, 'Y', Platform::ModAlt); },
        [&](Window::WindowHandle&) { dialog.sendMessage(Window::WM_COMMAND, Dialog::kOkCommand); },
    });
    EXPECT_TRUE(dialog.show());
    const std::vector<std::string> boxes = log.errorBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("keyboard.ini could not be written."), std::string::npos) << boxes[0];
    EXPECT_EQ(entry(2).code, 0x1059);
    EXPECT_TRUE(fs::is_directory(appData() / "keyboard.ini"));
}

} // namespace
