#pragma once

// Small premultiplied pictures for the filter tests: integer loads as the shaders make them and the
// upload in 8-bit steps the references start from.

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"
#include "media/image/ImageService.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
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

// Bilinear filtering as the sampler does it, with its addressing per axis (border: transparent).
inline std::array<float, 4> sample(const Picture& in, float u, float v, Media::TextureAddressMode addressU,
                                   Media::TextureAddressMode addressV) {
    const auto address = [](int32_t i, int32_t size, Media::TextureAddressMode mode) {
        if (mode == Media::TextureAddressMode::Clamp)
            return std::clamp(i, 0, size - 1);
        if (mode == Media::TextureAddressMode::Wrap)
            return ((i % size) + size) % size;
        if (mode == Media::TextureAddressMode::Mirror) {
            const int32_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
            return m < size ? m : 2 * size - 1 - m;
        }
        return i; // border: outside reads as transparent
    };
    const float x = u * static_cast<float>(in.width) - 0.5f, y = v * static_cast<float>(in.height) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    std::array<float, 4> sum{};
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const float w = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay);
            const std::array<float, 4> t = in.at(address(static_cast<int32_t>(fx) + dx, in.width, addressU),
                                                 address(static_cast<int32_t>(fy) + dy, in.height, addressV));
            for (int c = 0; c < 4; ++c)
                sum[c] += w * t[c];
        }
    return sum;
}

// The picture as a PNG in the test folder's "filters" folder, for a person to look at.
inline void savePng(const Picture& picture, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "filters";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> bytes;
    for (const std::array<float, 4>& p : picture.pixels)
        for (int c : {2, 1, 0, 3})
            bytes.push_back(static_cast<uint8_t>(std::lround(std::clamp(p[c], 0.0f, 1.0f) * 255)));
    Media::ImageService::saveToFile(
        (folder / (name + ".png")).string(), bytes.data(), static_cast<uint32_t>(picture.width),
        static_cast<uint32_t>(picture.height), static_cast<uint32_t>(picture.width) * 4,
        Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
}

// Every channel of two pictures of one size within `tolerance`; the first three misses are named.
template <class P>
void expectNear(const P& got, const P& expected, float tolerance, const std::string& what) {
    ASSERT_EQ(got.width, expected.width) << what;
    ASSERT_EQ(got.height, expected.height) << what;
    int failures = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            if (!(std::abs(got.pixels[i][c] - expected.pixels[i][c]) <= tolerance) && ++failures <= 3)
                ADD_FAILURE() << what << " at (" << i % got.width << ", " << i / got.width << ") channel "
                              << c << ": " << got.pixels[i][c] << " against " << expected.pixels[i][c];
    EXPECT_EQ(failures, 0) << what;
}

} // namespace FilterKit
