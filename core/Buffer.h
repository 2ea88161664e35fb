#pragma once

// Growable memory blocks for whole frames and chunks. A block grows when a larger size is asked for
// and never shrinks until the buffer is destroyed; growing does not keep the old content. Allocation
// failure throws the "not enough memory" failure (code 14) naming the buffer's allocMemory.
// A buffer belongs to one thread at a time; data() stays valid until the next growth.

#include <cstddef>
#include <cstdint>

namespace System {

// A plain heap block.
class DataBuffer {
public:
    DataBuffer() = default;
    ~DataBuffer();
    DataBuffer(DataBuffer&& other) noexcept;
    DataBuffer& operator=(DataBuffer&& other) noexcept;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // Makes room for n bytes and sets the used size to n. A block of at least n bytes is kept as it is.
    void allocMemory(std::size_t n);

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    uint8_t* data_ = nullptr;
};

// A block aligned to 32 bytes, for vector code reading whole registers.
class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 32;

    AlignedBuffer() = default;
    ~AlignedBuffer();
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // As DataBuffer::allocMemory, with an aligned block.
    void allocMemory(std::size_t n);

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

} // namespace System
