/*
 * Fills a menu with two list dialogs, a set of data folders, a web page and a version box. Folders
 * and the web page both end in openWithDesktop(), which looks for the helper on PATH, starts it as
 * a child process and leaves the waiting to a detached thread. The list rows are built by
 * pluginRows() and scriptRows() when an item is chosen, so the menu itself holds no plug-in data.
 * The item callbacks of initialize() that need the services capture this, so the object has to
 * outlive the menu's items.
 */
#include "dialog/menu/EtcMenu.h"

#include "core/app/Application.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "dialog/frame/ListDialogs.h"
#include "dialog/frame/MessageBoxDialog.h"
#include "effect/EffectService.h"
#include "plugin/InputPlugin.h"
#include "plugin/InputService.h"
#include "plugin/common/CommonPlugin.h"
#include "plugin/common/CommonPluginService.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/output/OutputService.h"
#include "script/ScriptModuleService.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace Menu {
namespace {

// Each row must hold its cells in column order, the information text first and the kind second.
// The rows come by value so that a freshly gathered list moves into the dialog without a copy.
void showList(const char* caption, const char* firstColumn, std::vector<std::vector<std::string>> rows) {
    Dialog::ListViewDialog dialog(caption);
    dialog.addColumn(firstColumn, 550);
    dialog.addColumn("種別", 150);
    dialog.rows = std::move(rows);
    dialog.show();
}

// The variable gets a trailing slash before System::FileName sees it: "%Log%" is passed as
// "%Log%/". The result of openWithDesktop() is dropped because a false return has already been
// logged there.
void openFolder(const char* variable) {
    // A folder that does not exist is handed over all the same: the desktop says so.
    openWithDesktop(System::FileName(std::string(variable) + "/").str());
}

// Tries the folders in PATH order and stops at the first hit. With "/usr/bin::/opt" it tests
// /usr/bin, then the current folder for the empty entry, then /opt.
bool onPath(const char* name) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty text, which still gives one round of the loop: a single empty
    // entry, read as the current folder.
    std::string_view folders = path != nullptr ? path : "";
    while (true) {
        const std::size_t end = folders.find(':');
        std::string folder(folders.substr(0, end));
        if (folder.empty())
            folder = ".";
        if (access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        // This test has to come before remove_prefix(): npos + 1 wraps to 0, so the last folder
        // would never be removed and the loop would not end.
        if (end == std::string_view::npos)
            return false;
        folders.remove_prefix(end + 1);
    }
}

} // namespace

std::string versionText() {
    return std::string(System::Application::kName) + " version " + System::Application::version() +
           "  by the Tavrin Fendra2 developers";
}

bool openWithDesktop(const std::string& path) {
    // Looked up first: a missing helper is a note to the user's setup, not a failure of the program.
    if (!onPath("xdg-open")) {
        System::Log::warn("Menu::openWithDesktop", "xdg-open was not found on PATH; %s is not opened.",
                          path.c_str());
        return false;
    }
    pid_t child = 0;
    try {
        // A failed start arrives as an exception; it is turned into a warning and false here so
        // that it does not escape through the menu callback.
        child = System::Process::spawn("xdg-open", {path});
    } catch (const std::exception& failure) {
        System::Log::warn("Menu::openWithDesktop", "xdg-open could not be started for %s.\n%s", path.c_str(),
                          failure.what());
        return false;
    }
    // The desktop may keep it a while; nobody waits for it but this thread.
    std::thread([child] {
        // waitpid() is repeated only when a signal interrupts it; any other error ends the thread.
        // The thread holds its own copy of the process id, since the function returns without
        // waiting for it.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // True means that the helper was started; its exit status is not looked at.
    return true;
}

// The list is built on the first call and lives until the program ends, so the returned reference
// and the literal pointers in it stay valid for the menu callbacks.
const std::vector<EtcMenu::Folder>& EtcMenu::folders() {
    static const std::vector<Folder> list{
        {"アプリケーションデータフォルダ", "%AppData%"},
        {"スクリプトフォルダ", "%Script%"},
        {"プラグインフォルダ", "%Plugin%"},
        {"図形ファイルフォルダ", "%Figure%"},
        {"遷移画像ファイルフォルダ", "%Transition%"},
        {"エイリアスファイルフォルダ", "%Alias%"},
        {"オブジェクトプリセットフォルダ", "%Preset%"},
        {"初期値・プリセットフォルダ", "%Default%"},
        {"バックアップファイルフォルダ", "%Backup%"},
        {"ログファイルフォルダ", "%Log%"},
        {"言語ファイルフォルダ", "%Language%"},
    };
    return list;
}

EtcMenu::EtcMenu(Window::WindowMenu& menu, Plugin::InputService* input, Plugin::OutputService* output,
                 Plugin::CommonPluginService* plugins)
    : MenuBase(menu), input_(input), output_(output), plugins_(plugins) {}

void EtcMenu::initialize() {
    menu.insertItem("プラグイン情報", [this] { showList("プラグイン情報", "プラグイン", pluginRows()); })
        .setShortcut(0);
    menu.insertItem("スクリプト情報", [] { showList("スクリプト情報", "スクリプト情報", scriptRows()); })
        .setShortcut(0);
    menu.insertSeparator();
    Window::BaseMenu data(menu, "アプリケーションデータ");
    // The callback copies the variable's pointer instead of referring to the loop's folder, and
    // the literal behind it outlives the menu.
    for (const Folder& folder : folders())
        data.insertItem(folder.label, [variable = folder.variable] { openFolder(variable); });
    Window::BaseMenu site(menu, "ウェブサイト");
    site.insertItem(kWebSiteLabel, [] { openWithDesktop(kWebSiteAddress); });
    menu.insertSeparator();
    menu.insertItem("バージョン情報", [] {
            Dialog::runMessageBox(System::Application::kName, versionText(), Platform::MessageIcon::Information,
                                  {"OK"}, 0);
        }).setShortcut(0);
}

// Rows keep the order of the blocks below: input, output, filter, script module, then general
// plug-ins. The filter and script module services are looked up on each call, while the other
// three were given to the constructor; a null one of either sort is skipped.
std::vector<std::vector<std::string>> EtcMenu::pluginRows() const {
    std::vector<std::vector<std::string>> rows;
    // A plug-in with an empty information text gets no row, so the list can be shorter than the
    // number of plug-ins. The kind is translated on each call.
    auto add = [&rows](const std::string& information, const char* kind) {
        if (!information.empty())
            rows.push_back({information, std::string(Dialog::translateDialog(kind))});
    };
    if (input_ != nullptr)
        for (const auto& reader : input_->getPluginList())
            add(reader->infoText, "入力プラグイン");
    if (output_ != nullptr)
        for (const auto& writer : output_->getPluginList())
            add(writer->infoText, "出力プラグイン");
    if (const Plugin::FilterPluginService* filters = Plugin::FilterPluginService::Get())
        for (const auto& filter : filters->getPluginList())
            add(filter->information(), "フィルタプラグイン");
    if (const Plugin::ScriptModuleService* modules = Plugin::ScriptModuleService::Get())
        for (const Plugin::ScriptModule* module : modules->getModuleList())
            add(module->information, "スクリプトモジュール");
    if (plugins_ != nullptr)
        for (const auto& plugin : plugins_->getPluginList())
            add(plugin->information, "汎用プラグイン");
    return rows;
}

std::vector<std::vector<std::string>> EtcMenu::scriptRows() {
    std::vector<std::vector<std::string>> rows;
    // The strings are moved out of the elements, so this needs getScriptList() to hand over a list
    // that nobody else reads afterwards. The kind is shown as delivered, without the translation
    // that pluginRows() applies.
    if (const Effect::EffectService* effects = Effect::EffectService::Get())
        for (auto& [information, kind] : effects->getScriptList())
            rows.push_back({std::move(information), std::move(kind)});
    return rows;
}

} // namespace Menu
