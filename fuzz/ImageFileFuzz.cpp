// Image file readers: any bytes given to the PNG, JPEG or FFmpeg still-image reader give an image
// whose size, pitch and block agree, or a failure; never a crash, a read outside the input or an
// allocation past the size limit. Each input is decoded twice and must give the same picture (or the
// same refusal) both times. One source, one target per reader (TAVRIN2_IMAGE_READER):
// - png, jpeg: the input follows the format's signature, which the target puts first;
// - still: the first byte picks GIF, TIFF, WebP, BMP or QOI and the rest is the file, its first
//   bytes overwritten with that format's signature.

#include "media/image/ImageBuffer.h"
#include "media/image/ImageService.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "image file check failed: %s\n", what);
        std::abort();
    }
}

struct Signature {
    std::string_view bytes;
    std::size_t offset;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    const std::string_view reader = TAVRIN2_IMAGE_READER;
    if (reader == "png" || reader == "jpeg") {
        const std::string_view signature =
            reader == "png" ? std::string_view("\x89PNG\r\n\x1a\n") : "\xff\xd8\xff";
        file.assign(signature.begin(), signature.end());
        file.insert(file.end(), data, data + size);
    } else {
        if (size < 13)
            return 0;
        static const Signature kStill[][2] = {
            {{"GIF89a", 0}, {}},        {{std::string_view("II*\0", 4), 0}, {}},
            {{"RIFF", 0}, {"WEBP", 8}}, {{"BM", 0}, {}},
            {{"qoif", 0}, {}},
        };
        file.assign(data + 1, data + size);
        for (const Signature& part : kStill[data[0] % 5]) {
            if (!part.bytes.empty())
                std::memcpy(file.data() + part.offset, part.bytes.data(), part.bytes.size());
        }
    }
    // Exactly sized, so that the address sanitizer sees a read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
    std::memcpy(exact.get(), file.data(), file.size());
    // Decoded twice: the same picture, or the same failure.
    std::vector<uint8_t> first;
    int outcome = -1; // 0 failed, 1 decoded
    for (int pass = 0; pass < 2; ++pass) {
        std::shared_ptr<Media::ImageBuffer> image;
        try {
            image = Media::ImageService::loadFromMemory(exact.get(), file.size());
        } catch (const std::exception&) {
            check(outcome != 1, "a decoded file decodes again");
            outcome = 0;
            continue;
        }
        check(outcome != 0, "a refused file is refused again");
        check(image != nullptr, "a decoded file gives an image");
        check(image->format == Media::PixelFormat::R8G8B8A8_UNORM, "images are straight RGBA");
        check(image->width > 0 && image->height > 0, "images are not empty");
        check(uint64_t{image->width} * image->height <= Media::kMaxImagePixels,
              "images stay within the limit");
        check(image->pitch >= image->width * 4, "rows hold their pixels");
        check(image->pixels.size() == std::size_t{image->pitch} * image->height, "the block holds every row");
        // Every pixel byte is compared (and so read, and initialised for the memory sanitizer's sake).
        std::vector<uint8_t> rows(std::size_t{image->width} * 4 * image->height);
        for (uint32_t y = 0; y < image->height; ++y)
            std::memcpy(rows.data() + std::size_t{image->width} * 4 * y,
                        image->pixels.data() + std::size_t{image->pitch} * y, std::size_t{image->width} * 4);
        if (outcome < 0)
            first = std::move(rows);
        else
            check(rows == first, "a file decodes to the same picture each time");
        outcome = 1;
    }
    return 0;
}
