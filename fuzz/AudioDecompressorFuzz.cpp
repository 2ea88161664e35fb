// Audio decoding of hostile streams: a WAVE format chunk and a run of byte blocks, as a reader would
// feed them. Decoding never fails unsafely and never reports more PCM than its buffer holds.
//
// Input: the format chunk, then byte blocks, each prefixed by its size (2 bytes, little-endian).

#include "fuzz/FuzzInput.h"
#include "media/codec/AudioDecompressor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const std::span<const uint8_t> format = input.piece();
    Media::AudioDecompressor decompressor;
    decompressor.setSourceFormat(format.data(), format.size());
    try {
        if (!decompressor.begin())
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    std::vector<uint8_t> pcm(4096);
    while (input.left() != 0) {
        const std::span<const uint8_t> block = input.piece();
        try {
            decompressor.insertSourceData(block.data(), block.size());
            decompressor.decode();
        } catch (const std::exception&) {
            // The block is reported lost; the stream goes on.
        }
        if (decompressor.remaining() > decompressor.outputUsed() ||
            decompressor.outputUsed() > decompressor.outputBytes.size())
            std::abort();
        while (decompressor.takeOutput(pcm.data(), pcm.size()) != 0) {
        }
    }
    return 0;
}
