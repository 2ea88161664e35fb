/*
 * Edits the order and the extensions of the input readers on copies held by the list's lines, and
 * writes them back only after the dialog is accepted. show quiets the caches, fills the list and
 * its context menu, runs the dialog, and passes the lines in their displayed order to apply. apply
 * then changes the readers inside an edit scope and drops cached data before the extension table
 * is updated. A reader's own settings are the exception: the context menu opens them directly,
 * whatever becomes of the dialog.
 */
#include "dialog/setting/InputPluginDialog.h"

#include "core/file/File.h"
#include "dialog/frame/DialogItems.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "media/cache/CacheService.h"
#include "platform/ForeignWindow.h"
#include "plugin/InputService.h"
#include "window/WindowHandle.h"

#include <cstdint>
#include <memory>

namespace Dialog {

namespace {

// Plain range tests, so the result does not depend on the locale. The comma passes because it
// separates the extensions; the dot does not.
bool isExtensionChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ',' ||
           c == '_' || c == '-';
}

// The list "a", "", "b" becomes "a,,b".
std::string joinExtensions(const std::vector<std::string>& list) {
    // Every piece, empty ones too, so that an override reads back as it was written.
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0)
            joined += ',';
        joined += list[i];
    }
    return joined;
}

} // namespace

// Unwanted characters vanish without leaving a separator. With lower set, ".MP4, .mov" becomes
// "mp4,mov", but "avi;mov" becomes "avimov", because only a comma divides entries.
std::string reduceExtensionText(std::string_view text, bool lower) {
    std::string reduced;
    reduced.reserve(text.size());
    for (char c : text) {
        if (!isExtensionChar(c))
            continue;
        reduced += lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return reduced;
}

// ---- a line

InputPluginDialog::InputPluginItem::InputPluginItem(Plugin::InputPlugin& plugin)
    : name(plugin.name), extensions(reduceExtensionText(joinExtensions(plugin.getExtensionList()), false)),
      plugin(&plugin) {}

// The views point into this line's own strings and hold only until the name or the extensions
// change.
std::string_view InputPluginDialog::InputPluginItem::getText(int32_t column) {
    if (column == 0)
        return name;
    if (column == 1)
        return extensions;
    return {};
}

// The cast relies on show giving column 1 a DialogItemText as its editor; another editor type
// there needs a change here and in fromEditor.
void InputPluginDialog::InputPluginItem::toEditor(int32_t column, DialogItem& editor) {
    if (column == 1)
        static_cast<DialogItemText&>(editor).value = extensions;
}

void InputPluginDialog::InputPluginItem::fromEditor(int32_t column, DialogItem& editor) {
    if (column != 1)
        return;
    extensions = reduceExtensionText(static_cast<DialogItemText&>(editor).value, true);
    // Tested after the reduction, so a cell holding only dropped characters, such as "*.", also
    // counts as emptied.
    if (extensions.empty())
        restoreExtensions();
}

void InputPluginDialog::InputPluginItem::restoreExtensions() {
    // Read from the filter, not through the reader: its settings change only when OK applies them.
    extensions = reduceExtensionText(joinExtensions(System::FileName::getFilterExtensionList(
                                         System::FileName::parseFilter(plugin->fileFilter))),
                                     true);
}

// ---- the dialog

InputPluginDialog::InputPluginDialog(Plugin::InputService& input, Cache::CacheService& caches,
                                     Edit::EditService& edit)
    : DialogTemplate(kTitle), input_(input), caches_(caches), edit_(edit) {}

// Runs once before the dialog opens and again in apply, since new work may have been queued while
// the dialog was up.
void InputPluginDialog::quietCaches() {
    // The pre-load workers may be opening files through the readers: let what they have queued end
    // (the waveform builds stop early) before anything of the readers changes.
    caches_.getWaveformCache().clear();
    caches_.getImageCache().cache().flush();
    caches_.getAudioCache().cache().flush();
    // Models read their textures through the input service too.
    caches_.getModelCache().cache().flush();
}

// The entry is found by its command id, so this has an effect only once show has built the list
// and inserted the command.
void InputPluginDialog::setSettingEnabled(bool enabled) {
    if (list_ == nullptr)
        return;
    if (Window::MenuItem* item = list_->contextMenu.menu()->findCommand(commandSetting))
        item->enabled = enabled;
}

bool InputPluginDialog::show(Window::WindowHandle* owner) {
    // Needed here as well as in apply: a reader's own settings can be changed from the context
    // menu while the dialog is still open.
    quietCaches();

    list_ = addItem(std::make_unique<ListView>(400, true, true));
    list_->addColumn("プラグイン(優先順位)", 300);
    auto editor = std::make_unique<DialogItemText>();
    list_->addColumn("拡張子", 400, std::move(editor));
    note = "プラグイン項目の右クリックメニューから設定が出来ます";
    for (const std::shared_ptr<Plugin::InputPlugin>& plugin : input_.getPluginList())
        list_->addListItem(std::make_unique<InputPluginItem>(*plugin));

    ListView& list = *list_;
    // Gives -1 when the menu was opened outside the lines; the move actions test for that before
    // they touch the list.
    const auto contextLine = [&list]() -> int32_t {
        return list.contextItem != nullptr ? list.getItemLine(list.contextItem) : -1;
    };
    Window::PopupMenu& menu = list.contextMenu;
    commandTop = menu.insertItem("先頭に移動",
                                 [&list, contextLine] {
                                     if (const int32_t line = contextLine(); line >= 0)
                                         list.moveItem(line, 0);
                                 })
                     .id;
    commandLast = menu.insertItem("最後に移動",
                                  [&list, contextLine] {
                                      if (const int32_t line = contextLine(); line >= 0)
                                          list.moveItem(line, static_cast<int32_t>(list.items.size()) - 1);
                                  })
                      .id;
    menu.insertSeparator();
    commandRestore = menu.insertItem("拡張子を標準に戻す",
                                     [&list] {
                                         if (auto* item = static_cast<InputPluginItem*>(list.contextItem)) {
                                             item->restoreExtensions();
                                             list.update();
                                         }
                                     })
                         .id;
    menu.insertSeparator();
    commandSetting =
        menu.insertItem("プラグインの設定",
                        [this, &list] {
                            auto* item = static_cast<InputPluginItem*>(list.contextItem);
                            // Checked again despite the greying: outside the lines the entry may
                            // still be enabled from an earlier line, and contextItem is then null.
                            if (item == nullptr || (item->plugin->flag & Plugin::InputPlugin::kSetting) == 0)
                                return;
                            void* parent = nullptr;
                            // The plug-in's window gets this dialog as its parent, not the main
                            // window, and null if the dialog has no window.
                            if (Window::WindowHandle* handle = window())
                                parent = reinterpret_cast<void*>(
                                    static_cast<uintptr_t>(Platform::nativeWindowId(handle->native())));
                            item->plugin->showSetting(parent);
                        })
            .id;
    list.contextMenuPrepare = [this, &list] {
        // Outside every line the entry keeps its last state.
        if (auto* item = static_cast<InputPluginItem*>(list.contextItem))
            setSettingEnabled((item->plugin->flag & Plugin::InputPlugin::kSetting) != 0);
    };

    // Returning here leaves the priorities and extensions of the readers untouched, since the
    // edits so far live only in the lines.
    if (!create(700, owner))
        return false;
    // The lines are taken in the order the list shows them, which is what turns moving a line into
    // a change of priority.
    apply(list.getItemViewList());
    return true;
}

// The order of steps matters: scope first, then quiet caches, then the readers, and only then the
// clearing, so that nothing read under the old settings is kept.
void InputPluginDialog::apply(const std::vector<InputPluginItem*>& order) {
    // No reader changes while another thread may read through it: the scope keeps the render workers
    // out, and the caches' workers are quiet before the readers change.
    Edit::EditScope scope = edit_.beginEdit();
    scope.addFlags(Effect::EditScopeAccess::RebuildSetting | Effect::EditScopeAccess::RefreshTimeSetting |
                   Effect::EditScopeAccess::RefreshColorSetting |
                   Effect::EditScopeAccess::RefreshTextSetting | Effect::EditScopeAccess::NotifyObject);
    quietCaches();
    int32_t priority = 0;
    for (InputPluginItem* item : order) {
        // Priorities are renumbered from 0 at the top. If C is moved above A and B, then C gets 0,
        // A gets 1 and B gets 2.
        item->plugin->priority = priority++;
        // Given for untouched lines too, so a reader gets its displayed extensions as its setting
        // even if nobody edited them.
        item->plugin->setExtension(item->extensions);
    }
    // A file may now belong to a different reader, so data cached under the earlier assignment can
    // no longer be used.
    caches_.clearInputCaches();
    input_.clearFileCache();
    Cache::CacheService::advanceMediaGeneration();
    // Comes last, when the loop has already given the readers their new priorities and extensions.
    input_.updateExtTypeList();
}

} // namespace Dialog
