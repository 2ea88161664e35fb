#pragma once

// A rectangle of whole pixels (or texels), without the drawing libraries, for the GPU buffers too.

#include <algorithm>
#include <cstdint>

namespace Media {

// Whole pixels; right and bottom are exclusive. Empty when it holds no pixel.
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    // Grows to hold `other` as well; an empty one adds nothing.
    void unite(const PixelRect& other) {
        if (other.empty())
            return;
        if (empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    // The part inside `other`, empty ({}) when they do not meet.
    PixelRect intersected(const PixelRect& other) const {
        PixelRect part{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                       std::min(bottom, other.bottom)};
        return part.empty() ? PixelRect{} : part;
    }
    bool operator==(const PixelRect&) const = default;
};

} // namespace Media
