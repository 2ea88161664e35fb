#pragma once

// The waveform summary of a media file's sound: 128 points per second, each the lowest and the highest
// level of its 1/128 second as one byte each (0 for -1.0, 128 for silence, 255 for +1.0).
//
// The waveform cache builds one on its worker, block by block, and then hands it out shared and
// read-only: the timeline reads it on the main thread.

#include "core/Buffer.h"

#include <cstdint>

namespace Media {

class AudioBuffer;

class WaveformBuffer {
public:
    static constexpr int32_t kPointsPerBlock = 128;

    // `count` points, all 0 until their block is set. Failure: the "not enough memory" failure of
    // AlignedBuffer::allocMemory.
    explicit WaveformBuffer(int32_t count);
    WaveformBuffer(const WaveformBuffer&) = delete;
    WaveformBuffer& operator=(const WaveformBuffer&) = delete;

    // Writes the 128 points of one-second block `blockIndex` from `block`, or zero bytes when there
    // is no block. Nothing when the block lies outside the waveform.
    void setBlock(const AudioBuffer* block, int32_t blockIndex);

    int32_t getCount() const { return count_; }
    // 2 bytes per point: the minimum byte, then the maximum byte.
    const uint8_t* getPoints() const { return points_.data(); }

private:
    System::AlignedBuffer points_;
    int32_t count_;
};

} // namespace Media
