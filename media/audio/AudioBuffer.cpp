#include "media/audio/AudioBuffer.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Media {
namespace {

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatFloat = 3;

std::size_t roundUp(std::size_t n, std::size_t unit) {
    return (n + unit - 1) / unit * unit;
}

// Room for `capacity` bytes, with `size` of them counted as used.
void reserveAndSize(System::AlignedBuffer& buffer, std::size_t capacity, std::size_t size) {
    buffer.allocMemory(capacity);
    buffer.allocMemory(size); // never grows again: it only sets the used size
}

int16_t toPcm16(float x) {
    // Rounds to nearest with ties to even (the default rounding mode), saturating; NaN gives the
    // lowest value, as the vector conversion does.
    const float v = std::nearbyint(x * 32768.0f);
    if (!(v > -32768.0f))
        return -32768;
    if (v > 32767.0f)
        return 32767;
    return static_cast<int16_t>(v);
}

// One stored sample as a float: 16- or 24-bit PCM, or 32-bit float.
float storedSample(const uint8_t* sample, uint32_t format, uint32_t bytes) {
    if (format == kFormatFloat) {
        float value;
        std::memcpy(&value, sample, 4);
        return value;
    }
    if (bytes == 2)
        return static_cast<float>(static_cast<int16_t>(sample[0] | sample[1] << 8)) * (1.0f / 32768.0f);
    // The 24-bit sample sits in the top three bytes of a 32-bit value.
    const auto value = static_cast<int32_t>(uint32_t{sample[2]} << 24 | uint32_t{sample[1]} << 16 |
                                            uint32_t{sample[0]} << 8);
    return static_cast<float>(value) * (1.0f / 2147483648.0f);
}

// Left and right gains of each channel of a 3- to 8-channel stream in the RIFF default order (front
// left, front right, centre, LFE, back left and right, side left and right; 4 channels are quad, 5 have
// no LFE, 7 a back centre): centre and surround at -3 dB, LFE dropped.
struct DownMix {
    float left[8];
    float right[8];
};
constexpr float kMinus3dB = 0.70710678f;
constexpr DownMix kDownMixes[6] = {
    {{1, 0, kMinus3dB}, {0, 1, kMinus3dB}},
    {{1, 0, kMinus3dB, 0}, {0, 1, 0, kMinus3dB}},
    {{1, 0, kMinus3dB, kMinus3dB, 0}, {0, 1, kMinus3dB, 0, kMinus3dB}},
    {{1, 0, kMinus3dB, 0, kMinus3dB, 0}, {0, 1, kMinus3dB, 0, 0, kMinus3dB}},
    {{1, 0, kMinus3dB, 0, kMinus3dB, kMinus3dB, 0}, {0, 1, kMinus3dB, 0, kMinus3dB, 0, kMinus3dB}},
    {{1, 0, kMinus3dB, 0, kMinus3dB, 0, kMinus3dB, 0}, {0, 1, kMinus3dB, 0, 0, kMinus3dB, 0, kMinus3dB}},
};

} // namespace

void AudioBuffer::allocate(uint32_t length, int32_t channels) {
    // Empty until both blocks are in place, so a failed allocation leaves no length without samples.
    length_ = 0;
    const std::size_t bytes = std::size_t{length} * sizeof(float);
    reserveAndSize(first_, roundUp(bytes, 32), bytes);
    if (channels == 2)
        reserveAndSize(second_, roundUp(bytes, 32), bytes);
    else
        second_ = System::AlignedBuffer();
    channels_ = channels;
    length_ = length;
}

void AudioBuffer::clear() {
    clearFrom(0);
}

void AudioBuffer::clearFrom(uint32_t index) {
    if (index >= length_)
        return;
    for (int32_t c = 0; c < ownChannels(); ++c)
        std::fill(getBuffer(c) + index, getBuffer(c) + length_, 0.0f);
}

uint32_t AudioBuffer::copyFrom(uint32_t destination, const AudioBuffer& source, uint32_t first,
                               uint32_t end) {
    if (first >= end || destination >= length_)
        return destination;
    // The source range is cut at the source's own length too: reading past it would read undefined
    // samples, or past its block.
    end = std::min(end, source.length_);
    if (first >= end)
        return destination;
    const uint32_t count = std::min(end - first, length_ - destination);
    for (int32_t c = 0; c < ownChannels(); ++c)
        std::memcpy(getBuffer(c) + destination, source.getBuffer(c) + first, count * sizeof(float));
    return destination + count;
}

std::unique_ptr<AudioBuffer> AudioBuffer::clone() const {
    auto copy = std::make_unique<AudioBuffer>();
    copy->allocate(length_, channels_);
    if (length_ == 0)
        return copy;
    for (int32_t c = 0; c < ownChannels(); ++c)
        std::memcpy(copy->getBuffer(c), getBuffer(c), std::size_t{length_} * sizeof(float));
    return copy;
}

void AudioBuffer::mix(const AudioBuffer& source, float left, float right) {
    const uint32_t n = std::min(length_, source.length_);
    const float* sourceLeft = source.getBuffer(0);
    const float* sourceRight = source.getBuffer(1);
    // Two passes rather than one: in a one-channel destination both products land on channel 0.
    float* out = getBuffer(0);
    for (uint32_t i = 0; i < n; ++i)
        out[i] += sourceLeft[i] * left;
    out = getBuffer(1);
    for (uint32_t i = 0; i < n; ++i)
        out[i] += sourceRight[i] * right;
}

void AudioBuffer::convertTo(RawAudioBuffer& raw) const {
    enum class Target { Pcm16Stereo, FloatStereo, FloatMono };
    Target target;
    if (raw.format == kFormatPcm && raw.bits == 16 && raw.channels == 2)
        target = Target::Pcm16Stereo;
    else if (raw.format == kFormatFloat && raw.bits == 32 && raw.channels == 2)
        target = Target::FloatStereo;
    else if (raw.format == kFormatFloat && raw.bits == 32 && raw.channels == 1)
        target = Target::FloatMono;
    else
        throw System::Exception::fromMessageFormat(
            "Media::AudioBuffer::convertTo", "audio format not supported.", "format = %d, bit = %d, ch = %d",
            static_cast<int>(raw.format), static_cast<int>(raw.bits), static_cast<int>(raw.channels));

    // Sized from the target itself: a block align that disagrees with it would make the writes
    // below overrun the block.
    raw.blockAlign = raw.channels * raw.bits / 8;
    const std::size_t byteSize = std::size_t{length_} * raw.blockAlign;
    reserveAndSize(raw.bytes, roundUp(byteSize, 64), byteSize);
    raw.samples = length_;

    const float* left = getBuffer(0);
    const float* right = getBuffer(1);
    switch (target) {
    case Target::Pcm16Stereo: {
        auto* out = reinterpret_cast<int16_t*>(raw.bytes.data());
        for (uint32_t i = 0; i < length_; ++i) {
            out[2 * i] = toPcm16(left[i]);
            out[2 * i + 1] = toPcm16(right[i]);
        }
        break;
    }
    case Target::FloatStereo: {
        auto* out = reinterpret_cast<float*>(raw.bytes.data());
        for (uint32_t i = 0; i < length_; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        break;
    }
    case Target::FloatMono: {
        auto* out = reinterpret_cast<float*>(raw.bytes.data());
        for (uint32_t i = 0; i < length_; ++i)
            out[i] = left[i] + right[i];
        break;
    }
    }
}

AudioBlockBuffer::AudioBlockBuffer(const DecodedAudioBlock& block) {
    const uint8_t* in = block.bytes.data();
    const std::size_t size = block.bytes.size();
    const uint32_t channels = block.channels;
    const bool monoOrStereo = channels == 1 || channels == 2;

    if (block.format == kFormatFloat && block.bits == 32 && monoOrStereo) {
        const auto frames = static_cast<uint32_t>(size / (4 * channels));
        allocate(frames, static_cast<int32_t>(channels));
        if (frames == 0)
            return;
        if (channels == 1) {
            std::memcpy(getBuffer(0), in, std::size_t{frames} * 4);
            return;
        }
        float* left = getBuffer(0);
        float* right = getBuffer(1);
        for (uint32_t i = 0; i < frames; ++i) {
            std::memcpy(&left[i], in + 8 * std::size_t{i}, 4);
            std::memcpy(&right[i], in + 8 * std::size_t{i} + 4, 4);
        }
        return;
    }

    if (block.format == kFormatPcm && (block.bits == 16 || block.bits == 24) && monoOrStereo) {
        const uint32_t bytesPerSample = block.bits / 8;
        const std::size_t frameBytes = std::size_t{bytesPerSample} * channels;
        const auto frames = static_cast<uint32_t>(size / frameBytes);
        allocate(frames, 2);
        float* out[2] = {getBuffer(0), getBuffer(1)};
        for (uint32_t i = 0; i < frames; ++i) {
            const uint8_t* frame = in + i * frameBytes;
            for (uint32_t c = 0; c < 2; ++c) {
                const uint8_t* sample = frame + (channels == 2 ? c * bytesPerSample : 0);
                if (bytesPerSample == 2) {
                    const auto value = static_cast<int16_t>(sample[0] | sample[1] << 8);
                    out[c][i] = static_cast<float>(value) * (1.0f / 32768.0f);
                } else {
                    // The 24-bit sample sits in the top three bytes of a 32-bit value.
                    const auto value = static_cast<int32_t>(
                        uint32_t{sample[2]} << 24 | uint32_t{sample[1]} << 16 | uint32_t{sample[0]} << 8);
                    out[c][i] = static_cast<float>(value) * (1.0f / 2147483648.0f);
                }
            }
        }
        return;
    }

    const bool sampleForm = (block.format == kFormatPcm && (block.bits == 16 || block.bits == 24)) ||
                            (block.format == kFormatFloat && block.bits == 32);
    if (sampleForm && channels >= 3 && channels <= 8) {
        const uint32_t bytesPerSample = block.bits / 8;
        const std::size_t frameBytes = std::size_t{bytesPerSample} * channels;
        const auto frames = static_cast<uint32_t>(size / frameBytes);
        const DownMix& mix = kDownMixes[channels - 3];
        allocate(frames, 2);
        float* left = getBuffer(0);
        float* right = getBuffer(1);
        for (uint32_t i = 0; i < frames; ++i) {
            const uint8_t* frame = in + i * frameBytes;
            float l = 0.0f, r = 0.0f;
            for (uint32_t c = 0; c < channels; ++c) {
                const float value = storedSample(frame + c * bytesPerSample, block.format, bytesPerSample);
                l += mix.left[c] * value;
                r += mix.right[c] * value;
            }
            left[i] = l;
            right[i] = r;
        }
        return;
    }

    System::Log::warn("Media::AudioBlockBuffer::AudioBlockBuffer",
                      "can not convert audio data. format=%d bit=%d channel=%d",
                      static_cast<int>(block.format), static_cast<int>(block.bits),
                      static_cast<int>(channels));
    allocate(0, 2);
}

} // namespace Media
