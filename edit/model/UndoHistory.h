#pragma once

// The undo items' common base and the undo history a scene keeps. Both live with the model so that a
// scene owns its history (it goes with the scene) without the model linking the undo service: the items
// themselves are made by the undo service (edit/undo/).
//
// Threads: main thread only.
// Ownership: a step owns its items; the history owns its steps.

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace Edit {
class EditScope;
} // namespace Edit

namespace Undo {

class UndoItem {
public:
    virtual ~UndoItem() = default;
    // Takes the after-state, drops what did not change, and tells whether anything changed.
    virtual bool commit() = 0;
    virtual void storeBefore() = 0;
    virtual void storeAfter() = 0;
    // Puts the before-state back (undo), raising on the scope the refreshes and events it needs.
    virtual void restoreBefore(Edit::EditScope& scope) = 0;
    // Puts the after-state back (redo).
    virtual void restoreAfter(Edit::EditScope& scope) = 0;
    // Asks the cache for what commit will read, a few records ahead of it: a long step touches objects
    // spread over the heap. A hint only.
    virtual void prefetch() const {}
};

using UndoStep = std::vector<std::unique_ptr<UndoItem>>;

class UndoHistory {
public:
    // Newest first.
    std::deque<UndoStep> steps;
    // Steps at the front that are undone: steps[position] is the next to undo, steps[position - 1] the
    // next to redo.
    std::size_t position = 0;
};

} // namespace Undo
