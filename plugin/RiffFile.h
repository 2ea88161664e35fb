#pragma once

// The chunk walker of RIFF files (AVI, WAVE). A chunk is a cursor {size, start, pos}: the bytes of its
// data and the walk position among its children. Walking runs in 64 bits and every chunk ends within its
// parent and the file: a size that runs past either is cut there and ends the walk of that parent.
//
// Threads: one owner; the walker moves its file's position. Ownership: the caller owns the file.

#include <cstdint>

namespace System {
class File;
}

namespace Media {

struct RiffChunk {
    uint64_t size = 0;
    uint64_t start = 0;
    uint64_t pos = 0;

    uint64_t end() const { return start + size; }
    bool inside(uint64_t position) const { return position >= start && position < end(); }
    void rewind() { pos = start; }
};

class RiffFile {
public:
    explicit RiffFile(System::File& file);

    // The chunk of the file's RIFF header when its form type is `formType`; false for another form.
    // Throws "invalid RIFF file." when the file does not start with "RIFF".
    bool getRiffChunk(uint32_t formType, RiffChunk& out);
    // The next child of `parent` (from its pos) named `id`, or a "LIST" of that list type; the parent's
    // pos moves past every child looked at.
    bool getChunk(uint32_t id, RiffChunk& out, RiffChunk& parent);
    // The next child of `parent` whatever its name: its identifier and data, a list's type not read.
    bool nextChunk(uint32_t& id, RiffChunk& out, RiffChunk& parent);

    System::File& file() { return file_; }
    uint64_t fileSize() const { return fileSize_; }

private:
    System::File& file_;
    uint64_t fileSize_;
};

// Four characters as a little-endian number.
constexpr uint32_t riffCode(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

} // namespace Media
