/*
 * Fills the settings menu with entries that open dialogs, followed by a submenu for plug-ins that
 * have settings of their own. Dialog entries look up the services they need when clicked, whereas
 * the plug-in entries are listed from the two services given at construction. Those plug-in
 * entries hold an index or a bare pointer into the services' lists, so the lists must outlast the
 * built menu. The parent window for a plug-in's dialog is found at the moment of the click.
 */
#include "dialog/menu/SettingMenu.h"

#include "dialog/setting/InputPluginDialog.h"
#include "dialog/setting/MenuDefineDialog.h"
#include "dialog/setting/SettingDialogs.h"
#include "dialog/setting/ShortcutKeyDialog.h"
#include "edit/EditService.h"
#include "effect/EffectService.h"
#include "media/cache/CacheService.h"
#include "platform/ForeignWindow.h"
#include "plugin/InputPlugin.h"
#include "plugin/InputService.h"
#include "plugin/common/CommonPluginService.h"
#include "window/WindowHandle.h"
#include "window/WindowService.h"

namespace Menu {

// The result is a window id widened to pointer size, not an address, so it must not be
// dereferenced. It is null when the service or the main window is missing or the window is already
// destroyed.
void* pluginParentWindow() {
    Window::WindowService* service = Window::WindowService::Get();
    Window::WindowHandle* main = service != nullptr ? service->getWindowHandle() : nullptr;
    if (main == nullptr || main->isDestroyed())
        return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Platform::nativeWindowId(main->native())));
}

SettingMenu::SettingMenu(Window::WindowMenu& menu, Plugin::CommonPluginService* plugins, Plugin::InputService* input)
    : MenuBase(menu), plugins_(plugins), input_(input) {}

// Uses the same kSetting test as initialize, and the two must change together. Two config entries
// and three readers, one of them with the flag, give 3.
int32_t SettingMenu::pluginEntryCount() const {
    int32_t count = plugins_ != nullptr ? static_cast<int32_t>(plugins_->getConfigList().size()) : 0;
    if (input_ != nullptr)
        for (const auto& reader : input_->getPluginList())
            if (reader->flag & Plugin::InputPlugin::kSetting)
                ++count;
    return count;
}

void SettingMenu::initialize() {
    auto entry = [this](const char* label, std::function<void()> action) {
        menu.insertItem(label, std::move(action)).setShortcut(0);
    };
    // The dialog is a temporary that ends with this statement, so nothing may refer to it once
    // show has returned.
    entry("ショートカットキーの設定", [] { Dialog::ShortcutKeyDialog("ショートカットキーの設定").show(); });
    // The arrangements and the readers need their services; without one the entry does nothing.
    entry("オブジェクト追加メニューの設定", [] {
        if (Effect::EffectService* effects = Effect::EffectService::Get())
            Dialog::EffectMenuDialog(*effects).show();
    });
    entry("トラックバー移動メニューの設定", [] {
        if (Effect::EffectService* effects = Effect::EffectService::Get())
            Dialog::MovementMenuDialog(*effects).show();
    });
    entry("時間制御メニューの設定", [] {
        if (Effect::EffectService* effects = Effect::EffectService::Get())
            Dialog::MovementParamsMenuDialog(*effects).show();
    });
    entry("プリセット色メニューの設定", [] {
        if (Effect::EffectService* effects = Effect::EffectService::Get())
            Dialog::PresetColorMenuDialog(*effects).show();
    });
    entry("フォントメニューの設定", [] { Dialog::FontMenuDialog().show(); });
    entry("入力プラグインの設定", [] {
        Plugin::InputService* input = Plugin::InputService::Get();
        Cache::CacheService* caches = Cache::CacheService::Get();
        Edit::EditService* edit = Edit::EditService::Get();
        // The dialog takes all three services by reference, so one missing service is enough to
        // keep it from opening.
        if (input != nullptr && caches != nullptr && edit != nullptr)
            Dialog::InputPluginDialog(*input, *caches, *edit).show();
    });
    entry("バックアップ履歴の設定", [] { Dialog::BackupDialog().show(); });
    entry("キャッシュサイズの設定", [] { Dialog::CacheSizeDialog().show(); });
    entry("ファイル出力の設定", [] { Dialog::OutputFileSettingDialog().show(); });
    entry("共通操作の設定", [] { Dialog::GeneralSettingDialog().show(); });
    entry("画面の設定", [] { Dialog::DislpaySettingDialog().show(); });
    // What the log window's own settings command does, with its caption.
    entry("ログの設定", [] { Dialog::LogSettingDialog("ログの設定").show(); });
    entry("言語の設定", [] { Dialog::LanguageDialog().show(); });
    menu.insertSeparator();

    Window::BaseMenu submenu(menu, "プラグイン設定");
    // The action captures the service and the index rather than this or the list element, so an
    // entry stays right only while the config list keeps its order.
    if (Plugin::CommonPluginService* plugins = plugins_)
        for (std::size_t i = 0; i < plugins->getConfigList().size(); ++i)
            submenu.insertItem(plugins->getConfigList()[i].name, [plugins, i] {
                plugins->configMenuCallback(static_cast<int32_t>(i), pluginParentWindow());
            });
    if (input_ != nullptr)
        for (const auto& shared : input_->getPluginList()) {
            // The entry captures a bare pointer and does not keep the reader alive; the reader
            // must exist as long as the entry can be clicked.
            Plugin::InputPlugin* reader = shared.get();
            if (reader->flag & Plugin::InputPlugin::kSetting)
                submenu.insertItem(reader->name, [reader] { reader->showSetting(pluginParentWindow()); });
        }
    // Judged by what was really inserted, so null services and readers without settings lead to
    // the same greyed entry.
    if (submenu.menu()->size() == 0) {
        const int32_t position = menu.getSubMenuPosition(submenu);
        // A negative position means the submenu was not found; cast to size_t it would become a
        // huge index.
        if (position >= 0)
            menu.menu()->items()[static_cast<std::size_t>(position)].enabled = false;
    }
}

} // namespace Menu
