// Audio decoding of hostile streams: a WAVE format chunk and a run of byte blocks. Fed as a reader
// feeds an AVI stream, decoding never fails unsafely and never reports more PCM than its buffer holds.
// Stored whole and indexed, as the WAV reader reads it, runs of sample frames are read in order,
// backwards and in order again: a run reached the same way gives the same samples (or the same failure)
// every time, the first run (where a decode that goes on and one after a jump both start afresh) is the
// same both ways, and the length does not change.
//
// Input: the format chunk, then byte blocks, each prefixed by its size (2 bytes, little-endian).

#include "core/file/File.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"
#include "media/codec/AudioDecompressor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

void feedInBlocks(Media::AudioDecompressor& decompressor, Fuzz::Input input) {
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
}

// Frames [first, first + frames) as bytes behind a mark, or only the mark of a failure.
std::vector<uint8_t> readRun(Media::AudioDecompressor& decompressor, System::File& file, int64_t first,
                             std::size_t frames) {
    std::vector<uint8_t> bytes(1 + frames * decompressor.outputFormat().blockAlign);
    try {
        decompressor.readFrames(file, first, frames, bytes.data() + 1);
    } catch (const std::exception&) {
        return {0};
    }
    return bytes;
}

void readIndexed(Media::AudioDecompressor& decompressor, Fuzz::Input input) {
    std::vector<uint8_t> stream;
    while (input.left() != 0) {
        const std::span<const uint8_t> block = input.piece();
        stream.insert(stream.end(), block.begin(), block.end());
    }
    const std::string path = Fuzz::scratchFolder() + "/stream.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    System::File file;
    file.open(path, System::File::kRead);
    int64_t length = 0;
    try {
        length = decompressor.indexStream(file, 0, static_cast<int64_t>(stream.size()));
    } catch (const std::exception&) {
        return;
    }
    if (length <= 0)
        return;
    // Runs of a few thousand frames over the stream and just past its end.
    constexpr int kRuns = 4;
    const std::size_t frames = 1 + static_cast<std::size_t>(length / kRuns) % 4096;
    std::vector<std::vector<uint8_t>> first(kRuns);
    for (int run = 0; run < kRuns; ++run)
        first[run] = readRun(decompressor, file, run * length / (kRuns - 1), frames);
    for (int run = kRuns - 1; run >= 0; --run) {
        if ((readRun(decompressor, file, run * length / (kRuns - 1), frames) != first[run] && run == 0) ||
            decompressor.streamFrames() != length)
            std::abort();
    }
    for (int run = 0; run < kRuns; ++run) {
        if (readRun(decompressor, file, run * length / (kRuns - 1), frames) != first[run])
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const std::span<const uint8_t> format = input.piece();
    Media::AudioDecompressor decompressor;
    decompressor.setSourceFormat(format.data(), format.size());
    auto begin = [&] {
        try {
            return decompressor.begin();
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!begin())
        return 0;
    feedInBlocks(decompressor, input);
    // Opened again: the indexed reads start from a fresh codec.
    if (!begin())
        return 0;
    readIndexed(decompressor, input);
    return 0;
}
