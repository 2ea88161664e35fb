// The commands on names, groups, layer ranges, effects, switches, movements, layers and view settings.

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "edit/EditService.h"
#include "edit/EffectManager.h"
#include "edit/command/CommandDialogs.h"
#include "edit/command/EditCommand.h"
#include "edit/model/EffectAccess.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "media/cache/CacheService.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace Edit {

namespace {

// Carries out the edits on an object's name, group, layer range, effects, switches and movement
// values, and on layers and view settings. A command usually gathers its targets, logs one line,
// opens a Frame with the refresh flags for its kind of change, records the old state through that
// frame and only then writes to the model. The record has to come before the write, or undo would
// keep the new values. Dialog questions come before the Frame, so Cancel leaves without a step.
// The installed dialogs and cache handler are state shared by the commands, and either may be
// null.
CommandDialogs* installedDialogs = nullptr;
// Called last by discardCache, with the scope of its frame. Null means there is nothing to call.
ClearCacheHandlers installedClearCache = nullptr;

} // namespace

// Keeps the bare pointer and takes no ownership, so the dialogs must stay alive while installed.
// With null, the commands that ask a question return without editing.
void setCommandDialogs(CommandDialogs* dialogs) {
    installedDialogs = dialogs;
}

CommandDialogs* getCommandDialogs() {
    return installedDialogs;
}

// There is one slot: a second call replaces the handler set before it.
void setClearCacheHandlers(ClearCacheHandlers handlers) {
    installedClearCache = handlers;
}

namespace EditCommand {

namespace {

// For edits that can change which effects or items the setting view has to list, hence a rebuild
// and not just a refresh.
constexpr std::uint32_t kEffectFlags = Flag::RebuildSetting | Flag::RefreshColorSetting |
                                       Flag::RefreshTextSetting | Flag::NotifyObject |
                                       Flag::RefreshTimeSetting;
// For lock and disable switches: the list of effects keeps its shape, so the setting is refreshed
// in place and not rebuilt.
constexpr std::uint32_t kSwitchFlags =
    Flag::RefreshSetting | Flag::RefreshTimeSetting | Flag::RefreshColorSetting | Flag::NotifyObject;
constexpr std::uint32_t kViewFlags = Flag::NotifyObject | Flag::RefreshTimeSetting;

// Throws when the service does not exist, so callers can use the result without a null test.
EditService& service() {
    EditService* edit = EditService::Get();
    if (edit == nullptr)
        throw System::Exception::fromMessage("Edit::EditCommand", "edit service not created.");
    return *edit;
}

// Relies on the service having a current scene: the pointer is dereferenced without a test.
Scene& currentScene() {
    return *service().getCurrentScene();
}

// May return null. Callers test the result and then make the edit without recording it.
Undo::UndoService* undoOf(Frame& frame) {
    return frame.scope().openUndo();
}

// Decides in setEnableObject whether a switch covers the whole effect list or just its first
// entry.
bool isFilter(const Effect::EffectBase& effect) {
    return effect.effectType == Effect::EffectBase::kFilter;
}

// Ctrl with `object` among the targets: every target; otherwise `object` alone.
ObjectRefs toggleTargets(const std::shared_ptr<Object>& object) {
    // Without dialogs there is no way to ask for the Ctrl key, so the command falls back to the
    // single object.
    CommandDialogs* dialogs = getCommandDialogs();
    if (dialogs != nullptr && dialogs->isControlDown()) {
        ObjectRefs targets = getTargetObjects(currentScene());
        if (std::find(targets.begin(), targets.end(), object) != targets.end())
            return targets;
    }
    return {object};
}

// `format` must hold exactly one %d, which receives 1 or 0. The frame is opened even without
// dialogs, so the flags are raised either way.
void setView(const char* place, const char* format, CommandDialogs::View view, bool on) {
    System::Log::info(place, format, on ? 1 : 0);
    Frame frame(service(), kViewFlags);
    if (CommandDialogs* dialogs = getCommandDialogs())
        dialogs->setView(view, on);
}

// The shared layer flip of the lock and hide commands: of `layer`, or of the cursor layer when negative.
template <class Flip> void flipCursorLayer(Flip&& flip, std::int32_t layer = -1) {
    Scene& scene = currentScene();
    // Index of the last existing layer. An empty scene would give -1, which is raised to 0 so that
    // the clamp below has a valid range.
    const std::int32_t last = std::max<std::int32_t>(static_cast<std::int32_t>(scene.layers.size()) - 1, 0);
    // Only the cursor layer is clamped to the existing layers; a layer passed in is kept as it is.
    // With 5 layers, a cursor on 9 becomes 4, while an explicit 9 stays 9 and is created by
    // expandLayer.
    if (layer < 0)
        layer = std::clamp(scene.cursorLayer, 0, last);
    // Tested before the Frame opens, so a layer beyond the limit leaves neither a step nor a
    // refresh.
    if (layer >= Scene::kMaxLayerCount)
        return;
    Frame frame(service(), Flag::NotifyObject | Flag::NotifyLayer | Flag::RefreshTimeSetting);
    // Must run before the lookup below, because the index may lie past the current end of the
    // layer list.
    frame.scene().expandLayer(layer);
    std::shared_ptr<Layer> properties = frame.scene().layers[static_cast<std::size_t>(layer)]->properties;
    // The flip inverts the current value, so the old properties have to be recorded first.
    if (Undo::UndoService* undo = undoOf(frame))
        undo->addLayerUpdate(properties);
    flip(*properties);
}

} // namespace

// Asks for the new name with the current one filled in. Just Cancel gives up: an empty answer is
// still an answer and is stored as the name.
void renameObject(const std::shared_ptr<Object>& object) {
    CommandDialogs* dialogs = getCommandDialogs();
    if (dialogs == nullptr)
        return;
    std::optional<std::string> name = dialogs->inputString("オブジェクト名を変更", object->name);
    if (!name)
        return;
    System::Log::info("Edit::EditCommand::renameObject", "rename object layer=%d frame=%d",
                      object->layerIndex, object->start);
    // Opened after the dialog has closed, so the frame does not span the wait for the user.
    Frame frame(service(), Flag::NotifyObject | Flag::RefreshTimeSetting);
    frame.addObjectUpdate(object);
    object->name = std::move(*name);
}

// Puts the selected objects into one new group. It works on the selection itself, not on
// getTargetObjects as clearGroup does, and needs at least two objects.
void setGroup() {
    // A copy, so the loop does not depend on the scene's list staying unchanged while the groups
    // are set.
    const ObjectRefs selected = currentScene().selection.objects;
    if (selected.size() < 2)
        return;
    System::Log::info("Edit::EditCommand::setGroup", "set group object num=%d",
                      static_cast<int>(selected.size()));
    Frame frame(service(), 0);
    // One Group instance shared by all the selected objects: sharing the pointer is what makes
    // them a group.
    auto group = std::make_shared<Group>();
    for (const std::shared_ptr<Object>& object : selected) {
        // Recorded per object before its group pointer is replaced, since the objects may come
        // from different groups.
        frame.addObjectGroup(object);
        object->setGroup(group);
    }
}

// Takes each target out of its group by setting a null group, with one frame around the whole loop
// so that the targets change in a single step.
void clearGroup() {
    const ObjectRefs targets = getTargetObjects(currentScene());
    System::Log::info("Edit::EditCommand::clearGroup", "clear group object");
    Frame frame(service(), 0);
    for (const std::shared_ptr<Object>& object : targets) {
        frame.addObjectGroup(object);
        object->setGroup(nullptr);
    }
}

// The guard of adjustTargetLayerRange, also usable to enable a menu entry. One object alone has no
// other layer to reach, hence the minimum of two.
bool canAdjustTargetLayerRange(const Scene& scene) {
    const ObjectRefs& selected = scene.selection.objects;
    return selected.size() >= 2 && std::any_of(selected.begin(), selected.end(),
                                               [](const auto& object) { return object->layerRange; });
}

// Stretches each selected layer-range object down to the highest selected layer index. With
// objects on layers 2, 4 and 7, a range object on 2 gets the range 5 and one on 4 gets 3.
void adjustTargetLayerRange() {
    if (!canAdjustTargetLayerRange(currentScene()))
        return;
    const ObjectRefs selected = currentScene().selection.objects;
    // Objects without a layer range count here too, since they may be the ones to be reached.
    // Starting at 0 keeps negative indices, meaning off any layer, from having an effect.
    std::int32_t highest = 0;
    for (const std::shared_ptr<Object>& object : selected)
        highest = std::max(highest, object->layerIndex);
    Frame frame(service(), Flag::UpdateLayerObject | Flag::NotifyObject | Flag::RefreshSetting |
                               Flag::RefreshTimeSetting | Flag::RefreshColorSetting);
    for (const std::shared_ptr<Object>& object : selected) {
        // An object already on the highest layer would get a range of 0 and is left alone. The
        // test for empty effects protects the front() call below.
        if (!object->layerRange || object->layerIndex < 0 || object->layerIndex >= highest ||
            object->effects.empty())
            continue;
        if (Undo::UndoService* undo = undoOf(frame))
            undo->addObjectLayerRange(object);
        // The range is held by the first effect, not by the object.
        object->effects.front()->getLayerRange().value = highest - object->layerIndex;
        // Marks the layer the object lies on, because what it has worked out from the old range no
        // longer fits.
        frame.scene().layers[static_cast<std::size_t>(object->layerIndex)]->needRangeUpdate = true;
    }
}

// Sets an effect by name on the targets that forEachEffectTarget picks, starting from `object`.
// `before` and `replace` say where the effect goes.
void setEffect(const std::shared_ptr<Object>& object, const std::string& effectName,
               Effect::EffectBase* before, bool replace) {
    System::Log::info("Edit::EditCommand::setEffect", "set effect [%s] layer=%d frame=%d", effectName.c_str(),
                      object->layerIndex, object->start);
    Frame frame(service(), kEffectFlags);
    frame.scope().setObject(object);
    forEachEffectTarget(frame, object, before, replace,
                        [&effectName](Object& target, const Effect::EffectBase* position) {
                            // Uses the position handed in for this target, not `before`, so that
                            // each target is edited at its own place in its effect list.
                            EffectManager(target).setEffectByName(effectName, position);
                        });
}

// Unlike setEffect, this touches just the given object and does not spread to other targets.
void removeEffect(const std::shared_ptr<Object>& object, const std::shared_ptr<Effect::EffectBase>& effect) {
    System::Log::info("Edit::EditCommand::removeEffect", "remove effect [%s] layer=%d frame=%d", effect->name,
                      object->layerIndex, object->start);
    Frame frame(service(), kEffectFlags);
    frame.scope().setObject(object);
    // Recorded while the effect is still in the list, so that undo has something to bring back.
    frame.addObjectEffect(object);
    EffectManager(*object).removeEffect(*effect);
}

// The model stores the opposite flag: enabling writes false to `disable`.
void setEnableEffect(const std::shared_ptr<Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                     bool enable) {
    System::Log::info("Edit::EditCommand::setEnableEffect", "set enable effect [%s] layer=%d frame=%d enable=%d",
                      effect->name, object->layerIndex, object->start, enable ? 1 : 0);
    Frame frame(service(), kSwitchFlags);
    frame.scope().setObject(object);
    frame.addEffectUpdate(effect);
    effect->disable = !enable;
}

void setLockEffect(const std::shared_ptr<Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                   bool lock) {
    System::Log::info("Edit::EditCommand::setLockEffect", "set lock effect [%s] layer=%d frame=%d lock=%d",
                      effect->name, object->layerIndex, object->start, lock ? 1 : 0);
    Frame frame(service(), kSwitchFlags);
    frame.scope().setObject(object);
    frame.addEffectUpdate(effect);
    effect->lock = lock;
    // The lock of an input effect is carried over to the second effect, treated here as its
    // output. With input, output and filter in the list, locking the input locks the first two and
    // leaves the filter. The size test protects the access to index 1.
    if (effect->effectType == Effect::EffectBase::kInput && object->effects.size() >= 2) {
        const std::shared_ptr<Effect::EffectBase>& output = object->effects[1];
        // The second effect needs its own record, since the one above covers just `effect`.
        frame.addEffectUpdate(output);
        output->lock = lock;
    }
}

namespace {

// Sets one of two flags that exclude each other; `camera` picks which. Turning one on clears the
// other, while turning one off leaves the other as it is. For a clipping object, enabling the
// camera ends with camera true and clipping false.
void setObjectFlag(const std::shared_ptr<Object>& object, bool camera, bool enable) {
    Frame frame(service(), kEffectFlags);
    frame.scope().setObject(object);
    // Taken before either flag changes, as both may be written below.
    if (Undo::UndoService* undo = undoOf(frame))
        undo->addObjectFlag(object);
    (camera ? object->camera : object->clipping) = enable;
    if (enable)
        (camera ? object->clipping : object->camera) = false;
}

} // namespace

void setEnableCameraObject(const std::shared_ptr<Object>& object, bool enable) {
    System::Log::info("Edit::EditCommand::setEnableCameraObject", "set enable camera layer=%d frame=%d enable=%d",
                      object->layerIndex, object->start, enable ? 1 : 0);
    setObjectFlag(object, true, enable);
}

void setEnableClippingObject(const std::shared_ptr<Object>& object, bool enable) {
    System::Log::info("Edit::EditCommand::setEnableClippingObject",
                      "set enable clipping layer=%d frame=%d enable=%d", object->layerIndex, object->start,
                      enable ? 1 : 0);
    setObjectFlag(object, false, enable);
}

// Switches whole objects on or off in one step. If the first effect is a filter, each effect in
// the list is switched; otherwise just the first is, and the effects after it keep their own
// switch.
void setEnableObject(const ObjectRefs& objects, bool enable) {
    System::Log::info("Edit::EditCommand::setEnableObject", "set enable effect num=%d enable=%d",
                      static_cast<int>(objects.size()), enable ? 1 : 0);
    Frame frame(service(), kSwitchFlags);
    for (const std::shared_ptr<Object>& object : objects) {
        // The first effect decides how far the switch reaches, so an object without effects has
        // nothing to decide by.
        if (object->effects.empty())
            continue;
        const bool all = isFilter(*object->effects.front());
        for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
            frame.addEffectUpdate(effect);
            effect->disable = !enable;
            if (!all)
                break;
        }
    }
}

// The caller passes the new state, so targets that differ all end up the same instead of each
// being inverted.
void toggleEnableObject(const std::shared_ptr<Object>& object, bool enable) {
    setEnableObject(toggleTargets(object), enable);
}

// Locks or unlocks each effect of each object, unlike setEnableObject, which may stop after the
// first.
void setLockObject(const ObjectRefs& objects, bool lock) {
    System::Log::info("Edit::EditCommand::setLockObject", "set lock effect num=%d lock=%d",
                      static_cast<int>(objects.size()), lock ? 1 : 0);
    Frame frame(service(), kSwitchFlags);
    for (const std::shared_ptr<Object>& object : objects)
        for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects) {
            frame.addEffectUpdate(effect);
            effect->lock = lock;
        }
}

// As with toggleEnableObject, `lock` is the state to set, not a request to invert.
void toggleLockObject(const std::shared_ptr<Object>& object, bool lock) {
    setLockObject(toggleTargets(object), lock);
}

// Stores the parameters for one item, or for each member when the item's group is linked, because
// linked members share their movement.
void setMovementSettings(const std::shared_ptr<Object>& object, Effect::EffectItemNumber& item,
                         const std::vector<double>& params) {
    System::Log::info("Edit::EditCommand::setMovementSettings", "set movement settings layer=%d frame=%d",
                      object->layerIndex, object->start);
    Frame frame(service(), Flag::NotifyObject | Flag::RefreshTimeSetting);
    frame.scope().setObject(object);
    if (Undo::UndoService* undo = undoOf(frame))
        undo->addObjectSection(object);
    if (item.group != nullptr && item.group->linked) {
        for (Effect::EffectItemNumber* member : item.group->members)
            member->movementParams = params;
    } else {
        item.movementParams = params;
    }
}

// Shows the movement's parameters as whole numbers and stores the answer through
// setMovementSettings. Without dialogs or without a movement on the item there is nothing to ask.
void openMovementSetting(const std::shared_ptr<Object>& object, Effect::EffectItemNumber& item) {
    CommandDialogs* dialogs = getCommandDialogs();
    if (dialogs == nullptr || item.movement == nullptr)
        return;
    const std::span<const double> current = item.getMovementParams();
    // Copied out of the span, so the edit below works on its own list and not on the item's.
    std::vector<double> params(current.begin(), current.end());
    std::vector<std::string> labels;
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < params.size(); ++i) {
        // A parameter past the known names gets an empty label, which keeps labels and values
        // equally long.
        labels.push_back(i < item.movement->paramNames.size() ? item.movement->paramNames[i] : std::string());
        // Clamped before the cast, as converting a double outside the int range is undefined.
        // 3000000000 is shown as 2147483647; the cast also cuts fractions, so 2.7 is shown as 2.
        values.push_back(static_cast<std::int32_t>(std::clamp<double>(params[i], INT32_MIN, INT32_MAX)));
    }
    if (!dialogs->movementSetting(item.movement->name, labels, values))
        return;
    // Bounded by both lists, so an answer of another length cannot run past either.
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i)
        params[i] = values[i];
    setMovementSettings(object, item, params);
}

// Flips the link of a movement group. Linking makes `item` the model for the other members;
// unlinking changes the flag alone, and the members keep what they last had.
void toggleMovementGroup(const std::shared_ptr<Object>& object, Effect::EffectItemNumberGroup& group,
                         Effect::EffectItemNumber& item) {
    System::Log::info("Edit::EditCommand::toggleMovementGroup", "toggle move group layer=%d frame=%d",
                      object->layerIndex, object->start);
    Frame frame(service(), kEffectFlags);
    frame.scope().setObject(object);
    if (Undo::UndoService* undo = undoOf(frame))
        undo->addObjectSection(object);
    group.linked = !group.linked;
    if (!group.linked || item.group == nullptr)
        return;
    // One value point for the start, one for the end and one per boundary: 3 boundaries give 5
    // points.
    const int points = static_cast<int>(object->boundaries.size()) + 2;
    for (Effect::EffectItemNumber* member : item.group->members) {
        if (member == &item)
            continue;
        member->movement = item.movement;
        member->flags = item.flags;
        member->timeCurve = item.timeCurve;
        member->movementParams = item.movementParams;
        // Comes after the new movement has been copied, so the member's values are brought to the
        // object's point count under that movement.
        member->updateValueCount(points);
    }
}

// Without an argument the layer is the one under the scene's cursor.
void toggleLockLayer() {
    flipCursorLayer([](Layer& layer) { layer.lock = !layer.lock; });
}

// A negative `layer` also means the cursor layer, through flipCursorLayer.
void toggleLockLayer(std::int32_t layer) {
    flipCursorLayer([](Layer& properties) { properties.lock = !properties.lock; }, layer);
}

void toggleHideLayer() {
    flipCursorLayer([](Layer& layer) { layer.hide = !layer.hide; });
}

void setGridXY(bool on) {
    setView("Edit::EditCommand::setGridXY", "set xy grid enable=%d", CommandDialogs::View::GridXY, on);
}

void setCameraGrid(bool on) {
    setView("Edit::EditCommand::setCameraGrid", "set camera grid enable=%d", CommandDialogs::View::CameraGrid,
            on);
}

void setCameraFreeView(bool on) {
    setView("Edit::EditCommand::setCameraFreeView", "set camera free view enable=%d",
            CommandDialogs::View::CameraFreeView, on);
}

void setVisibleClippingObjectView(bool on) {
    setView("Edit::EditCommand::setVisibleClippingObjectView", "set visible clipping object enable=%d",
            CommandDialogs::View::VisibleClippingObject, on);
}

// Needs both an effect with this name and a text item in it. The name is wrapped in a string_view
// to compare characters and not addresses.
bool hasTextItem(const Object& object) {
    for (const std::shared_ptr<Effect::EffectBase>& effect : object.effects)
        if (std::string_view(effect->name) == "テキスト")
            for (const Effect::EffectItem* item : effect->itemList)
                if (item->typeCode == Effect::EffectItem::Text)
                    return true;
    return false;
}

// Starts text editing when there is exactly one target. The selection is cleared even if that
// object turns out to have no text.
void editTextObject() {
    // Fetched before the selection is cleared, since the targets depend on it. The list also keeps
    // the object alive through the calls below.
    const ObjectRefs targets = getTargetObjects(currentScene());
    if (targets.size() != 1)
        return;
    EditService& edit = service();
    edit.clearSelectObject(true);
    const std::shared_ptr<Object>& object = targets.front();
    if (!hasTextItem(*object))
        return;
    // The focus moves first, so the editor opens on an object that already has it.
    edit.setFocusObject(object);
    if (CommandDialogs* dialogs = getCommandDialogs())
        dialogs->startTextEdit(*object);
}

// Drops the cache, reloads the script effects and then runs the handlers, in that order, so the
// handlers find the cache already emptied. A service that does not exist is skipped.
void discardCache() {
    // Opened first because the handlers below receive its scope.
    Frame frame(service(), kEffectFlags);
    // The cache's discard also moves the media generation on, so inputs read their files again.
    if (Cache::CacheService* cache = Cache::CacheService::Get())
        cache->discardCache();
    if (Effect::EffectService* effects = Effect::EffectService::Get())
        effects->loadScriptEffects();
    if (CommandDialogs* dialogs = getCommandDialogs())
        dialogs->runClearCacheHandlers(frame.scope());
    if (installedClearCache != nullptr)
        installedClearCache(frame.scope());
}

} // namespace EditCommand

} // namespace Edit
