/*
 * Records an effect's items and its two switches so that an undo item can put them back. store
 * clones the live state, once before an edit and once after it; commit then compares the two
 * states and empties the pairs that are equal. restore writes back only the clones that remain,
 * matching them to the live items by index, which is why each step first checks that the counts
 * agree.
 */
#include "edit/undo/EffectUndoUpdate.h"

#include "core/log/Exception.h"
#include "edit/EditScope.h"
#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

namespace Effect {

namespace {

constexpr const char* kDifferentCount = "different number of items.";

} // namespace

EffectUndoUpdate::EffectUndoUpdate() = default;
EffectUndoUpdate::~EffectUndoUpdate() = default;
EffectUndoUpdate::EffectUndoUpdate(EffectUndoUpdate&&) noexcept = default;
EffectUndoUpdate& EffectUndoUpdate::operator=(EffectUndoUpdate&&) noexcept = default;

void EffectUndoUpdate::store(const EffectBase& effect) {
    items.clear();
    items.reserve(effect.itemList.size());
    for (const EffectItem* item : effect.itemList)
        items.push_back(item->clone());
    disable = effect.disable;
    lock = effect.lock;
}

void EffectUndoUpdate::restore(const std::shared_ptr<EffectBase>& effect, Edit::EditScope& scope) const {
    // Checked before anything is written, so a mismatch throws with the effect and the scope
    // untouched.
    if (items.size() != effect->itemList.size())
        throw System::Exception::fromMessage("Effect::EffectUndoUpdate::restore", kDifferentCount);
    scope.rebuildSetting = scope.refreshTimeSetting = scope.refreshColorSetting = scope.refreshTextSetting =
        true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An empty slot means commit found no change there, so the live item keeps its value.
        if (items[i])
            effect->itemList[i]->assign(*items[i]);
    }
    effect->disable = disable;
    effect->lock = lock;
    effect->changed = true;
}

bool EffectUndoUpdate::commit(EffectUndoUpdate& before, EffectUndoUpdate& after) {
    if (before.items.size() != after.items.size())
        throw System::Exception::fromMessage("Effect::EffectUndoUpdate::commit", kDifferentCount);
    bool kept = false;
    for (std::size_t i = 0; i < before.items.size(); ++i) {
        std::unique_ptr<EffectItem>& old = before.items[i];
        std::unique_ptr<EffectItem>& now = after.items[i];
        if (!old || !now)
            continue;
        if (old->equals(*now)) {
            old.reset();
            now.reset();
            continue;
        }
        kept = true;
        auto* oldText = dynamic_cast<EffectItemText*>(old.get());
        auto* newText = dynamic_cast<EffectItemText*>(now.get());
        // Runs only on a pair already known to differ, so the shortened texts cannot affect the
        // comparison above.
        if (oldText != nullptr && newText != nullptr)
            EffectItemText::reduceToDifference(*oldText, *newText);
    }
    // A switch alone counts as a change: with disable going from false to true and equal items,
    // every pair is emptied and the result is still true.
    return kept || before.disable != after.disable || before.lock != after.lock;
}

bool EffectUndoUpdate::hasOnlyEffectItem(const EffectBase& effect, const EffectItem& item) const {
    if (items.size() != effect.itemList.size())
        throw System::Exception::fromMessage("Effect::EffectUndoUpdate::hasOnlyEffectItem", kDifferentCount);
    bool found = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Meaningful after commit, since a fresh store fills every slot. With only slot 1 of three
        // kept, itemList[1] gives true and any other item false; with no slot kept the result is
        // false.
        if (!items[i])
            continue;
        if (effect.itemList[i] != &item)
            return false;
        found = true;
    }
    return found;
}

} // namespace Effect
