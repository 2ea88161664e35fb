// The colour window's palette grid, its slot and palette menus.

#include "component/setting/ColorSettingComponent.h"
#include "component/setting/EffectItemChoiceControls.h"
#include "component/setting/EffectItemValueControls.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "edit/EditService.h"
#include "effect/EffectService.h"
#include "effect/Palette.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/control/ButtonControl.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;

// Points into the effect service, so the manager is not owned here. Null without a service, which
// callers test before use.
Effect::PaletteManager* paletteManager() {
    Effect::EffectService* effects = Effect::EffectService::Get();
    return effects != nullptr ? &effects->paletteManager : nullptr;
}

// Joins a label and a name with a dot: "Warm" under "Set" gives "Set.Warm", and an empty label
// leaves plain "Warm". renamePalette splits a name with splitGroupName and joins the answer again
// here.
std::string fullPaletteName(const std::string& name, const std::string& label) {
    return label.empty() ? name : label + "." + name;
}

// Gives the file path a full palette name stands for, so that the create and rename loops can look
// for an existing file before they write.
std::string palettePath(const std::string& fullName) {
    return System::FileName(Effect::PaletteDefine::getPath(fullName)).str();
}

// The error_code overload does not throw: a lookup that fails counts as a file that does not
// exist.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Both names reach one file: the name is unchanged, or only its letter case changes where the file
// system ignores case. Anything else is another file, even when the names differ only in case.
bool sameFile(const std::string& from, const std::string& to) {
    // Equal paths are settled without the disk, because equivalent reports an error, and so false,
    // when the files are missing.
    if (from == to)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(from, to, error);
}

constexpr const char* kOverwritePalette = "同名のパレットが存在しています\n上書きしますか？";

} // namespace

// The 1 by 1 area is only a start; the window's procMove gives the grid its real place and size.
EffectColorPaletteControl::EffectColorPaletteControl(Window::ControlContainer& container,
                                                     EffectColorSettingComponent& owner)
    : WindowControlRenderTarget(container, 0, 0, 1, 1), window(owner) {
    takesContextMenu = true;
}

// Selects a palette by full name and falls back to the first in the list when the name is unknown.
// With an empty list the grid ends up with no palette, which the other methods test for; without a
// manager the earlier choice stays.
void EffectColorPaletteControl::setPalette(const std::string& fullName) {
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr)
        return;
    std::shared_ptr<Effect::Palette> found = manager->findPalette(fullName);
    if (!found) {
        const std::vector<Effect::PaletteManager::PaletteEntry> list = manager->getPaletteList();
        if (!list.empty())
            found = list.front().palette;
    }
    palette = found;
    // The name comes from the palette really taken, not from the argument, so after a fallback the
    // window's selection still agrees with what the grid shows.
    window.selectPalette = palette ? palette->name : std::string();
}

// Turns a point in the grid into a slot number, row by row from 0 to 63. In a 200 by 200 grid the
// point (130, 30) gives column 1040 / 200 = 5 and row 240 / 200 = 1, so slot 13.
int32_t EffectColorPaletteControl::hitSlot(int32_t x, int32_t y) const {
    const int32_t w = fullRect.width, h = fullRect.height;
    // A collapsed grid has no slots to hover.
    if (w <= 0 || h <= 0)
        return -1;
    // The product is taken in 64 bits so that it cannot overflow. The clamp puts points on or past
    // an edge into the border slot: x = 200 of 200 would give column 8 and becomes 7.
    const int32_t column = std::clamp(static_cast<int32_t>(static_cast<int64_t>(x) * 8 / w), 0, 7);
    const int32_t row = std::clamp(static_cast<int32_t>(static_cast<int64_t>(y) * 8 / h), 0, 7);
    return row * 8 + column;
}

// Repaints only when the pointer crosses into another slot, not on each move within one. The point
// is first changed to the control's own coordinates, which hitSlot expects.
void EffectColorPaletteControl::procMouseMove(int32_t x, int32_t y) {
    const int32_t index = hitSlot(controlX(x), controlY(y));
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    procPaint();
    trackMouseLeave();
}

// While the slot menu is open the pointer may leave the grid, but the mark must stay on the slot
// the menu is about. The menu's closing callback calls this again to clear it.
void EffectColorPaletteControl::procMouseLeave() {
    if (menuOpen)
        return;
    hoverIndex = -1;
    procPaint();
}

// Running the move handling first brings hoverIndex up to the pressed point, even if no move came
// before the press. A slot past the palette's entries can be marked but has no colour to take.
void EffectColorPaletteControl::procLButtonDown(int32_t x, int32_t y) {
    procMouseMove(x, y);
    if (hoverIndex < 0 || !palette || static_cast<std::size_t>(hoverIndex) >= palette->entries.size())
        return;
    const Effect::PaletteColor& entry = palette->entries[static_cast<std::size_t>(hoverIndex)];
    // setColor changes only the window's own colour; applyColor then writes it to the edited item,
    // so the order matters. The entry's alpha is not used.
    window.setColor({entry.r, entry.g, entry.b, 1.0f});
    window.applyColor();
}

// Builds the tooltip from the marked slot: the preset name if it has one, the palette with its
// label in brackets, then the colour as byte values.
void EffectColorPaletteControl::procMouseHover() {
    if (hoverIndex < 0 || !palette || static_cast<std::size_t>(hoverIndex) >= palette->entries.size())
        return;
    const Effect::PaletteColor& entry = palette->entries[static_cast<std::size_t>(hoverIndex)];
    std::string text;
    if (!entry.name.empty())
        text += rowText("プリセット名") + " : " + entry.name + "\n";
    const auto [name, label] = Effect::splitGroupName(palette->name);
    text += rowText("パレット") + " : " + name;
    if (!label.empty())
        text += " (" + label + ")";
    const Media::Color::RGBBytes bytes = Media::Color::toBytes({entry.r, entry.g, entry.b, 1.0f});
    text += "\nR : " + std::to_string(bytes.r) + "\nG : " + std::to_string(bytes.g) +
            "\nB : " + std::to_string(bytes.b);
    Window::ToolTips::showAtCursor(text, 0);
}

void EffectColorPaletteControl::procContextMenu(int32_t x, int32_t y) {
    // The marked slot wins over the point given; the point is used only when no slot is marked.
    const int32_t index = hoverIndex >= 0 ? hoverIndex : hitSlot(controlX(x), controlY(y));
    Window::PopupMenu menu;
    // Without a palette entry under the pointer there is nothing to act on, so the window's
    // general menu is shown instead.
    if (index < 0 || !palette || static_cast<std::size_t>(index) >= palette->entries.size()) {
        window.appendContextMenu(menu);
        menu.show();
        return;
    }
    hoverIndex = index;
    // The commands hold the index by value, since hoverIndex may change before one of them runs.
    menu.insertItem(rowText("現在の色を登録"), [this, index] { storeCurrent(index); });
    menu.insertSeparator();
    menu.insertItem(rowText("コピー"), [this, index] { copySlot(index); });
    menu.insertItem(rowText("貼り付け"), [this, index] { pasteSlot(index); });
    menu.insertSeparator();
    menu.insertItem(rowText("プリセット名を設定"), [this, index] {
        setPresetName(index);
        procPaint();
    });
    const Window::BaseMenu::Item clear =
        menu.insertItem(rowText("プリセット名を解除"), [this, index] { clearPresetName(index); });
    // Removing a name is offered only if the slot has one; otherwise the item stays visible but
    // disabled.
    if (Window::MenuItem* shown = clear.menu->findCommand(clear.id))
        shown->enabled = !palette->entries[static_cast<std::size_t>(index)].name.empty();
    // Set before the menu is shown, so that a leave event arriving meanwhile does not remove the
    // mark.
    menuOpen = true;
    menu.show([this] {
        // The flag must be cleared first, as procMouseLeave returns at once while it is set.
        menuOpen = false;
        procMouseLeave();
    });
}

// ---- slot commands

void EffectColorPaletteControl::saveAndReload() {
    // Common end of storeCurrent and pasteSlot, called once the entry has changed: the palette is
    // saved before the preset colours are reloaded.
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr || !palette)
        return;
    manager->savePalette(*palette);
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr) {
        manager->reloadPresetColor();
        return;
    }
    // The scope is opened before the reload and lives until the function returns, so the reload
    // falls inside the edit whose refresh flags are set here. Without an edit service the reload
    // runs on its own.
    Edit::EditScope scope = edit->beginEdit();
    scope.notifyObject = true;
    scope.refreshTimeSetting = true;
    manager->reloadPresetColor();
}

// Overwrites a slot with the window's current colour, fully opaque. The slot keeps its preset
// name, as only the four colour values are assigned.
void EffectColorPaletteControl::storeCurrent(int32_t index) {
    if (!palette || index < 0 || static_cast<std::size_t>(index) >= palette->entries.size())
        return;
    Effect::PaletteColor& entry = palette->entries[static_cast<std::size_t>(index)];
    entry.r = window.current.r;
    entry.g = window.current.g;
    entry.b = window.current.b;
    entry.a = 1.0f;
    saveAndReload();
    procPaint();
}

// Copies the colour with its alpha but not the preset name. The buffer belongs to the window, so a
// copied colour is still there after the grid changes palette.
void EffectColorPaletteControl::copySlot(int32_t index) {
    if (!palette || index < 0 || static_cast<std::size_t>(index) >= palette->entries.size())
        return;
    const Effect::PaletteColor& entry = palette->entries[static_cast<std::size_t>(index)];
    window.paletteBuffer = {entry.r, entry.g, entry.b, entry.a};
}

// Takes alpha from the buffer too, unlike storeCurrent, which sets it to 1. The name of the target
// slot stays.
void EffectColorPaletteControl::pasteSlot(int32_t index) {
    if (!palette || index < 0 || static_cast<std::size_t>(index) >= palette->entries.size())
        return;
    Effect::PaletteColor& entry = palette->entries[static_cast<std::size_t>(index)];
    entry.r = window.paletteBuffer.r;
    entry.g = window.paletteBuffer.g;
    entry.b = window.paletteBuffer.b;
    entry.a = window.paletteBuffer.a;
    saveAndReload();
    procPaint();
}

// Passing nullopt in place of a string asks for the name to be removed. The index is not tested
// here; procContextMenu offers the command only for a slot that has an entry.
void EffectColorPaletteControl::clearPresetName(int32_t index) {
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr || !palette)
        return;
    manager->setColorName(*palette, index, std::nullopt);
    procPaint();
}

// Asks for a name and folder until the name is free, is the slot's own, or the user agrees to
// change the existing preset. Cancelling or leaving the name empty changes nothing.
void EffectColorPaletteControl::setPresetName(int32_t index) {
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr || !palette || index < 0 ||
        static_cast<std::size_t>(index) >= palette->entries.size())
        return;
    const std::string currentName = palette->entries[static_cast<std::size_t>(index)].name;
    // Searches the manager's list anew at each call, so a lookup after setColorName sees the list
    // as it then is. The const is cast away because the folder is written to the preset found.
    const auto findPreset = [manager](const std::string& name) -> Effect::PresetColorDefine* {
        for (const Effect::PresetColorDefine* define : manager->getPresetColorList())
            if (define->name == name)
                return const_cast<Effect::PresetColorDefine*>(define);
        return nullptr;
    };
    // The dialog starts from the slot's present name and that preset's folder. Both are passed by
    // reference, so a refused name is still there in the next round.
    std::string name = currentName;
    std::string folder;
    if (const Effect::PresetColorDefine* define = findPreset(currentName);
        define != nullptr && !currentName.empty())
        folder = define->label;
    for (;;) {
        if (!EffectColorSettingComponent::askPresetName(name, folder, manager->getPresetColorFolderList()))
            return;
        if (name.empty())
            return;
        if (findPreset(name) == nullptr || name == currentName)
            break;
        if (EffectColorSettingComponent::askConfirm("同名のプリセットが存在しています\n変更しますか？", true))
            break;
    }
    // The palette object may be replaced by the reload: keep the one named.
    const std::shared_ptr<Effect::Palette> held = palette;
    manager->setColorName(*held, index, name);
    // The folder can be set only after setColorName, since a preset with a new name could not be
    // found before it.
    if (Effect::PresetColorDefine* define = findPreset(name))
        define->label = folder;
}

// ---- palette menu and commands

void EffectColorPaletteControl::selectPalette() {
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr)
        return;
    Window::PopupMenu menu;
    Menu::FolderCache folders;
    // Builds one radio item per palette, placed in the folder menu of its group; the folder cache
    // is shared by the whole loop.
    for (const Effect::PaletteManager::PaletteEntry& entry : manager->getPaletteList()) {
        Window::BaseMenu& into = Menu::getFolderMenu(entry.group, menu, folders);
        // The command holds its own copy of the full name and looks the palette up when chosen, so
        // it does not depend on the loop's entry.
        const std::string fullName = entry.palette->name;
        const Window::BaseMenu::Item item = into.insertItem(entry.name, [this, fullName] {
            System::Log::info("Component::EffectColorPaletteControl::selectPalette", "change palette : %s",
                              fullName.c_str());
            setPalette(fullName);
            procPaint();
        });
        item.setRadioCheck();
        if (fullName != window.selectPalette)
            continue;
        if (Window::MenuItem* shown = item.menu->findCommand(item.id))
            shown->checked = true;
        // A folder directly below the popup shows the mark too.
        if (&into != &menu) {
            // A negative position means the folder is not directly in this popup, and then no
            // folder is marked.
            const int32_t at = menu.getSubMenuPosition(into);
            if (at >= 0) {
                Window::MenuItem& folderItem = menu.menu()->items()[static_cast<std::size_t>(at)];
                folderItem.radio = true;
                folderItem.checked = true;
            }
        }
    }
    menu.insertSeparator();
    menu.insertItem(rowText("新しいパレットを作成"), [this] {
        createPalette();
        procPaint();
    });
    menu.insertItem(rowText("パレット名を変更"), [this] {
        renamePalette();
        procPaint();
    });
    menu.show();
}

// Makes a new palette from the colours of the current one. The order is fixed: write the file,
// load the palettes, then select the new one by name, which setPalette can find only once it is
// loaded.
void EffectColorPaletteControl::createPalette() {
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr || !palette)
        return;
    std::string name, label, fullName;
    const std::string caption = rowText("パレットを作成") + " - " + rowText("色設定");
    for (;;) {
        if (!EffectColorSettingComponent::askPaletteName(caption, name, label,
                                                         manager->getColorGroupList()) ||
            name.empty())
            return;
        fullName = fullPaletteName(name, label);
        // A refused overwrite goes round again with the typed name and label still in the dialog.
        if (!fileExists(palettePath(fullName)) ||
            EffectColorSettingComponent::askConfirm(kOverwritePalette, false))
            break;
    }
    System::Log::info("Component::EffectColorPaletteControl::createPalette", "create palette : %s",
                      fullName.c_str());
    Effect::Palette fresh{fullName, palette->entries};
    // Only the colours are taken over; the copies lose their preset names, while the source
    // palette keeps its own because the entries were copied.
    for (Effect::PaletteColor& entry : fresh.entries)
        entry.name.clear();
    manager->savePalette(fresh);
    if (Edit::EditService* edit = Edit::EditService::Get()) {
        Edit::EditScope scope = edit->beginEdit();
        scope.notifyObject = true;
        scope.refreshTimeSetting = true;
        manager->loadPalettes();
    } else {
        manager->loadPalettes();
    }
    setPalette(fullName);
}

void EffectColorPaletteControl::renamePalette() {
    Effect::PaletteManager* manager = paletteManager();
    if (manager == nullptr || !palette)
        return;
    // Copied before any change, because the manager needs the old name for the rename and the
    // palette may no longer carry it afterwards.
    const std::string oldName = palette->name;
    auto [name, label] = Effect::splitGroupName(oldName);
    std::string fullName;
    for (;;) {
        if (!EffectColorSettingComponent::askPaletteName(rowText("パレット名を変更"), name, label,
                                                         manager->getColorGroupList()) ||
            name.empty())
            return;
        fullName = fullPaletteName(name, label);
        const std::string from = palettePath(oldName), to = palettePath(fullName);
        // The same-file test comes first, so keeping the name, for which the file naturally
        // exists, does not raise the overwrite question.
        if (sameFile(from, to) || !fileExists(to) ||
            EffectColorSettingComponent::askConfirm(kOverwritePalette, false))
            break;
    }
    System::Log::info("Component::EffectColorPaletteControl::renamePalette", "rename palette : %s",
                      fullName.c_str());
    manager->renamePalette(oldName, fullName);
    setPalette(fullName);
}

// ---- painting

void EffectColorPaletteControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    const int32_t w = fullRect.width, h = fullRect.height;
    fillArea((*brushList)[Brushes::Grouping]);
    // Below 16 pixels a cell could be just 1 pixel wide, and the 1-pixel gap would leave nothing
    // to fill. The background is painted even then.
    if (!palette || w <= 15 || h <= 15)
        return;
    Resource::TextFormat* font = Control::controlFont();
    const int32_t cellHeight = h / 8;
    const float lineHeight = font != nullptr ? font->getHeight() : 0.0f;
    // Names are drawn only if their strip takes less than half a cell. A line height of 12.3
    // rounds up to 13, so a cell must be at least 27 pixels high; otherwise named slots get an
    // outline.
    const bool namesFit = font != nullptr && 2 * static_cast<int32_t>(std::ceil(lineHeight)) < cellHeight;
    const std::size_t count = std::min<std::size_t>(palette->entries.size(), Effect::Palette::kEntryCount);
    for (std::size_t i = 0; i < count; ++i) {
        const Effect::PaletteColor& entry = palette->entries[i];
        const int32_t r = static_cast<int32_t>(i) / 8, c = static_cast<int32_t>(i) % 8;
        // Edges are computed from the whole width, not from a rounded cell size, so cells meet
        // without gaps. With w = 100 the first columns run 0 to 12 and 12 to 25, and the last ends
        // exactly at 100.
        const int32_t left = c * w / 8, right = (c + 1) * w / 8, top = r * h / 8, bottom = (r + 1) * h / 8;
        const Media::Color::RGBA colour{entry.r, entry.g, entry.b, 1.0f};
        if (slotFill_.getColor() != colour)
            slotFill_.setColor(colour);
        // Starting one pixel in from the left and top leaves the background showing as grid lines.
        fillRectangle(left + 1, top + 1, right, bottom, slotFill_);
        if (entry.name.empty())
            continue;
        if (namesFit) {
            const int32_t strip = static_cast<int32_t>(std::ceil(lineHeight));
            fillRectangle(left + 1, bottom - strip - 1, right, bottom, nameStrip_);
            if (const Media::TextFormat* format = font->createResource())
                drawText(entry.name, *format, left + 2, bottom - strip - 1, right - left - 1, strip + 1,
                         (*brushList)[Brushes::Text]);
        } else {
            // The outline's grey is worked out from the slot's own bytes, so it depends on the
            // colour it is drawn on.
            const Media::Color::RGBBytes bytes = Media::Color::toBytes(colour);
            const float level = swatchOutlineLevel(bytes.r, bytes.g, bytes.b);
            const Media::Color::RGBA grey{level, level, level, 1.0f};
            if (slotOutline_.getColor() != grey)
                slotOutline_.setColor(grey);
            // The fill runs from left + 1 to right, so these offsets put the outline 1.5 pixels
            // inside it on every side.
            const float l = static_cast<float>(left) + 2.5f, t = static_cast<float>(top) + 2.5f;
            const float rr = static_cast<float>(right) - 1.5f, b = static_cast<float>(bottom) - 1.5f;
            const Media::Point2F corners[4] = {{l, t}, {rr, t}, {rr, b}, {l, b}};
            drawPath(corners, 4, slotOutline_, 1.75f);
        }
    }
    // Drawn after the cells so that no fill covers the frame. AnchorHover goes second, or the
    // wider AnchorEdge pass would cover it. Slot 13 gives row 1, column 5.
    if (hoverIndex >= 0 && hoverIndex < 64) {
        const int32_t r = hoverIndex / 8, c = hoverIndex % 8;
        const int32_t left = c * w / 8 + 2, top = r * h / 8 + 2, right = (c + 1) * w / 8 - 1,
                      bottom = (r + 1) * h / 8 - 1;
        drawRectangle(left, top, right, bottom, (*brushList)[Brushes::AnchorEdge], 3);
        drawRectangle(left, top, right, bottom, (*brushList)[Brushes::AnchorHover], 2);
    }
}

} // namespace Component
