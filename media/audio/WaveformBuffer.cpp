#include "media/audio/WaveformBuffer.h"

#include "media/audio/AudioBuffer.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Media {
namespace {

uint8_t toByte(float value) {
    const float scaled = (value + 1.0f) * 128.0f;
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// Widens [low, high] to the samples [begin, end). A NaN sample changes neither: each comparison
// keeps the running value unless the sample is strictly beyond it, as the vector min and max do.
void widen(const float* samples, uint64_t begin, uint64_t end, float& low, float& high) {
    uint64_t i = begin;
#ifdef __SSE2__
    if (end - begin >= 16) {
        // Four running pairs, so that successive comparisons do not wait for each other.
        __m128 lows[4], highs[4];
        for (int k = 0; k < 4; ++k) {
            lows[k] = _mm_set1_ps(low);
            highs[k] = _mm_set1_ps(high);
        }
        for (; i + 16 <= end; i += 16) {
            for (int k = 0; k < 4; ++k) {
                const __m128 v = _mm_loadu_ps(samples + i + 4 * k);
                lows[k] = _mm_min_ps(v, lows[k]);
                highs[k] = _mm_max_ps(v, highs[k]);
            }
        }
        alignas(16) float lane[2][4];
        _mm_store_ps(lane[0], _mm_min_ps(_mm_min_ps(lows[0], lows[1]), _mm_min_ps(lows[2], lows[3])));
        _mm_store_ps(lane[1], _mm_max_ps(_mm_max_ps(highs[0], highs[1]), _mm_max_ps(highs[2], highs[3])));
        for (int k = 0; k < 4; ++k) {
            low = std::min(low, lane[0][k]);
            high = std::max(high, lane[1][k]);
        }
    }
#endif
    for (; i < end; ++i) {
        low = samples[i] < low ? samples[i] : low;
        high = samples[i] > high ? samples[i] : high;
    }
}

} // namespace

WaveformBuffer::WaveformBuffer(int32_t count) : count_(std::max(count, 0)) {
    points_.allocMemory(std::size_t(count_) * 2);
    if (count_ > 0)
        std::memset(points_.data(), 0, points_.size());
}

void WaveformBuffer::setBlock(const AudioBuffer* block, int32_t blockIndex) {
    if (blockIndex < 0 || int64_t{count_} < (int64_t{blockIndex} + 1) * kPointsPerBlock)
        return;
    uint8_t* out = points_.data() + std::size_t(blockIndex) * kPointsPerBlock * 2;
    if (block == nullptr) {
        std::memset(out, 0, kPointsPerBlock * 2);
        return;
    }
    const uint64_t length = block->getLength();
    const float* left = block->getBuffer(0);
    const float* right = block->getBuffer(1);
    uint64_t begin = 0;
    for (int p = 1; p <= kPointsPerBlock; ++p) {
        const uint64_t end = length * p / kPointsPerBlock;
        // Both start at 0, so a point never lies wholly above or below silence, and NaN changes neither.
        float low = 0.0f;
        float high = 0.0f;
        widen(left, begin, end, low, high);
        widen(right, begin, end, low, high);
        out[2 * (p - 1)] = toByte(low);
        out[2 * (p - 1) + 1] = toByte(high);
        begin = end;
    }
}

} // namespace Media
