#pragma once

// The timeline's zoom: the width of one frame in pixels times 10000, with the normalising function that
// every assignment runs. A copy carries its normaliser along.
//
// Threads: a plain value.

#include <algorithm>
#include <cstdint>

namespace Edit {

class FrameZoom {
public:
    using Normalizer = std::int32_t (*)(std::int32_t zoom);

    static constexpr std::int32_t kMinimum = 20;
    static constexpr std::int32_t kMaximum = 100000;
    static constexpr std::int32_t kDefault = 10000; // one pixel per frame

    // A scene's normaliser.
    static std::int32_t clampZoom(std::int32_t zoom) { return std::clamp(zoom, kMinimum, kMaximum); }

    // A null normaliser keeps every value.
    explicit FrameZoom(std::int32_t zoom = kDefault, Normalizer normalize = clampZoom)
        : normalize_(normalize), zoom_(apply(zoom)) {}

    FrameZoom& operator=(std::int32_t zoom) {
        zoom_ = apply(zoom);
        return *this;
    }

    std::int32_t get() const { return zoom_; }
    Normalizer getNormalizer() const { return normalize_; }

private:
    std::int32_t apply(std::int32_t zoom) const { return normalize_ != nullptr ? normalize_(zoom) : zoom; }

    Normalizer normalize_;
    std::int32_t zoom_;
};

} // namespace Edit
