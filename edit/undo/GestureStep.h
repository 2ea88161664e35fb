#pragma once

// The undo step of one gesture: a drag or a slider that edits while the pointer moves opens it when
// the gesture starts and ends it when the gesture ends, so that the whole gesture undoes at once. The
// edit scopes of the gesture, and those of the item events it fires, record into the step (see
// Edit::EditScope::openUndo). Ending commits what was recorded; a gesture cancelled, or an owner
// destroyed mid-gesture, ends it the same way, so no step is left open to refuse the shortcuts.
//
// Threads: main thread only, outside an edit scope of its own.

namespace Undo {

class GestureStep {
public:
    GestureStep() = default;
    ~GestureStep();
    GestureStep(const GestureStep&) = delete;
    GestureStep& operator=(const GestureStep&) = delete;

    // Opens the step, unless this gesture holds it already. A step open already (an outer gesture's)
    // is joined: its owner commits. Nothing without an undo service.
    void begin();
    // Commits the step this gesture opened; nothing otherwise. Also the cancel of a gesture.
    void end() noexcept;
    // This gesture opened the step and has not ended it.
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
};

} // namespace Undo
