#pragma once

// The recorded state of one effect: a clone of each item and the two switches. At commit, equal clone
// pairs are dropped and a changed text keeps only the part that differs, so a step of typing holds a
// few characters, not two whole texts.
//
// Threads: main thread only, inside an edit scope.

#include <cstdint>
#include <memory>
#include <vector>

namespace Edit {
class EditScope;
} // namespace Edit

namespace Effect {

class EffectBase;
class EffectItem;

class EffectUndoUpdate {
public:
    EffectUndoUpdate();
    ~EffectUndoUpdate();
    EffectUndoUpdate(EffectUndoUpdate&&) noexcept;
    EffectUndoUpdate& operator=(EffectUndoUpdate&&) noexcept;

    void store(const EffectBase& effect);
    // Throws "different number of items." when the effect's item count is no longer the recorded one.
    void restore(const std::shared_ptr<EffectBase>& effect, Edit::EditScope& scope) const;
    // Throws "different number of items." when the two states' counts differ.
    static bool commit(EffectUndoUpdate& before, EffectUndoUpdate& after);
    // Every kept clone stands at the index of `item` in the effect's list, and one does. Throws
    // "different number of items." when the state's count is not the effect's.
    bool hasOnlyEffectItem(const EffectBase& effect, const EffectItem& item) const;

    // One per item of the effect, in order; empty where commit found no change.
    std::vector<std::unique_ptr<EffectItem>> items;
    bool disable = false;
    bool lock = false;
};

} // namespace Effect
