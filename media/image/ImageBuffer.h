#pragma once

// The CPU-side image: width, height, row pitch, pixel format and a 32-byte aligned block of pixels,
// rows top-down. Images travel in this form between media readers and writers, plug-ins, the clipboard,
// the image cache and the GPU buffers; the device-independent bitmap (DIB) conversions below are the
// only way pixels enter or leave it in file form.
//
// Pixel formats are DXGI format numbers. kPixelFormats is the one table of the formats that have a
// default pitch and, all but R8G8B8A8, a DIB form; other numbers may be held with an explicit pitch.
//
// Threads: an image belongs to one thread at a time; const members may run on several at once.
// Ownership: images are shared (std::make_shared); the image owns its pixel block.

#include "core/BitmapInfoHeader.h"
#include "core/Buffer.h"
#include "media/draw/RenderTarget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Media {

namespace PixelFormat {
inline constexpr uint32_t R16G16B16A16_FLOAT = 10;
inline constexpr uint32_t R16G16B16A16_UNORM = 11;
// YC48: signed 16-bit Y, Cb, Cr in the first three channels, 0 in the fourth.
inline constexpr uint32_t R16G16B16A16_SNORM = 13;
inline constexpr uint32_t R8G8B8A8_UNORM = 28;
inline constexpr uint32_t R32_FLOAT = 41;
inline constexpr uint32_t B8G8R8A8_UNORM = 87;
inline constexpr uint32_t B8G8R8X8_UNORM = 88;
// Packed 4:2:2, bytes Y0 U Y1 V per pixel pair.
inline constexpr uint32_t YUY2 = 107;
} // namespace PixelFormat

// Four characters read as a little-endian 32-bit value.
constexpr uint32_t makeFourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

struct PixelFormatInfo {
    uint32_t format;        // DXGI number
    const char* name;       // DXGI name
    uint32_t bytesPerPixel; // of the image's rows
    uint16_t dibBitCount;   // 0: no DIB form
    uint32_t dibCompression;
};

inline constexpr PixelFormatInfo kPixelFormats[] = {
    {PixelFormat::R16G16B16A16_FLOAT, "R16G16B16A16_FLOAT", 8, 64, makeFourCC("HF64")},
    {PixelFormat::R16G16B16A16_UNORM, "R16G16B16A16_UNORM", 8, 64, makeFourCC("PA64")},
    {PixelFormat::R16G16B16A16_SNORM, "R16G16B16A16_SNORM", 8, 48, makeFourCC("YC48")},
    {PixelFormat::R8G8B8A8_UNORM, "R8G8B8A8_UNORM", 4, 0, 0},
    {PixelFormat::B8G8R8A8_UNORM, "B8G8R8A8_UNORM", 4, 32, 0},
    {PixelFormat::B8G8R8X8_UNORM, "B8G8R8X8_UNORM", 4, 24, 0},
    {PixelFormat::YUY2, "YUY2", 2, 16, makeFourCC("YUY2")},
};

// The table row of a format, or null.
constexpr const PixelFormatInfo* findPixelFormat(uint32_t format) {
    for (const PixelFormatInfo& info : kPixelFormats) {
        if (info.format == format)
            return &info;
    }
    return nullptr;
}

class ImageBuffer {
public:
    // Sets the format, then allocMemory(width, height, pitch). Create through std::make_shared.
    ImageBuffer(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch = 0);
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Stores the size and the pitch (pitch 0: the format's default pitch, which throws "image format not
    // supported." for a format outside kPixelFormats) and makes the block height * pitch bytes long,
    // its capacity rounded up to 32. Pixels are neither kept when the block grows nor cleared.
    void allocMemory(uint32_t width, uint32_t height, uint32_t pitch = 0);

    // width * bytes per pixel of the stored format, rounded up to 32.
    uint32_t getDefaultPitchSize(uint32_t width) const;

    // Fills size, width, height (positive: bottom-up), planes, bit count, compression and image size of
    // a DIB of `format`; the resolution and colour-count fields stay as they are. Throws "image format
    // not supported." for a format without a DIB form.
    static void getBitmapInfoHeader(System::BitmapInfoHeader& header, uint32_t format, uint32_t width,
                                    uint32_t height);

    // The DIB conversions pick their case from header.bitCount and the image's format and process the
    // image's width and height; DIB rows are rowBytes(header.width, header.bitCount) long, so `bits`
    // must hold at least the image's width and height in that layout. 24- and 32-bit RGB rows run
    // bottom-up, or top-down when header.height is negative.
    // A combination without a case logs a warning and leaves the whole block zero (black, transparent).
    void convertFrom(const System::BitmapInfoHeader& header, const uint8_t* bits);
    // A combination without a case writes nothing. The signature is the clipboard's row writer's.
    void convertTo(const System::BitmapInfoHeader& header, uint8_t* bits) const;

    // Packs rows of 4-byte (Y, Cb, Cr, any) pixels into this YUY2 image: each pixel pair keeps both Y
    // and the first pixel's Cb and Cr. The image must already have at least `height` rows.
    void packYUY2(const uint8_t* source, uint32_t width, uint32_t height, uint32_t sourcePitch);

    // A bitmap of the image for drawing on `target`'s window. The pixels are read as 8-bit RGBA whatever
    // the format says (the windows keep their pictures in that form), as many as a row holds; columns
    // past that stay transparent. `alphaMode` says what alpha means.
    // Throws the failure of "target->CreateBitmap" when the bitmap cannot be made.
    ComResource<Bitmap> createRenderTargetBitmap(const DrawTarget& target, AlphaMode alphaMode) const;
    // The same bitmap, owned by the caller; `place` names the caller in the failure.
    std::unique_ptr<Bitmap>
    createBitmap(const DrawTarget& target, AlphaMode alphaMode,
                 const char* place = "Media::ImageBuffer::createRenderTargetBitmap") const;

    // Saves an 8-bit BGRX (or BGRA, alpha ignored) image as a JPEG file of `quality` percent (1 to 100).
    // The file is replaced whole: a failure leaves the old one.
    void saveToJpegFile(const std::string& path, int quality) const;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0; // bytes from one row's start to the next
    uint32_t format = 0;
    System::AlignedBuffer pixels;
};

// An image of this format, size and pitch (0: the default) for a read-back that hands out a new image
// per frame: `kept` itself when nobody else holds it any more, so its pixel block is reused, else one
// that an earlier call handed out and everybody has let go since, else a new one; `kept` then holds
// it. The pixels are not cleared. Any thread.
std::shared_ptr<ImageBuffer> reuseImageBuffer(std::shared_ptr<ImageBuffer>& kept, uint32_t format,
                                              uint32_t width, uint32_t height, uint32_t pitch = 0);

} // namespace Media
