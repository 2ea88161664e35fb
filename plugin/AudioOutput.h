#pragma once

// The audio output that the AVI and WAV readers give: the stream's own PCM (16 or 24 bits) or float
// (32 bits), or, for any other format tag (and, in WAV files, other sample sizes), the decompressor's
// 16-bit PCM. A format outside
// these, or compressed audio that no decoder takes, is no audio rather than noise.

#include <cstddef>
#include <cstdint>

namespace Media {
class AudioDecompressor;
struct DecodedAudioBlock;
} // namespace Media

namespace Plugin {

class InputFile;

// The format tag that says how samples are stored: an extensible format's PCM or float sub-format
// counts as PCM (1) or float (3). `format` holds the stream's format chunk.
uint16_t sampleFormatTag(const uint8_t* format, std::size_t size);

// True for the forms an audio block carries (16- or 24-bit PCM, 32-bit float) with channels and a rate
// whose second of samples stays within what any real stream needs.
bool isBlockFormat(uint32_t format, uint32_t bits, uint32_t channels, uint32_t rate);

// Reads the source format from the decompressor, starts it when the tag needs decoding, and sets the
// file's audioFormat, audioBitNum, audioChannelNum and audioRate. `decode` tells whether reads go
// through the decompressor; `decodeOtherSizes` sends PCM and float samples of sizes a block does not
// carry there too, else they are refused. False when the audio cannot be given.
bool setUpAudioOutput(InputFile& file, Media::AudioDecompressor& decompressor, bool& decode,
                      bool decodeOtherSizes = false);

// At the end of the stream's data: takes out what the decoder still holds back (the last frames of a
// parser or a decoder's delay) into `out`, up to n bytes; answers the bytes written. What does not fit
// stays for the next block.
std::size_t finishAudioStream(Media::AudioDecompressor& decompressor, uint8_t* out, std::size_t n);

// Sizes `block` to one second of the file's output, in its format, filled with zeros; answers the
// bytes of that second.
std::size_t prepareSilentBlock(const InputFile& file, Media::DecodedAudioBlock& block);

} // namespace Plugin
