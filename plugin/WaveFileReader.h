#pragma once

// The reader of RIFF WAVE files ("Wave File Reader"): PCM (16 or 24 bits) and 32-bit float samples
// directly, other sample forms and format tags through Media::AudioDecompressor, which indexes the
// compressed data once: blocks read in order continue the decoder, and a jump restarts it just early
// enough that the block holds the same samples as the continuous decode.
//
// Threads: reads of one file are serialised by its mutex, which also guards the decoder; different
// files read at once. Ownership: a file owns its read handle, decompressor
// and block buffer.

#include "core/file/File.h"
#include "media/audio/AudioBuffer.h"
#include "media/codec/AudioDecompressor.h"
#include "plugin/InputPlugin.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Plugin {

class WaveFileReader : public InputPlugin {
public:
    static constexpr const char* kClassName = "class Plugin::WaveFileReader";

    WaveFileReader();
    // The track is ignored. Empty unless the file holds audio this reader gives.
    std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) override;

    class WavFileInput;
};

class WaveFileReader::WavFileInput : public InputFile {
public:
    bool open(const std::string& path);
    // One second from block x audioRate; zeros past the end of the data. Read and decoder failures throw.
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t block) override;

private:
    class FileParse;

    System::File file_;
    Media::AudioDecompressor decompressor_;
    bool decode_ = false;
    int64_t dataOffset_ = 0;
    int64_t dataSize_ = 0;
    uint32_t blockAlign_ = 0;
    uint32_t byteRate_ = 0;

    std::mutex mutex_;
    Media::DecodedAudioBlock block_;
};

} // namespace Plugin
