// The shortcut table on a scratch data folder: key names, keyboard.ini in and out, who gets a key,
// and what execute runs.

#include "window/popup/Shortcut.h"
#include "core/app/SettingService.h"
#include "platform/KeyMap.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/LogCapture.h"
#include "tests/window/MainWindowKit.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Window;

// Checks the shortcut table on its own, behind the router and in a main window with queued SDL
// events. A test that needs keyboard.ini or system.conf writes it before building a Shortcut,
// because the table has its saved codes as soon as it is constructed. Registering weighs those
// codes against the callers' defaults, and execute then finds the entry for a key. The hooks
// editInProgress and runMenuCommand are static, so TearDown clears them between tests.
class ShortcutTest : public Test::FreshAppData {
protected:
    void SetUp() override {
        FreshAppData::SetUp();
        root_ = appData();
    }
    // The tests store lambdas in these static hooks that capture locals by reference; left set,
    // they could be called after those locals are gone.
    void TearDown() override {
        Shortcut::editInProgress = nullptr;
        Shortcut::runMenuCommand = nullptr;
        FreshAppData::TearDown();
    }

    // The temporary stream closes at the end of the statement, so a table built next reads the
    // complete text.
    void writeKeyboard(const std::string& text) { std::ofstream(root_ / "keyboard.ini") << text; }
    // Binary mode keeps the CR LF line ends visible. A file that does not exist reads as an empty
    // string.
    std::string readKeyboard() {
        std::ifstream in(root_ / "keyboard.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_;
};

std::size_t warnings(const ::Test::LogCapture& log) {
    std::size_t count = 0;
    for (const ::Test::LogEntry& entry : log.entries)
        count += entry.level == std::string(System::LogLevel::Warn.name);
    return count;
}

// The low byte of a code is the key, the high byte its modifiers: 0x40 Ctrl, 0x20 Shift, 0x10 Alt.
// So 0x6041 is 0x40 + 0x20 over 0x41, Ctrl+Shift+A.
struct NameCase {
    int32_t code;
    const char* name;
    int warnings;
};

// Code 0 means no key and is silent, while a key without a name logs a warning. Modifiers do not
// help: 0x40DB gives an empty text, not a bare "Ctrl+".
TEST_F(ShortcutTest, CodeNamesWithoutKeyCodeSection) {
    const NameCase cases[] = {
        {0x6041, "Ctrl+Shift+A", 0},
        {0x2E, "Delete", 0},
        {0x68, "8 (NumPad)", 0},
        {0x1070, "Alt+F1", 0},
        {0x7020, "Ctrl+Shift+Alt+Space", 0},
        {0, "", 0},
        {0x40DB, "", 1},
        {0xDB, "", 1},
    };
    for (const NameCase& c : cases) {
        ::Test::LogCapture log;
        EXPECT_EQ(Shortcut::getCodeName(c.code), c.name) << std::hex << c.code;
        ASSERT_EQ(static_cast<int>(log.entries.size()), c.warnings) << std::hex << c.code;
        if (c.warnings == 1) {
            char expected[64];
            std::snprintf(expected, sizeof(expected), "invalid shortcut key code. %08x", c.code);
            EXPECT_EQ(log.entries[0].text, expected);
            EXPECT_EQ(log.entries[0].place, "Window::Shortcut::getCodeName");
        }
    }
}

TEST_F(ShortcutTest, KeyCodeSectionNamesMoreKeys) {
    // The installed file names 219 and 221; the user's copy wins where it has a key. A bad key and an
    // empty name are skipped; a named key replaces the built-in name.
    std::ofstream(root_ / "system.conf") << "[KeyCode]\nabc=x\n221=\n13=Return\n";
    System::Singleton<Setting::SettingService>::Holder settings;
    Shortcut table;
    ::Test::LogCapture log;
    EXPECT_EQ(Shortcut::getCodeName(0x40DB), "Ctrl+[");
    EXPECT_EQ(Shortcut::getCodeName(0x0D), "Return");
    // 0xDD is 221: the user's empty entry wins over the installed name and is then skipped, so no
    // name is left.
    EXPECT_EQ(Shortcut::getCodeName(0xDD), "");
    // The capture starts after the table is built, so this one warning comes from the nameless
    // 0xDD above, not from the bad key abc.
    EXPECT_EQ(warnings(log), 1u);
}

// Sections are read from shortcut.0 upwards. A missing number is a normal end, while a section
// without a usable code also warns; either way the earlier entries stay and nothing behind is
// read.
TEST_F(ShortcutTest, LoadFileStopsAtGapAndAtDamage) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int32_t>> saved;
        bool warns;
    };
    const Case cases[] = {
        // The gap at 1 ends the reading without a word.
        {"[shortcut.0]\nname=a\ncode=65\n[shortcut.2]\nname=b\ncode=66\n", {{"a", 65}}, false},
        // The first section of a name wins.
        {"[shortcut.0]\nname=a\ncode=65\n[shortcut.1]\nname=a\ncode=66\n", {{"a", 65}}, false},
        // A damaged section keeps the ones read before it.
        {"[shortcut.0]\nname=a\ncode=65\n[shortcut.1]\nname=b\n[shortcut.2]\nname=c\ncode=1\n",
         {{"a", 65}},
         true},
        {"[shortcut.0]\nname=a\ncode=x\n", {}, true},
    };
    for (const Case& c : cases) {
        writeKeyboard(c.text);
        ::Test::LogCapture log;
        Shortcut table;
        EXPECT_EQ(table.savedCodes().size(), c.saved.size()) << c.text;
        for (const auto& [name, code] : c.saved)
            EXPECT_EQ(table.savedCodes().at(name), code) << c.text;
        ASSERT_EQ(warnings(log), c.warns ? 1u : 0u) << c.text;
        for (const ::Test::LogEntry& entry : log.entries)
            if (entry.level == std::string(System::LogLevel::Warn.name)) {
                EXPECT_NE(entry.text.find("keyboard.ini"), std::string::npos);
                EXPECT_NE(entry.text.find("[shortcut."), std::string::npos);
            }
    }
}

// 16451 is 0x4043, Ctrl+C. A saved assignment outranks another entry's default, whichever of the
// two registers first.
TEST_F(ShortcutTest, SavedAssignmentStealsTheKeyInEitherOrder) {
    writeKeyboard("[shortcut.0]\nname=paste-special\ncode=16451\n");
    PopupMenu popup;
    auto copy = popup.insertItem("Copy", [] {});
    auto special = popup.insertItem("Paste special", [] {});
    {
        // Copy first: the saved assignment takes Ctrl+C from it, and its menu text with it.
        Shortcut table;
        table.registerShortcut("copy", 16451, {}, copy.menu, copy.id);
        EXPECT_EQ(copy.menu->findCommand(copy.id)->text, "Copy\tCtrl+C");
        // The default here is 0; the key comes from keyboard.ini by name. The loser's code drops
        // to 0 and its menu text loses the tab and key.
        table.registerShortcut("paste-special", 0, {}, special.menu, special.id);
        EXPECT_EQ(table.entries()[0].code, 0);
        EXPECT_EQ(table.entries()[1].code, 16451);
        EXPECT_EQ(copy.menu->findCommand(copy.id)->text, "Copy");
        EXPECT_EQ(special.menu->findCommand(special.id)->text, "Paste special\tCtrl+C");
        EXPECT_EQ(table.findShortcut(16451)->name, "paste-special");
    }
    {
        // The saved one first: copy registers without a key.
        Shortcut table;
        table.registerShortcut("paste-special", 0, {}, nullptr, 0);
        // The key is already held, so this default is refused, but the entry is still stored, with
        // code 0.
        table.registerShortcut("copy", 16451, {}, copy.menu, copy.id);
        EXPECT_EQ(table.entries()[1].code, 0);
        EXPECT_EQ(copy.menu->findCommand(copy.id)->text, "Copy");
    }
}

// Between two defaults the earlier registration wins, so the order in which callers register
// decides who gets the key.
TEST_F(ShortcutTest, FirstRegistrationOfADefaultKeepsIt) {
    // Edit registers before Display, so the media commands keep 107 and 109.
    Shortcut table;
    table.registerShortcut("編集:メディアを拡大", 107, {}, nullptr, 0);
    table.registerShortcut("編集:メディアを縮小", 109, {}, nullptr, 0);
    table.registerShortcut("表示:ズームイン", 107, {}, nullptr, 0);
    table.registerShortcut("表示:ズームアウト", 109, {}, nullptr, 0);
    EXPECT_EQ(table.findShortcut(107)->name, "編集:メディアを拡大");
    EXPECT_EQ(table.findShortcut(109)->name, "編集:メディアを縮小");
    EXPECT_EQ(table.entries()[2].code, 0);
    EXPECT_EQ(table.entries()[3].code, 0);
    // Two entries have code 0 by now, yet neither is found: 0 means no key and must not match.
    EXPECT_EQ(table.findShortcut(0), nullptr);
    EXPECT_EQ(table.getDefaultCode(107, 0), 107);
    // No default includes Ctrl+107, and this lookup does not fall back to the plain key as execute
    // does.
    EXPECT_EQ(table.getDefaultCode(107, Platform::ModControl), 0);
}

// A combination without an entry of its own falls back to the plain key, with Ctrl and Shift
// dropped. Ctrl+Shift+X therefore runs x, but Ctrl+Shift+Z runs nothing: plain Z has no entry, and
// Ctrl+Z is not tried in between.
TEST_F(ShortcutTest, ExecuteFallsBackFromCtrlAndShiftButNotAlt) {
    Shortcut table;
    std::vector<std::string> ran;
    table.registerShortcut(
        "x", 'X', [&] { ran.push_back("x"); }, nullptr, 0);
    table.registerShortcut(
        "ctrl-z", 0x405A, [&] { ran.push_back("ctrl-z"); }, nullptr, 0);
    struct Case {
        int32_t key;
        uint16_t modifiers;
        bool used;
        const char* ran;
    };
    const Case cases[] = {
        {'X', Platform::ModControl | Platform::ModShift, true, "x"},
        {'X', Platform::ModShift, true, "x"},
        {'X', Platform::ModAlt, false, nullptr},
        {'X', Platform::ModAlt | Platform::ModControl, false, nullptr},
        // AltGr is no Alt.
        {'X', Platform::ModAlt | Platform::ModAltGr, true, "x"},
        {'Z', Platform::ModControl, true, "ctrl-z"},
        {'Z', Platform::ModControl | Platform::ModShift, false, nullptr},
        {'Y', 0, false, nullptr},
    };
    for (const Case& c : cases) {
        ran.clear();
        EXPECT_EQ(table.execute(c.key, c.modifiers), c.used) << c.key << " " << c.modifiers;
        EXPECT_EQ(ran, c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{});
    }
}

// The drag ends even when an open edit makes execute refuse the key: the first call returns false,
// yet procDragStop has run once.
TEST_F(ShortcutTest, ExecuteStopsADragAndRunsNothingInsideAnEdit) {
    System::Singleton<WindowMouseService>::Holder routerHolder;
    WindowMouseService& router = *WindowMouseService::Get();
    router.mouseCursor.load = [](const WindowMouseService::MouseCursor::Record&) {
        return reinterpret_cast<Platform::CursorHandle>(1);
    };
    router.mouseCursor.show = [](Platform::CursorHandle) {};
    struct Dragged : WindowMouse {
        Dragged() : WindowMouse(nullptr, &rect, 0) {}
        void procDragStop() override { ++stops; }
        Rect rect{0, 0, 10, 10};
        int stops = 0;
    } target;
    // Together these three fields put the router in mid-drag without any mouse events being sent.
    router.pressedTarget = &target;
    target.pressed = true;
    router.dragMode = true;

    Shortcut table;
    int runs = 0;
    table.registerShortcut(
        "delete", 46, [&] { ++runs; }, nullptr, 0);
    bool editOpen = true;
    Shortcut::editInProgress = [&] { return editOpen; };
    EXPECT_FALSE(table.execute(46, 0));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(target.stops, 1);
    EXPECT_FALSE(router.dragMode);

    editOpen = false;
    EXPECT_TRUE(table.execute(46, 0));
    EXPECT_EQ(runs, 1);
}

// The dispatcher returns whether the key was used. Key 47 has no entry, and 46 sent to another
// window must not run the main window's command, so one run is left.
TEST_F(ShortcutTest, RouterHandsUntakenKeysToTheTable) {
    System::Singleton<WindowMouseService>::Holder router;
    System::Singleton<Shortcut>::Holder table;
    WindowMouseService::Get()->keyQueued = nullptr;
    int runs = 0;
    Shortcut::Get()->registerShortcut(
        "delete", 46, [&] { ++runs; }, nullptr, 0);
    // Stand-ins, only compared: the main window, and another window (a popup, a dialog).
    int storage[2] = {};
    auto* main = reinterpret_cast<WindowHandle*>(&storage[0]);
    auto* other = reinterpret_cast<WindowHandle*>(&storage[1]);
    WindowMouseService::Get()->window = main;
    EXPECT_TRUE(WindowMouseService::Get()->dispatcher(main, WM_KEYDOWN, 46, 0));
    EXPECT_FALSE(WindowMouseService::Get()->dispatcher(main, WM_KEYDOWN, 47, 0));
    EXPECT_FALSE(WindowMouseService::Get()->dispatcher(other, WM_KEYDOWN, 46, 0));
    EXPECT_EQ(runs, 1);
}

// An entry with a menu runs through runMenuCommand with its id; its own closure fails the test if
// called.
TEST_F(ShortcutTest, MenuEntriesRunThroughTheMenuBarAndUnregister) {
    Shortcut table;
    MenuHandle menu;
    std::vector<int32_t> ran;
    Shortcut::runMenuCommand = [&](int32_t id) {
        ran.push_back(id);
        return true;
    };
    table.registerShortcut(
        "編集:元に戻す", 0x405A, [] { FAIL() << "a menu entry runs its item"; }, &menu, 40007);
    table.registerShortcut("other", 0x2E, {}, nullptr, 0);
    EXPECT_TRUE(table.execute('Z', Platform::ModControl));
    EXPECT_EQ(ran, std::vector<int32_t>{40007});
    table.unregisterIf([](const Shortcut::Entry& entry) { return entry.menu != nullptr; });
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.entries()[0].name, "other");
    EXPECT_FALSE(table.execute('Z', Platform::ModControl));
}

// Just the codes that differ from the registered default are written, and having nothing to write
// still counts as success.
TEST_F(ShortcutTest, SaveWritesOnlyChangedEntries) {
    {
        Shortcut table;
        table.registerShortcut("a", 65, {}, nullptr, 0);
        table.registerShortcut("b", 0, {}, nullptr, 0);
        EXPECT_TRUE(table.saveFile());
        EXPECT_EQ(readKeyboard(), "");
        // A default that was taken away must be saved as code 0; if left out, the next start would
        // bring 65 back.
        table.entries()[0].code = 0;
        table.entries()[1].code = 0x4042;
        EXPECT_TRUE(table.saveFile());
    }
    // 0x4042 appears in decimal as 16450. Sections count from 0 without a gap, since reading stops
    // at the first missing number.
    EXPECT_EQ(readKeyboard(), "[shortcut.0]\r\nname=a\r\ncode=0\r\n[shortcut.1]\r\nname=b\r\ncode=16450\r\n");
    // What was saved comes back.
    Shortcut table;
    table.registerShortcut("a", 65, {}, nullptr, 0);
    table.registerShortcut("b", 0, {}, nullptr, 0);
    EXPECT_EQ(table.entries()[0].code, 0);
    EXPECT_EQ(table.entries()[1].code, 0x4042);
}

TEST_F(ShortcutTest, SaveFailureIsReported) {
    // The data folder is read-only: nothing is written, and the caller hears so.
    fs::create_directories(root_ / "keyboard.ini");
    Shortcut table;
    table.registerShortcut("a", 65, {}, nullptr, 0);
    // The change is needed, as an unchanged table has nothing to write and reports success. The
    // directory named keyboard.ini then makes opening the file fail.
    table.entries()[0].code = 66;
    ::Test::LogCapture log;
    EXPECT_FALSE(table.saveFile());
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().level, System::LogLevel::Error.name);
    EXPECT_TRUE(fs::is_directory(root_ / "keyboard.ini"));
}

} // namespace

namespace {

using namespace Window;

class ShortcutWindowTest : public Test::MainWindowKit {};

// The discard is called while a key is handled and must drop that key's characters alone, though
// the text of later keys is already queued behind it.
TEST_F(ShortcutWindowTest, DiscardedKeysTypeNoCharactersButLaterKeysDo) {
    startWindow();
    pumpAll();
    std::vector<WPARAM> chars;
    RouterHooks::dispatch = [&](WindowHandle*, uint32_t message, WPARAM wParam, LPARAM) {
        // A control acts on Tab, "a" and Enter itself; other keys type as usual.
        if (message == WM_KEYDOWN && (wParam == 0x09 || wParam == 'A' || wParam == 0x0D))
            Shortcut::discardCharMessages();
        if (message == WM_CHAR)
            chars.push_back(wParam);
        return false;
    };
    const uint32_t id = hwnd().native().id();
    auto key = [id](SDL_Keycode sym, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = id;
        event.key.keysym.sym = sym;
        event.key.keysym.scancode = scancode;
        SDL_PushEvent(&event);
    };
    auto text = [id](const char* utf8) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = id;
        // The copy stops one byte short of the buffer, and the zeroed event supplies the
        // terminator.
        std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
    };
    // Typed fast: every key with its text is queued before the first is handled.
    struct Case {
        const char* name;
        std::function<void()> typing;
        std::vector<WPARAM> typed;
    };
    const Case cases[] = {
        {"Tab then b c",
         [&] {
             key(SDLK_TAB, SDL_SCANCODE_TAB);
             text("\t");
             key(SDLK_b, SDL_SCANCODE_B);
             text("b");
             key(SDLK_c, SDL_SCANCODE_C);
             text("c");
         },
         {'b', 'c'}},
        {"a then x, Enter, b",
         [&] {
             key(SDLK_a, SDL_SCANCODE_A);
             text("a");
             key(SDLK_x, SDL_SCANCODE_X);
             text("x");
             // Enter queues no text here, so a discard that simply waited for the next character
             // would swallow the b.
             key(SDLK_RETURN, SDL_SCANCODE_RETURN);
             key(SDLK_b, SDL_SCANCODE_B);
             text("b");
         },
         {'x', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chars.clear();
        c.typing();
        pumpAll();
        EXPECT_EQ(chars, c.typed);
    }
}

} // namespace
