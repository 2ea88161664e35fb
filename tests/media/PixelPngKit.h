#pragma once

// GPU read-backs (Stack::readTexture's RGBA floats, premultiplied) written as PNGs under the test temp
// folder, for a person to look at.

#include "media/image/ImageService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Stack {

// width x height pixels as <test temp dir>/<folder>/<name>.png.
inline void savePixelsPng(const std::vector<std::array<float, 4>>& pixels, uint32_t width, uint32_t height,
                          const std::string& folder, const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / folder;
    std::filesystem::create_directories(path);
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const float bgra[4] = {pixels[i][2], pixels[i][1], pixels[i][0], pixels[i][3]};
        for (int c = 0; c < 4; ++c)
            bytes[i * 4 + c] = static_cast<uint8_t>(std::lround(std::clamp(bgra[c], 0.0f, 1.0f) * 255));
    }
    Media::ImageService::saveToFile((path / (name + ".png")).string(), bytes.data(), width, height, width * 4,
                                    Media::ImageSourceFormat::Pbgra32, Media::ImageContainer::Png);
}

} // namespace Stack
