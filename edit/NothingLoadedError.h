#pragma once

// The failure of a project or scene file that holds objects none of which could be read: nothing of
// it loaded, so it must not be taken as the user's project (a save would put an empty one over it).
// what() is the failure text.

#include <stdexcept>

namespace Edit {

class NothingLoadedError : public std::runtime_error {
public:
    explicit NothingLoadedError(const std::runtime_error& error) : std::runtime_error(error) {}
};

} // namespace Edit
