// The commands of a block: its context menu, the keys on a held block and the header's buttons. Every
// change of the project is one undo step; a command that fails is logged and shown in an error box once
// its edit has closed, and the program goes on.

#include "component/setting/EffectSetting.h"

#include "component/setting/EffectItemControl.h"
#include "component/setting/SettingComponent.h"
#include "core/log/Log.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/command/CommandDialogs.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectPresetManager.h"
#include "effect/EffectService.h"
#include "window/WindowMouseService.h"
#include "window/menu/MenuDefinition.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <filesystem>

namespace Component {

namespace {

using Effect::EffectBase;

// The virtual key of Delete with no modifier bits. procDragKey compares whole codes, so
// Ctrl+Delete does not equal this value.
constexpr int32_t kDeleteKey = 0x2e;
// On Windows the virtual key of a letter equals its upper-case ASCII code, so the character can be
// combined with the modifier bit directly.
constexpr int32_t kCopyCode = Window::Shortcut::kCtrl | 'C';
constexpr int32_t kPasteCode = Window::Shortcut::kCtrl | 'V';
constexpr int32_t kCutCode = Window::Shortcut::kCtrl | 'X';

// Throws instead of returning null, so a call belongs inside runCommand, which turns the exception
// into a log line and an error box. Each use in this file keeps to that.
Effect::EffectService& registry() {
    Effect::EffectService* effects = Effect::EffectService::Get();
    if (effects == nullptr)
        throw std::runtime_error("not found effect.");
    return *effects;
}

// A new instance of the effect's define with its values and its switch and fold flags.
std::shared_ptr<EffectBase> cloneEffect(const EffectBase& source) {
    // The effect is made from the define found by name and then filled, so the result shares no
    // instance with the source. The two flags are copied on their own after the item data.
    std::shared_ptr<EffectBase> clone = registry().findEffect(source.name).createEffect();
    clone->setItemData(source);
    clone->disable = source.disable;
    clone->hide = source.hide;
    return clone;
}

// Whether a filter of media kind `a` fits an object whose first effect has the object media kind `b`.
bool fitsObject(int32_t a, int32_t b) {
    // Not symmetric. A filter of kind 3 fits an object of kind 1 or 2, but a filter of kind 1 does
    // not fit an object of kind 2. An object of kind 3 takes every filter kind but 4, and a filter
    // of kind 0 fits everywhere.
    return a == b || a == 0 || ((b == 1 || b == 2) && a == 3) || (b == 3 && a != 4);
}

// The inserted item carries its menu and id, and the shown entry is looked up through them. When
// the lookup finds nothing, the call has no effect.
void markEntry(const Window::BaseMenu::Item& entry, bool enabled) {
    if (Window::MenuItem* shown = entry.menu->findCommand(entry.id))
        shown->enabled = enabled;
}

// The scope of a change of the target's effects: it rebuilds the blocks, refreshes the other setting
// windows and fires the object event.
void markEffectScope(Edit::EditScope& scope, const std::shared_ptr<Edit::Object>& object) {
    // The callers mark the scope right after beginEdit and before they touch the model, so an
    // early return or an exception halfway still leaves the scope with its flags and its object
    // set.
    scope.rebuildSetting = true;
    scope.refreshTimeSetting = true;
    scope.refreshColorSetting = true;
    scope.refreshTextSetting = true;
    scope.notifyObject = true;
    scope.object = object;
}

// Deletes the defaults file, then the prototype takes the class's own values and the define reads its
// defaults anew at their next use, without a default output. False, with the prototype kept, when the
// file cannot be deleted.
bool discardDefaults(Effect::EffectDefine& define) {
    // The error_code overload does not throw, and a file that does not exist is no error.
    // Discarding defaults that were never saved therefore goes on and succeeds.
    std::error_code error;
    std::filesystem::remove(define.getDefaultFilePath(), error);
    if (error)
        return false;
    // The values of a fresh instance are copied into the existing prototype instead of replacing
    // it, so whoever holds the prototype keeps the same object.
    const std::shared_ptr<EffectBase> fresh = define.prototype->newInstance();
    fresh->initDefine(define);
    define.prototype->setItemData(*fresh);
    // The cached state is dropped only after the file is gone. Clearing it before a failed delete
    // would leave the define out of step with the file that still exists.
    define.defaultLoaded = false;
    define.defaultOutput.reset();
    define.defaultOutputDefine = nullptr;
    return true;
}

} // namespace

// Runs the command at once, before returning, which is why callers may capture locals by
// reference. An edit scope opened inside the command is a local of it, so unwinding destroys it
// before the handler runs. Only exceptions derived from std::exception are handled here.
void EffectSetting::runCommand(const char* place, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& failure) {
        // The command's scope has closed by now: the model is unlocked and the step committed.
        System::Log::error(place, "%s", failure.what());
        // Without registered dialogs the failure is only logged.
        if (Edit::CommandDialogs* dialogs = Edit::getCommandDialogs())
            dialogs->showError(failure.what());
    }
}

// Compares addresses, not effects. An empty block list also counts as first, so the commands that
// refuse the first block do nothing then.
bool EffectSetting::isFirstBlock() const {
    return settingComponent->effectSettings.empty() || settingComponent->effectSettings.front().get() == this;
}

// Moves one effect to the window's copied list. The first block is refused, so the object keeps
// the effect at its head, whose objectType pasteEffect relies on.
void EffectSetting::cutEffect() {
    SettingComponent& window = *settingComponent;
    const std::shared_ptr<Edit::Object> object = window.targetObject;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!object || edit == nullptr || isFirstBlock())
        return;
    // The lambda takes shared pointers and the window instead of this block: the edit asks for the
    // blocks to be rebuilt, and the effect must outlive its removal.
    const std::shared_ptr<EffectBase> effect = mainEffect;
    runCommand("Component::EffectSetting::cutEffect", [&window, object, effect, edit] {
        System::Log::info("Component::EffectSetting::cutEffect", "cut effect");
        // The clone is made before the old copied list is cleared and before the edit opens. If
        // cloning throws, both the list and the project stay as they were.
        std::shared_ptr<EffectBase> clone = cloneEffect(*effect);
        window.copiedEffects.clear();
        window.copiedEffects.push_back(std::move(clone));
        Edit::EditScope scope = edit->beginEdit();
        markEffectScope(scope, object);
        // The object's effects are recorded before the removal, so the undo step holds the state
        // to return to. A null service means the change goes on without a record.
        if (Undo::UndoService* undo = scope.openUndo())
            undo->addObjectEffect(object);
        Edit::EffectManager(*object).removeEffect(*effect);
    });
}

// Like cutEffect, but for this block and those after it, in a single edit and so a single undo
// step.
void EffectSetting::cutAfterEffect() {
    SettingComponent& window = *settingComponent;
    const std::shared_ptr<Edit::Object> object = window.targetObject;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!object || edit == nullptr || isFirstBlock())
        return;
    std::vector<std::shared_ptr<EffectBase>> effects = laterEffects();
    runCommand("Component::EffectSetting::cutAfterEffect", [&window, object, &effects, edit] {
        System::Log::info("Component::EffectSetting::cutAfterEffect", "cut after effect");
        // The list receives the removed instances themselves, not clones as in cutEffect, and its
        // references keep them alive after the object lets go of them.
        window.copiedEffects = effects;
        Edit::EditScope scope = edit->beginEdit();
        markEffectScope(scope, object);
        if (Undo::UndoService* undo = scope.openUndo())
            undo->addObjectEffect(object);
        Edit::EffectManager manager(*object);
        // The loop walks the local list, not the object's own, so removing an effect does not
        // disturb the iteration.
        for (const std::shared_ptr<EffectBase>& effect : effects)
            manager.removeEffect(*effect);
    });
}

// Stores a snapshot: values changed in the block after the copy do not reach a later paste. No
// edit is opened because only the window's list changes, not the project. Blocks that are not
// filters are ignored without a message.
void EffectSetting::copyEffect() {
    SettingComponent& window = *settingComponent;
    if (!window.targetObject || mainEffect->effectType != EffectBase::kFilter)
        return;
    const std::shared_ptr<EffectBase> effect = mainEffect;
    runCommand("Component::EffectSetting::copyEffect", [&window, effect] {
        System::Log::info("Component::EffectSetting::copyEffect", "copy effect");
        std::shared_ptr<EffectBase> clone = cloneEffect(*effect);
        window.copiedEffects.clear();
        window.copiedEffects.push_back(std::move(clone));
    });
}

void EffectSetting::copyAfterEffect() {
    SettingComponent& window = *settingComponent;
    if (!window.targetObject || mainEffect->effectType != EffectBase::kFilter)
        return;
    System::Log::info("Component::EffectSetting::copyAfterEffect", "copy after effect");
    // The instances themselves: a paste takes their values as they are then.
    window.copiedEffects = laterEffects();
}

// Follows the order of the window's blocks. With blocks A, B, C and D, a call on C gives C and D.
// Only each block's main effect is collected, so the output in an input's block is not part of the
// result.
std::vector<std::shared_ptr<EffectBase>> EffectSetting::laterEffects() const {
    std::vector<std::shared_ptr<EffectBase>> effects;
    bool reached = false;
    for (const std::unique_ptr<EffectSetting>& block : settingComponent->effectSettings) {
        // Once true, the flag stays true, so every block after this one is taken too.
        reached = reached || block.get() == this;
        if (reached)
            effects.push_back(block->mainEffect);
    }
    return effects;
}

// Static, with the window and the position passed in, because the paste needs nothing else from a
// block. The lambda does not use the window at all: it works on the object and on a copy of the
// entry list.
void EffectSetting::pasteEffect(SettingComponent& window, const EffectBase* position) {
    const std::shared_ptr<Edit::Object> object = window.targetObject;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!object || edit == nullptr || window.copiedEffects.empty())
        return;
    // The entries stay alive through the edit even when the window goes.
    const std::vector<std::shared_ptr<EffectBase>> entries = window.copiedEffects;
    runCommand("Component::EffectSetting::pasteEffect", [object, edit, &entries, position] {
        System::Log::info("Component::EffectSetting::pasteEffect", "paste effect");
        Edit::EditScope scope = edit->beginEdit();
        markEffectScope(scope, object);
        if (Undo::UndoService* undo = scope.openUndo())
            undo->addObjectEffect(object);
        // Returns from the lambda only, and the scope closes on the way out. The check must come
        // before the reads of the first effect below.
        if (object->effects.empty())
            return;
        const int32_t objectMedia = object->effects.front()->objectType;
        // Boundaries lie between sections: an object without boundaries has 1 section, one with 2
        // boundaries has 3.
        const auto sectionCount = static_cast<int32_t>(object->boundaries.size()) + 1;
        Edit::EffectManager manager(*object);
        // In their copied order: each new one goes after the last one pasted.
        for (const std::shared_ptr<EffectBase>& entry : entries) {
            // An entry that does not fit is skipped and the rest are still pasted. With filters of
            // kinds 1 and 3 copied and an object of kind 2, only the second is placed.
            if (entry->effectType != EffectBase::kFilter || entry->mediaType == EffectBase::kNone ||
                !fitsObject(entry->mediaType, objectMedia))
                continue;
            Effect::EffectDefine& define = registry().findEffect(entry->name);
            const int32_t at = manager.setEffectByDefine(define);
            // The index is good only until the list changes again. The shared pointer is taken at
            // once, and the steps below work with the instance.
            const std::shared_ptr<EffectBase> placed = object->effects[static_cast<std::size_t>(at)];
            // The values are read from the entry now, at paste time. The entry itself is not
            // inserted, so the same list can be pasted repeatedly.
            placed->setItemData(*entry);
            // The entry may come from an object with another number of sections, so the value
            // count is adapted after its data has been copied in, not before.
            Edit::EffectManager::updateItemValueCount(*placed, sectionCount);
            // Each new effect goes directly before the same position, which keeps the copied
            // order: pasting X and Y before P gives X P, then X Y P.
            if (position != nullptr)
                manager.moveEffectBefore(*placed, position);
        }
        // Done once, after the last entry has been placed and moved.
        manager.updateEffectList();
    });
}

// Resets the main effect first and then the output, if the block has one. Both fall into one edit,
// so one undo brings back the two together.
void EffectSetting::setDefaultSetting() {
    const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!object || edit == nullptr)
        return;
    const std::shared_ptr<EffectBase> effect = mainEffect;
    const std::shared_ptr<EffectBase> sub = subEffect;
    runCommand("Component::EffectSetting::setDefaultSetting", [object, edit, effect, sub] {
        System::Log::info("Component::EffectSetting::setDefaultSetting", "initialize effect [%s]",
                          effect->getDisplayName().c_str());
        Edit::EditScope scope = edit->beginEdit();
        markEffectScope(scope, object);
        Undo::UndoService* undo = scope.openUndo();
        // The values must be recorded before resetEffect overwrites them.
        if (undo != nullptr)
            undo->addEffectUpdate(effect);
        Edit::EffectManager manager(*object);
        manager.resetEffect(*effect);
        if (!sub)
            return;
        std::shared_ptr<EffectBase> output = sub;
        Effect::EffectDefine& defaultOutput = registry().findEffect(effect->name).getOutputEffect();
        // An output of another kind than the default is replaced before it is reset. This changes
        // the object's list of effects and not just values, hence the additional addObjectEffect
        // record.
        if (!defaultOutput.isSameEffect(*output)) {
            if (undo != nullptr)
                undo->addObjectEffect(object);
            manager.setEffectByName(defaultOutput.getName());
            // The replacement may be a new instance, so the output is read again from its place,
            // index 1 after the input at index 0. With fewer than two effects the old pointer is
            // kept.
            if (object->effects.size() >= 2)
                output = object->effects[1];
        }
        // Records the output that is in place now, which after a replacement is not the one the
        // block was built with.
        if (undo != nullptr)
            undo->addEffectUpdate(output);
        manager.resetEffect(*output);
    });
}

// A block without an output passes null as the second argument. No edit is opened and nothing is
// recorded for undo.
void EffectSetting::saveDefaultSetting() {
    const std::shared_ptr<EffectBase> effect = mainEffect;
    const std::shared_ptr<EffectBase> sub = subEffect;
    runCommand("Component::EffectSetting::saveDefaultSetting", [effect, sub] {
        registry().findEffect(effect->name).saveDefaultEffect(*effect, sub.get());
    });
}

void EffectSetting::discardDefaultSetting() {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return;
    const std::shared_ptr<EffectBase> effect = mainEffect;
    runCommand("Component::EffectSetting::discardDefaultSetting", [edit, effect] {
        Effect::EffectDefine& define = registry().findEffect(effect->name);
        // The define found by name must have a prototype of that same name. Otherwise nothing is
        // deleted or changed, and no error is shown.
        if (std::string_view(define.prototype->name) != effect->name)
            return;
        // The result is carried out of the inner braces so that the edit has closed by the time
        // the failure is thrown.
        bool discarded = false;
        {
            // Render threads read the prototype under the shared lock: it changes inside an edit,
            // which records nothing.
            Edit::EditScope scope = edit->beginEdit();
            discarded = discardDefaults(define);
        }
        if (!discarded)
            throw std::runtime_error("failed to delete the default file: " + define.getDefaultFilePath());
    });
}

// On the first block the alias covers the whole object, on any other block just that block's main
// effect. The choice is made before the command runs, so the lambda needs no access to the block.
void EffectSetting::makeAlias() {
    const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
    if (!object)
        return;
    const std::shared_ptr<EffectBase> effect = mainEffect;
    const bool whole = isFirstBlock();
    runCommand("Component::EffectSetting::makeAlias", [object, effect, whole] {
        if (whole)
            Edit::EditCommand::saveOneObjectAlias(object);
        else
            Edit::EditCommand::saveEffectAlias(effect);
    });
}

// Unlike cutEffect, this leaves the copied effects alone. The edit itself is left to EditCommand.
void EffectSetting::removeOwnEffect() {
    const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
    if (!object || isFirstBlock())
        return;
    const std::shared_ptr<EffectBase> effect = mainEffect;
    runCommand("Edit::EditCommand::removeEffect",
               [object, effect] { Edit::EditCommand::removeEffect(object, effect); });
}

void EffectSetting::procContextMenu(int32_t, int32_t) {
    SettingComponent& window = *settingComponent;
    if (!window.targetObject)
        return;
    // A block that is already selected is not selected again. Otherwise the old selection is
    // cleared first, since selectedEffect holds a single effect.
    if (!isSelected) {
        clearSelection();
        selectedEffect = mainEffect.get();
        isSelected = true;
        procPaint();
    }
    // These states are taken once while the menu is built. They mirror the guards in the commands,
    // so an entry that would do nothing is greyed out, and the commands still check for
    // themselves.
    const bool first = isFirstBlock();
    const bool filter = mainEffect->effectType == EffectBase::kFilter;
    const bool copied = !window.copiedEffects.empty();
    Window::PopupMenu menu;
    window.appendFilterMenu(menu, mainEffect.get());
    markEntry(menu.insertItem("フィルタ効果を削除", [this] { removeOwnEffect(); }), !first);
    menu.insertSeparator();
    markEntry(menu.insertItem("切り取り", [this] { cutEffect(); }), !first);
    markEntry(menu.insertItem("コピー", [this] { copyEffect(); }), filter);
    // The paste entry captures the window and this pointer by value, so it does not go through the
    // block when chosen.
    const EffectBase* position = mainEffect.get();
    markEntry(menu.insertItem("貼り付け", [&window, position] { pasteEffect(window, position); }), copied);
    menu.insertSeparator();
    markEntry(menu.insertItem("以降を切り取り", [this] { cutAfterEffect(); }), !first);
    markEntry(menu.insertItem("以降をコピー", [this] { copyAfterEffect(); }), filter);
    // Only the block of an input with its output offers the two switch menus.
    if (subEffect) {
        Edit::Object& object = *window.targetObject;
        menu.insertSeparator();
        // Both submenus get the media kind of the object's first effect, or 0 when the object has
        // no effects.
        const int32_t media = object.effects.empty() ? 0 : object.effects.front()->mediaType;
        {
            // The braces end each submenu object before the parent menu is extended further.
            Window::BaseMenu inputs(menu, "オブジェクトの入力切替");
            Menu::insertEffectMenu(inputs, object, 1, media, nullptr);
        }
        {
            Window::BaseMenu outputs(menu, "オブジェクトの出力切替");
            Menu::insertEffectMenu(outputs, object, 2, media, nullptr);
        }
    }
    menu.insertSeparator();
    menu.insertItem("設定を初期化", [this] { setDefaultSetting(); });
    {
        Window::BaseMenu defaults(menu, "設定を保存");
        defaults.insertItem("現在の設定を初期値にする", [this] { saveDefaultSetting(); });
        defaults.insertSeparator();
        defaults.insertItem("初期値を標準に戻す", [this] { discardDefaultSetting(); });
    }
    menu.insertSeparator();
    menu.insertItem("エイリアスを作成", [this] { makeAlias(); });
    menu.insertSeparator();
    menu.insertItem("全ての項目を折りたたみ/展開", [&window] { window.toggleAllFolding(); });
    menu.insertSeparator();
    window.appendContextMenu(menu);
    // A command may have remade the blocks, this one among them: only the selection is left to clear.
    runCommand("Component::EffectSetting::procContextMenu", [&menu] { menu.show([] { clearSelection(); }); });
}

// Returns true only when the key ran a command. Once the drag has moved the block, the keys are
// refused, so a reorder under way is not mixed with a cut or a delete.
bool EffectSetting::procDragKey(int32_t virtualKey) {
    SettingComponent& window = *settingComponent;
    if (!window.targetObject || movedInDrag)
        return false;
    const Window::Shortcut* shortcut = Window::Shortcut::Get();
    const uint16_t modifiers = Window::WindowHandle::currentMessage().modifiers;
    // The shortcut table is asked first. When there is no table or it gives 0, the code is built
    // from the key and its modifiers, so the fixed codes above can still match.
    int32_t code = shortcut != nullptr ? shortcut->getDefaultCode(virtualKey, modifiers) : 0;
    if (code == 0)
        code = Window::Shortcut::makeCode(virtualKey, modifiers);
    // Delete, copy and cut are refused on the first block. Paste is allowed there and needs only a
    // copied list that is not empty.
    const bool first = isFirstBlock();
    std::function<void()> command;
    if (code == kDeleteKey && !first)
        command = [this] { removeOwnEffect(); };
    else if (code == kCopyCode && !first)
        command = [this] { copyEffect(); };
    else if (code == kPasteCode && !window.copiedEffects.empty())
        command = [&window, position = mainEffect.get()] { pasteEffect(window, position); };
    else if (code == kCutCode && !first)
        command = [this] { cutEffect(); };
    // Nothing has been touched up to here, so an unmatched key leaves the drag running.
    if (!command)
        return false;
    // The drag ends (and the cursor with it) before the command, which may remake this block.
    if (router != nullptr && router->dragMode)
        router->stopDrag();
    else
        procDragStop();
    // The block may no longer exist after this call. The function object is a local, and nothing
    // of the block is used before the return.
    command();
    return true;
}

// Connects the controls the header has. A pointer is null when the header has no such button, so
// each one is tested before it is wired.
void EffectSetting::wireHeaderButtons() {
    EffectSettingHeader& header = effectHeader;
    if (header.enableCheck != nullptr)
        header.enableCheck->setCheckCallback([this](Control::CheckButtonControl& check) {
            // The object, the effect and the new state are copied before the command runs, because
            // the edit may rebuild the blocks and destroy this header and the check button with
            // it.
            const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
            if (!object)
                return;
            const std::shared_ptr<EffectBase> effect = mainEffect;
            const bool state = check.checked;
            runCommand("Edit::EditCommand::setEnableEffect",
                       [object, effect, state] { Edit::EditCommand::setEnableEffect(object, effect, state); });
        });
    if (header.lockCheck != nullptr)
        header.lockCheck->setCheckCallback([this](Control::CheckButtonControl& check) {
            const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
            if (!object)
                return;
            const std::shared_ptr<EffectBase> effect = mainEffect;
            const bool state = check.checked;
            runCommand("Edit::EditCommand::setLockEffect",
                       [object, effect, state] { Edit::EditCommand::setLockEffect(object, effect, state); });
        });
    // The camera and clipping switches act on the whole object, so their commands get no effect,
    // unlike the enable and lock switches.
    if (header.cameraCheck != nullptr)
        header.cameraCheck->setCheckCallback([this](Control::CheckButtonControl& check) {
            const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
            const bool state = check.checked;
            if (object)
                runCommand("Edit::EditCommand::setEnableCameraObject",
                           [object, state] { Edit::EditCommand::setEnableCameraObject(object, state); });
        });
    if (header.clippingCheck != nullptr)
        header.clippingCheck->setCheckCallback([this](Control::CheckButtonControl& check) {
            const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
            const bool state = check.checked;
            if (object)
                runCommand("Edit::EditCommand::setEnableClippingObject",
                           [object, state] { Edit::EditCommand::setEnableClippingObject(object, state); });
        });
    if (header.presetButton != nullptr)
        header.presetButton->clickCallback = [this](Control::ButtonControl&) {
            const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
            if (!object)
                return;
            const std::shared_ptr<EffectBase> effect = mainEffect;
            runCommand("Effect::EffectPresetManager::showEffectPresetMenu",
                       [object, effect] { Effect::EffectPresetManager::showEffectPresetMenu(object, *effect, false); });
        };
    if (header.changeButton != nullptr)
        header.changeButton->clickCallback = [this](Control::ButtonControl&) { showChangeMenu(); };
}

// Offers replacements for the block's effect. The shared pointers in the lambda keep the object,
// the effect and its output alive while the menu is open, even if a choice remakes the blocks.
void EffectSetting::showChangeMenu() {
    const std::shared_ptr<Edit::Object> object = settingComponent->targetObject;
    if (!object)
        return;
    const std::shared_ptr<EffectBase> effect = mainEffect;
    const std::shared_ptr<EffectBase> sub = subEffect;
    runCommand("Component::EffectSetting::showChangeMenu", [object, effect, sub] {
        Window::PopupMenu menu;
        // The order of the tests matters: a filter gets the filter list, then a block with an
        // output gets the effect list, and a control effect is considered only without an output.
        if (effect->effectType == EffectBase::kFilter)
            Menu::insertFilterChangeMenu(menu, *object, *effect);
        else if (sub)
            Menu::insertEffectChangeMenu(menu, *object, *effect, sub.get());
        else if (effect->effectType == EffectBase::kControl)
            Menu::insertControlChangeMenu(menu, *object, *effect);
        // An effect that matches none of the cases leaves the menu empty, and an empty menu is not
        // opened.
        if (menu.menu()->size() != 0)
            menu.show();
    });
}

} // namespace Component
