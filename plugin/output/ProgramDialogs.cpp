/*
 * Shows the dialogs an export asks for and hands the user's answers back to the caller. While the
 * save picker is open, picking_ names the plugin it serves, so settings dialogs opened from inside
 * it take the picker's window as their owner.
 */
#include "plugin/output/ProgramDialogs.h"

#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogTemplate.h"
#include "dialog/frame/ListDialogs.h"
#include "plugin/output/AviFileSave.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <memory>

namespace Plugin {

std::optional<std::string> ProgramOutputDialogs::selectSaveFile(const SaveFileRequest& request) {
    std::string path = request.path;
    // The former value is kept and put back, so a picker opened within another leaves the outer
    // one in place.
    OutputPlugin* const outer = std::exchange(picking_, request.owner);
    bool chosen = false;
    // picking_ must be restored on a throw too, or owner() would go on asking a plugin whose
    // picker is gone.
    try {
        chosen = Dialog::selectSaveFile(path, request.filter, request.title, request.owner,
                                        !request.defaultExtension.empty(),
                                        request.overwriteQuestion ? Dialog::OFN_OVERWRITEPROMPT : 0);
    } catch (...) {
        picking_ = outer;
        throw;
    }
    picking_ = outer;
    if (!chosen)
        return std::nullopt;
    return path;
}

Window::WindowHandle* ProgramOutputDialogs::owner() const {
    if (picking_ != nullptr && picking_->fileDialog != nullptr)
        return picking_->fileDialog->window();
    return nullptr;
}

bool ProgramOutputDialogs::aviSettings(const std::string& title, std::string& videoType,
                                       std::string& audioType) {
    // The 64-bit types are kept in the state file only.
    std::vector<std::string> videoNames;
    // The offered types are the first three of the table, so its order matters here.
    for (std::size_t i = 0; i < 3; ++i)
        videoNames.emplace_back(kAviVideoTypes[i].name);
    std::vector<std::string> audioNames;
    for (const AviAudioType& type : kAviAudioTypes)
        audioNames.emplace_back(type.name);
    Dialog::AviFileSaveDialog dialog(title);
    return dialog.show(owner(), videoType, audioType, videoNames, audioNames);
}

bool ProgramOutputDialogs::inputInteger(const std::string& title, const std::string& label, int32_t minimum,
                                        int32_t maximum, int32_t& value) {
    Dialog::DialogTemplate dialog(title);
    // The start value is brought into range first: 150 with limits 1 to 100 opens as 100. The
    // limits must be in order, as std::clamp requires.
    auto* number = dialog.addInteger(label, std::clamp(value, minimum, maximum), minimum, maximum);
    // `value` stays untouched when the dialog is not confirmed.
    if (!dialog.create(0, owner()))
        return false;
    value = number->value;
    return true;
}

bool ProgramOutputDialogs::imageSaveSettings(const std::string& title, int32_t& transparent,
                                             int32_t& quality) {
    Dialog::DialogTemplate dialog(title);
    // The index stands for the flag, so the two items below must stay in this order: 0 is without,
    // 1 is with. Any other nonzero input opens as 1.
    auto* alpha = dialog.addListBox("PNG透明色", transparent != 0 ? 1 : 0);
    alpha->addItem("なし");
    alpha->addItem("あり");
    auto* jpeg = dialog.addInteger("JPEG品質", std::clamp(quality, 1, 100), 1, 100);
    if (!dialog.create(0, owner()))
        return false;
    transparent = alpha->selectedIndex;
    quality = jpeg->value;
    return true;
}

int32_t ProgramOutputDialogs::popupMenu(const std::string* items, int32_t count, int32_t checked) {
    Window::PopupMenu menu;
    int32_t chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
        // `i` is captured by value, since each item needs its own number; `chosen` is shared by
        // reference and outlives the menu's use.
        const Window::BaseMenu::Item item = menu.insertItem(items[i], [&chosen, i] { chosen = i; });
        if (i == checked) {
            item.setRadioCheck();
            if (Window::MenuItem* entry = menu.menu()->findCommand(item.id))
                entry->checked = true;
        }
    }
    // `chosen` is read right after this call and is still -1 when no item's command ran.
    menu.show();
    return chosen;
}

} // namespace Plugin
