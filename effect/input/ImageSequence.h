#pragma once

// Numbered image sequences: a file such as "shot0007.png" names the members "shot<digits>.png" of its
// folder from number 7 upwards. The name is split as prefix (folder included, at least one
// character), the digits right before the extension and the extension with its dot; the digits are
// kept as written, so "img01.png" and "img1.png" both hold number 1.
//
// Threads: a scan reads the folder on the calling thread; a scanned sequence is immutable and may be
// shared between threads.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Effect {

struct SequenceName {
    std::string_view prefix;
    std::string_view digits;
    std::string_view suffix;
};

// The parts of a numbered name, or nothing when the name has no digits right before a last extension
// (or nothing but digits before it). Splits as "^(.+?)([0-9]+)(\.[^.]+)$" would, without a regex.
std::optional<SequenceName> splitSequenceName(std::string_view path);

// The digits as a number, or nothing when they do not fit a 32-bit integer.
std::optional<int32_t> parseSequenceNumber(std::string_view digits);

class ImageSequence {
public:
    // Scans the folder of `path`: members numbered at least as the chosen file, the first listed
    // digit text of each number kept. A name that does not split or whose number does not fit is
    // skipped; an unreadable folder leaves the sequence empty.
    static ImageSequence scan(const std::string& path);

    // The member for `wanted` clamped to first .. last, or the nearest lower member; empty when there
    // is none (the caller shows the plain file then). Writes into `out` so that a caller reusing it
    // allocates nothing once it has grown.
    bool lookup(int64_t wanted, std::string& out) const;

    bool empty() const { return files.empty(); }

    std::string prefix;
    std::string suffix;
    int32_t first = 0;
    int32_t last = 0;
    std::map<int32_t, std::string> files; // number -> digit text
};

} // namespace Effect
