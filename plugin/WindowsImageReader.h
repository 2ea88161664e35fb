#pragma once

// The reader of every still image the image service decodes ("WIC image file reader"): PNG, JPEG, BMP
// and GIF by default. Images come as straight RGBA (format 28).
//
// Threads: reads run without a lock of their own; the image service decodes each call anew.

#include "plugin/InputPlugin.h"

#include <memory>
#include <string>

namespace Plugin {

class WindowsImageReader : public InputPlugin {
public:
    static constexpr const char* kClassName = "class Plugin::WindowsImageReader";

    WindowsImageReader();
    // Empty when the image service cannot decode the file.
    std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) override;

    class WindowsImageFile;
};

class WindowsImageReader::WindowsImageFile : public InputFile {
public:
    explicit WindowsImageFile(std::string path) : path_(std::move(path)) {}
    // The first frame of the file, decoded anew. Throws the image service's failures.
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override;

private:
    std::string path_;
};

} // namespace Plugin
