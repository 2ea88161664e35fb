#pragma once

// Small premultiplied pictures for the filter tests: integer loads as the shaders make them and the
// upload in 8-bit steps the references start from.

#include "media/gpu/GpuBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace FilterKit {

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<std::array<float, 4>> pixels;
    // Transparent black outside.
    std::array<float, 4> at(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {0, 0, 0, 0};
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
};

// The picture as an 8-bit BGRA texture.
inline std::shared_ptr<Media::ResourceBuffer> upload(const Picture& picture) {
    std::vector<uint8_t> bytes;
    for (const std::array<float, 4>& p : picture.pixels)
        for (int c : {2, 1, 0, 3})
            bytes.push_back(static_cast<uint8_t>(std::lround(p[c] * 255)));
    auto image = std::make_shared<Media::ResourceBuffer>(0u, 0u);
    image->copyFromRGBA(87, bytes.data(), static_cast<uint32_t>(picture.width),
                        static_cast<uint32_t>(picture.height));
    return image;
}

// Every channel of `got` within `tolerance` of `expected`, the sizes equal; the first three misses are
// told. `Image` has width, height and row-major pixels.
template <class Image>
void expectNear(const Image& got, const Image& expected, float tolerance, const std::string& what) {
    ASSERT_EQ(got.width, expected.width) << what;
    ASSERT_EQ(got.height, expected.height) << what;
    const auto width = static_cast<std::size_t>(got.width);
    int failures = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            if (!(std::abs(got.pixels[i][c] - expected.pixels[i][c]) <= tolerance) && ++failures <= 3)
                ADD_FAILURE() << what << " at (" << i % width << ", " << i / width << ") channel " << c
                              << ": " << got.pixels[i][c] << " against " << expected.pixels[i][c];
    EXPECT_EQ(failures, 0) << what;
}

} // namespace FilterKit
