#pragma once

// Image files: decoding any still image the program can read into an 8-bit straight-alpha RGBA
// image (R8G8B8A8_UNORM), the "can load" check, and encoding pixels into PNG or JPEG files.
// PNG, JPEG and WebP go through libpng, libjpeg-turbo and libwebp; GIF, TIFF, BMP and QOI through
// FFmpeg's image decoders, GIF through its own LZW decoder. Only the first frame of an animated or
// multi-page file is read; a GIF's is its first image on a canvas of the screen's size and background
// colour (transparent when that image has a transparent index).
//
// Bad input: a truncated, corrupt or unknown file throws a failure naming the library call and its
// text; a GIF without a picture "image format not supported.". An image of more than kMaxImagePixels
// pixels (or a side above kMaxImageSide), or one whose header declares more pixels than its bytes can
// fill, throws "image too large." before its pixels are allocated. Images wider or taller than the GPU's
// 16384 load whole; the GPU upload keeps their top-left 16384 x 16384.
//
// Threads: the service holds no state; every function may run on any thread at once.
// Ownership: loaded images belong to the caller.

#include "core/app/Singleton.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Media {

class Bitmap;
class DrawTarget;
class ImageBuffer;

// The bytes of the PNG picture the program carries under `id` (resources/png, embedded at build
// time); empty when there is none.
std::span<const uint8_t> findPngResource(int32_t id);

// How the pixels given to saveToFile are laid out: 4 bytes each, B G R X (X ignored), B G R A with
// premultiplied alpha, or B G R A with straight alpha.
enum class ImageSourceFormat : uint8_t { Bgr32, Pbgra32, Bgra32 };
enum class ImageContainer : uint8_t { Png, Jpeg };

// One encoder option as the writers pass it: "ImageQuality" (0 to 1) for JPEG.
struct ImageEncoderOption {
    const char* name;
    float value;
};

inline constexpr uint32_t kMaxImageSide = 65535;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28; // 1 GiB of RGBA

class ImageService : public System::SingletonAccess<ImageService> {
public:
    // Logs the library versions; nothing can fail.
    ImageService();

    // The first frame of the file as straight RGBA (format 28, default pitch). Throws on a file that
    // cannot be read or decoded.
    static std::shared_ptr<ImageBuffer> loadFromFile(const std::string& path);
    // The same from bytes in memory (`place` names the caller in failures).
    static std::shared_ptr<ImageBuffer>
    loadFromMemory(const void* data, std::size_t size,
                   const char* place = "Media::ImageService::loadFromMemory");
    // True when the file's first frame can be decoded, with format 28 and its size; false, never a
    // throw, for a file that cannot be read or decoded.
    static bool canLoadFile(const std::string& path, uint32_t& format, uint32_t& width, uint32_t& height);
    // Encodes one frame into the file, replacing it whole: the bytes go to a temporary file in the same
    // folder, renamed over the path once complete, so a failure leaves no partial file and the old one
    // as it was. PNG keeps alpha for Pbgra32 and Bgra32 (written straight), JPEG ignores it and takes
    // "ImageQuality" (default 0.9). Throws "image format not supported." for an empty image or a
    // pitch shorter than a row, the encoder's failure, or the file calls' failures.
    static void saveToFile(const std::string& path, const void* pixels, uint32_t width, uint32_t height,
                           uint32_t pitch, ImageSourceFormat source, ImageContainer container,
                           const ImageEncoderOption* option = nullptr);
    // The same encoding into bytes in memory.
    static std::vector<uint8_t> encodeToMemory(const void* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                                               ImageSourceFormat source, ImageContainer container,
                                               const ImageEncoderOption* option = nullptr);
    // A bitmap for drawing on `target`'s window made from the PNG resource `id`, premultiplied.
    // Throws the failure of "FindResource" for an id the program does not carry, the decoder's
    // failure for a picture it cannot read, and the failure of "target->CreateBitmap".
    static std::unique_ptr<Bitmap> loadFromResource(int32_t id, const DrawTarget& target);
};

} // namespace Media
