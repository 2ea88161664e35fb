/*
 * Builds the setting rows that let the user pick one value from a list, a menu or a file dialog.
 * Each concrete row's constructor wires its caption and button callbacks, adds them as children
 * and then calls updateItemValue to fill in the shown text. A pick ends in selectValue,
 * selectScene, updateFile or setFolder. Option picks go through applyValue, which also writes the
 * matching items of other selected objects, while file, folder and scene picks go through editItem
 * and write this row's item alone. The list rows share one static list box, so its owner pointer
 * tells which row it is open for.
 */
#include "component/setting/EffectItemChoiceControls.h"

#include "component/setting/EffectSetting.h"
#include "component/setting/ItemRowValues.h"
#include "component/setting/SettingComponent.h"
#include "core/text/TranslateService.h"
#include "dialog/frame/FilePicker.h"
#include "edit/EditScope.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "media/text/FontManager.h"
#include "plugin/InputService.h"
#include "window/ToolTips.h"
#include "window/control/ListBox.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>

namespace Component {

namespace {

constexpr const char* kUnchosen = "未選択";

// Marks the just inserted menu entry.
void markEntry(const Window::BaseMenu::Item& entry, bool checked, bool enabled = true) {
    // The entry is looked up by its command id, so this works once it is inserted; if the menu
    // finds none, the marks are dropped.
    if (Window::MenuItem* shown = entry.menu->findCommand(entry.id)) {
        shown->checked = checked;
        shown->enabled = enabled;
    }
}

// The option name of `value`, or empty when the list lacks it.
std::string optionName(const Effect::OptionList& list, int32_t value) {
    // `contains` is asked first so that getName is not called for a value the list lacks; the
    // empty result leaves the button blank.
    return list.contains(value) ? std::string(list.getName(value)) : std::string();
}

// Keeps a stored value inside the list: with options 0, 1 and 2, a request for 2 stays 2, while 7
// becomes the first option.
int32_t listedValue(const Effect::OptionList& list, int32_t value) {
    return list.contains(value) ? value : list.firstValue();
}

// Stores `value` in a select item, or its list's first option when the list lacks it.
auto optionStore(int32_t value) {
    // The number is captured by copy because applyValue runs this function on this row's item and
    // then on each match in other objects. Each target is checked against its own list, so one
    // request can end as different values. A target without a list keeps its old value.
    return [value](Effect::EffectItem& target) {
        auto& select = static_cast<Effect::EffectItemSelect&>(target);
        if (select.list)
            select.value = listedValue(*select.list, value);
    };
}

// The scene submenu of the mask and media rows.
template <class Choose> void appendSceneMenu(Window::BaseMenu& menu, int32_t current, Choose choose) {
    // Read when the menu is built, so scenes added after the row was made are offered too. Each
    // entry gets its own copy of `choose` and the id, because this function returns before the
    // user clicks.
    const auto scenes = choosableScenes();
    Window::BaseMenu sub(menu, rowText("シーン"));
    for (const auto& [id, name] : scenes)
        markEntry(sub.insertItem(name, [choose, id = id] { choose(id); }), id == current);
    // With no scenes the submenu stays visible but is disabled through its entry in the parent
    // menu. A negative position means the entry was not found and must not become an index.
    if (scenes.empty())
        if (const int32_t at = menu.getSubMenuPosition(sub); at >= 0)
            menu.menu()->items()[static_cast<std::size_t>(at)].enabled = false;
}

std::string sceneName(int32_t id) {
    Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getSceneName(id) : std::string();
}

bool sceneExists(int32_t id) {
    // Without a scene access every id counts as missing, and the callers then store their value
    // for no scene.
    const Effect::SceneAccess* scenes = Effect::getSceneAccess();
    return scenes != nullptr && scenes->sceneExists(id);
}

System::FileFilter inputFilter(bool movie) {
    const Plugin::InputService* input = Plugin::InputService::Get();
    // Without the input service no extensions are known, so the dialog offers all files.
    if (input == nullptr)
        return {{"AllFile (*.*)", "*.*"}};
    return System::FileName::parseFilter(movie ? input->videoFileFilter() : input->imageFileFilter());
}

} // namespace

// ---- shared helpers

ItemRowPickers& itemRowPickers() {
    // Made on the first call and kept until the program ends. The reference is mutable, so a
    // replaced function stays in force for later calls. The rows test a function before calling
    // it, so an empty one just makes its button do nothing.
    static ItemRowPickers pickers{
        [](std::string& path, const System::FileFilter& filter) { return Dialog::selectOpenFile(path, filter); },
        [](std::string& path) { return Dialog::selectFolder(path); }};
    return pickers;
}

System::FileFilter itemFileFilter(std::string_view text) {
    // A NUL inside the text marks the form with several entries. The caller must pass the full
    // length, since a view made from a plain C string ends at the first NUL.
    if (text.find('\0') != std::string_view::npos)
        return System::FileName::parseFilter(text);
    // The last parentheses hold the patterns, and the label keeps the whole text. For "Image
    // (*.png;*.jpg)" open is 6 and close is 18, so the 11 characters from position 7 are taken.
    const std::size_t open = text.rfind('(');
    const std::size_t close = text.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1)
        return {{std::string(text), std::string(text.substr(open + 1, close - open - 1))}};
    // Text without a usable pair becomes the label of an all-files entry. "Data ()" ends here,
    // because its brackets fail the close > open + 1 test.
    return {{text.empty() ? std::string("AllFile (*.*)") : std::string(text), "*.*"}};
}

std::string_view pathFileName(std::string_view path) {
    return Effect::EffectItemFile::fileName(path);
}

std::string rowText(const char* text) {
    // With no active language or no service the text comes back unchanged, so the fixed Japanese
    // texts are both the lookup keys and the fallback.
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return service->translateText(text);
    return text;
}

std::vector<std::pair<int32_t, std::string>> choosableScenes() {
    std::vector<std::pair<int32_t, std::string>> scenes;
    const Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return scenes;
    // Null entries and index 0 are left out. The scene row stores 0 for no choice, so a scene with
    // that index could not be told apart from an empty row.
    for (const std::shared_ptr<Edit::Scene>& scene : edit->getSceneChoiceList())
        if (scene && scene->index != 0)
            scenes.emplace_back(scene->index,
                                scene->name.empty() ? Edit::Scene::getDefaultName(scene->index) : scene->name);
    return scenes;
}

// ---- list rows

template <class T>
EffectItemListRow<T>::EffectItemListRow(EffectSetting& owner, const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                        Effect::EffectItem& source)
    : EffectItemControl<T>(owner, ownEffect, source),
      listButton(this->layoutArea, this->headerWidth + this->marginWidth, 0, 0, 0, 0) {
    // The button is only wired here. The derived constructors add it as a child after their
    // caption.
    this->valueButton = &listButton;
    this->selectItem = this->item;
    listButton.clickCallback = [this](Control::ButtonControl&) { openList(); };
    // Only while this row's list is open does the wheel step it; otherwise it scrolls the window.
    listButton.wheelFilter = [this](Control::TextButtonWheelControl&) {
        return Window::ListBox::isOpen() && Window::ListBox::owner() == this;
    };
    // The size of the delta is ignored: a positive one steps back by one entry, anything else
    // steps forward by one.
    listButton.wheelCallback = [](Control::TextButtonWheelControl&, int32_t delta) {
        Window::ListBox::moveSelection(delta > 0 ? -1 : 1);
    };
}

template <class T> void EffectItemListRow<T>::openList() {
    const Effect::OptionList* list = this->optionList();
    // A click while the list is already open for this row changes nothing, and a row without a
    // list has nothing to show.
    if (list == nullptr || (Window::ListBox::isOpen() && Window::ListBox::owner() == this))
        return;
    Window::ListBox::initialize();
    const int32_t current = this->currentValue();
    // Each entry holds a copy of its value and a plain pointer to the row, so the row must still
    // exist when an entry is picked.
    for (const auto& [value, name] : list->items())
        Window::ListBox::addItem(list->getName(value), [this, value = value] { this->selectValue(value); },
                                 value == current);
    const Window::Rect& at = listButton.fullRect;
    // Passing `this` makes the row the owner that the wheel filter and the check above compare
    // with; without it the wheel would not step the list.
    Window::ListBox::show(listButton.hostWindow, at.x, at.y, at.width, at.height, this);
}

// ---- select and font

template <class T> const Effect::OptionList* EffectItemOptionRow<T>::optionList() const {
    // The item keeps ownership of the list. Null means it has none, which openList checks for.
    return this->item->list.get();
}

template <class T> int32_t EffectItemOptionRow<T>::currentValue() const {
    return this->item->value;
}

template <class T> void EffectItemOptionRow<T>::selectValue(int32_t value) {
    this->applyValue(optionStore(value));
}

template <class T> void EffectItemOptionRow<T>::updateItemValue() {
    this->listButton.text = this->item->list ? optionName(*this->item->list, this->item->value) : std::string();
}

EffectItemSelectControl::EffectItemSelectControl(EffectSetting& owner,
                                                 const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                 Effect::EffectItem& source)
    : EffectItemOptionRow(owner, ownEffect, source),
      caption(layoutArea, 0, 0, headerWidth, 0, itemCaption(**ownEffect, source), 1) {
    caption.backgroundBrush = &(*brushList)[Resource::ColorBrushList::ButtonBody];
    addChild(caption);
    addChild(listButton);
    updateItemValue();
}

EffectItemFontSelectControl::EffectItemFontSelectControl(EffectSetting& owner,
                                                         const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                         Effect::EffectItem& source)
    : EffectItemOptionRow(owner, ownEffect, source), caption(layoutArea, 0, 0, headerWidth, 0, 0) {
    caption.text = itemCaption(**ownEffect, source);
    caption.clickCallback = [this](Control::ButtonControl&) { showFontMenu(); };
    addChild(caption);
    addChild(listButton);
    updateItemValue();
}

void EffectItemFontSelectControl::showFontMenu() {
    Window::PopupMenu menu;
    Menu::insertFontMenu(
        menu,
        [this](const Media::FontDefine& define) {
            // The menu hands over a font by name while the item stores a number, so the name is
            // looked up in the shared font list. A definition without a name, or a missing list,
            // keeps the default.
            const std::shared_ptr<Effect::OptionList>& fonts = Effect::EffectItemFontSelect::getFontList();
            int32_t value = Effect::EffectItemFontSelect::getDefaultFontValue();
            // A definition of a font that is not installed falls back to the default font.
            if (!define.fontName.empty() && fonts) {
                // getValue reports an unknown name with an exception, which must not escape from
                // the menu callback.
                try {
                    value = fonts->getValue(define.fontName);
                } catch (const std::exception&) {
                    value = Effect::EffectItemFontSelect::getDefaultFontValue();
                }
            }
            // The number is checked again here against the item's own list, so a default which
            // that list lacks ends as its first option.
            selectValue(value);
        },
        listButton.text);
    menu.show();
}

// ---- combo file

EffectItemComboFileControl::EffectItemComboFileControl(EffectSetting& owner,
                                                       const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                       Effect::EffectItem& source)
    : EffectItemListRow(owner, ownEffect, source), caption(layoutArea, 0, 0, headerWidth, 0, 0) {
    caption.text = itemCaption(**ownEffect, source);
    caption.tooltipText = "ファイルから選択";
    caption.clickCallback = [this](Control::ButtonControl&) {
        // The dialog works on a copy, so cancelling leaves the item untouched and a choice is
        // stored through updateFile alone.
        std::string path = item->path;
        if (itemRowPickers().openFile && itemRowPickers().openFile(path, itemFileFilter(item->filter)))
            updateFile(path);
    };
    addChild(caption);
    addChild(listButton);
    updateItemValue();
}

const Effect::OptionList* EffectItemComboFileControl::optionList() const {
    return item->list.get();
}

int32_t EffectItemComboFileControl::currentValue() const {
    // A file chosen by path is stored with index -1, so openList then marks an entry only if the
    // list holds that value.
    return item->index;
}

void EffectItemComboFileControl::selectValue(int32_t value) {
    // Only the index is written. The path stays as it was, and the item's getText decides what the
    // button shows.
    applyValue([value](Effect::EffectItem& target) {
        auto& combo = static_cast<Effect::EffectItemComboFile&>(target);
        if (combo.list)
            combo.index = listedValue(*combo.list, value);
    });
}

void EffectItemComboFileControl::updateItemValue() {
    listButton.text = item->getText();
}

void EffectItemComboFileControl::updateFile(const std::string& path) {
    if (path.empty() || !storablePath(path))
        return;
    // Capturing the path by reference is fine because editItem runs the function before it
    // returns.
    editItem([this, &path](Edit::EditScope&) { storeDroppedPath(*item, path); }, true);
}

// ---- mask

EffectItemMaskSelectControl::EffectItemMaskSelectControl(EffectSetting& owner,
                                                         const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                         Effect::EffectItem& source)
    : EffectItemListRow(owner, ownEffect, source), caption(layoutArea, 0, 0, headerWidth, 0, 0) {
    caption.text = itemCaption(**ownEffect, source);
    caption.tooltipText = "ファイル・シーンから選択";
    caption.clickCallback = [this](Control::ButtonControl&) { showSourceMenu(); };
    addChild(caption);
    addChild(listButton);
    // Sets the linked check item from the stored scene: scene 3 gives 1, scene -1 gives 0. No
    // scope is opened, because the row is being built and no value is edited.
    if (item->fitSceneItem != nullptr)
        item->fitSceneItem->hasControl = item->scene >= 0 ? 1 : 0;
    updateItemValue();
}

const Effect::OptionList* EffectItemMaskSelectControl::optionList() const {
    return item->list.get();
}

int32_t EffectItemMaskSelectControl::currentValue() const {
    return item->figure;
}

// Call this after the item's scene has changed, since the flag is derived from it. If the flag is
// already right nothing is requested, so going from one scene to another causes no rebuild. A null
// scope changes the flag only.
void EffectItemMaskSelectControl::updateLinkedItem(Edit::EditScope* scope) {
    Effect::EffectItemCheck* linked = item->fitSceneItem;
    const uint8_t shown = item->scene >= 0 ? 1 : 0;
    if (linked == nullptr || linked->hasControl == shown)
        return;
    linked->hasControl = shown;
    if (scope != nullptr) {
        scope->rebuildSetting = true;
        scope->refreshColorSetting = true;
        scope->refreshTextSetting = true;
    }
}

// A figure replaces the other two sources, so the scene becomes -1 and the path is emptied, even
// where the target has no list. Whether a rebuild is needed must be read before applyValue,
// because the store function sets hasControl to 0.
void EffectItemMaskSelectControl::selectValue(int32_t value) {
    // A figure shows no scene: a shown fit item goes, and the window is rebuilt for it.
    const bool linkedGoes = item->fitSceneItem != nullptr && item->fitSceneItem->hasControl != 0;
    // The `false` says that nothing has been recorded yet, so the edit adds its own undo entries.
    applyValue(
        [value](Effect::EffectItem& target) {
            // Each target hides its own fit item, so matching effects in other objects do not keep
            // one for a scene they no longer use.
            auto& mask = static_cast<Effect::EffectItemMaskSelect&>(target);
            if (mask.list)
                mask.figure = listedValue(*mask.list, value);
            mask.scene = -1;
            mask.path.clear();
            if (mask.fitSceneItem != nullptr)
                mask.fitSceneItem->hasControl = 0;
        },
        false,
        linkedGoes ? Effect::EditScopeAccess::RebuildSetting | Effect::EditScopeAccess::RefreshColorSetting |
                         Effect::EditScopeAccess::RefreshTextSetting
                   : 0);
}

void EffectItemMaskSelectControl::updateItemValue() {
    // A scene of 0 or more wins over a figure, and with both negative the full path is shown.
    // Figure 2 with scene 5 shows the name of scene 5; figure -1 with scene -1 shows the path.
    if (item->figure < 0 && item->scene < 0)
        listButton.text = item->path;
    else if (item->scene < 0)
        listButton.text = item->list ? optionName(*item->list, item->figure) : std::string();
    else
        listButton.text = sceneName(item->scene);
}

void EffectItemMaskSelectControl::selectScene(int32_t id) {
    // The scene is stored first and the link is then derived from what the item really holds, so a
    // refused id leaves the fit item hidden. The closing `false` means that no item change event
    // is sent.
    editItem(
        [this, id](Edit::EditScope& scope) {
            item->setScene(id);
            updateLinkedItem(&scope);
        },
        false);
}

void EffectItemMaskSelectControl::updateFile(const std::string& path) {
    if (path.empty() || !storablePath(path))
        return;
    // As in selectScene, the link is updated after the new source is stored, and no item change
    // event is sent.
    editItem(
        [this, &path](Edit::EditScope& scope) {
            storeDroppedPath(*item, path);
            updateLinkedItem(&scope);
        },
        false);
}

void EffectItemMaskSelectControl::showSourceMenu() {
    Window::PopupMenu menu;
    menu.insertItem(rowText("ファイルから選択"), [this] {
        std::string path = item->path;
        if (itemRowPickers().openFile && itemRowPickers().openFile(path, inputFilter(false)))
            updateFile(path);
    });
    menu.insertSeparator();
    appendSceneMenu(menu, item->scene, [this](int32_t id) { selectScene(id); });
    menu.show();
}

// ---- select button

EffectItemSelectButtonControl::EffectItemSelectButtonControl(
    EffectSetting& owner, const std::shared_ptr<Effect::EffectBase>* ownEffect, Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), button(layoutArea, 0, 0, 0, 0, 0) {
    // updateLayout uses these ratios to give the button a slice of the width: 0 to 0.5 and 0.5 to
    // 1 put two buttons side by side.
    leftRatio = item->left;
    rightRatio = item->right;
    // A row beside another starts at its left edge: no double margin between the two.
    if (leftRatio > 0.0f)
        layoutArea.x = 0;
    button.clickCallback = [this](Control::ButtonControl&) { showOptionMenu(); };
    addChild(button);
    updateItemValue();
}

void EffectItemSelectButtonControl::updateItemValue() {
    button.text = item->list ? optionName(*item->list, item->value) : std::string();
}

void EffectItemSelectButtonControl::selectValue(int32_t value) {
    applyValue(optionStore(value));
}

void EffectItemSelectButtonControl::showOptionMenu() {
    if (!item->list)
        return;
    Window::PopupMenu menu;
    // The menu is built anew at each click, with a check on the stored value; a value missing from
    // the list leaves every entry unchecked.
    for (const auto& [value, name] : item->list->items())
        markEntry(menu.insertItem(std::string(item->list->getName(value)),
                                  [this, value = value] { selectValue(value); }),
                  value == item->value);
    menu.show();
}

// ---- file, folder and media file

EffectItemPathRow::EffectItemPathRow(EffectSetting& owner, const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                     Effect::EffectItem& source)
    : EffectItemBaseControl(owner, ownEffect), caption(layoutArea, 0, 0, headerWidth, 0),
      value(layoutArea, headerWidth + marginWidth), item_(&source) {
    // updateItemValue is not called in this constructor, because valueText is pure virtual until
    // the derived part exists. The derived constructors call it last instead.
    caption.text = itemCaption(**ownEffect, source);
    // The brush is chosen each time it is asked for, so the colour follows the selected effect
    // without remaking the row.
    value.backgroundProvider = [this]() -> const Media::Brush* {
        return &(*brushList)[EffectSetting::selectedEffect == effect->get()
                                 ? Resource::ColorBrushList::GroupingSelect
                                 : Resource::ColorBrushList::Grouping];
    };
    value.clearFilter = [this](int32_t, int32_t) { return hasValue(); };
    value.clearCallback = [this](Control::TextClearButtonControl&) { clearValue(); };
    // Hovering the value counts as hovering the row.
    value.hoverCallback = [this](Control::TextClearButtonControl&) {
        if (hoverAction)
            hoverAction();
    };
    addChild(caption);
    addChild(value);
}

void EffectItemPathRow::updateItemValue() {
    value.text = valueText();
}

EffectItemFileControl::EffectItemFileControl(EffectSetting& owner, const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                             Effect::EffectItem& source)
    : EffectItemPathRow(owner, ownEffect, source), item(&source.to<Effect::EffectItemFile>()) {
    caption.clickCallback = [this](Control::ButtonControl&) {
        std::string path = item->path;
        if (itemRowPickers().openFile && itemRowPickers().openFile(path, itemFileFilter(item->filter)))
            updateFile(path);
    };
    updateItemValue();
}

std::string EffectItemFileControl::valueText() const {
    if (!item->path.empty())
        return std::string(pathFileName(item->path));
    // An item may bring its own text for the empty state, and a null pointer selects the general
    // one. Both go through translation.
    return item->emptyCaption != nullptr ? rowText(item->emptyCaption) : rowText(kUnchosen);
}

bool EffectItemFileControl::hasValue() const {
    return !item->path.empty();
}

void EffectItemFileControl::updateFile(const std::string& path) {
    // Unlike in the combo file and mask rows, an empty path is not turned back at once, because
    // the clear button sends one.
    if (!storablePath(path))
        return;
    // An empty path clears the file.
    editItem([this, &path](Edit::EditScope&) { item->setFilePath(path); }, true);
}

EffectItemFolderControl::EffectItemFolderControl(EffectSetting& owner,
                                                 const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                 Effect::EffectItem& source)
    : EffectItemPathRow(owner, ownEffect, source), item(&source.to<Effect::EffectItemFolder>()) {
    caption.clickCallback = [this](Control::ButtonControl&) {
        std::string path = item->path;
        if (itemRowPickers().folder && itemRowPickers().folder(path))
            setFolder(path);
    };
    updateItemValue();
}

std::string EffectItemFolderControl::valueText() const {
    return item->path.empty() ? rowText(kUnchosen) : std::string(pathFileName(item->path));
}

bool EffectItemFolderControl::hasValue() const {
    return !item->path.empty();
}

void EffectItemFolderControl::setFolder(const std::string& path) {
    // clearValue comes here with an empty path, so choosing and clearing a folder share one edit.
    if (!storablePath(path))
        return;
    editItem([this, &path](Edit::EditScope&) { item->fromString(path); }, true);
}

EffectItemMediaFileControl::EffectItemMediaFileControl(EffectSetting& owner,
                                                       const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                       Effect::EffectItem& source)
    : EffectItemPathRow(owner, ownEffect, source), item(&source.to<Effect::EffectItemMediaFile>()) {
    caption.tooltipText = "ファイル・シーンから選択";
    caption.clickCallback = [this](Control::ButtonControl&) { showSourceMenu(); };
    updateItemValue();
}

std::string EffectItemMediaFileControl::valueText() const {
    // A path wins over a scene, so the scene's name appears only when the path is empty.
    if (!item->path.empty())
        return std::string(pathFileName(item->path));
    if (item->scene >= 0)
        return sceneName(item->scene);
    return rowText(kUnchosen);
}

bool EffectItemMediaFileControl::hasValue() const {
    return !item->path.empty() || item->scene >= 0;
}

void EffectItemMediaFileControl::updateFile(const std::string& path) {
    if (!storablePath(path))
        return;
    // An empty path clears the source.
    editItem(
        [this, &path](Edit::EditScope&) {
            // Clearing sets the empty path directly; storeDroppedPath is used only for a path that
            // names something.
            if (path.empty())
                item->setFilePath(path);
            else
                storeDroppedPath(*item, path);
        },
        true);
}

void EffectItemMediaFileControl::selectScene(int32_t id) {
    // A scene that does not exist is stored as -1, which valueText and hasValue treat as no scene.
    editItem([this, id](Edit::EditScope&) { item->setScene(sceneExists(id) ? id : -1); }, true);
}

void EffectItemMediaFileControl::showSourceMenu() {
    Window::PopupMenu menu;
    // `movie` is captured by value, since each entry needs its own filter after the loop has
    // ended. The image entry comes first.
    for (const bool movie : {false, true})
        menu.insertItem(rowText(movie ? "動画ファイルから選択" : "画像ファイルから選択"), [this, movie] {
            std::string path = item->path;
            if (itemRowPickers().openFile && itemRowPickers().openFile(path, inputFilter(movie)))
                updateFile(path);
        });
    menu.insertSeparator();
    appendSceneMenu(menu, item->scene, [this](int32_t id) { selectScene(id); });
    menu.show();
}

// ---- scene

EffectItemSceneControl::EffectItemSceneControl(EffectSetting& owner,
                                               const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                               Effect::EffectItem& source)
    : EffectItemControl(owner, ownEffect, source), caption(layoutArea, 0, 0, headerWidth, 0, 0),
      value(layoutArea, headerWidth + marginWidth, 0, 0, 0, "", 0) {
    caption.text = itemCaption(**ownEffect, source);
    caption.clickCallback = [this](Control::ButtonControl&) { showSceneMenu(); };
    addChild(caption);
    addChild(value);
    updateItemValue();
}

void EffectItemSceneControl::updateItemValue() {
    // Here 0 means no scene, unlike the -1 used by the mask and media rows.
    if (item->value == 0) {
        value.text = rowText(kUnchosen);
        return;
    }
    // The name is empty for an unnamed scene or without an edit service; the default name made
    // from the number keeps such a row from looking blank.
    value.text = sceneName(item->value);
    if (value.text.empty())
        value.text = Edit::Scene::getDefaultName(item->value);
}

void EffectItemSceneControl::selectScene(int32_t id) {
    // A scene that does not exist is stored as 0, so the row falls back to unchosen.
    editItem([this, id](Edit::EditScope&) { item->value = sceneExists(id) ? id : 0; }, true);
}

void EffectItemSceneControl::showSceneMenu() {
    const auto scenes = choosableScenes();
    // An empty popup would explain nothing, so a tooltip tells the user that scenes appear once
    // one is added.
    if (scenes.empty()) {
        Window::ToolTips::showAtCursor(rowText("シーンを追加すると表示されます"), 3000);
        return;
    }
    Window::PopupMenu menu;
    for (const auto& [id, name] : scenes)
        markEntry(menu.insertItem(name, [this, id = id] { selectScene(id); }), id == item->value);
    menu.show();
}

} // namespace Component
