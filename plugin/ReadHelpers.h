#pragma once

// Reads of the built-in readers: whole blocks at a file offset, checked against the file's size before
// any buffer grows, so that a header claiming more than the file holds costs no memory.

#include "core/Buffer.h"
#include "core/file/File.h"
#include "core/log/Exception.h"

#include <cstddef>
#include <cstdint>

namespace Plugin {

// Throws the read fault (30) of "System::File::readBlock" unless `size` bytes exist at `offset`.
inline void requireBytes(const System::File& file, uint64_t offset, uint64_t size) {
    const uint64_t fileSize = file.size();
    if (offset > fileSize || size > fileSize - offset)
        throw System::Exception::fromErrorCode("System::File::readBlock", 30);
}

// Reads exactly `size` bytes at `offset` into `buffer`, grown to fit.
inline void readAt(System::File& file, uint64_t offset, uint64_t size, System::DataBuffer& buffer) {
    requireBytes(file, offset, size);
    buffer.allocMemory(static_cast<std::size_t>(size));
    file.seek(offset);
    file.readBlock(buffer.data(), static_cast<std::size_t>(size));
}

// Reads `rows` rows of `rowBytes` stored one after the other at `offset` straight into an image whose
// rows lie `pitch` apart from `top`: the first stored row into the top row, or into the bottom row for
// rows stored bottom-up.
inline void readRowsAt(System::File& file, uint64_t offset, std::size_t rowBytes, std::size_t rows,
                       unsigned char* top, std::size_t pitch, bool bottomUp) {
    requireBytes(file, offset, uint64_t{rowBytes} * rows);
    file.seek(offset);
    // A read per row costs less than a second pass over the whole image from a staging copy.
    for (std::size_t r = 0; r < rows; ++r)
        file.readBlock(top + (bottomUp ? rows - 1 - r : r) * pitch, rowBytes);
}

} // namespace Plugin
