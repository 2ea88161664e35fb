#pragma once

// The rows of the object setting window's blocks. Every row is an EffectItemBaseControl: a drawn row
// of the block's width with a layout area inside its margins, an optional row click and hover action,
// and the one procedure by which a row changes its item under undo (applyValue). The typed layer
// EffectItemControl<T> holds the item as its own kind; EffectItemSelectBase<T> is the second base of
// the list-style rows. The group label row folds the rows below it.
//
// installControlFactory makes the rows for the item kinds through the effect layer's factory seam.
//
// Threads: main thread. A row lives only as long as its block and never outlives its item or effect.

#include "edit/undo/GestureStep.h"
#include "window/control/ButtonControl.h"
#include "window/control/LayoutControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Effect {
class EffectBase;
class EffectItem;
} // namespace Effect

namespace Edit {
class EditScope;
} // namespace Edit

namespace Component {

class SettingComponent;
class EffectSetting;

class EffectItemBaseControl : public Window::WindowControlRenderTarget {
public:
    // A row of the block's row height (the style's "SettingItemHeight" + 2, or `height`).
    EffectItemBaseControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                          int32_t height = 0);
    ~EffectItemBaseControl() override;

    void procLButtonDown(int32_t x, int32_t y) override;
    void procMouseEnter() override;
    void procMouseLeave() override;
    void procMouseHover() override;
    void procPaint() override;
    void updateLayout() override;

    virtual Effect::EffectItem* getItem() const { return nullptr; }
    // Throws "not implement." unless the row takes dropped files.
    virtual void updateFile(const std::string& path);
    virtual void updateSectionIndex() {}
    virtual void updateItemValue() {}
    // Re-reads the item after a row's edit and repaints what shows a changed value.
    virtual void refreshItemValue();
    // Hovering the row sends its effect an item event of kind 100 for its item.
    void sendItemEvent();

    // Sets the item and the same items of the other selected objects through `store`, in an edit scope
    // that fires the object event for the shown object. Records the effects in the open undo step
    // unless `recorded` (a gesture recorded them when it began); without an open step the scope opens
    // and commits one of its own. `flags` (Effect::EditScopeAccess::Flag) are more refreshes to raise.
    void applyValue(const std::function<void(Effect::EffectItem&)>& store, bool recorded = false,
                    uint32_t flags = 0);
    // Records the effect and the same effects of the other selected objects in the open undo step.
    void recordEffects();
    // A change of this row's item alone as one undo step: `store` runs in a scope that fires the object
    // event for the shown object and refreshes the time window, after the effect is recorded in the
    // scope's own step (or the open gesture's, when `recorded`); `itemEvent` then sends the item change
    // event. The row shows the new value after.
    void editItem(const std::function<void(Edit::EditScope&)>& store, bool itemEvent, bool recorded = false);

    // Children are painted by the row in this order.
    void addChild(Window::WindowControlRenderTarget& child) { children.push_back(&child); }

    EffectSetting& block;
    SettingComponent& settingComponent;
    const std::shared_ptr<Effect::EffectBase>* effect;
    int32_t headerWidth = 0;
    int32_t marginWidth = 0;
    Control::LayoutControl layoutArea;
    float leftRatio = 0.0f;
    float rightRatio = 1.0f;
    std::function<void()> rowClickAction;
    std::function<void()> hoverAction;
    std::vector<Window::WindowControlRenderTarget*> children;
};

template <class T> class EffectItemControl : public EffectItemBaseControl {
public:
    EffectItemControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                      Effect::EffectItem& source, int32_t height = 0)
        : EffectItemBaseControl(block, effect, height), item(dynamic_cast<T*>(&source)) {}

    Effect::EffectItem* getItem() const override { return item; }

    T* item;
};

// The second base of the list-style rows: the shared option list calls selectValue with the option
// the user picked.
template <class T> class EffectItemSelectBase {
public:
    virtual ~EffectItemSelectBase() = default;
    virtual void selectValue(int32_t value) = 0;

    Control::ButtonControl* valueButton = nullptr;
    T* selectItem = nullptr;
};

// The label of a group of rows (a group label item, or the effect itself for its first rows): a
// fold arrow and the name; a click folds or unfolds the group.
class EffectItemGroupLabelControl final : public EffectItemBaseControl {
public:
    // `label` null: the effect's label, folded with the effect's first item.
    EffectItemGroupLabelControl(EffectSetting& block, const std::shared_ptr<Effect::EffectBase>* effect,
                                Effect::EffectItem* label);

    bool isFolded() const;
    void toggle();
    // A label shows no value.
    void refreshItemValue() override {}

    Effect::EffectItem* label;
    Control::IconButtonControl foldButton;
    Control::TextControl nameText;
};

// The item of `other` at the position `item` has in `effect`, when it is of the same kind, code and
// name; null otherwise.
Effect::EffectItem* findSameItem(const Effect::EffectBase& effect, const Effect::EffectItem& item,
                                 const Effect::EffectBase& other);

// The item's caption: its name translated in the effect's section when a language is active.
std::string itemCaption(const Effect::EffectBase& effect, const Effect::EffectItem& item);

// Installs the factory that makes the rows (null: removes it).
void installControlFactory(bool install);

} // namespace Component
