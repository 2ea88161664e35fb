#include "core/Buffer.h"

#include "core/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace System {
namespace {

constexpr uint32_t kNotEnoughMemory = 14;

// No object may be larger than PTRDIFF_MAX; such sizes are refused before the allocator sees them.
bool tooLarge(std::size_t n) {
    return n > static_cast<std::size_t>(PTRDIFF_MAX);
}

} // namespace

DataBuffer::~DataBuffer() {
    std::free(data_);
}

DataBuffer::DataBuffer(DataBuffer&& other) noexcept
    : size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

DataBuffer& DataBuffer::operator=(DataBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

void DataBuffer::allocMemory(std::size_t n) {
    if (capacity_ < n) {
        // The old content is not needed, so free first and never hold both blocks at once.
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
        void* block = tooLarge(n) ? nullptr : std::malloc(n);
        if (block == nullptr)
            throw Exception::fromErrorCode("System::DataBuffer::allocMemory", kNotEnoughMemory);
        data_ = static_cast<uint8_t*>(block);
        capacity_ = n;
    }
    size_ = n;
}

AlignedBuffer::~AlignedBuffer() {
    std::free(data_);
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void AlignedBuffer::allocMemory(std::size_t n) {
    if (capacity_ < n) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
        // aligned_alloc wants a whole number of alignment units.
        void* block =
            tooLarge(n) ? nullptr : std::aligned_alloc(kAlignment, (n + kAlignment - 1) & ~(kAlignment - 1));
        if (block == nullptr)
            throw Exception::fromErrorCode("System::AlignedBuffer::allocMemory", kNotEnoughMemory);
        data_ = static_cast<uint8_t*>(block);
        capacity_ = n;
    }
    size_ = n;
}

} // namespace System
