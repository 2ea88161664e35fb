// The WAV reader: any file either is declined or opens, and then its audio blocks read or fail with an
// exception; never a crash, a read outside a buffer, or memory beyond what the file's size accounts for.
// Blocks are read in order, backwards, and in order again. In order the decoder goes on from block to
// block, backwards every read is a jump that restarts it; a damaged stream may leave those two decodes
// apart, but the same way to a block gives the same samples (or the same failure) every time, block 0
// (where both decodes start afresh) is the same both ways, and the length stays what the open said.

#include "fuzz/FuzzScratch.h"
#include "media/audio/AudioBuffer.h"
#include "plugin/WaveFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A block's samples as bytes (a float file may hold NaNs), empty when the read failed.
std::vector<uint8_t> readBlock(Plugin::InputFile& file, int32_t block) {
    try {
        auto audio = file.readAudio(block);
        if (!audio)
            std::abort();
        std::vector<uint8_t> bytes;
        bytes.push_back(1);
        for (int32_t c = 0; c < audio->getChannels(); ++c) {
            const auto* samples = reinterpret_cast<const uint8_t*>(audio->getBuffer(c));
            bytes.insert(bytes.end(), samples, samples + std::size_t{audio->getLength()} * sizeof(float));
        }
        return bytes;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Fuzz::scratchFolder() + "/in.wav";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto file = Plugin::WaveFileReader().openFile(path, 0);
    if (!file)
        return 0;
    if (file->audioRate <= 0 || file->audioChannelNum <= 0)
        std::abort();
    const int64_t length = file->audioSampleNum;
    // One second of a high rate is large: a few blocks are enough.
    constexpr int32_t kBlocks = 3;
    std::vector<std::vector<uint8_t>> first(kBlocks), backwards(kBlocks);
    for (int32_t block = 0; block < kBlocks; ++block)
        first[block] = readBlock(*file, block);
    if (readBlock(*file, -1).empty())
        std::abort();
    for (int32_t block = kBlocks - 1; block >= 0; --block)
        backwards[block] = readBlock(*file, block);
    if (backwards[0] != first[0])
        std::abort();
    for (int32_t block = 0; block < kBlocks; ++block) {
        if (readBlock(*file, block) != first[block] || file->audioSampleNum != length)
            std::abort();
    }
    return 0;
}
