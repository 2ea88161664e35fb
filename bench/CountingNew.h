#pragma once

// Replaces the global new and delete of a benchmark program with ones that count allocations, for
// figures such as "allocs/hit". Include it in exactly one source file of the program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// The replacement new and delete below pair malloc with free; GCC sees only the operator names.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace Bench {
inline std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    Bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
