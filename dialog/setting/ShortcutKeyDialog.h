#pragma once

// The shortcut key dialog: one line per entry of the shortcut table with its key, a key-capturing
// field over the key column, and commands that put the default keys back. OK writes the changed keys
// into the table, shows them in the menus and saves keyboard.ini; a save that fails is shown in the
// error box and the new keys stay in use. Cancel changes nothing.
//
// Main thread only.

#include "dialog/frame/DialogListView.h"
#include "dialog/frame/DialogTemplate.h"

#include <cstdint>
#include <string>

namespace Dialog {

// A field that takes the next key pressed, with its modifiers, as a key code (Window::Shortcut); every
// key reaches it, Enter, Escape and Tab too. Shift, Ctrl and Alt alone change nothing; a key without a
// name clears the code. Used as the key column's editor.
class DialogItemKeyCode : public DialogItem {
public:
    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool submit() override { return true; }
    void update() override;

    // A key pressed in the field, with the modifiers of Platform::KeyModifier; true: taken.
    bool pressKey(int32_t virtualKey, uint16_t modifiers);

    int32_t code = 0;
};

class ShortcutKeyDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;

    class ShortcutItem final : public DialogItemListViewBase::Item {
    public:
        explicit ShortcutItem(int32_t entryIndex, int32_t code) : entry(entryIndex) { setCode(code); }
        std::string_view getText(int32_t column) override;
        void toEditor(int32_t column, DialogItem& editor) override;
        void fromEditor(int32_t column, DialogItem& editor) override;
        void setCode(int32_t value);

        int32_t entry; // its place in the shortcut table
        int32_t code = 0;
        std::string codeText;
        std::string name;
    };

    // False without a shortcut table or when cancelled.
    bool show();

    // While show runs: the list.
    DialogItemListView<ShortcutItem>* list = nullptr;
};

} // namespace Dialog
