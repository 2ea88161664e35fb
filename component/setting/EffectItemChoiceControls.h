#pragma once

// The rows that choose one value: an option of a list (select, select button, font), a figure or a
// file (combo file), a mask source (figure, image file or scene), a file, a folder, a media source (file
// or scene) and a scene. The list-style rows open the shared option list under their value button; while
// it is open for the row, the wheel over the button steps through it and applies each entry at once.
// Every stored change is one undo step.
//
// The file and folder pickers are reached through ItemRowPickers, which tests replace.
//
// Threads: main thread.

#include "component/setting/EffectItemControl.h"
#include "core/file/File.h"

#include <functional>
#include <string>

namespace Effect {
class OptionList;
class EffectItemSelect;
class EffectItemSelectButton;
class EffectItemFontSelect;
class EffectItemComboFile;
class EffectItemMaskSelect;
class EffectItemFile;
class EffectItemFolder;
class EffectItemMediaFile;
class EffectItemScene;
} // namespace Effect

namespace Component {

// The pickers the file rows open; true when the user chose, `path` then holding the choice.
struct ItemRowPickers {
    std::function<bool(std::string& path, const System::FileFilter& filter)> openFile;
    std::function<bool(std::string& path)> folder;
};
// The program's pickers unless replaced.
ItemRowPickers& itemRowPickers();
// An item's filter text: the NUL-separated form, or one "label (*.a;*.b)" entry.
System::FileFilter itemFileFilter(std::string_view text);
// The file-name part of a path (after its last separator), or the whole path.
std::string_view pathFileName(std::string_view path);
// A fixed text of the rows, translated while a language is active.
std::string rowText(const char* text);

// A list row's shared-list handling: the value button opens the list, the wheel steps it while open.
template <class T> class EffectItemListRow : public EffectItemControl<T>, public EffectItemSelectBase<T> {
public:
    EffectItemListRow(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                      Effect::EffectItem& item);

    // The option values in order with their shown names, and the current value.
    virtual const Effect::OptionList* optionList() const = 0;
    virtual int32_t currentValue() const = 0;
    void openList();

    Control::TextButtonWheelControl listButton;
};

// A list row of a select item's own option list (select and font rows).
template <class T> class EffectItemOptionRow : public EffectItemListRow<T> {
public:
    using EffectItemListRow<T>::EffectItemListRow;
    const Effect::OptionList* optionList() const override;
    int32_t currentValue() const override;
    void selectValue(int32_t value) override;
    void updateItemValue() override;
};

class EffectItemSelectControl final : public EffectItemOptionRow<Effect::EffectItemSelect> {
public:
    EffectItemSelectControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                            Effect::EffectItem& item);

    Control::TextControl caption;
};

class EffectItemFontSelectControl final : public EffectItemOptionRow<Effect::EffectItemFontSelect> {
public:
    EffectItemFontSelectControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                                Effect::EffectItem& item);
    // The font menu at the pointer; a font not installed gives the default font.
    void showFontMenu();

    Control::TextButtonControl caption;
};

class EffectItemComboFileControl final : public EffectItemListRow<Effect::EffectItemComboFile> {
public:
    EffectItemComboFileControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                               Effect::EffectItem& item);
    const Effect::OptionList* optionList() const override;
    int32_t currentValue() const override;
    void selectValue(int32_t value) override;
    void updateItemValue() override;
    // A non-empty path is stored (expanded) with the option -1; an empty one changes nothing.
    void updateFile(const std::string& path) override;

    Control::TextButtonControl caption;
};

class EffectItemMaskSelectControl final : public EffectItemListRow<Effect::EffectItemMaskSelect> {
public:
    EffectItemMaskSelectControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                                Effect::EffectItem& item);
    const Effect::OptionList* optionList() const override;
    int32_t currentValue() const override;
    void selectValue(int32_t value) override;
    void updateItemValue() override;
    void updateFile(const std::string& path) override;
    // Clears the file; an existing scene is chosen, else the first figure.
    void selectScene(int32_t id);
    void showSourceMenu();

    Control::TextButtonControl caption;

private:
    // The fit item shows while a scene is chosen; a change rebuilds the window.
    void updateLinkedItem(Edit::EditScope* scope);
};

class EffectItemSelectButtonControl final : public EffectItemControl<Effect::EffectItemSelectButton> {
public:
    EffectItemSelectButtonControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                                  Effect::EffectItem& item);
    void updateItemValue() override;
    void selectValue(int32_t value);
    void showOptionMenu();

    Control::TextButtonControl button;
};

// The file, folder and media-file rows: a caption button and the value with a clear button.
class EffectItemPathRow : public EffectItemBaseControl {
public:
    EffectItemPathRow(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                      Effect::EffectItem& item);
    Effect::EffectItem* getItem() const override { return item_; }
    void updateItemValue() override;
    virtual std::string valueText() const = 0;
    virtual bool hasValue() const = 0;
    virtual void clearValue() = 0;

    Control::TextIconButtonControl caption;
    Control::TextClearButtonControl value;

private:
    Effect::EffectItem* item_;
};

class EffectItemFileControl final : public EffectItemPathRow {
public:
    EffectItemFileControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                          Effect::EffectItem& item);
    std::string valueText() const override;
    bool hasValue() const override;
    void clearValue() override { updateFile({}); }
    void updateFile(const std::string& path) override;

    Effect::EffectItemFile* item;
};

class EffectItemFolderControl final : public EffectItemPathRow {
public:
    EffectItemFolderControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                            Effect::EffectItem& item);
    std::string valueText() const override;
    bool hasValue() const override;
    void clearValue() override { setFolder({}); }
    void setFolder(const std::string& path);

    Effect::EffectItemFolder* item;
};

class EffectItemMediaFileControl final : public EffectItemPathRow {
public:
    EffectItemMediaFileControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                               Effect::EffectItem& item);
    std::string valueText() const override;
    bool hasValue() const override;
    void clearValue() override { updateFile({}); }
    void updateFile(const std::string& path) override;
    void selectScene(int32_t id);
    void showSourceMenu();

    Effect::EffectItemMediaFile* item;
};

class EffectItemSceneControl final : public EffectItemControl<Effect::EffectItemScene> {
public:
    EffectItemSceneControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                           Effect::EffectItem& item);
    void updateItemValue() override;
    void selectScene(int32_t id);
    void showSceneMenu();

    Control::TextButtonControl caption;
    Control::TextControl value;
};

// The scenes another scene's items may show: the project's, without the root and the edited one.
std::vector<std::pair<int32_t, std::string>> choosableScenes();

} // namespace Component
