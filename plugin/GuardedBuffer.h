#pragma once

// A buffer a plug-in writes into, ending exactly at a page boundary before a page that cannot be
// touched: a write past the size the plug-in declared faults at once, inside the guarded call, instead
// of spoiling the heap. The mapping is kept while the size stays the same, so repeated reads allocate
// nothing. One owner; one thread at a time.

#include <cstddef>

namespace Plugin {

class GuardedBuffer {
public:
    GuardedBuffer() = default;
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Room for `size` bytes (at least one), zeroed when the mapping is new. Throws when no memory is
    // left.
    void resize(std::size_t size);
    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;

    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace Plugin
