/*
 * Reduces audio blocks to a waveform of byte pairs, the lowest and highest sample of each point
 * over both channels. Silence maps to 128, so a measured pair has low at most 128 and high at
 * least 128; the pair 0, 0 marks a point without audio.
 */
#include "media/WaveformBuffer.h"

#include "media/AudioBuffer.h"

#include <algorithm>
#include <cstring>

namespace Media {
namespace {

// -1 gives 0, 0.5 gives 192, and 1 gives 256, which the clamp lowers to 255 before the cast.
uint8_t toByte(float value) {
    const float scaled = (value + 1.0f) * 128.0f;
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

} // namespace

WaveformBuffer::WaveformBuffer(int32_t count) : count_(std::max(count, 0)) {
    points_.allocMemory(std::size_t(count_) * 2);
    if (count_ > 0)
        std::memset(points_.data(), 0, points_.size());
}

void WaveformBuffer::setBlock(const AudioBuffer* block, int32_t blockIndex) {
    // Only blocks that fit whole are written; 64-bit arithmetic keeps a large index from
    // overflowing.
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
        // Ranges adjoin and the last ends at length: 10 samples over 4 points would end at 2, 5, 7
        // and 10.
        const uint64_t end = length * p / kPointsPerBlock;
        // Both start at 0, so a point never lies wholly above or below silence, and NaN changes neither.
        float low = 0.0f;
        float high = 0.0f;
        for (uint64_t i = begin; i < end; ++i) {
            low = left[i] < low ? left[i] : low;
            high = left[i] > high ? left[i] : high;
        }
        for (uint64_t i = begin; i < end; ++i) {
            low = right[i] < low ? right[i] : low;
            high = right[i] > high ? right[i] : high;
        }
        out[2 * (p - 1)] = toByte(low);
        out[2 * (p - 1) + 1] = toByte(high);
        begin = end;
    }
}

} // namespace Media
