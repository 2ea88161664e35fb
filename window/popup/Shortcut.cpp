/*
 * Keeps the list of commands with their key codes and turns a pressed key into one command run.
 * Construction loads the key names and then the saved codes, which must be there before entries
 * register, because registerShortcut looks up the saved code by name at that moment. execute
 * builds a code from key and modifiers, searches the list, and goes either to the runMenuCommand
 * hook or to the entry's own function. saveFile feeds the list's changes back into the saved
 * codes, so entries registered again later pick them up.
 */
#include "window/popup/Shortcut.h"

#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/log/Log.h"
#include "platform/InputEvent.h"
#include "platform/KeyMap.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/popup/WindowMenu.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

namespace Window {
namespace {

std::unordered_map<int32_t, std::string> buildKeyNames() {
    std::unordered_map<int32_t, std::string> names{
        {0, ""},
        {8, "BackSpace"},
        {9, "Tab"},
        {13, "Enter"},
        {32, "Space"},
        {45, "Insert"},
        {46, "Delete"},
        {36, "Home"},
        {35, "End"},
        {33, "PageUp"},
        {34, "PageDown"},
        {38, "↑"},
        {40, "↓"},
        {37, "←"},
        {39, "→"},
        {111, "/ (NumPad)"},
        {106, "* (NumPad)"},
        {109, "- (NumPad)"},
        {107, "+ (NumPad)"},
        {110, ". (NumPad)"},
    };
    // Virtual-key codes of letters and digits equal their ASCII characters, so the code itself
    // gives the name.
    for (int32_t c = 'A'; c <= 'Z'; ++c)
        names[c] = std::string(1, static_cast<char>(c));
    for (int32_t c = '0'; c <= '9'; ++c)
        names[c] = std::string(1, static_cast<char>(c));
    for (int32_t i = 0; i <= 9; ++i)
        names[96 + i] = std::to_string(i) + " (NumPad)";
    for (int32_t i = 1; i <= 12; ++i)
        names[111 + i] = std::string("F").append(std::to_string(i));
    return names;
}

std::unordered_map<int32_t, std::string>& keyNames() {
    static std::unordered_map<int32_t, std::string> names = buildKeyNames();
    return names;
}

void readKeyCodeSection() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        return;
    settings->system.keyCode.section().forEachValue(
        [](const std::string& key, const System::IniFile::VALUE& value) {
            if (value.text.empty() || key.empty())
                return;
            int32_t code = 0;
            // The whole key must be a decimal number: "65" is taken, while "65x" and "0x41" stop
            // at the x and are skipped.
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), code);
            if (error != std::errc() || end != key.data() + key.size())
                return;
            keyNames()[code & 0xfff] = value.text;
        });
}

} // namespace

Shortcut::Shortcut() {
    readKeyCodeSection();
    loadFile();
}

Shortcut::~Shortcut() = default;

void Shortcut::loadFile() {
    System::IniFile file;
    file.loadFile(kFileName);
    for (int n = 0;; ++n) {
        const std::string section = "shortcut." + std::to_string(n);
        // Sections count up from 0 without gaps; with shortcut.0 and shortcut.2 in the file, only
        // the first is read.
        if (!file.hasSection(section))
            return;
        const System::IniFile::SectionRef ref = file.findSection(section);
        try {
            const std::string& name = ref.getValue("name").toString();
            const int32_t code = ref.getValue("code").toInt();
            // emplace keeps a code already stored, so the first of two sections with the same name
            // wins.
            savedCodes_.emplace(name, code);
        } catch (const std::exception&) {
            System::Log::warn("Window::Shortcut::loadFile",
                              "%s: section [%s] is damaged; the rest is ignored.", file.path().c_str(),
                              section.c_str());
            return;
        }
    }
}

bool Shortcut::saveFile() {
    // The table's assignments become the remembered ones: a menu built again (a language change) takes
    // the new keys, and a key given to an entry of a plug-in that did not load this run is kept.
    std::vector<std::string> unregistered;
    for (const auto& saved : savedCodes_)
        if (std::none_of(entries_.begin(), entries_.end(),
                         [&saved](const Entry& entry) { return entry.name == saved.first; }))
            unregistered.push_back(saved.first);
    // The map has no fixed order; sorting gives the same file for the same assignments.
    std::sort(unregistered.begin(), unregistered.end());
    // Done before the file is touched, so the new keys are remembered even if writing fails. A
    // code of 0 under a nonzero default counts as a change too, so an entry without a key stays
    // without one.
    for (const Entry& entry : entries_) {
        if (entry.code != entry.defaultCode)
            savedCodes_[entry.name] = entry.code;
        else
            savedCodes_.erase(entry.name);
    }
    std::string path = kFileName;
    try {
        System::FileName::expandVariable(path);
        System::IniFile::Save save(path);
        int n = 0;
        // Both loops below share n, which keeps the section numbers gapless as loadFile needs.
        auto write = [&](const std::string& name, int32_t code) {
            save.writeSection("shortcut." + std::to_string(n++));
            save.writeValue("name", name);
            save.writeValue("code", std::to_string(code));
        };
        for (const Entry& entry : entries_)
            if (entry.code != entry.defaultCode)
                write(entry.name, entry.code);
        for (const std::string& name : unregistered)
            write(name, savedCodes_.at(name));
        save.close();
        return true;
    } catch (const std::exception& exception) {
        lastSaveError_ = path + " could not be written.\n" + exception.what();
        System::Log::error("Window::Shortcut::saveFile", "%s", lastSaveError_.c_str());
        return false;
    }
}

// 0 means no key, and several entries may hold it at once, so it must match none of them.
Shortcut::Entry* Shortcut::findEntry(int32_t code) {
    if (code == 0)
        return nullptr;
    for (Entry& entry : entries_)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

const Shortcut::Entry* Shortcut::findShortcut(int32_t code) const {
    return const_cast<Shortcut*>(this)->findEntry(code);
}

// A saved code takes its key away from the entry that holds it, while a default gives way to it.
// Say A holds 0x4041 (Ctrl+A): if B registers with 0x4041 saved, A drops to 0 and B gets the key;
// if 0x4041 is only B's default, B starts with 0.
void Shortcut::registerShortcut(const std::string& name, int32_t defaultCode, std::function<void()> command,
                                MenuHandle* menu, int32_t menuItemId) {
    int32_t code = defaultCode;
    if (auto saved = savedCodes_.find(name); saved != savedCodes_.end()) {
        code = saved->second;
        // The key moves here; the item it came from must not keep showing it.
        if (Entry* old = findEntry(code)) {
            old->code = 0;
            WindowMenu::setShortcutText(old->menu, old->menuItemId, {});
        }
    } else if (findEntry(defaultCode) != nullptr) {
        code = 0;
    }
    if (menu != nullptr)
        WindowMenu::setShortcutText(menu, menuItemId, getCodeName(code));
    entries_.push_back(Entry{name, code, defaultCode, std::move(command), menu, menuItemId});
}

int32_t Shortcut::makeCode(int32_t virtualKey, uint16_t modifiers) {
    int32_t code = virtualKey & 0xfff;
    if (modifiers & Platform::ModControl)
        code |= kCtrl;
    if (modifiers & Platform::ModShift)
        code |= kShift;
    // AltGr does not count as Alt, so a key typed with it does not match an Alt shortcut.
    if ((modifiers & Platform::ModAlt) && !(modifiers & Platform::ModAltGr))
        code |= kAlt;
    return code;
}

bool Shortcut::execute(int32_t virtualKey) {
    return execute(virtualKey, WindowHandle::currentMessage().modifiers);
}

bool Shortcut::execute(int32_t virtualKey, uint16_t modifiers) {
    const int32_t code = makeCode(virtualKey, modifiers);
    const Entry* entry = findShortcut(code);
    if (entry == nullptr) {
        // Ctrl and Shift fall away, Alt stays.
        if ((code & 0x1fff) == 0)
            return false;
        // Ctrl+Shift+F5 is 0x6074 and falls back to 0x0074, plain F5; Ctrl+Alt+F5 falls back to
        // Alt+F5.
        entry = findShortcut(code & 0x1fff);
        if (entry == nullptr)
            return false;
    }
    // The drag stops as soon as an entry matches, even if the edit check below then turns the key
    // down.
    if (WindowMouseService* router = WindowMouseService::Get(); router != nullptr && router->dragMode)
        router->stopDrag();
    if (editInProgress && editInProgress())
        return false;
    // A copy: the command may change the table.
    if (entry->menu != nullptr) {
        const int32_t id = entry->menuItemId;
        if (runMenuCommand)
            runMenuCommand(id);
    } else if (entry->command) {
        std::function<void()> command = entry->command;
        command();
    }
    // The hook's own result is ignored: the key counts as used once its entry was reached.
    return true;
}

int32_t Shortcut::getDefaultCode(int32_t virtualKey) const {
    return getDefaultCode(virtualKey, WindowHandle::currentMessage().modifiers);
}

int32_t Shortcut::getDefaultCode(int32_t virtualKey, uint16_t modifiers) const {
    // Exact match only, without the fallback execute has.
    const Entry* entry = findShortcut(makeCode(virtualKey, modifiers));
    return entry != nullptr ? entry->defaultCode : 0;
}

void Shortcut::unregisterIf(const std::function<bool(const Entry&)>& predicate) {
    // savedCodes_ stays as it is, so a removed entry gets its saved key back when it registers
    // again. Pointers from findShortcut are invalid afterwards.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), predicate), entries_.end());
}

bool Shortcut::hasKeyName(int32_t virtualKey) {
    const auto found = keyNames().find(virtualKey & 0xfff);
    return found != keyNames().end() && !found->second.empty();
}

std::string Shortcut::getCodeName(int32_t code) {
    if (code == 0)
        return {};
    const auto found = keyNames().find(code & 0xfff);
    if (found == keyNames().end() || found->second.empty()) {
        System::Log::warn("Window::Shortcut::getCodeName", "invalid shortcut key code. %08x",
                          static_cast<uint32_t>(code));
        return {};
    }
    std::string name;
    if (code & kCtrl)
        name += "Ctrl+";
    if (code & kShift)
        name += "Shift+";
    if (code & kAlt)
        name += "Alt+";
    // 0x6053 gives "Ctrl+Shift+S".
    return name + found->second;
}

void Shortcut::discardCharMessages() {
    WindowHandle::discardKeyText = true;
    Platform::dropKeyText();
}

} // namespace Window
