/*
 * Maps whole pages for the requested size plus one inaccessible page, and places the data so that
 * its last byte touches that page.
 */
#include "plugin/GuardedBuffer.h"

#include "core/log/Exception.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Plugin {

GuardedBuffer::~GuardedBuffer() {
    release();
}

void GuardedBuffer::release() noexcept {
    if (map_ != nullptr)
        munmap(map_, mapSize_);
    map_ = data_ = nullptr;
    mapSize_ = size_ = 0;
}

void GuardedBuffer::resize(std::size_t size) {
    size = std::max<std::size_t>(size, 1);
    if (map_ != nullptr && size == size_)
        return;
    // The old mapping goes first, so its contents are not carried over and a failed resize leaves
    // the buffer empty.
    release();
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (size + page - 1) / page * page;
    void* map = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw System::Exception::fromErrorCode("Plugin::GuardedBuffer::resize", 14);
    auto* bytes = static_cast<char*>(map);
    if (mprotect(bytes + usable, page, PROT_NONE) != 0) {
        // Saved now, because munmap may overwrite errno.
        const int error = errno;
        munmap(map, usable + page);
        throw System::Exception::fromErrno("mprotect", "Plugin::GuardedBuffer::resize", error);
    }
    map_ = map;
    mapSize_ = usable + page;
    // With 4096-byte pages, 5000 bytes give usable 8192 and a start at offset 3192, so the start
    // is only as aligned as the size.
    data_ = bytes + (usable - size);
    size_ = size;
}

} // namespace Plugin
