/*
 * Provides the common base of the setting rows: layout, painting, mouse handling and the route by
 * which a changed value reaches the effect. A row calls applyValue to write its item and the
 * matching items of other selected objects, or editItem to write its own item only; applyValue
 * itself runs inside editItem. There the undo entry comes first, then the store function, then the
 * change event, all within one edit scope. The group label folds rows outside that route and has
 * them remade later. The factory at the end turns a control kind into a row bound to the effect
 * being built.
 */
#include "component/setting/EffectItemControl.h"

#include "component/setting/EffectItemChoiceControls.h"
#include "component/setting/EffectItemNumberControl.h"
#include "component/setting/EffectItemValueControls.h"
#include "component/setting/EffectSetting.h"
#include "component/setting/SettingComponent.h"
#include "core/app/SettingService.h"
#include "core/log/Exception.h"
#include "core/text/TranslateService.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"
#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"

#include <algorithm>
#include <typeinfo>

namespace Component {

// Matches by position: the item is found by its address in `effect`, and the same index is then
// tried in `other`. An item that is not part of `effect` gives null. So does index 2 against an
// effect with two items, as 2 is past its end.
Effect::EffectItem* findSameItem(const Effect::EffectBase& effect, const Effect::EffectItem& item,
                                 const Effect::EffectBase& other) {
    const auto& items = effect.itemList;
    const auto found = std::find(items.begin(), items.end(), &item);
    if (found == items.end())
        return nullptr;
    const std::size_t index = static_cast<std::size_t>(found - items.begin());
    if (index >= other.itemList.size())
        return nullptr;
    Effect::EffectItem* candidate = other.itemList[index];
    // The typeid test compares the real classes of both items, which makes the static_cast in the
    // rows' store functions valid for the match.
    if (candidate->typeCode != item.typeCode || candidate->name != item.name ||
        typeid(*candidate) != typeid(item))
        return nullptr;
    return candidate;
}

namespace {

std::vector<std::shared_ptr<Effect::EffectBase>> sameEffects(const SettingComponent& window,
                                                             const Effect::EffectBase& effect) {
    const Edit::EditService* edit = Edit::EditService::Get();
    const std::shared_ptr<Edit::Scene> scene = edit != nullptr ? edit->getCurrentScene() : nullptr;
    // Without a current scene or target object the result is empty, and an edit then writes this
    // row's item alone.
    if (!scene || !window.targetObject)
        return {};
    return scene->getSameEffectsOfSelectedObjects(*window.targetObject, effect);
}

} // namespace

// ---- base

EffectItemBaseControl::EffectItemBaseControl(EffectSetting& owner,
                                             const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                             int32_t height)
    : WindowControlRenderTarget(owner, 0, 0, 0,
                                height > 0 ? height : owner.settingComponent->itemHeight() + 2),
      block(owner), settingComponent(*owner.settingComponent), effect(ownEffect),
      headerWidth(settingStyleValue("SettingItemHeaderWidth", 110)),
      marginWidth(settingStyleValue("SettingItemMarginWidth", 4)),
      layoutArea(*this, marginWidth, 0, -marginWidth, -2) {}

EffectItemBaseControl::~EffectItemBaseControl() = default;

// Narrows the row to its share after the normal layout; full-width rows return early. With x 100,
// width 200 and ratios 0.5 to 1, `from` is 200, `to` is 300 and the new width is 100.
void EffectItemBaseControl::updateLayout() {
    WindowControl::updateLayout();
    if (leftRatio == 0.0f && rightRatio == 1.0f)
        return;
    const int32_t left = fullRect.x;
    const int32_t width = fullRect.width;
    // Both edges are cut to whole pixels by the same formula, so a row ending at 0.5 and one
    // starting at 0.5 meet exactly: a width of 201 gives offset 100 for both.
    const int32_t from = left + static_cast<int32_t>(static_cast<float>(width) * leftRatio);
    const int32_t to = left + static_cast<int32_t>(static_cast<float>(width) * rightRatio);
    fullRect.x = from;
    fullRect.width = std::max(0, to - from);
    // The base layout placed the row at full width, so it is placed again for the visible part to
    // fit the narrowed rectangle.
    const Window::Rect clip = clipRect != nullptr ? *clipRect : fullRect;
    Window::placeControl(fullRect, clip, 0, 0, fullRect.width, fullRect.height, fullRect, visibleRect);
}

// The drag must begin before the action runs, because a group label's toggle ends it with
// stopDrag. In the other order the drag would start after that and stay on.
void EffectItemBaseControl::procLButtonDown(int32_t x, int32_t y) {
    if (!rowClickAction)
        return;
    if (router != nullptr && router->pressedTarget == this)
        router->beginDrag(x, y);
    rowClickAction();
}

void EffectItemBaseControl::procMouseEnter() {
    if (rowClickAction)
        procPaint();
}

void EffectItemBaseControl::procMouseLeave() {
    if (rowClickAction)
        procPaint();
}

void EffectItemBaseControl::procMouseHover() {
    if (hoverAction)
        hoverAction();
}

void EffectItemBaseControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    {
        // The inner block closes the row's paint scope before the children paint, so they draw
        // over the background and outside this scope.
        Control::ControlPaintScope scope(*this);
        EffectSetting::drawEffectBackground(*this, **effect);
    }
    for (Window::WindowControlRenderTarget* child : children)
        if (child->visible)
            child->procPaint();
}

// The text is updated first, since painting shows what updateItemValue has stored.
void EffectItemBaseControl::refreshItemValue() {
    updateItemValue();
    procPaint();
}

// Rows that accept files must override this; reaching the base version throws.
void EffectItemBaseControl::updateFile(const std::string&) {
    throw System::Exception::fromMessage("Component::EffectItemBaseControl::updateFile", "not implement.");
}

// Nothing is sent during this call. It replaces hoverAction, and the event goes to the effect at
// each hover, with the effect, object and item read at that moment.
void EffectItemBaseControl::sendItemEvent() {
    hoverAction = [this] {
        Effect::EffectItem* item = getItem();
        if (item == nullptr)
            return;
        Effect::EffectEvent event;
        event.kind = Effect::EffectEvent::ItemControl;
        event.object = settingComponent.targetObject.get();
        event.effect = *effect;
        event.payload = item;
        (*effect)->itemEvent(event);
    };
}

// Covers the same effects that applyValue writes. A later change can pass `recorded` as true, so
// that they are not added again.
void EffectItemBaseControl::recordEffects() {
    Undo::UndoService* undo = Undo::UndoService::Get();
    Effect::EffectItem* item = getItem();
    if (undo == nullptr || item == nullptr)
        return;
    undo->addEffectUpdate(*effect);
    for (const std::shared_ptr<Effect::EffectBase>& other : sameEffects(settingComponent, **effect))
        if (findSameItem(**effect, *item, *other) != nullptr)
            undo->addEffectUpdate(other);
}

void EffectItemBaseControl::applyValue(const std::function<void(Effect::EffectItem&)>& store, bool recorded,
                                       uint32_t flags) {
    Effect::EffectItem* item = getItem();
    if (item == nullptr)
        return;
    // Read before the scope: the scope may not outlive this row's effect pointer.
    const std::shared_ptr<Effect::EffectBase> owner = *effect;
    const std::vector<std::shared_ptr<Effect::EffectBase>> others = sameEffects(settingComponent, *owner);
    editItem(
        [&](Edit::EditScope& scope) {
            if (flags != 0)
                scope.addFlags(flags);
            store(*item);
            // editItem has already recorded the row's own effect, so only the others are added
            // here, each before its item is written. When `recorded` is true the pointer is null
            // and this is skipped.
            Undo::UndoService* undo = recorded ? nullptr : Undo::UndoService::Get();
            for (const std::shared_ptr<Effect::EffectBase>& other : others) {
                Effect::EffectItem* match = findSameItem(*owner, *item, *other);
                if (match == nullptr)
                    continue;
                if (undo != nullptr)
                    undo->addEffectUpdate(other);
                store(*match);
            }
        },
        true, recorded);
}

// Without an edit service or an item, `store` is not called at all.
void EffectItemBaseControl::editItem(const std::function<void(Edit::EditScope&)>& store, bool itemEvent,
                                     bool recorded) {
    Edit::EditService* edit = Edit::EditService::Get();
    Effect::EffectItem* item = getItem();
    if (edit == nullptr || item == nullptr)
        return;
    // These copies keep the effect and the object alive to the end, even if the edit destroys the
    // row that led to them.
    const std::shared_ptr<Effect::EffectBase> owner = *effect;
    const std::shared_ptr<Edit::Object> object = settingComponent.targetObject;
    // While the scope's object event runs, the window knows the rows changed it: only rows whose
    // values moved repaint. Reset after the scope, which may have destroyed this row.
    struct RowEdit {
        // The window is held directly, not through the row. The former value is put back instead
        // of false, so a nested edit does not end the mark of the outer one.
        SettingComponent& window;
        bool before;
        ~RowEdit() { window.rowEditing = before; }
    } rowEdit{settingComponent, settingComponent.rowEditing};
    settingComponent.rowEditing = true;
    // Locals are destroyed in reverse order, so this must stay below rowEdit for the scope to end
    // while rowEditing is still true.
    Edit::EditScope scope = edit->beginEdit();
    scope.notifyObject = true;
    scope.object = object;
    scope.refreshTimeSetting = true;
    if (!recorded)
        if (Undo::UndoService* undo = scope.openUndo())
            undo->addEffectUpdate(owner);
    store(scope);
    // Sent while the scope is open, so that handlers can add to the same edit through the pointer.
    if (itemEvent)
        owner->sendItemChangeEvent(&scope, object.get(), owner, *item);
}

// ---- group label

EffectItemGroupLabelControl::EffectItemGroupLabelControl(EffectSetting& owner,
                                                         const std::shared_ptr<Effect::EffectBase>* ownEffect,
                                                         Effect::EffectItem* labelItem)
    : EffectItemBaseControl(owner, ownEffect), label(labelItem),
      foldButton(layoutArea, 0, 0, owner.settingComponent->itemHeight(), 0, &Media::IconChevronDown),
      nameText(layoutArea, owner.settingComponent->itemHeight() + 2, 0, 0, 0,
               labelItem != nullptr ? itemCaption(**ownEffect, *labelItem) : (*ownEffect)->getDisplayName(),
               0) {
    // The icon is chosen only here; toggle leaves it alone because the rows are remade after a
    // fold.
    foldButton.icon = isFolded() ? &Media::IconChevronRight : &Media::IconChevronDown;
    foldButton.clickCallback = [this](Control::ButtonControl&) { toggle(); };
    rowClickAction = [this] { toggle(); };
    addChild(foldButton);
    addChild(nameText);
}

// Without a label item the header stands for the whole effect and uses the flag of its first item.
// An effect without items counts as unfolded.
bool EffectItemGroupLabelControl::isFolded() const {
    if (label != nullptr)
        return label->hidden != 0;
    const auto& items = (*effect)->itemList;
    return !items.empty() && items.front()->hidden != 0;
}

// Must pick the same flag item as isFolded, or the icon and the fold state would disagree.
void EffectItemGroupLabelControl::toggle() {
    Effect::EffectItem* flagItem = label;
    if (flagItem == nullptr && !(*effect)->itemList.empty())
        flagItem = (*effect)->itemList.front();
    if (flagItem == nullptr)
        return;
    flagItem->hidden = flagItem->hidden != 0 ? 0 : 1;
    // Folding is a view state saved with the effect, not an edit: no scope and no undo step. The
    // rows, this one among them, are remade once the click that got here has been handled.
    if (router != nullptr && router->pressedTarget == this)
        router->stopDrag();
    // Captures nothing, because this row may be gone when the function runs; the window is looked
    // up again in case it has closed.
    System::MainThread::post([] {
        if (SettingComponent* window = SettingComponent::Get())
            window->remakeRows();
    });
}

// ---- captions and the factory

std::string itemCaption(const Effect::EffectBase& effect, const Effect::EffectItem& item) {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return std::string(service->translateEffect(std::string_view(item.name), effect.name));
    return item.name;
}

void installControlFactory(bool install) {
    if (!install) {
        Effect::setControlFactory({});
        return;
    }
    Effect::setControlFactory([](Effect::ControlKind kind, EffectSetting& block, Window::WindowControl*,
                                 Effect::EffectItem& item) -> std::shared_ptr<EffectItemBaseControl> {
        // Rows keep this address, not a copy of the shared pointer, so the slot must outlive the
        // rows made for it. The item's class must also fit the kind, as the rows cast it.
        const std::shared_ptr<Effect::EffectBase>* slot = &block.buildingEffect();
        switch (kind) {
        case Effect::ControlKind::Number:
            return std::make_shared<EffectItemNumberControl>(block, slot, item);
        case Effect::ControlKind::Check:
            return std::make_shared<EffectItemCheckControl>(block, slot, item);
        case Effect::ControlKind::CheckButton:
            return std::make_shared<EffectItemCheckButtonControl>(block, slot, item);
        case Effect::ControlKind::Integer:
        case Effect::ControlKind::LayerRange:
            return std::make_shared<EffectItemIntegerControl>(block, slot, item);
        case Effect::ControlKind::Scene:
            return std::make_shared<EffectItemSceneControl>(block, slot, item);
        case Effect::ControlKind::Select:
            return std::make_shared<EffectItemSelectControl>(block, slot, item);
        case Effect::ControlKind::SelectButton:
            return std::make_shared<EffectItemSelectButtonControl>(block, slot, item);
        case Effect::ControlKind::FontSelect:
            return std::make_shared<EffectItemFontSelectControl>(block, slot, item);
        case Effect::ControlKind::Color:
            return std::make_shared<EffectItemColorControl>(block, slot, item);
        case Effect::ControlKind::Text:
            return std::make_shared<EffectItemTextControl>(block, slot, item);
        case Effect::ControlKind::String:
            return std::make_shared<EffectItemStringControl>(block, slot, item);
        case Effect::ControlKind::Button:
            return std::make_shared<EffectItemButtonControl>(block, slot, item);
        case Effect::ControlKind::File:
            return std::make_shared<EffectItemFileControl>(block, slot, item);
        case Effect::ControlKind::Folder:
            return std::make_shared<EffectItemFolderControl>(block, slot, item);
        case Effect::ControlKind::ComboFile:
            return std::make_shared<EffectItemComboFileControl>(block, slot, item);
        case Effect::ControlKind::MaskSelect:
            return std::make_shared<EffectItemMaskSelectControl>(block, slot, item);
        case Effect::ControlKind::MediaFile:
            return std::make_shared<EffectItemMediaFileControl>(block, slot, item);
        }
        // A kind without a case gets no row.
        return nullptr;
    });
}

} // namespace Component
