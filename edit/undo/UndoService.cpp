/*
 * Gathers before-state records while an edit runs, keeps those that really changed as one undo
 * step, and replays steps backwards or forwards. The add calls append to pending_, so they belong
 * after openStep, which empties that list, and before the model is touched. commit filters the
 * list and pushes it onto the current scene's history. There, steps[0] is the newest step and
 * position counts how many of the newest are undone: undo reads steps[position] and then raises
 * it, redo reads steps[position - 1] and lowers it. The menu and text variants share undoStep and
 * redoStep, the text ones adding a check of the step's content.
 */
#include "edit/undo/UndoService.h"

#include "core/app/SettingService.h"
#include "core/log/Log.h"
#include "edit/EditService.h"
#include "edit/undo/EffectUndoUpdate.h"
#include "edit/undo/UndoItem.h"
#include "edit/undo/UndoStates.h"
#include "effect/EffectBase.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace Undo {

namespace {

constexpr const char* kCommitPlace = "Undo::UndoService::commit";

using EffectItemRecord = UndoItemTemplate<Effect::EffectBase, Effect::EffectUndoUpdate>;

std::shared_ptr<System::IniFile> settingsStateFile() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->stateFile() : std::make_shared<System::IniFile>();
}

// A typing step refreshes the text window and fires the object event; the other windows keep what the
// user is looking at.
void keepTextRefreshOnly(Edit::EditScope& scope) {
    // Has to run after the records are replayed, because their restore may raise these flags
    // again. Other flags, such as notifyObject, stay as they are.
    scope.rebuildSetting = scope.refreshTimeSetting = scope.refreshColorSetting = false;
}

} // namespace

UndoService::UndoService() : UndoService(settingsStateFile()) {}

// Members are built in declaration order, so settings_ already holds UndoMax when binding_ is
// made. binding_ reads stateFile_, not the parameter, which has been moved from by then.
UndoService::UndoService(std::shared_ptr<System::IniFile> stateFile)
    : stateFile_(std::move(stateFile)), binding_(settings_, stateFile_) {}

UndoService::~UndoService() {
    RecordBatch::close();
}

void UndoService::openStep() {
    stepOpen_ = true;
    discardPending();
}

// Ends an open batch even when nothing is erased. With five records pending, from = 3 keeps the
// first three; an index at or past the end drops none. stepOpen_ is left alone.
void UndoService::discardPending(std::size_t from) {
    RecordBatch::close();
    if (from < pending_.size())
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(from), pending_.end());
}

namespace {

// A few records are not worth a batch that lives as long as the last of them.
constexpr std::size_t kBatchFrom = 64;

} // namespace

void UndoService::reserveObjectUpdates(std::size_t count) {
    pending_.reserve(pending_.size() + count);
    // The batch is sized for this one record type, which is why effect lists have their own call.
    // 63 records open no batch, 64 do; commit or discardPending closes it.
    if (count >= kBatchFrom)
        RecordBatch::open(sizeof(UndoItemTemplate<Edit::Object, Edit::ObjectUndoUpdate>), count);
}

void UndoService::reserveObjectEffects(std::size_t count) {
    pending_.reserve(pending_.size() + count);
    if (count >= kBatchFrom)
        RecordBatch::open(sizeof(UndoItemTemplate<Edit::Object, Edit::ObjectUndoEffect>), count);
}

void UndoService::addObjectUpdate(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoUpdate>>(object));
}

void UndoService::addObjectCreate(const std::shared_ptr<Edit::Object>& object) {
    auto item = std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoCreateDelete>>(object);
    // Replaces whatever layer the object carries, so that undo takes the removal branch of
    // ObjectUndoCreateDelete::restore. If the object is still on no layer at commit, both sides
    // are -1 and the record is dropped.
    item->getBefore().layer = -1;
    pending_.push_back(std::move(item));
}

// Shares the record type of addObjectCreate but keeps the real layer, which is where undo puts the
// object back.
void UndoService::addObjectDelete(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(
        std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoCreateDelete>>(object));
}

void UndoService::addObjectSection(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoSection>>(object));
    // An object with three effects adds four records. commit later drops those that did not
    // change, one by one.
    for (const std::shared_ptr<Effect::EffectBase>& effect : object->effects)
        addEffectUpdate(effect);
}

void UndoService::addObjectGroup(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoGroup>>(object));
}

void UndoService::addObjectEffect(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoEffect>>(object));
}

void UndoService::addObjectFlag(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoFlag>>(object));
}

void UndoService::addObjectLayerRange(const std::shared_ptr<Edit::Object>& object) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Object, Edit::ObjectUndoLayerRange>>(object));
}

void UndoService::addEffectUpdate(const std::shared_ptr<Effect::EffectBase>& effect) {
    // isSingleEffectItemStep recognises typing steps by this exact record type.
    pending_.push_back(std::make_unique<EffectItemRecord>(effect));
}

void UndoService::addLayerUpdate(const std::shared_ptr<Edit::Layer>& layer) {
    pending_.push_back(std::make_unique<UndoItemTemplate<Edit::Layer, Edit::LayerUndoUpdate>>(layer));
}

void UndoService::addColorSetting(const std::shared_ptr<Component::ColorSetting>& window) {
    pending_.push_back(
        std::make_unique<UndoItemTemplate<Component::ColorSetting, Component::ColorSettingUndoUpdate>>(
            window));
}

void UndoService::addItem(std::unique_ptr<UndoItem> item) {
    // commit dereferences each pending record, so a null one must not get in.
    if (item)
        pending_.push_back(std::move(item));
}

// Also null when there is no current scene, so commit and both replays test the result.
UndoHistory* UndoService::getHistory() const {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return nullptr;
    // The project keeps the scene alive after the pointer goes.
    std::shared_ptr<Edit::Scene> scene = edit->getCurrentScene();
    return scene ? &scene->undoHistory : nullptr;
}

void UndoService::commit() {
    stepOpen_ = false;
    RecordBatch::close();
    // The changed records move to the front of the pending list, which becomes the step.
    UndoStep step = std::move(pending_);
    pending_.clear();
    std::size_t kept = 0;
    // Records are read a few ahead: their own memory first, then through them what they will read.
    constexpr std::size_t kItemAhead = 32;
    // Must stay below kItemAhead: calling prefetch reads the record itself, which should have been
    // requested some rounds earlier. Slots ahead of i have not been moved from, so the pointer
    // there still holds its record.
    constexpr std::size_t kTargetAhead = 16;
    for (std::size_t i = 0; i < step.size(); ++i) {
        if (i + kItemAhead < step.size())
            __builtin_prefetch(step[i + kItemAhead].get());
        if (i + kTargetAhead < step.size())
            step[i + kTargetAhead]->prefetch();
        // Stays false when commit throws, so a failed record is dropped like an unchanged one.
        bool changed = false;
        try {
            changed = step[i]->commit();
        } catch (const std::exception& exception) {
            // Runs while a scope closes: the record goes, the step and the close go on.
            System::Log::error(kCommitPlace, "%s", exception.what());
        }
        // Slots before kept hold the changed records in their original order. If only records 1
        // and 3 of four changed, they move to slots 0 and 1, and the erase below cuts the step to
        // two.
        if (changed && kept != i)
            step[kept] = std::move(step[i]);
        kept += changed ? 1 : 0;
    }
    step.erase(step.begin() + static_cast<std::ptrdiff_t>(kept), step.end());
    // The history keeps no room a long edit reserved for records that did not change.
    if (step.capacity() > 2 * step.size())
        step.shrink_to_fit();
    // An edit that changed nothing keeps the redoable steps and does not mark the project
    // modified.
    if (step.empty())
        return;
    if (UndoHistory* history = getHistory()) {
        // Drops the undone steps, which no longer fit the model after a new edit. With position 2,
        // steps 0 and 1 go and position ends at 0, so the new step is the next to undo.
        for (; history->position > 0; --history->position)
            history->steps.pop_front();
        history->steps.push_front(std::move(step));
        // A negative limit would become a huge unsigned number and never trim. At 0 even the step
        // just pushed goes, yet the project still counts as modified. A limit lowered by
        // setUndoMax takes effect here, at the next commit.
        const auto keep = static_cast<std::size_t>(std::max(undoMax_, 0));
        while (history->steps.size() > keep)
            history->steps.pop_back();
    }
    modified_ = true;
}

void UndoService::undoStep(const char* place, const char* format, const Effect::EffectItem* textItem) {
    UndoHistory* history = getHistory();
    if (history == nullptr || history->position >= history->steps.size())
        return;
    // Checked before position moves, so a refused text undo leaves the history as it was. Older
    // steps are not searched for a typing step.
    if (textItem != nullptr && !isSingleEffectItemStep(history->steps[history->position], *textItem))
        return;
    UndoStep& step = history->steps[history->position++];
    System::Log::info(place, format, static_cast<int>(step.size()));
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    scope.notifyObject = scope.refreshTimeSetting = true;
    // Last record first, the reverse of redo, so a record that builds on an earlier one is unwound
    // before it.
    for (auto item = step.rbegin(); item != step.rend(); ++item)
        (*item)->restoreBefore(scope);
    if (textItem != nullptr)
        keepTextRefreshOnly(scope);
}

void UndoService::redoStep(const char* place, const char* format, const Effect::EffectItem* textItem) {
    UndoHistory* history = getHistory();
    if (history == nullptr || history->position == 0)
        return;
    // Only looked at here; position drops once the text check has passed.
    UndoStep& step = history->steps[history->position - 1];
    if (textItem != nullptr && !isSingleEffectItemStep(step, *textItem))
        return;
    --history->position;
    System::Log::info(place, format, static_cast<int>(step.size()));
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    scope.notifyObject = scope.refreshTimeSetting = true;
    for (std::unique_ptr<UndoItem>& item : step)
        item->restoreAfter(scope);
    if (textItem != nullptr)
        keepTextRefreshOnly(scope);
}

void UndoService::undo() {
    undoStep("Undo::UndoService::undo", "Undo: %d", nullptr);
}

void UndoService::redo() {
    redoStep("Undo::UndoService::redo", "Redo: %d", nullptr);
}

void UndoService::undoText(const Effect::EffectItem& item) {
    undoStep("Undo::UndoService::undoText", "UndoText: %d", &item);
}

void UndoService::redoText(const Effect::EffectItem& item) {
    redoStep("Undo::UndoService::redoText", "Redo: %d", &item);
}

bool UndoService::isSingleEffectItemStep(const UndoStep& step, const Effect::EffectItem& item) {
    if (step.size() != 1)
        return false;
    // Null for another kind of record, such as an object rename, which therefore does not count as
    // typing.
    const auto* record = dynamic_cast<const EffectItemRecord*>(step.front().get());
    if (record == nullptr)
        return false;
    const Effect::EffectBase& effect = *record->getTarget();
    // Both halves are checked because undo replays the before-state and redo the after-state.
    return record->getBefore().hasOnlyEffectItem(effect, item) &&
           record->getAfter().hasOnlyEffectItem(effect, item);
}

} // namespace Undo
