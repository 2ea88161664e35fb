/*
 * Runs the dockable window around the time-curve editor: it decides which number item is edited
 * and hands it to `curve`, which draws and changes the points. A target comes from the focus
 * object, the title menu or `setTarget`, and is set before the cursor frame, because the control
 * ignores a frame while it has no object. Edits come back through `refreshTimeSetting`, which
 * rereads the points from the item or drops the target. The free functions search an object's
 * effects for editable items and build the caption; presets go through the effect service's
 * manager.
 */
#include "component/setting/EffectTimeSettingComponent.h"

#include "component/ComponentWiring.h"
#include "component/setting/EffectItemControl.h"
#include "component/setting/SettingComponent.h"
#include "core/app/SettingService.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/text/TranslateService.h"
#include "dialog/ErrorBox.h"
#include "dialog/edit/EditDialogs.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "effect/movement/MovementParams.h"
#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowService.h"
#include "window/control/TitleControl.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <filesystem>
#include <span>

namespace Component {

namespace {

// Each constructor saves the former value in its own `previous_` and takes its place; the
// destructor puts it back if this window is still the current one.
EffectTimeSettingComponent* instance = nullptr;
constexpr int32_t kTipTime = 3000;

// Null and items of other kinds fail the cast and give false. A true result is what allows the
// callers' `static_cast` to `EffectItemNumber`.
bool isTimeItem(const Effect::EffectItem* item) {
    const auto* number = dynamic_cast<const Effect::EffectItemNumber*>(item);
    return number != nullptr && number->getMovement().timeControl;
}

// Falls back to the text itself when no language is active or the service does not exist. `text`
// must not be null, since a `std::string` is built from it.
std::string translatedEffect(const char* text, std::string_view section) {
    if (Translate::isActive())
        if (const Translate::TranslateService* service = Translate::TranslateService::Get())
            return std::string(service->translateEffect(std::string_view(text), section));
    return text;
}

std::shared_ptr<Edit::Scene> currentScene() {
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit != nullptr ? edit->getCurrentScene() : nullptr;
}

// Sets the entry's check mark, not whether it can be chosen. The entry is looked up by its id, and
// nothing happens if the menu does not have it.
void setEnabled(const Window::BaseMenu::Item& item, bool checked) {
    if (Window::MenuItem* shown = item.menu->findCommand(item.id))
        shown->checked = checked;
}

} // namespace

// The group returned may be unlinked, so a caller that needs a shared movement must test `linked`
// as well.
Effect::EffectItemNumberGroup* findItemGroup(const Effect::EffectBase& effect, const Effect::EffectItemNumber& item) {
    if (item.group != nullptr)
        return item.group;
    // Without a link on the item, membership is decided by address, so `item` must be the object
    // held by the effect and not a copy.
    for (Effect::EffectItem* candidate : effect.itemList)
        if (auto* group = dynamic_cast<Effect::EffectItemNumberGroup*>(candidate))
            if (std::find(group->members.begin(), group->members.end(), &item) != group->members.end())
                return group;
    return nullptr;
}

TimeTarget findFocusTimeTarget(const Edit::Object& object) {
    const auto& effects = object.effects;
    if (effects.empty())
        return {};
    std::size_t index = 0;
    // With effects {input, output} the search uses index 1. A lone input stays at index 0, which
    // the size test needs to keep the index in range. Later effects are not searched, even if the
    // chosen one has no time item.
    if (effects.front()->effectType == Effect::EffectBase::kInput && effects.size() >= 2)
        index = 1;
    const std::shared_ptr<Effect::EffectBase>& effect = effects[index];
    for (Effect::EffectItem* item : effect->itemList)
        if (isTimeItem(item))
            return {effect, static_cast<Effect::EffectItemNumber*>(item)};
    return {};
}

std::vector<TimeTarget> findTimeTargets(const Edit::Object& object) {
    std::vector<TimeTarget> targets;
    for (const std::shared_ptr<Effect::EffectBase>& effect : object.effects)
        for (Effect::EffectItem* item : effect->itemList) {
            // This test must come first: it makes the cast below valid.
            if (!isTimeItem(item))
                continue;
            auto* number = static_cast<Effect::EffectItemNumber*>(item);
            const Effect::EffectItemNumberGroup* group = findItemGroup(*effect, *number);
            // The members of a linked group share one curve, so one entry stands for them. With
            // linked members X, Y and Z, X is listed and Y and Z are skipped; unlinked, all three
            // are listed. A linked group of one member passes through the size test.
            if (group != nullptr && group->linked && group->members.size() > 1 && group->members.front() != number)
                continue;
            targets.push_back({effect, number});
        }
    return targets;
}

std::string timeTargetLabel(const Edit::Object& object, const Effect::EffectBase& effect,
                            const Effect::EffectItemNumber& item) {
    // An output effect takes its name from the object's first effect, so the label shows what is
    // being output. Just the name is borrowed: the item captions below still come from `effect`.
    Effect::EffectBase& named =
        effect.effectType == Effect::EffectBase::kOutput && !object.effects.empty() ? *object.effects.front()
                                                                                     : const_cast<Effect::EffectBase&>(effect);
    std::string text = named.getDisplayName() + " [";
    const Effect::EffectItemNumberGroup* group = findItemGroup(effect, item);
    // Stays empty for an item with no group or an unlinked one; the search then ends at once and
    // the item is captioned alone.
    std::span<Effect::EffectItemNumber* const> members;
    // Only a linked group shares one movement.
    if (group != nullptr && group->linked)
        members = group->members;
    const auto self = std::find(members.begin(), members.end(), &item);
    if (self == members.end()) {
        text += itemCaption(effect, item);
    } else {
        // From the item round the group, in the group's order.
        const std::size_t start = static_cast<std::size_t>(self - members.begin());
        // The modulo wraps past the last member. For members X, Y, Z and item Y, `start` is 1, the
        // indices run 1, 2, 0 and the text becomes "Y,Z,X".
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                text += ',';
            text += itemCaption(effect, *members[(start + i) % members.size()]);
        }
    }
    return text + "]";
}

// ---- the window

EffectTimeSettingComponent::EffectTimeSettingComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      area(hostWindow, depth, &clientRect, &clientRect) {
    takesContextMenu = true;
    // Without a settings service or state file no binding is made; the window still works with its
    // options at their initial value of 1.
    if (Setting::SettingService* settings = Setting::SettingService::Get(); settings != nullptr && settings->stateFile())
        binding_ = std::make_unique<System::Config::Binding>(settings_, settings->stateFile());
    // Needed before the controls are made: it is the title's height and also the y at which the
    // curve control begins.
    titleHeight = settingStyleValue("SettingItemHeight", Window::Style::SettingItemHeight);
    const Media::Bitmap* clock = bitmapList != nullptr ? &(*bitmapList)[Resource::BitmapList::Clock] : nullptr;
    title = std::make_unique<WindowTitleControl>(area, *this, titleHeight, "時間制御", clock, true);
    title->clickCallback = [this](WindowTitleControl&) { showTargetMenu(); };
    Control::IconButtonControl& presets = title->addIconButton(&Media::IconList);
    presets.tooltipText = "制御点のプリセットを読込";
    presets.clickCallback = [this](Control::ButtonControl&) { showPresetMenu(); };
    title->addMenuButton([this] { WindowClient::procContextMenu(0, 0); });
    // The control gets pointers to the option fields, not copies, so a toggled option is seen at
    // its next paint. The fields must outlive the control, which the destructor ensures by
    // releasing `curve` first.
    EffectTimeSettingControl::Owner owner;
    owner.displaySectionPosition = &displaySectionPosition;
    owner.displaySectionTime = &displaySectionTime;
    owner.appendContextMenu = [this](Window::BaseMenu& menu) { appendContextMenu(menu); };
    curve = std::make_unique<EffectTimeSettingControl>(area, 0, titleHeight, 0, 0, std::move(owner));
    // The curve was made with width and height 0, so its plot size has to be worked out again once
    // the layout has placed it.
    area.updateLayout();
    curve->procMove();

    presetDialogs.ask = [](std::string& name, std::string& label, const std::vector<std::string>& labels) {
        Dialog::InputNameLabelFolderDialog dialog(std::string(Dialog::translateDialog("プリセットを作成")) + " - " +
                                                  std::string(Dialog::translateDialog("時間制御")));
        return dialog.addNameLabelFolder("プリセット名", name, label, labels);
    };
    presetDialogs.confirm = [](const std::string& text) { return Dialog::showConfirm(text, false); };

    // The listeners use `curve` and `title` without a null test, so they are added after both
    // exist.
    if (Event::EventService* events = Event::EventService::Get()) {
        addListener(events->focusObject,
                    [this](const std::shared_ptr<Edit::Object>& object) { updateFocusTarget(object); });
        addListener(events->cursorFrame, [this](int frame) { curve->setCurrentFrame(frame); });
        // The scene is looked up again rather than taken from the argument. No scene means a null
        // focus object, which clears the target. The frame follows the target, since it is
        // measured against the new object.
        addListener(events->changeScene, [this](int) {
            const std::shared_ptr<Edit::Scene> scene = currentScene();
            updateFocusTarget(scene ? scene->focusObject : nullptr);
            if (scene)
                curve->setCurrentFrame(scene->cursorFrame);
        });
    }
    // From here on the edit refresh can reach this window through `refreshTimeSetting`.
    if (ComponentWiring* wiring = ComponentWiring::Get())
        refreshRegistration_ = wiring->editRefresh.windows.add(*this);
    previous_ = std::exchange(instance, this);
    updateTitle();
}

// The registration goes first, so no refresh can arrive while the controls are being released. A
// window that is no longer the current one leaves `instance` alone.
EffectTimeSettingComponent::~EffectTimeSettingComponent() {
    refreshRegistration_.reset();
    if (instance == this)
        instance = previous_;
    // The controls go before the options are written and the window's container goes.
    curve.reset();
    title.reset();
}

EffectTimeSettingComponent* EffectTimeSettingComponent::Get() {
    return instance;
}

void EffectTimeSettingComponent::repaintSettingWindow() {
    if (SettingComponent* setting = SettingComponent::Get())
        setting->procPaint();
}

// Used by focus tracking and the title menu. Unlike `setTarget` it does not bring up a hidden
// window. The setting window is repainted because its rows mark the item being edited.
void EffectTimeSettingComponent::takeTarget(const std::shared_ptr<Edit::Object>& object, const TimeTarget& target) {
    curve->setTarget(object, target.effect, target.item);
    if (const std::shared_ptr<Edit::Scene> scene = currentScene())
        curve->setCurrentFrame(scene->cursorFrame);
    updateTitle();
    repaintSettingWindow();
}

// The item is given without its effect, so the effect is searched for by address. If none of the
// object's effects holds the item, the present target stays.
void EffectTimeSettingComponent::setTarget(const std::shared_ptr<Edit::Object>& object, Effect::EffectItemNumber& item) {
    if (!object)
        return;
    // A shared pointer, because the control keeps the effect alive for as long as it is the
    // target.
    std::shared_ptr<Effect::EffectBase> holder;
    for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects)
        if (std::find(effect->itemList.begin(), effect->itemList.end(), &item) != effect->itemList.end())
            holder = effect;
    if (!holder)
        return;
    curve->setTarget(object, holder, &item);
    if (const std::shared_ptr<Edit::Scene> scene = currentScene())
        curve->setCurrentFrame(scene->cursorFrame);
    updateTitle();
    if (isHidden())
        if (Window::WindowService* service = Window::WindowService::Get())
            service->showClientWindow(*this);
    repaintSettingWindow();
}

// Must run after each change of target or movement, as nothing else renews the caption.
// `shownTitle` keeps a copy of what the bar was given.
void EffectTimeSettingComponent::updateTitle() {
    Effect::EffectItemNumber* item = curve->targetItem();
    // With any of item, object or effect absent there is nothing to name, so the bar returns to
    // its own fixed title.
    if (item == nullptr || !curve->targetObject() || !curve->targetEffect()) {
        shownTitle = title->title;
        title->updateTitle();
        return;
    }
    const Effect::MovementBase& movement = item->getMovement();
    // The movement's name serves both as the text to translate and as the section to find it in.
    shownTitle = timeTargetLabel(*curve->targetObject(), *curve->targetEffect(), *item) + " " +
                 translatedEffect(movement.name, movement.name);
    title->setTitle(shownTitle);
}

void EffectTimeSettingComponent::updateFocusTarget(const std::shared_ptr<Edit::Object>& object) {
    // A hidden window takes no target from the focus; like a null object or one without a time
    // item, it falls through to the clearing below.
    if (!isHidden() && object) {
        const TimeTarget target = findFocusTimeTarget(*object);
        if (target.item != nullptr) {
            takeTarget(object, target);
            return;
        }
    }
    // `clearTarget` is false when there was no target, which saves renewing an unchanged title.
    if (curve->clearTarget())
        updateTitle();
}

bool EffectTimeSettingComponent::editsItem(const Effect::EffectItemNumber& item) const {
    const Effect::EffectItemNumber* target = curve->targetItem();
    // The asked item must itself run through a time curve, even when it is in the same group as
    // the target.
    if (isHidden() || target == nullptr || !item.getMovement().timeControl)
        return false;
    if (target == &item)
        return true;
    // The effect allows the full search; without it the item's own link is all there is to go by.
    const Effect::EffectItemNumberGroup* group =
        curve->targetEffect() ? findItemGroup(*curve->targetEffect(), *target) : target->group;
    // With X as target of a linked group X, Y, Z, asking about Y gives true. Once the group is
    // unlinked, X alone does.
    return group != nullptr && group->linked && group->members.size() > 1 &&
           std::find(group->members.begin(), group->members.end(), &item) != group->members.end();
}

void EffectTimeSettingComponent::refreshTimeSetting(const std::shared_ptr<Edit::Object>& object) {
    // Held by value so that the object stays alive here even if clearing the target releases the
    // control's reference.
    const std::shared_ptr<Edit::Object> target = curve->targetObject();
    // A null `object` passes and refreshes whatever is the target; another object's edit is
    // ignored.
    if (curve->targetItem() == nullptr || !target || (object && object != target))
        return;
    const std::shared_ptr<Effect::EffectBase>& effect = curve->targetEffect();
    // The order of the tests matters. The item is a raw pointer, so it is first found by address
    // in its effect's list and only then asked for its movement; an item that has been removed is
    // never dereferenced.
    const bool kept = target->layerIndex != -1 && effect &&
                      std::find(target->effects.begin(), target->effects.end(), effect) != target->effects.end() &&
                      std::find(effect->itemList.begin(), effect->itemList.end(), curve->targetItem()) !=
                          effect->itemList.end() &&
                      curve->targetItem()->getMovement().timeControl;
    if (kept) {
        // A step of the control's own drag: the item holds what the control drew, which repaints
        // itself after the step.
        if (curve->dragPart != 0 && curve->holdsItemList())
            return;
        // The points are the control's own copy, so a change made elsewhere, such as an undo,
        // shows only after rereading the item's list.
        curve->loadPoints(std::vector<double>(curve->targetItem()->timeCurve));
        curve->procPaint();
        updateTitle();
        return;
    }
    // The object, the effect, the item or its time control is gone, so the pointers to them are
    // let go.
    if (curve->clearTarget())
        updateTitle();
}

// ---- menus

void EffectTimeSettingComponent::showTargetMenu() {
    const std::shared_ptr<Edit::Scene> scene = currentScene();
    const std::shared_ptr<Edit::Object> object = scene ? scene->focusObject : nullptr;
    if (!object) {
        Window::ToolTips::showAtCursor("設定対象のオブジェクトをフォーカスすると表示されます", kTipTime);
        return;
    }
    const std::vector<TimeTarget> targets = findTimeTargets(*object);
    if (targets.empty()) {
        Window::ToolTips::showAtCursor("時間制御の設定対象の項目がありません", kTipTime);
        return;
    }
    Window::PopupMenu menu;
    // Each entry captures the object and the target by value, so both shared pointers last as long
    // as the entry does, whatever the focus becomes meanwhile.
    for (const TimeTarget& target : targets) {
        const Window::BaseMenu::Item item =
            menu.insertItem(timeTargetLabel(*object, *target.effect, *target.item),
                            [this, object, target] { takeTarget(object, target); })
                .setRadioCheck();
        setEnabled(item, target.item == curve->targetItem());
    }
    menu.show();
}

void EffectTimeSettingComponent::showPresetMenu() {
    if (curve->targetItem() == nullptr) {
        Window::ToolTips::showAtCursor("時間制御の設定対象を選択すると表示されます", kTipTime);
        return;
    }
    Window::PopupMenu menu;
    // Without the service the saved curves are left out, but the entry for making a preset still
    // appears.
    if (Effect::EffectService* registry = Effect::EffectService::Get()) {
        std::vector<Menu::MenuDefineBase*> entries;
        for (const Effect::MovementParamsDefine* define : registry->movementParamsManager.getMovementParamsList())
            entries.push_back(const_cast<Effect::MovementParamsDefine*>(define));
        // The cast in the callback is valid because `entries` is filled from the preset list
        // alone. Applying goes through `applyPoints`, so loading a preset can be undone like any
        // other edit.
        Menu::insertDefineList(
            menu, entries,
            [this](Menu::MenuDefineBase& chosen) {
                curve->applyPoints(static_cast<Effect::MovementParamsDefine&>(chosen).values);
            },
            nullptr);
    }
    menu.insertSeparator();
    menu.insertItem("現在の設定でプリセットを作成", [this] { createPreset(); });
    menu.show();
}

// Asks for a name, settles a clash with an existing file, saves the current curve, then reloads
// the presets so that the new one appears in the menu.
void EffectTimeSettingComponent::createPreset() {
    Effect::EffectService* registry = Effect::EffectService::Get();
    if (registry == nullptr || curve->targetItem() == nullptr || !presetDialogs.ask)
        return;
    Effect::MovementParamsManager& presets = registry->movementParamsManager;
    // Declared outside the loop so that a second question starts from what was typed the first
    // time.
    std::string name, label, path;
    // Left by cancelling, by a path that cannot be formed, or by a name that is free or may be
    // overwritten. A refused overwrite asks for the name again.
    for (;;) {
        if (!presetDialogs.ask(name, label, presets.getCategoryList()))
            return;
        try {
            path = System::FileName(Effect::MovementParamsDefine::getUserFilePath(name)).str();
        } catch (const std::exception& exception) {
            System::Log::error("Component::EffectTimeSettingComponent::createPreset", "%s", exception.what());
            Dialog::showError("%s", "プリセットの保存に失敗しました");
            return;
        }
        // The overload with an error code does not throw; a failed check counts as no such file,
        // and any real trouble is reported by the save below.
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored) ||
            (presetDialogs.confirm && presetDialogs.confirm("同名のプリセットが存在しています\n上書きしますか？")))
            break;
    }
    try {
        Effect::MovementParamsDefine::saveMovementParamsFile(path, curve->getParams());
    } catch (const std::exception& exception) {
        System::Log::error("Component::EffectTimeSettingComponent::createPreset", "%s", exception.what());
        Dialog::showError("%s", "プリセットの保存に失敗しました");
    }
    // The new file becomes a preset only through this reload, so the lookup by name has to come
    // after it.
    presets.loadMovementParams();
    // The manager hands its presets out read-only; their menu folder is a setting of the preset's own.
    if (const Effect::MovementParamsDefine* added = presets.findMovementParams(name))
        const_cast<Effect::MovementParamsDefine*>(added)->label = label;
}

void EffectTimeSettingComponent::appendContextMenu(Window::BaseMenu& menu) {
    // Turns 1 into 0 and any other value into 1, then repaints, since both options using it change
    // what the curve shows. The menu entries hold their own copy of this lambda, because they can
    // run after this method has returned.
    const auto toggle = [this](int32_t& option) {
        option = option == 1 ? 0 : 1;
        curve->procPaint();
    };
    setEnabled(menu.insertItem("中間点の位置を表示", [this, toggle] { toggle(displaySectionPosition); }),
               displaySectionPosition == 1);
    setEnabled(menu.insertItem("中間点の時間を表示", [this, toggle] { toggle(displaySectionTime); }),
               displaySectionTime == 1);
    menu.insertSeparator();
    {
        Window::BaseMenu options(menu, "オプション");
        // Nothing drawn depends on this option, so it is flipped without the repaint that `toggle`
        // does.
        setEnabled(options.insertItem("時間制御の設定対象へ変更した時にウィンドウを表示",
                                      [this] { showWindowTargetMovement = showWindowTargetMovement == 1 ? 0 : 1; }),
                   showWindowTargetMovement == 1);
    }
    WindowClient::appendContextMenu(menu);
}

// ---- the window's own

void EffectTimeSettingComponent::procMove() {
    // The layout comes first, because the curve derives its plot size from the rectangle it is
    // given.
    area.updateLayout();
    curve->procMove();
}

void EffectTimeSettingComponent::procPaint() {
    const Window::Rect r = clientRect;
    // `target` here is the window's render target, not the edited item; without one there is
    // nothing to draw on.
    if (isHidden() || r.width <= 0 || r.height <= 0 || target == nullptr)
        return;
    // Opened before either control paints and kept until both are done, so title and curve are
    // drawn in one section.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    title->procPaint();
    curve->procPaint();
}

void EffectTimeSettingComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(*this,
                                     "System::Singleton<class Component::EffectTimeSettingComponent>::recreateInstance");
}

} // namespace Component
