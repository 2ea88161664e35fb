#pragma once

// A square premultiplied RGBA image whose alpha falls off softly towards a round edge: the object the
// drawing benchmarks draw.

#include <cmath>
#include <cstdint>
#include <vector>

namespace Bench {

inline std::vector<uint8_t> softImage(uint32_t side) {
    std::vector<uint8_t> pixels(side * side * 4);
    const float last = static_cast<float>(side - 1);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const float dx = (x + 0.5f) / side - 0.5f, dy = (y + 0.5f) / side - 0.5f;
            const float a = std::fmin(std::fmax(1.6f - 3.2f * std::sqrt(dx * dx + dy * dy), 0.0f), 1.0f);
            uint8_t* p = &pixels[(y * side + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(x / last * a * 255));
            p[1] = static_cast<uint8_t>(std::lround(y / last * a * 255));
            p[2] = static_cast<uint8_t>(std::lround(0.5f * a * 255));
            p[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    }
    return pixels;
}

} // namespace Bench
