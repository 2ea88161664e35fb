#pragma once

// Reads of the built-in readers: whole blocks at a file offset, checked against the file's size before
// any buffer grows, so that a header claiming more than the file holds costs no memory.

#include "core/Buffer.h"
#include "core/file/File.h"
#include "core/log/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Reads `rows` rows of `rowBytes` stored one after the other at `offset` into an image whose rows lie
// `pitch` apart from `top`: the first stored row into the top row, or into the bottom row for rows
// stored bottom-up. The rows pass through `staging` a cache-sized piece at a time, so the copy into
// place reads bytes still in the cache and the staging stays small whatever the image.
inline void readRowsAt(System::File& file, uint64_t offset, std::size_t rowBytes, std::size_t rows,
                       unsigned char* top, std::size_t pitch, bool bottomUp, System::DataBuffer& staging) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    requireBytes(file, offset, uint64_t{rowBytes} * rows);
    file.seek(offset);
    if (rowBytes == 0)
        return;
    const std::size_t pieceRows = std::max<std::size_t>(1, kPiece / rowBytes);
    staging.allocMemory(std::min(pieceRows, rows) * rowBytes);
    for (std::size_t row = 0; row < rows;) {
        const std::size_t count = std::min(pieceRows, rows - row);
        file.readBlock(staging.data(), count * rowBytes);
        for (std::size_t r = 0; r < count; ++r, ++row)
            std::memcpy(top + (bottomUp ? rows - 1 - row : row) * pitch, staging.data() + r * rowBytes,
                        rowBytes);
    }
}

} // namespace Plugin
