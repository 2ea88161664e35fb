// The still-image readers: any file either is declined or opens with a usable size, and its reads give
// an image of that size or a failure; never a crash, a read outside a buffer, or a buffer larger than
// the file. Every frame of a still is the same picture: the frames are read in order, then backwards,
// and each read must give the picture of the first. The first byte picks the reader and extension
// (the uncompressed reader's bmp and tga, the image library reader's png, jpg, gif and bmp), the rest is
// the file.

#include "fuzz/FuzzScratch.h"
#include "media/image/ImageBuffer.h"
#include "plugin/ImageFileReader.h"
#include "plugin/WindowsImageReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "image reader check failed: %s\n", what);
        std::abort();
    }
}

// The picture's rows without their padding.
std::vector<uint8_t> rowsOf(const Media::ImageBuffer& image) {
    const std::size_t row = std::size_t{image.width} * Media::findPixelFormat(image.format)->bytesPerPixel;
    std::vector<uint8_t> rows(row * image.height);
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(rows.data() + row * y, image.pixels.data() + std::size_t{image.pitch} * y, row);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const struct {
        const char* extension;
        bool library;
    } kChoices[] = {{"bmp", false}, {"tga", false}, {"png", true},
                    {"jpg", true},  {"gif", true},  {"bmp", true}};
    const auto& choice = kChoices[data[0] % std::size(kChoices)];
    const std::string path = Fuzz::scratchFolder() + "/in." + choice.extension;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    std::unique_ptr<Plugin::InputPlugin> reader;
    if (choice.library)
        reader = std::make_unique<Plugin::WindowsImageReader>();
    else
        reader = std::make_unique<Plugin::ImageFileReader>();
    std::shared_ptr<Plugin::InputFile> file;
    try {
        file = reader->openFile(path, 0);
    } catch (const std::exception&) {
        return 0;
    }
    if (!file)
        return 0;
    check(file->width > 0 && file->height > 0, "an open file has a size");
    if (!choice.library)
        check(file->width <= Plugin::kMaxFrameSide && file->height <= Plugin::kMaxFrameSide,
              "the uncompressed reader keeps to the GPU's sides");
    // Each read gives the first read's picture, or fails as the first did.
    std::vector<uint8_t> first;
    int outcome = -1; // 0 failed, 1 read
    for (const int32_t frame : {0, 1, 500, 1, 0}) {
        std::shared_ptr<Media::ImageBuffer> image;
        try {
            image = file->readVideo(frame);
        } catch (const std::exception&) {
            check(outcome != 1, "a picture read once reads again");
            outcome = 0;
            continue;
        }
        check(outcome != 0, "a failed read fails again");
        check(image && image->width == uint32_t(file->width) && image->height == uint32_t(file->height),
              "a read gives the opened size");
        check(image->pixels.size() >= std::size_t{image->pitch} * image->height, "the block holds every row");
        if (outcome < 0)
            first = rowsOf(*image);
        else
            check(rowsOf(*image) == first, "every frame of a still is the same picture");
        outcome = 1;
    }
    return 0;
}
