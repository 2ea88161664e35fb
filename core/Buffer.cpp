#include "core/Buffer.h"

#include "core/log/Exception.h"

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

template <std::size_t Alignment> GrowableBlock<Alignment>::~GrowableBlock() {
    std::free(data_);
}

template <std::size_t Alignment>
GrowableBlock<Alignment>::GrowableBlock(GrowableBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

template <std::size_t Alignment>
GrowableBlock<Alignment>& GrowableBlock<Alignment>::operator=(GrowableBlock&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

template <std::size_t Alignment> void GrowableBlock<Alignment>::grow(std::size_t n, const char* place) {
    if (capacity_ < n) {
        // The old content is not needed, so free first and never hold both blocks at once.
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        size_ = 0;
        void* block = nullptr;
        if (!tooLarge(n)) {
            // aligned_alloc wants a whole number of alignment units.
            block = Alignment == 0 ? std::malloc(n)
                                   : std::aligned_alloc(Alignment, (n + Alignment - 1) & ~(Alignment - 1));
        }
        if (block == nullptr)
            throw Exception::fromErrorCode(place, kNotEnoughMemory);
        data_ = static_cast<uint8_t*>(block);
        capacity_ = n;
    }
    size_ = n;
}

template class GrowableBlock<0>;
template class GrowableBlock<32>;

} // namespace System
