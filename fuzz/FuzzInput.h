#pragma once

// Reads a fuzz input front to back: fixed-size numbers and length-prefixed pieces. A read past the end
// gives nothing and leaves the reader empty.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace Fuzz {

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_; }

    // n bytes, or an empty span when fewer are left.
    std::span<const uint8_t> bytes(std::size_t n) {
        if (n > size_) {
            size_ = 0;
            return {};
        }
        std::span<const uint8_t> piece(data_, n);
        data_ += n;
        size_ -= n;
        return piece;
    }
    // A little-endian number, 0 when too few bytes are left.
    template <class T> T number() {
        T value{};
        const auto piece = bytes(sizeof(T));
        if (!piece.empty())
            std::memcpy(&value, piece.data(), sizeof(T));
        return value;
    }
    // A piece prefixed by its 16-bit size; cut short at the end of the input.
    std::span<const uint8_t> piece() {
        const auto size = number<uint16_t>();
        return bytes(size < size_ ? size : size_);
    }

private:
    const uint8_t* data_;
    std::size_t size_;
};

} // namespace Fuzz
