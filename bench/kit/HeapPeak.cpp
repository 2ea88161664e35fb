/*
 * Routes the program's global new and delete through malloc and free while keeping two
 * process-wide counters. A successful take adds the block's usable size and may raise the peak;
 * give subtracts the same measure. A benchmark calls resetHeapPeak before the work and heapPeak
 * after it.
 */
#include "HeapPeak.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

// The replacement new and delete below pair malloc with free; GCC sees only the operator names.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* take(std::size_t size) noexcept {
    // malloc(0) may return null, which operator new would report as a failure, so an empty request
    // takes one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        return nullptr;
    // What malloc really gives, so that small blocks count with their rounding.
    const std::size_t now =
        inUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
    std::size_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a peak as
    // high. With 80 in use and a peak of 100, a 32-byte block gives 112 and raises it.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return block;
}

void give(void* block) noexcept {
    if (block == nullptr)
        return;
    // Comes before the free, since only a live block can be asked its size.
    inUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* block = take(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return take(size);
}
void operator delete(void* block) noexcept {
    give(block);
}
void operator delete(void* block, std::size_t) noexcept {
    give(block);
}
void operator delete[](void* block) noexcept {
    give(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    give(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    give(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    give(block);
}

namespace Bench {

std::size_t heapInUse() {
    return inUse.load(std::memory_order_relaxed);
}

std::size_t heapPeak() {
    return peak.load(std::memory_order_relaxed);
}

void resetHeapPeak() {
    peak.store(inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace Bench
