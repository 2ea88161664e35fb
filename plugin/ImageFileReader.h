#pragma once

// The reader of uncompressed 24- and 32-bit BMP and TGA files ("Uncompressed Image File Reader").
// Other BMP forms (palettes, RLE, larger headers) are declined and left to the next reader.
//
// Threads: reads of one file are serialised by its own mutex; different files read at once.
// Ownership: a file keeps no handle open between reads; it keeps its read buffer and last image, and
// refills that image when its users have let it go.

#include "core/Buffer.h"
#include "plugin/InputPlugin.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Media {
class ImageBuffer;
}

namespace Plugin {

// The largest side a reader accepts: the GPU's.
inline constexpr int32_t kMaxFrameSide = 16384;

class ImageFileReader : public InputPlugin {
public:
    static constexpr const char* kClassName = "class Plugin::ImageFileReader";

    ImageFileReader();
    // By the path's extension: bmp or tga; anything else is declined.
    std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) override;

    class InputBmpImageFile;
    class InputTgaImageFile;
};

class ImageFileReader::InputBmpImageFile : public InputFile {
public:
    // Empty when the file is not an uncompressed 24- or 32-bit BMP of a usable size.
    static std::shared_ptr<InputBmpImageFile> open(const std::string& path);
    // The picture, whatever the frame. Throws the file's read failures.
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override;

private:
    std::string path_; // expanded
    uint32_t offset_ = 0;
    bool topDown_ = false;
    std::mutex mutex_;
    System::DataBuffer bytes_;
    std::shared_ptr<Media::ImageBuffer> kept_;
};

class ImageFileReader::InputTgaImageFile : public InputFile {
public:
    // Empty unless the file is an uncompressed true-colour TGA of 24 or 32 bits, stored left to right.
    static std::shared_ptr<InputTgaImageFile> open(const std::string& path);
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override;

private:
    std::string path_;
    uint64_t offset_ = 0;
    uint64_t dataSize_ = 0;
    uint32_t rowSize_ = 0;
    int32_t direction_ = -1; // +1 rows stored top to bottom
    std::mutex mutex_;
    System::DataBuffer bytes_;
    std::shared_ptr<Media::ImageBuffer> kept_;
};

} // namespace Plugin
