#pragma once

// Growable memory blocks for whole frames and chunks. A block grows when a larger size is asked for
// and never shrinks until the buffer is destroyed; growing does not keep the old content. Allocation
// failure throws the "not enough memory" failure (code 14) naming the buffer's allocMemory.
// A buffer belongs to one thread at a time; data() stays valid until the next growth.

#include <cstddef>
#include <cstdint>

namespace System {

// The block both buffers share; Alignment 0 means the allocator's own.
template <std::size_t Alignment> class GrowableBlock {
public:
    GrowableBlock() = default;
    ~GrowableBlock();
    GrowableBlock(GrowableBlock&& other) noexcept;
    GrowableBlock& operator=(GrowableBlock&& other) noexcept;
    GrowableBlock(const GrowableBlock&) = delete;
    GrowableBlock& operator=(const GrowableBlock&) = delete;

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

protected:
    // Makes room for n bytes and sets the used size to n; a failure names `place`.
    void grow(std::size_t n, const char* place);

private:
    uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

extern template class GrowableBlock<0>;
extern template class GrowableBlock<32>;

// A plain heap block.
class DataBuffer : public GrowableBlock<0> {
public:
    // Makes room for n bytes and sets the used size to n. A block of at least n bytes is kept as it is.
    void allocMemory(std::size_t n) { grow(n, "System::DataBuffer::allocMemory"); }
};

// A block aligned to 32 bytes, for vector code reading whole registers.
class AlignedBuffer : public GrowableBlock<32> {
public:
    static constexpr std::size_t kAlignment = 32;

    // As DataBuffer::allocMemory, with an aligned block.
    void allocMemory(std::size_t n) { grow(n, "System::AlignedBuffer::allocMemory"); }
};

} // namespace System
