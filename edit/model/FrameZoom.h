#pragma once

// The timeline's zoom: the width of one frame in pixels times 10000, with the normalising function that
// every assignment runs. A copy carries its normaliser along.
//
// Threads: a plain value.

#include <algorithm>
#include <array>
#include <cstdint>

namespace Edit {

class FrameZoom {
public:
    using Normalizer = std::int32_t (*)(std::int32_t zoom);

    static constexpr std::int32_t kMinimum = 20;
    static constexpr std::int32_t kMaximum = 100000;
    static constexpr std::int32_t kDefault = 10000; // one pixel per frame

    // The zoom steps of the timeline, ascending.
    static constexpr std::array<std::int32_t, 27> kZoomSteps = {
        20,   30,   40,   50,   75,   100,   150,   200,   300,   400,   500,   750,   1000,  1500,
        2000, 3000, 4000, 5000, 7500, 10000, 15000, 20000, 30000, 40000, 50000, 75000, 100000};

    // The first step not below the zoom; the step count when the zoom is above every step.
    static constexpr std::int32_t findZoomStep(std::int32_t zoom) {
        return static_cast<std::int32_t>(std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), zoom) -
                                         kZoomSteps.begin());
    }
    // `n` steps from the zoom, a zoom between two steps counting as the lower one; the ends stay.
    static FrameZoom stepZoom(std::int32_t zoom, std::int32_t n) {
        constexpr std::int32_t count = static_cast<std::int32_t>(kZoomSteps.size());
        std::int32_t i = findZoomStep(zoom);
        if (i < count && zoom < kZoomSteps[static_cast<std::size_t>(i)])
            --i;
        const std::int64_t target = std::clamp<std::int64_t>(std::int64_t{i} + n, 0, count - 1);
        return FrameZoom(kZoomSteps[static_cast<std::size_t>(target)]);
    }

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
