#include "plugin/AudioOutput.h"

#include "media/audio/AudioBuffer.h"
#include "media/cache/InputFile.h"
#include "media/codec/AudioDecompressor.h"

#include <climits>
#include <cstring>

namespace Plugin {

uint16_t sampleFormatTag(const uint8_t* format, std::size_t size) {
    if (size < 2)
        return 0;
    const auto tag = static_cast<uint16_t>(format[0] | format[1] << 8);
    // WAVEFORMATEXTENSIBLE: cbSize 22, then valid bits, channel mask and the sub-format GUID, whose
    // first two bytes are the tag and whose rest is the same for every tag-based format.
    static const uint8_t kGuidTail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    if (tag == Media::WaveFormatTag::EXTENSIBLE && size >= 40 &&
        std::memcmp(format + 26, kGuidTail, 14) == 0) {
        const auto sub = static_cast<uint16_t>(format[24] | format[25] << 8);
        if (sub == Media::WaveFormatTag::PCM || sub == Media::WaveFormatTag::IEEE_FLOAT)
            return sub;
    }
    return tag;
}

bool isBlockFormat(uint32_t format, uint32_t bits, uint32_t channels, uint32_t rate) {
    const bool pcm = format == Media::WaveFormatTag::PCM && (bits == 16 || bits == 24);
    const bool real = format == Media::WaveFormatTag::IEEE_FLOAT && bits == 32;
    // A block holds one second: a header claiming more than any real stream is refused before a read
    // sizes a block from it.
    constexpr uint64_t kMaxSecondBytes = uint64_t{64} << 20;
    return (pcm || real) && channels > 0 && rate > 0 && rate <= INT32_MAX &&
           uint64_t{channels} * (bits / 8) * rate <= kMaxSecondBytes;
}

bool setUpAudioOutput(InputFile& file, Media::AudioDecompressor& decompressor, bool& decode,
                      bool decodeOtherSizes) {
    decode = false;
    Media::WaveFormatEx output;
    if (decompressor.sourceFormat.size() < 16)
        return false;
    std::memcpy(static_cast<void*>(&output), decompressor.sourceFormat.data(), 16);
    output.formatTag = sampleFormatTag(decompressor.sourceFormat.data(), decompressor.sourceFormat.size());
    const bool stored =
        output.formatTag == Media::WaveFormatTag::PCM || output.formatTag == Media::WaveFormatTag::IEEE_FLOAT;
    // Stored samples of another size (8 or 32-bit integers, 64-bit floats) go through the decoder of
    // their own form when the reader asks for it.
    const bool converted =
        decodeOtherSizes && stored &&
        !isBlockFormat(output.formatTag, output.bitsPerSample, output.channels, output.samplesPerSec);
    if (!stored || converted) {
        if (!decompressor.begin())
            return false;
        output = decompressor.outputFormat();
        decode = true;
    }
    const uint16_t bits = output.bitsPerSample;
    if (!isBlockFormat(output.formatTag, bits, output.channels, output.samplesPerSec))
        return false;
    file.audioFormat = output.formatTag;
    file.audioBitNum = bits;
    file.audioChannelNum = output.channels;
    file.audioRate = static_cast<int32_t>(output.samplesPerSec);
    return file.audioChannelNum > 0 && file.audioRate > 0;
}

std::size_t finishAudioStream(Media::AudioDecompressor& decompressor, uint8_t* out, std::size_t n) {
    std::size_t filled = 0;
    // Each call without new bytes gives out more of what is held, until nothing comes; a full output
    // holds the rest for the next call. Bounded, in case a codec kept giving.
    for (int call = 0; call < 64 && filled < n; ++call) {
        if (decompressor.remaining() == 0)
            decompressor.decode();
        const std::size_t taken = decompressor.takeOutput(out + filled, n - filled);
        if (taken == 0)
            break;
        filled += taken;
    }
    return filled;
}

std::size_t prepareSilentBlock(const InputFile& file, Media::DecodedAudioBlock& block) {
    const std::size_t wanted = static_cast<std::size_t>(file.audioChannelNum) *
                               static_cast<std::size_t>(file.audioBitNum / 8) *
                               static_cast<std::size_t>(file.audioRate);
    block.format = static_cast<uint32_t>(file.audioFormat);
    block.bits = static_cast<uint32_t>(file.audioBitNum);
    block.channels = static_cast<uint32_t>(file.audioChannelNum);
    block.frames = static_cast<uint32_t>(file.audioRate);
    block.bytes.allocMemory(wanted);
    std::memset(block.bytes.data(), 0, wanted);
    return wanted;
}

} // namespace Plugin
