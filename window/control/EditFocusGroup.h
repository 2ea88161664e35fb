#pragma once

// Fields of one window that take turns with the Tab key. The members share one list, in joining
// order; destroying any member empties the whole list, so no member keeps a pointer to a gone one.
//
// Main thread only.

#include <memory>
#include <vector>

namespace Control {

class EditFocusGroup {
public:
    using Members = std::vector<EditFocusGroup*>;

    EditFocusGroup() = default;
    virtual ~EditFocusGroup();
    EditFocusGroup(const EditFocusGroup&) = delete;
    EditFocusGroup& operator=(const EditFocusGroup&) = delete;

    virtual void setFocus(bool on) = 0;
    virtual bool canFocus() = 0;

    // Leaves any earlier group (which forgets it) and appends itself to `members`.
    void joinGroup(std::shared_ptr<Members> members);
    // Tab: focus to the next member (or the previous one, backward) that can take it, wrapping
    // around. False when the group has fewer than two members, this one is not in it or no other can
    // take the focus.
    bool moveFocus(bool backward);
    bool inGroup() const { return group_ != nullptr; }

private:
    std::shared_ptr<Members> group_;
};

} // namespace Control
