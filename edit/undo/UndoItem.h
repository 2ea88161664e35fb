#pragma once

// The one kind of undo item: a target and two copies of one state type, before and after the change.
//
// A state type S over target T provides
//     void store(const T& target);                         // copy the state out of the target
//     void restore(const std::shared_ptr<T>& target, Edit::EditScope& scope) const;
//     static bool commit(S& before, S& after);             // drop what did not change; changed?
// and restoring raises on the scope what must be refreshed or fired for it.
//
// Threads: main thread only.
// Ownership: the item shares its target, so a removed object or layer can come back.

#include "edit/model/UndoHistory.h"
#include "edit/undo/RecordBatch.h"

#include <memory>
#include <utility>

namespace Undo {

template <class Target, class State> class UndoItemTemplate final : public UndoItem {
public:
    // Takes the before-state now.
    explicit UndoItemTemplate(std::shared_ptr<Target> target) : target_(std::move(target)) {
        before_.store(*target_);
    }

    bool commit() override {
        after_.store(*target_);
        return State::commit(before_, after_);
    }
    void storeBefore() override { before_.store(*target_); }
    void storeAfter() override { after_.store(*target_); }
    void restoreBefore(Edit::EditScope& scope) override { before_.restore(target_, scope); }
    void restoreAfter(Edit::EditScope& scope) override { after_.restore(target_, scope); }
    void prefetch() const override {
        for (std::size_t line = 64; line < sizeof(*this); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(this) + line);
        if constexpr (requires(const Target& target) { State::prefetch(target); })
            State::prefetch(*target_);
        else
            __builtin_prefetch(target_.get());
    }

    static void* operator new(std::size_t size) { return RecordBatch::allocate(size); }
    static void operator delete(void* memory) noexcept { RecordBatch::release(memory); }

    const std::shared_ptr<Target>& getTarget() const { return target_; }
    State& getBefore() { return before_; }
    State& getAfter() { return after_; }
    const State& getBefore() const { return before_; }
    const State& getAfter() const { return after_; }

private:
    std::shared_ptr<Target> target_;
    State before_;
    State after_;
};

} // namespace Undo
