#pragma once

// Reads of the built-in readers: whole blocks at a file offset, checked against the file's size before
// any buffer grows, so that a header claiming more than the file holds costs no memory.

#include "core/Buffer.h"
#include "core/log/Exception.h"
#include "core/file/File.h"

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

} // namespace Plugin
