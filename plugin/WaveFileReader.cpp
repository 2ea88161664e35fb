/*
 * Opens a WAVE file in steps and then serves it in blocks of one second. FileParse walks the
 * chunks through a handle of its own and fills the input's offsets, rates and counts;
 * setUpAudioOutput then settles decode_, which picks between plain copies from the data chunk and
 * the decompressor. file_ is opened after both have succeeded, and readAudio takes an open file_
 * as the sign of a usable input.
 */
#include "plugin/WaveFileReader.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "plugin/AudioOutput.h"
#include "plugin/ReadHelpers.h"
#include "plugin/RiffFile.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Plugin {

using namespace std::string_literals;
using Media::RiffChunk;
using Media::riffCode;

namespace {
constexpr const char* kParsePlace = "Plugin::WaveFileReader::WavFileInput::FileParse::open";
}

// Lives for one statement of WavFileInput::open. It writes into the input as it goes, so a false
// or a throw can leave the input half filled; openFile then drops it.
class WaveFileReader::WavFileInput::FileParse {
public:
    explicit FileParse(WavFileInput& input) : input_(input) {}

    // False when the file is a WAVE file without audio this reader gives; throws when it is none.
    bool open(const std::string& path) {
        handle_.open(path, System::File::kRead);
        Media::RiffFile riff(handle_);
        RiffChunk riffChunk, chunk;
        if (!riff.getRiffChunk(riffCode("WAVE"), riffChunk))
            throw System::Exception::fromMessage(kParsePlace, "WAVE chunk not found.");
        if (!riff.getChunk(riffCode("fmt "), chunk, riffChunk))
            throw System::Exception::fromMessage(kParsePlace, "fmt chunk not found.");
        // The size comes from the file, so it is bounded before the buffer grows. The lower bound
        // of 16 is what the copy into the header structure reads.
        if (chunk.size >= 0x10000) {
            System::Log::info(kParsePlace, "invalid wav fmt size.");
            return false;
        }
        if (chunk.size < 16)
            return false;
        System::DataBuffer format;
        format.allocMemory(static_cast<std::size_t>(chunk.size));
        handle_.seek(chunk.start);
        handle_.readBlock(format.data(), format.size());
        input_.decompressor_.setSourceFormat(format.data(), format.size());
        // getChunk has moved pos past the fmt chunk; the rewind also finds a data chunk that
        // stands before it.
        riffChunk.rewind();
        if (!riff.getChunk(riffCode("data"), chunk, riffChunk))
            throw System::Exception::fromMessage(kParsePlace, "data chunk not found.");
        // The walker cut a size past the end of the file to the file.
        input_.dataOffset_ = static_cast<int64_t>(chunk.start);
        input_.dataSize_ = static_cast<int64_t>(chunk.size);

        Media::WaveFormatEx wave;
        std::memcpy(static_cast<void*>(&wave), format.data(), 16);
        // Two channels of 16 bits make 4 bytes a frame; at 44100 frames a second the plain byte
        // rate below becomes 176400.
        const uint32_t frameBytes = uint32_t{wave.channels} * wave.bitsPerSample / 8;
        input_.audioBitNum = wave.bitsPerSample;
        input_.audioRate = static_cast<int32_t>(std::min<uint32_t>(wave.samplesPerSec, INT32_MAX));
        input_.audioChannelNum = wave.channels;
        input_.blockAlign_ = wave.blockAlign != 0 ? wave.blockAlign : frameBytes;
        input_.byteRate_ = wave.avgBytesPerSec != 0 ? wave.avgBytesPerSec : frameBytes * wave.samplesPerSec;
        const uint16_t tag = sampleFormatTag(format.data(), format.size());
        const bool plain = tag == Media::WaveFormatTag::PCM || tag == Media::WaveFormatTag::IEEE_FLOAT;
        // Samples of their own size: one second is exactly rate frames, whatever the header's byte rate.
        if (plain)
            input_.byteRate_ = frameBytes * wave.samplesPerSec;
        // A zero block align would divide by zero just below, and a zero byte rate would start
        // every block at the same offset.
        if (wave.channels == 0 || input_.audioRate <= 0 || input_.blockAlign_ == 0 || input_.byteRate_ == 0)
            return false;
        // Stored samples: the data's whole frames. Compressed data is counted by its codec once the
        // decoder is open (the byte rate of its header is only an estimate).
        input_.audioSampleNum = input_.dataSize_ / input_.blockAlign_;
        input_.flag |= kAudio;
        return true;
    }

private:
    WavFileInput& input_;
    System::File handle_;
};

// The s suffix keeps the text past its first null; a plain literal would end there and lose the
// pattern.
WaveFileReader::WaveFileReader() : InputPlugin("Wave File Reader", "WavFile (*.wav)\0*.wav\0\0"s, kAudio) {}

std::shared_ptr<InputFile> WaveFileReader::openFile(const std::string& path, int32_t) {
    auto file = std::make_shared<WavFileInput>();
    return file->open(path) ? file : nullptr;
}

bool WaveFileReader::WavFileInput::open(const std::string& path) {
    const std::string expanded = System::FileName(path).str();
    try {
        if (!FileParse(*this).open(expanded))
            return false;
        if (!setUpAudioOutput(*this, decompressor_, decode_, true))
            return false;
        file_.open(expanded, System::File::kRead);
        if (decode_)
            audioSampleNum = decompressor_.indexStream(file_, dataOffset_, dataSize_);
        if (audioSampleNum <= 0) {
            file_.close();
            return false;
        }
    } catch (const std::exception&) {
        // The failure has logged its line; the next reader may try.
        return false;
    }
    return true;
}

std::shared_ptr<Media::AudioBlockBuffer> WaveFileReader::WavFileInput::readAudio(int32_t block) {
    if (!file_.isOpen())
        return nullptr;
    std::lock_guard lock(mutex_);
    const std::size_t wanted = prepareSilentBlock(*this, block_);
    uint8_t* out = block_.bytes.data();
    if (block < 0)
        return std::make_shared<Media::AudioBlockBuffer>(block_);

    // At 176400 bytes a second, block 2 starts 352800 bytes into the data.
    const int64_t start = int64_t{byteRate_} * block;
    if (!decode_) {
        if (start < dataSize_) {
            const auto n =
                static_cast<std::size_t>(std::min<int64_t>({start + byteRate_, dataSize_}) - start);
            // The last block may be short: of 200000 data bytes at 176400 a second, block 1 takes
            // 23600 and the rest keeps its silence. The cap by wanted holds the read within the
            // prepared block.
            const std::size_t taken = std::min(n, wanted);
            requireBytes(file_, static_cast<uint64_t>(dataOffset_ + start), taken);
            file_.seek(static_cast<uint64_t>(dataOffset_ + start));
            file_.readBlock(out, taken);
        }
        return std::make_shared<Media::AudioBlockBuffer>(block_);
    }

    // The decoder is addressed in frames, not bytes: block 2 at 48000 frames a second starts at
    // frame 96000.
    decompressor_.readFrames(file_, int64_t{block} * audioRate, static_cast<std::size_t>(audioRate), out);
    return std::make_shared<Media::AudioBlockBuffer>(block_);
}

} // namespace Plugin
