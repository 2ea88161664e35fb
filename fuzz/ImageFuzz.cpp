// CPU image conversions: a DIB read into an image and written out again gives back its pixels, the
// window bitmap of an image shows its pixels, YUY2 packing keeps what the format can carry, and no
// conversion touches memory outside the rows it was given. Any size, row padding and pixel content.
//
// Input: format index, DIB bit count choice, width, height, extra DIB pixels per row, extra image pitch,
// then the pixel bytes (repeated to fill the rows).

#include "core/BitmapInfoHeader.h"
#include "media/draw/RenderTarget.h"
#include "media/image/ImageBuffer.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using Media::ImageBuffer;
namespace PixelFormat = Media::PixelFormat;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "image conversion check failed: %s\n", what);
        std::abort();
    }
}

// True when the image row holds the DIB row's pixels, with zero in a channel the DIB form lacks.
bool sameDibPixels(const uint8_t* dibRow, const uint8_t* imageRow, uint16_t bitCount, uint32_t width) {
    const std::size_t dibBytes = bitCount / 8;
    const std::size_t imageBytes = bitCount == 24 ? 4 : bitCount == 48 ? 8 : dibBytes;
    if (width == 0)
        return true;
    if (bitCount == 16)
        return std::memcmp(dibRow, imageRow, static_cast<std::size_t>(width) * 2) == 0;
    for (uint32_t x = 0; x < width; ++x) {
        if (std::memcmp(dibRow + x * dibBytes, imageRow + x * imageBytes, dibBytes) != 0)
            return false;
        // The channel the DIB lacks comes in as zero.
        for (std::size_t i = dibBytes; i < imageBytes; ++i)
            if (imageRow[x * imageBytes + i] != 0)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7)
        return 0;
    // Formats with a DIB form, and one bit count that matches none of them.
    static constexpr uint32_t kFormats[] = {PixelFormat::R16G16B16A16_FLOAT, PixelFormat::R16G16B16A16_UNORM,
                                            PixelFormat::R16G16B16A16_SNORM, PixelFormat::B8G8R8A8_UNORM,
                                            PixelFormat::B8G8R8X8_UNORM,     PixelFormat::YUY2};
    const uint32_t format = kFormats[data[0] % std::size(kFormats)];
    const bool matching = data[1] % 8 != 0;
    const uint32_t width = data[2] % 80;
    const uint32_t height = data[3] % 24;
    const uint32_t extraDibPixels = data[4] % 4;
    const uint32_t extraPitch = data[5] % 3 * 4;
    const uint8_t* fill = data + 6;
    const std::size_t fillSize = size - 6;

    System::BitmapInfoHeader header;
    ImageBuffer::getBitmapInfoHeader(header, format, width + extraDibPixels, height);
    if (!matching)
        header.bitCount = header.bitCount == 24 ? 32 : 24;
    auto image = std::make_shared<ImageBuffer>(format, width, height);
    if (extraPitch != 0)
        image->allocMemory(width, height, image->pitch + extraPitch);

    // Exactly sized blocks, so that the address sanitizer sees a step past their end.
    const std::size_t dibRow = System::BitmapInfoHeader::rowBytes(width + extraDibPixels, header.bitCount);
    std::vector<uint8_t> dib(dibRow * height);
    for (std::size_t i = 0; i < dib.size(); ++i)
        dib[i] = fill[i % fillSize];
    std::unique_ptr<uint8_t[]> exactDib(new uint8_t[dib.size()]);
    std::copy(dib.begin(), dib.end(), exactDib.get());
    for (std::size_t i = 0; i < image->pixels.size(); ++i)
        image->pixels.data()[i] = fill[(i * 7 + 3) % fillSize];

    image->convertFrom(header, exactDib.get());
    if (!matching) {
        for (std::size_t i = 0; i < image->pixels.size(); ++i)
            check(image->pixels.data()[i] == 0, "an unknown combination leaves a black image");
        return 0;
    }
    // 8-bit DIBs are stored bottom-up, the others top-down.
    const bool flipped = header.bitCount == 24 || header.bitCount == 32;
    for (uint32_t r = 0; r < height; ++r) {
        const uint32_t dibRowIndex = flipped ? height - 1 - r : r;
        check(sameDibPixels(dib.data() + dibRowIndex * dibRow,
                            image->pixels.data() + std::size_t(r) * image->pitch, header.bitCount, width),
              "a DIB read in keeps its pixels");
    }

    // Out again: the pixel bytes of every row come back; row padding is left as it was.
    std::unique_ptr<uint8_t[]> out(new uint8_t[dib.size()]);
    std::memset(out.get(), 0xA5, dib.size());
    image->convertTo(header, out.get());
    const std::size_t pixelBytes = std::size_t(width) * header.bitCount / 8;
    for (uint32_t r = 0; r < height && pixelBytes != 0; ++r) {
        const std::size_t row = std::size_t(r) * dibRow;
        check(std::memcmp(out.get() + row, dib.data() + row, pixelBytes) == 0,
              "a DIB read in and written out is the same");
    }

    // A window bitmap reads 4-byte pixels whatever the format, and never past the image's rows.
    static Media::DrawTarget target(1, 1);
    Media::ComResource<Media::Bitmap> bitmap =
        image->createRenderTargetBitmap(target, Media::AlphaMode::Ignore);
    if (Media::findPixelFormat(format)->bytesPerPixel == 4 && width > 0 && height > 0) {
        cairo_surface_t* surface = bitmap.get()->surface();
        cairo_surface_flush(surface);
        const uint8_t* bitmapData = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (uint32_t r = 0; r < height; ++r) {
            const auto* row = reinterpret_cast<const uint32_t*>(bitmapData + std::size_t(r) * stride);
            const uint8_t* pixel = image->pixels.data() + std::size_t(r) * image->pitch;
            for (uint32_t x = 0; x < width; ++x, pixel += 4)
                check(row[x] == (0xFF000000u | uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]),
                      "a bitmap pixel is the image's RGB, opaque");
        }
    }

    // YUY2 packing from rows of 4-byte pixels of any pitch.
    if (format == PixelFormat::YUY2 && width > 0) {
        const uint32_t sourcePitch = width * 4 + extraPitch;
        std::unique_ptr<uint8_t[]> source(new uint8_t[std::size_t(sourcePitch) * height]);
        for (std::size_t i = 0; i < std::size_t(sourcePitch) * height; ++i)
            source[i] = fill[(i * 5 + 1) % fillSize];
        image->packYUY2(source.get(), width, height, sourcePitch);
        for (uint32_t r = 0; r < height; ++r) {
            const uint8_t* from = source.get() + std::size_t(r) * sourcePitch;
            const uint8_t* to = image->pixels.data() + std::size_t(r) * image->pitch;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t first = x & ~1u;
                check(to[x * 2] == from[x * 4], "each pixel keeps its Y");
                check(to[x * 2 + 1] == from[first * 4 + 1 + (x & 1)],
                      "each pair keeps the first pixel's Cb and Cr");
            }
        }
    }
    return 0;
}
