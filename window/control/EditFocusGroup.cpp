/*
 * Keeps fields in one shared list and hands the focus around it as a ring, in joining order,
 * passing over members that cannot take it.
 */
#include "window/control/EditFocusGroup.h"

#include <algorithm>

namespace Control {

EditFocusGroup::~EditFocusGroup() {
    if (group_)
        group_->clear();
}

void EditFocusGroup::joinGroup(std::shared_ptr<Members> members) {
    // The earlier group forgets this member, so it never holds a pointer to it once it is gone.
    if (group_)
        std::erase(*group_, this);
    group_ = std::move(members);
    if (group_)
        group_->push_back(this);
}

bool EditFocusGroup::moveFocus(bool backward) {
    if (!group_ || group_->size() < 2)
        return false;
    const Members& members = *group_;
    const auto self = std::find(members.begin(), members.end(), this);
    if (self == members.end())
        return false;
    const auto n = static_cast<std::ptrdiff_t>(members.size());
    // Going backward adds n - 1 places, which modulo n is one place back without a negative
    // remainder: with n = 3 and start = 0 the loop tries 2, then 4 % 3 = 1.
    const std::ptrdiff_t start = self - members.begin(), step = backward ? n - 1 : 1;
    for (std::ptrdiff_t k = 1; k < n; ++k) {
        EditFocusGroup* next = members[static_cast<std::size_t>((start + k * step) % n)];
        if (next->canFocus()) {
            setFocus(false);
            next->setFocus(true);
            return true;
        }
    }
    return false;
}

} // namespace Control
