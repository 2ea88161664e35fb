// The Setting and Etc menus on the main window's bar (SDL's offscreen driver): their entries and
// shortcut names, the plug-in settings submenu, the plug-in list, and the data folders handed to the
// desktop's xdg-open (a stub on PATH here) without a shell and without leaving a zombie.

#include "tests/component/EditStackKit.h"
#include "tests/core/LogCapture.h"
#include "tests/dialog/menu/MenuTreeKit.h"
#include "tests/window/MainWindowKit.h"

#include "dialog/menu/MainMenus.h"
#include "plugin/InputPlugin.h"
#include "plugin/InputService.h"
#include "plugin/filter/FilterPlugin.h"
#include "window/popup/Shortcut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Window::MenuHandle;
using Window::MenuItem;
using Test::MenuTree::findItem;
using Test::MenuTree::labels;

// Drives the Setting and Etc menus of the main window's bar and checks what each entry does. A
// test starts the services it needs, calls build(), finds an entry by label and sends its command
// id through the menu service. SettingsReader counts settings calls, while a shell stub and /proc
// show what became of the child processes. Order matters: build() hands on the input service as it
// is at that moment, so startInput() has to come before it.
class SettingsReader final : public Plugin::InputPlugin {
public:
    // The length 20 keeps the embedded NULs, at which a plain C string would stop: 11 characters
    // and a NUL, 5 characters and two NULs, then the literal's own terminator.
    SettingsReader(std::string name, int32_t flag, std::string info)
        : InputPlugin(std::move(name), std::string("Any (*.any)\0*.any\0\0", 20), flag, std::move(info)) {}
    std::shared_ptr<Plugin::InputFile> openFile(const std::string&, int32_t) override { return nullptr; }
    void showSetting(void* parent) override {
        ++shown;
        lastParent = parent;
    }
    int shown = 0;
    void* lastParent = reinterpret_cast<void*>(1);
};

// Children of this process that have ended and are not reaped.
int zombieChildren() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    while (dirent* entry = readdir(proc)) {
        // Entries of /proc that are no process, or a process that ended since readdir, give no
        // line here and are skipped.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // pid (comm) state ppid ...
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        // The command name may itself hold blanks and parentheses, so reading starts two
        // characters past the last ')': "12 (a) b) Z 7" yields state Z and parent 7.
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        // Only direct children count: a zombie stays in the table until its own parent waits for
        // it.
        if (parent == getpid() && state == 'Z')
            ++count;
    }
    closedir(proc);
    return count;
}

class SettingEtcMenuTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        // The shortcut table has to exist before build(), because the menus register their entries
        // in it.
        shortcuts_.emplace();
        stack_.emplace();
    }
    void TearDown() override {
        // The menus hold references to the services, so they go first. Resetting an empty optional
        // does nothing, which covers a SetUp that returned early and tests without an input
        // service.
        menus_.reset();
        input_.reset();
        stack_.reset();
        shortcuts_.reset();
        // An empty savedPath_ means that there is nothing to restore.
        if (!savedPath_.empty())
            setenv("PATH", savedPath_.c_str(), 1);
        MainWindowKit::TearDown();
    }

    // Optional: a test that leaves it out gets an empty, greyed plug-in submenu.
    Plugin::InputService& startInput() {
        input_.emplace(Setting::SettingService::Get()->stateFile(), false);
        return *Plugin::InputService::Get();
    }
    void build() {
        menus_.emplace(service(), *Edit::EditService::Get(), *Undo::UndoService::Get(), nullptr, nullptr, nullptr,
                       Plugin::InputService::Get());
        menus_->build();
    }
    const MenuHandle& top(int32_t position) { return *service().getMenu(position).menu(); }
    // Finds entries in submenus too, since the search goes below the top menu. A missing label
    // ends only this helper, not the calling test.
    void choose(int32_t position, std::string_view label) {
        const MenuItem* item = findItem(top(position), label);
        ASSERT_NE(item, nullptr) << label;
        service().menuCommand(item->id);
    }
    // PATH holding only `folder`.
    void onlyOnPath(const fs::path& folder) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned. A
        // second call in one test would save the narrowed value instead.
        savedPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", folder.c_str(), 1);
    }

    std::optional<System::Singleton<Window::Shortcut>::Holder> shortcuts_;
    std::optional<::Test::EditStack> stack_;
    std::optional<System::Singleton<Plugin::InputService>::Holder> input_;
    std::optional<Menu::MainMenus> menus_;
    std::string savedPath_;
};

TEST_F(SettingEtcMenuTest, SettingEntriesAreShortcutsAndAnEmptyPluginSubmenuIsGreyed) {
    build();
    EXPECT_EQ(labels(top(3)),
              (std::vector<std::string>{"ショートカットキーの設定", "オブジェクト追加メニューの設定",
                                        "トラックバー移動メニューの設定", "時間制御メニューの設定",
                                        "プリセット色メニューの設定", "フォントメニューの設定", "入力プラグインの設定",
                                        "バックアップ履歴の設定", "キャッシュサイズの設定",
                                        "ファイル出力の設定", "共通操作の設定", "画面の設定", "ログの設定",
                                        "言語の設定", "-", "プラグイン設定"}));
    // The submenu entry is the last one, after the separator.
    const MenuItem& plugins = top(3).items().back();
    ASSERT_TRUE(plugins.subMenu);
    EXPECT_TRUE(plugins.subMenu->items().empty());
    EXPECT_FALSE(plugins.enabled);
    // Every top entry is a shortcut entry without a key.
    int registered = 0;
    for (const Window::Shortcut::Entry& entry : Window::Shortcut::Get()->entries())
        if (entry.name.starts_with("設定:")) {
            ++registered;
            EXPECT_EQ(entry.defaultCode, 0) << entry.name;
        }
    // The 14 entries above the separator; the plug-in submenu has no shortcut of this prefix.
    EXPECT_EQ(registered, 14);
    EXPECT_EQ(labels(top(4)), (std::vector<std::string>{"プラグイン情報", "スクリプト情報", "-", "アプリケーションデータ",
                                                         "ウェブサイト", "-", "バージョン情報"}));
    // Index 3 is the application data entry, as the separator before it counts as an item. Its
    // size is compared with the folder table, so a new folder needs no change here.
    EXPECT_EQ(top(4).items()[3].subMenu->size(), Menu::EtcMenu::folders().size());
}

TEST_F(SettingEtcMenuTest, ReadersWithSettingsFillTheSubmenuAndOnlyInformedOnesAreListed) {
    Plugin::InputService& input = startInput();
    // Plain pointers for looking only; they rely on the service keeping the readers it is given.
    std::vector<SettingsReader*> readers;
    // Covers neither settings nor text, both, and settings without text, so each list can be seen
    // to use its own condition.
    for (auto [name, flag, info] : {std::tuple{"Plain", Plugin::InputPlugin::kVideo, ""},
                                    std::tuple{"Tuned", Plugin::InputPlugin::kVideo | Plugin::InputPlugin::kSetting,
                                               "Tuned reader 1.0"},
                                    std::tuple{"Quiet", Plugin::InputPlugin::kSetting, ""}})
        input.registerPlugin("test", [&readers, name, flag, info] {
            auto reader = std::make_shared<SettingsReader>(name, flag, info);
            readers.push_back(reader.get());
            return reader;
        });
    // The factories run inside registerPlugin, so indices 0, 1 and 2 now follow the order of
    // registration.
    ASSERT_EQ(readers.size(), 3u);
    build();
    const MenuItem& plugins = top(3).items().back();
    EXPECT_TRUE(plugins.enabled);
    EXPECT_EQ(labels(*plugins.subMenu), (std::vector<std::string>{"Tuned", "Quiet"}));
    choose(3, "Quiet");
    // Quiet is the second line of the submenu but the third reader, so a command mapped by submenu
    // position would reach the wrong one.
    EXPECT_EQ(readers[2]->shown, 1);
    EXPECT_EQ(readers[1]->shown, 0);
    // The plug-in list: only the reader with an information text, then the filters that have one.
    System::Singleton<Plugin::FilterPluginService>::Holder filters("/nonexistent");
    for (const wchar_t* info : {L"Invert 1.0", L""}) {
        Plugin::FILTER_PLUGIN_TABLE table{};
        table.flag = Plugin::FILTER_PLUGIN_TABLE::kVideo;
        table.plugin_name = *info != L'\0' ? L"Invert" : L"Silent";
        table.plugin_info = info;
        Plugin::FilterPluginService::Get()->registerPlugin(&table);
    }
    // Both filters are in, so Silent is absent from the rows below because of its empty text and
    // not because registration failed.
    ASSERT_EQ(Plugin::FilterPluginService::Get()->getPluginList().size(), 2u);
    // The filter service was started after build(), so the rows are gathered at the call and not
    // when the menus are built.
    EXPECT_EQ(menus_->etc().pluginRows(),
              (std::vector<std::vector<std::string>>{{"Tuned reader 1.0", "入力プラグイン"},
                                                     {"Invert 1.0", "フィルタプラグイン"}}));
}

TEST_F(SettingEtcMenuTest, FoldersGoToXdgOpenAsOneArgumentAndEachChildIsReaped) {
    const fs::path bin = appData() / "bin", record = appData() / "opened.txt";
    fs::create_directories(bin);
    {
        // The inner scope closes the script before it is run; Linux refuses to execute a file
        // still open for writing.
        std::ofstream stub(bin / "xdg-open");
        // Writes one line per call, the argument count and the first argument, such as
        // "1|/some/folder/". A path split at a blank would raise the count.
        stub << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << record.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    build();
    onlyOnPath(bin);
    // Each folder, missing or not, reaches the stub as its one argument.
    choose(4, "スクリプトフォルダ");
    choose(4, "バックアップファイルフォルダ");
    std::vector<std::string> lines;
    // The children run on their own, so the record is read afresh every 10 ms, for up to about 60
    // seconds, until both lines are there.
    for (int i = 0; i < 6000 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        lines.clear();
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> expected;
    for (const char* variable : {"%Script%/", "%Backup%/"})
        expected.push_back("1|" + System::FileName(variable).str());
    // The two children may append in either order, so both lists are sorted before comparing.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // Reaping may lag behind the child's exit, hence the same polling. A zombie left for good
    // still fails after the last pass.
    int zombies = 1;
    for (int i = 0; i < 6000 && (zombies = zombieChildren()) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(zombies, 0);
}

TEST_F(SettingEtcMenuTest, WithoutXdgOpenOneWarningAndNothingElse) {
    build();
    // The test never creates this folder, so the lookup of xdg-open finds nothing.
    onlyOnPath(appData() / "empty");
    ::Test::LogCapture log;
    choose(4, "ログファイルフォルダ");
    int warnings = 0;
    for (const auto& entry : log.entries) {
        // Exactly one warning is expected, and an error entry fails with its text.
        if (entry.level == System::LogLevel::Warn.name)
            ++warnings;
        EXPECT_NE(entry.level, System::LogLevel::Error.name) << entry.text;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(log.errorBoxes().empty());
}

} // namespace
