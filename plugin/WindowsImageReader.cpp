/*
 * Presents a still image as a video of one frame. openFile asks the image service for format and
 * size and keeps just the path; the pixels are decoded in readVideo, whatever frame is asked for.
 */
#include "plugin/WindowsImageReader.h"

#include "media/image/ImageBuffer.h"
#include "media/image/ImageService.h"

namespace Plugin {

using namespace std::string_literals;

// The s suffix keeps the nulls that part the names and patterns; a plain literal would end at the
// first.
WindowsImageReader::WindowsImageReader()
    : InputPlugin(
          "WIC image file reader",
          "PngFile (*.png)\0*.png\0JpegFile (*.jpg)\0*.jpg\0BmpFile (*.bmp)\0*.bmp\0GifFile (*.gif)\0*.gif\0\0"s,
          kVideo | kImage) {}

std::shared_ptr<InputFile> WindowsImageReader::openFile(const std::string& path, int32_t) {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!Media::ImageService::canLoadFile(path, format, width, height))
        return nullptr;
    auto file = std::make_shared<WindowsImageFile>(path);
    file->flag = InputFile::kVideo;
    file->videoFrameNum = 1;
    file->rate = 1;
    file->scale = 1;
    file->pixelFormat = static_cast<int32_t>(format);
    file->width = static_cast<int32_t>(width);
    file->height = static_cast<int32_t>(height);
    return file;
}

std::shared_ptr<Media::ImageBuffer> WindowsImageReader::WindowsImageFile::readVideo(int32_t) {
    return Media::ImageService::loadFromFile(path_);
}

} // namespace Plugin
