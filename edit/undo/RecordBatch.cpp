/*
 * Hands out record memory from one shared block while a batch is open, and from the heap
 * otherwise. A header before each record tells release which of the two it came from. The block is
 * freed when its count reaches zero, whether by close or by the last record.
 */
#include "edit/undo/RecordBatch.h"

#include <atomic>
#include <new>
#include <utility>

namespace Undo {

namespace {

struct Batch;

// Before each record: the batch it lies in, null for memory of its own. Keeps records 16-aligned.
struct alignas(16) Header {
    Batch* batch;
};

struct alignas(16) Batch {
    // The records alive in it, plus one while it is open.
    std::atomic<std::size_t> live{1};
    char* next = nullptr;
    char* end = nullptr;
};

Batch* openBatch = nullptr;

std::size_t slotSize(std::size_t size) {
    // Rounds the record up to 16 bytes and adds the header: 40 bytes become 48, plus 16 makes 64.
    return sizeof(Header) + (size + alignof(Header) - 1) / alignof(Header) * alignof(Header);
}

void drop(Batch* batch) noexcept {
    // The thread that takes the count from 1 to 0 frees the block; acquire-release ordering makes
    // the other threads' earlier use of it visible first.
    if (batch->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        batch->~Batch();
        ::operator delete(batch);
    }
}

} // namespace

void RecordBatch::open(std::size_t size, std::size_t count) {
    close();
    const std::size_t room = slotSize(size) * count;
    void* memory = ::operator new(sizeof(Batch) + room);
    auto* batch = new (memory) Batch;
    batch->next = static_cast<char*>(memory) + sizeof(Batch);
    batch->end = batch->next + room;
    openBatch = batch;
}

void RecordBatch::close() {
    if (openBatch != nullptr)
        drop(std::exchange(openBatch, nullptr));
}

void* RecordBatch::allocate(std::size_t size) {
    const std::size_t slot = slotSize(size);
    Header* header = nullptr;
    if (openBatch != nullptr && static_cast<std::size_t>(openBatch->end - openBatch->next) >= slot) {
        header = new (openBatch->next) Header{openBatch};
        openBatch->next += slot;
        // Relaxed is enough: the open batch's own count keeps live above zero here.
        openBatch->live.fetch_add(1, std::memory_order_relaxed);
    } else {
        header = new (::operator new(slot)) Header{nullptr};
    }
    return header + 1;
}

void RecordBatch::release(void* memory) noexcept {
    if (memory == nullptr)
        return;
    Header* header = static_cast<Header*>(memory) - 1;
    if (header->batch != nullptr)
        drop(header->batch);
    else
        ::operator delete(header);
}

} // namespace Undo
