/*
 * Lets the user edit a working copy of the shortcut table, one list line per entry, and carries
 * the differences back after OK. A key press in the column's editor becomes a code in
 * DialogItemKeyCode, fromEditor hands that code to the line, and show compares the line with its
 * table entry. Each line remembers its entry by index, so the table's entries must keep their
 * places while the dialog runs.
 */
#include "dialog/setting/ShortcutKeyDialog.h"

#include "dialog/ErrorBox.h"
#include "platform/InputEvent.h"
#include "platform/KeyMap.h"
#include "window/WindowHandle.h"
#include "window/control/EditControl.h"
#include "window/popup/Shortcut.h"
#include "window/popup/WindowMenu.h"

#include <memory>

namespace Dialog {

void DialogItemKeyCode::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    control = createControl(parent, "Edit", WS_BORDER | WS_TABSTOP | ES_IMEOFF, {}, 0, x, y, w, h);
    if (auto* edit = dynamic_cast<Control::EditControl*>(control)) {
        edit->cueBanner = std::string(translateDialog("キーを入力してください"));
        edit->takesSystemKeys = true;
        // Every key is a key here: Enter and Escape do not end the dialog, nothing is typed.
        edit->keyHook = [this](int32_t virtualKey) {
            // The key hook gets only the virtual key, so the modifiers are taken from the message
            // being handled.
            return pressKey(virtualKey, Window::WindowHandle::currentMessage().modifiers);
        };
        // The field empties while it waits for a key, so the cue shows.
        edit->setFocusCallback = [this](Control::EditControl&) {
            // Only the displayed text is cleared. The code stays, so leaving the field without
            // pressing a key brings the old name back.
            if (dialog != nullptr)
                dialog->setControlText(control, {});
        };
        // The key's name again before the list commits the cell.
        edit->killFocusCallback = [this, told = std::move(edit->killFocusCallback)](Control::EditControl& field) {
            // The capture moves the earlier callback out before this one replaces it, so calling
            // it here keeps the list's own handling of lost focus working.
            update();
            if (told)
                told(field);
        };
    }
    update();
}

void DialogItemKeyCode::update() {
    if (dialog != nullptr && control != nullptr)
        dialog->setControlText(control, Window::Shortcut::getCodeName(code));
}

bool DialogItemKeyCode::pressKey(int32_t virtualKey, uint16_t modifiers) {
    // Modifier keys are taken but not recorded. For Ctrl+S the Ctrl press stops here, then S
    // arrives with the Ctrl modifier and makes the code.
    if (virtualKey == Platform::VK_SHIFT || virtualKey == Platform::VK_CONTROL || virtualKey == Platform::VK_MENU)
        return true;
    code = Window::Shortcut::hasKeyName(virtualKey) ? Window::Shortcut::makeCode(virtualKey, modifiers) : 0;
    update();
    return true;
}

// ---- the list's lines

std::string_view ShortcutKeyDialog::ShortcutItem::getText(int32_t column) {
    if (column == 0)
        return name;
    if (column == 1)
        return codeText;
    return {};
}

void ShortcutKeyDialog::ShortcutItem::toEditor(int32_t column, DialogItem& editor) {
    // The cast and the column test limit this to the key column; the name column has no editable
    // value.
    if (auto* keys = dynamic_cast<DialogItemKeyCode*>(&editor); keys != nullptr && column == 1)
        keys->code = code;
}

void ShortcutKeyDialog::ShortcutItem::fromEditor(int32_t column, DialogItem& editor) {
    if (auto* keys = dynamic_cast<DialogItemKeyCode*>(&editor); keys != nullptr && column == 1)
        setCode(keys->code);
}

// Code and text change together here, since getText returns a view of codeText and never builds
// the name itself.
void ShortcutKeyDialog::ShortcutItem::setCode(int32_t value) {
    code = value;
    codeText = Window::Shortcut::getCodeName(value);
}

bool ShortcutKeyDialog::show() {
    Window::Shortcut* table = Window::Shortcut::Get();
    if (table == nullptr)
        return false;
    std::vector<Window::Shortcut::Entry>& entries = table->entries();
    list = addItem(std::make_unique<DialogItemListView<ShortcutItem>>(600, false, true));
    list->addColumn("操作", 400);
    list->addColumn("ショートカットキー", 200, std::make_unique<DialogItemKeyCode>());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The index is stored in the line so that the default lookup and the write-back do not
        // depend on the order of the lines.
        ShortcutItem* item =
            list->addListItem(std::make_unique<ShortcutItem>(static_cast<int32_t>(i), entries[i].code));
        item->name = entries[i].name;
    }
    auto defaultCode = [&entries](const ShortcutItem& item) {
        return entries[static_cast<std::size_t>(item.entry)].defaultCode;
    };
    // The commands change the lines only; the table changes on OK.
    DialogItemListView<ShortcutItem>* view = list;
    view->contextMenu.insertItem("ショートカットキーを標準に戻す", [view, defaultCode] {
        // Null when the menu was opened with no line under it, in which case the command does
        // nothing.
        if (auto* item = dynamic_cast<ShortcutItem*>(view->contextItem)) {
            item->setCode(defaultCode(*item));
            view->update();
        }
    });
    view->contextMenu.insertSeparator();
    view->contextMenu.insertItem("全てのショートカットキーを標準に戻す", [view, defaultCode] {
        for (ShortcutItem* item : view->getItemList())
            item->setCode(defaultCode(*item));
        view->update();
    });
    const bool confirmed = create(600);
    // The public pointer is valid only while the dialog runs; the local `view` still reaches the
    // lines for the write-back below.
    list = nullptr;
    if (!confirmed)
        return false;
    for (ShortcutItem* item : view->getItemList()) {
        Window::Shortcut::Entry& entry = entries[static_cast<std::size_t>(item->entry)];
        // Lines whose code is unchanged are skipped, so only changed entries touch their menu
        // text.
        if (item->code == entry.code)
            continue;
        entry.code = item->code;
        if (entry.menu != nullptr)
            Window::WindowMenu::setShortcutText(entry.menu, entry.menuItemId, item->codeText);
    }
    // The file is written even if no line changed, and a failed save still returns true because
    // the table already holds the new keys.
    if (!table->saveFile())
        showError("%s", table->lastSaveError().c_str());
    return true;
}

} // namespace Dialog
