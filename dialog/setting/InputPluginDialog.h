#pragma once

// The input reader dialog: the readers in their trial order (dragged or moved from the context menu),
// the extensions each is used for (edited in the second column; an emptied cell brings back the
// reader's own), and each reader's own settings from the context menu. OK gives the readers their new
// priorities and extension overrides inside an edit scope, after the media caches have gone quiet,
// then drops what was read through the old readers.
//
// Made on the stack by the Setting menu: InputPluginDialog(input, caches, edit).show(owner). The
// services are borrowed for the dialog's life. Main thread only.

#include "dialog/frame/DialogListView.h"
#include "dialog/frame/DialogTemplate.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Cache {
class CacheService;
}
namespace Edit {
class EditService;
}
namespace Plugin {
class InputPlugin;
class InputService;
} // namespace Plugin

namespace Dialog {

// Keeps the characters of "[0-9a-zA-Z,_-]" of `text` (bytes of other UTF-8 characters included), lower-
// cased when `lower`.
std::string reduceExtensionText(std::string_view text, bool lower);

class InputPluginDialog : public DialogTemplate {
public:
    static constexpr const char* kTitle = "入力プラグインの設定";

    class InputPluginItem final : public DialogItemListViewBase::Item {
    public:
        explicit InputPluginItem(Plugin::InputPlugin& plugin);

        std::string_view getText(int32_t column) override;
        void toEditor(int32_t column, DialogItem& editor) override;
        // An empty result restores the reader's own extensions.
        void fromEditor(int32_t column, DialogItem& editor) override;
        // The reader's declared extensions, lower-cased and joined with ",".
        void restoreExtensions();

        std::string name;
        std::string extensions;
        Plugin::InputPlugin* plugin;
    };
    using ListView = DialogItemListView<InputPluginItem>;

    InputPluginDialog(Plugin::InputService& input, Cache::CacheService& caches, Edit::EditService& edit);

    // Quiets the caches, runs the dialog and applies the result on OK; true when applied.
    bool show(Window::WindowHandle* owner = nullptr);

    // The list row while the dialog is shown (null before).
    ListView* list() const { return list_; }
    // The context menu's command ids, in menu order (top, last, restore, settings).
    int32_t commandTop = 0;
    int32_t commandLast = 0;
    int32_t commandRestore = 0;
    int32_t commandSetting = 0;

private:
    void quietCaches();
    void apply(const std::vector<InputPluginItem*>& order);
    void setSettingEnabled(bool enabled);

    Plugin::InputService& input_;
    Cache::CacheService& caches_;
    Edit::EditService& edit_;
    ListView* list_ = nullptr;
};

} // namespace Dialog
