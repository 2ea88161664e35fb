#pragma once

// A file that exists only for a while: the object removes the file at its path when it is destroyed,
// so that a failure half-way through writing leaves nothing behind. release() keeps the file.
// One owner, one thread at a time; moving hands the file over.

#include <chrono>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace System {

class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::string path) noexcept : path_(std::move(path)) {}
    ~TempFile() { remove(); }

    TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFile& operator=(TempFile&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const noexcept { return path_; }
    // Keeps the file where it is and gives its path back; the object holds nothing afterwards.
    std::string release() noexcept { return std::exchange(path_, {}); }

private:
    // A file that is gone already, or cannot be removed, is no failure here: nothing could be done.
    void remove() noexcept {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    std::string path_;
};

// A new name of that form for `target` (a path or a bare name): "<target>.<8 letters or digits>.tmp",
// drawn at random per thread. The caller creates it exclusively (O_EXCL) and locks it while it writes.
std::string temporaryNameFor(std::string_view target);

// Whether `name` (without folder) has the form of File::openTemporaryBeside's files for a file named
// `target`: "<target>.<8 letters or digits>.tmp"; sets `target` then.
bool isTemporaryName(std::string_view name, std::string_view& target);

// Removes from `folder` (path variables are expanded) what saves that never finished left: each
// temporary of a target `isOurs` accepts, that no writer holds open (its writer locks it) and that has
// not changed for `minimumAge` (a writer between its open and its lock, or one that does not lock).
// Returns how many went; what cannot be listed, opened or removed stays, silently. Any thread.
int removeAbandonedTemporaries(std::string_view folder, bool (*isOurs)(std::string_view target),
                               std::chrono::seconds minimumAge);

} // namespace System
