#pragma once

// Read-only listing of a zip archive (used by the package installer).
//
// Entry names come from whoever made the archive, so the listing refuses every name that could lead a
// caller outside its target folder: absolute names, drive letters ("C:"), backslashes, ".." components
// and symbolic links. Each refusal is logged at WARN; the rest of the archive is still listed.
//
// A Zip object belongs to one thread at a time; it keeps the archive open until destroyed.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace System {

class Zip {
public:
    ~Zip();
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // The archive at `path`, or nothing (logged at WARN) when it is missing or not a zip archive.
    static std::unique_ptr<Zip> openFile(const std::string& path);

    // Archive-relative paths of the files, in archive order, with "/" between folder levels ("." and
    // empty components dropped). Folders themselves are not listed. Names not in UTF-8 are read as the
    // legacy code page, as archives made on the original platform store them.
    // `refused` counts the entries left out for their names or kinds.
    std::vector<std::string> listItems(std::size_t* refused = nullptr) const;
    // Streams the file listed as `item` to `sink` in blocks, in order; false when it is not listed, cannot
    // be read, or the sink answers false.
    bool readItem(std::string_view item,
                  const std::function<bool(const char* bytes, std::size_t size)>& sink) const;

private:
    explicit Zip(struct zip* archive) : archive_(archive) {}

    struct zip* archive_;
};

} // namespace System
