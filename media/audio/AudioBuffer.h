#pragma once

// Audio inside the editor: blocks of 32-bit float samples, one array per channel, and the two
// conversions at their edges (interleaved decoded blocks in, interleaved output out).
//
// A buffer belongs to one thread at a time; the const operations (conversion out, spectrum) may run
// on several threads at once. Samples are nominally -1 to +1 and nothing here clamps them except the
// 16-bit output. Each channel's block holds the length rounded up to whole groups of 8 samples, so
// that sample loops may run over whole 256-bit groups; only the samples below the length mean anything.

#include "core/Buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Media {

// An interleaved block as a media reader decodes it. The byte size counts the valid bytes.
struct DecodedAudioBlock {
    System::AlignedBuffer bytes;
    uint32_t format = 0; // WAVE format tag: 1 integer PCM, 3 IEEE float
    uint32_t frames = 0; // what the reader asked for; the conversion counts frames from the bytes
    uint32_t bits = 0;
    uint32_t channels = 0;
};

// Interleaved output for writers and scripts. The caller sets format, bits and channels; the
// conversion fills the rest.
struct RawAudioBuffer {
    System::AlignedBuffer bytes;
    uint32_t samples = 0;
    uint32_t blockAlign = 0; // bytes per frame
    uint32_t format = 0;     // 1 integer PCM, 3 IEEE float
    uint32_t bits = 0;
    uint32_t channels = 0;
};

class AudioBuffer {
public:
    // The spectrum gives at most this many bands; the transform bins of getFourier are as many.
    static constexpr int32_t kMaxSpectrumBands = 1024;

    AudioBuffer() = default;
    AudioBuffer(AudioBuffer&&) noexcept = default;
    AudioBuffer& operator=(AudioBuffer&&) noexcept = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Makes room for `length` samples in each of `channels` (1 or 2) channels; a one-channel buffer
    // frees its second block. Blocks only grow, and the old samples are not kept: the values are
    // undefined until written. Failure: the "not enough memory" failure of AlignedBuffer::allocMemory.
    void allocate(uint32_t length, int32_t channels);

    // Channel 1 of a one-channel buffer is channel 0, so two-channel code runs on both kinds.
    float* getBuffer(int32_t channel) {
        return reinterpret_cast<float*>(channel != 0 && channels_ == 2 ? second_.data() : first_.data());
    }
    const float* getBuffer(int32_t channel) const {
        return reinterpret_cast<const float*>(channel != 0 && channels_ == 2 ? second_.data()
                                                                             : first_.data());
    }
    int32_t getChannels() const { return channels_; }
    uint32_t getLength() const { return length_; }

    void clear();
    // Sets the samples from `index` to the end to 0; nothing when index is at or past the length.
    void clearFrom(uint32_t index);
    // Copies the source's samples [first, end) of both channels to `destination` on, as many as fit
    // before the length; returns destination plus the count copied. destination <= length.
    uint32_t copyFrom(uint32_t destination, const AudioBuffer& source, uint32_t first, uint32_t end);
    std::unique_ptr<AudioBuffer> clone() const;
    // Adds the source scaled by `left` and `right` over the shorter length. A one-channel destination
    // receives both products; a one-channel source feeds both channels.
    void mix(const AudioBuffer& source, float left, float right);

    // Writes the samples interleaved as 16-bit PCM stereo, float stereo or float mono (the sum of the
    // two channels, so a one-channel buffer gives twice its samples). The block align follows from
    // the target. Another target throws "audio format not supported." and leaves `raw` unchanged.
    void convertTo(RawAudioBuffer& raw) const;

    // Levels 0 to 32767 of min(bands, 1024) bands on a steeply rising frequency scale, from 2048-sample
    // windows of both channels; `out` keeps its capacity between calls. bands <= 0 gives none.
    void getSpectrum(std::vector<float>& out, int32_t bands) const;
    // Magnitudes x 48 (up to 32767) of the 1024 transform bins of the last 2048-sample window of the
    // two channels summed; all 0 for an empty buffer.
    void getFourier(std::vector<float>& out) const;

protected:
    // The channel arrays this buffer holds: 2, or 1 for a one-channel (or never allocated) buffer.
    int32_t ownChannels() const { return channels_ == 2 ? 2 : 1; }

    System::AlignedBuffer first_;
    System::AlignedBuffer second_;
    int32_t channels_ = 0;
    uint32_t length_ = 0;
};

// One block of decoded file audio as float channels. Made with make_shared and passed shared.
class AudioBlockBuffer : public AudioBuffer {
public:
    // Empty; rendered blocks (a scene's sound) allocate and fill it.
    AudioBlockBuffer() = default;
    // 32-bit float and 16-bit or 24-bit PCM: mono becomes two equal channels, 3 to 8 channels are mixed
    // down to stereo (centre and surround at -3 dB, LFE dropped). Any other form logs a warning and gives an
    // empty two-channel buffer, which consumers play as silence.
    explicit AudioBlockBuffer(const DecodedAudioBlock& block);
};

} // namespace Media
