#pragma once

// The table of keyboard shortcuts. Every command that can have a key registers under a unique name
// with a default key code; the user's assignments in "%AppData%/keyboard.ini" override the defaults by
// name. A key that no control took reaches execute through the input router.
//
// A key code is the virtual key in bits 0-11, plus 0x1000 for Alt, 0x2000 for Shift and 0x4000 for
// Ctrl. Names of keys come from a built-in table extended by the "KeyCode" section of system.conf.
//
// Main thread only. Created after the event service and before the input router, which hands it the
// keys no control took.

#include "core/app/Singleton.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Window {

class MenuHandle;

class Shortcut final : public System::SingletonAccess<Shortcut> {
public:
    static constexpr const char* kSingletonName = "Window::Shortcut";
    static constexpr int32_t kAlt = 0x1000;
    static constexpr int32_t kShift = 0x2000;
    static constexpr int32_t kCtrl = 0x4000;

    struct Entry {
        std::string name;
        int32_t code = 0;
        int32_t defaultCode = 0;
        std::function<void()> command; // empty for menu items
        MenuHandle* menu = nullptr;
        int32_t menuItemId = 0;
    };

    // Reads "KeyCode" into the key names, then keyboard.ini.
    Shortcut();
    ~Shortcut();
    Shortcut(const Shortcut&) = delete;
    Shortcut& operator=(const Shortcut&) = delete;

    // Reads keyboard.ini into the saved codes; a damaged section ends the reading with one warning,
    // keeping the sections read before it.
    void loadFile();
    // Writes the entries whose key differs from their default, then the remembered assignments of
    // names no entry has (a plug-in that did not load this run), and remembers the table's keys for
    // entries registered again. False when the file could not be written (the old file then stays,
    // the keys stay in the table); lastSaveError() then holds the logged text.
    bool saveFile();
    const std::string& lastSaveError() const { return lastSaveError_; }

    void registerShortcut(const std::string& name, int32_t defaultCode, std::function<void()> command,
                          MenuHandle* menu, int32_t menuItemId);
    // The first entry bound to `code`; null for 0.
    const Entry* findShortcut(int32_t code) const;
    // Runs the command of the key with the current message's modifiers; true when the key was used.
    bool execute(int32_t virtualKey);
    bool execute(int32_t virtualKey, uint16_t modifiers);
    // The default code of the entry bound to the key with the current modifiers; 0 when none.
    int32_t getDefaultCode(int32_t virtualKey) const;
    int32_t getDefaultCode(int32_t virtualKey, uint16_t modifiers) const;
    void unregisterIf(const std::function<bool(const Entry&)>& predicate);

    // "Ctrl+Shift+Alt+<key>"; empty for 0, and empty with one warning for a key without a name.
    static std::string getCodeName(int32_t code);
    // Whether the key-name table names the virtual key (bits 0-11 of a code).
    static bool hasKeyName(int32_t virtualKey);
    // The code of a virtual key with Platform::KeyModifier flags.
    static int32_t makeCode(int32_t virtualKey, uint16_t modifiers);
    // Drops the characters of the key being handled, also its text already queued; keys typed after it
    // keep theirs.
    static void discardCharMessages();

    std::vector<Entry>& entries() { return entries_; }
    const std::unordered_map<std::string, int32_t>& savedCodes() const { return savedCodes_; }

    // Hooks onto the rest of the program: an edit in progress (an open undo step) runs no shortcut;
    // a menu item's command runs through the menu bar's command map.
    static inline std::function<bool()> editInProgress;
    static inline std::function<bool(int32_t id)> runMenuCommand;

    static constexpr const char* kFileName = "%AppData%/keyboard.ini";

private:
    Entry* findEntry(int32_t code);

    std::vector<Entry> entries_;
    std::unordered_map<std::string, int32_t> savedCodes_;
    std::string lastSaveError_;
};

} // namespace Window
