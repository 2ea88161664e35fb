/*
 * Holds an image as rows of `pitch` bytes in one block and moves it to and from DIBs, packed YUY2,
 * Cairo bitmaps and JPEG files. Allocation fixes width, height and pitch together, and the
 * conversions step from row to row by that pitch. The row helpers shuffle channels several pixels
 * at a time inside 64-bit words and finish the rest of a row singly. For makers that produce image
 * after image, reuseImageBuffer resizes an image nobody else holds, or trades a held one through a
 * process-wide pool; reference counts decide which.
 */
#include "media/image/ImageBuffer.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "media/image/ImageService.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstring>

namespace Media {
namespace {} // namespace
namespace {

using System::BitmapInfoHeader;

// Low three, four and six bytes of a word. The first is one 24-bit pixel, the last one pixel of
// three 16-bit channels.
constexpr uint64_t k24Bits = 0xFFFFFF;
constexpr uint64_t k32Bits = 0xFFFFFFFF;
constexpr uint64_t k48Bits = 0xFFFFFFFFFFFF;

// Unaligned little-endian words; the byte shuffles below move whole pixels inside them.
uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// memcpy with a null pointer is undefined even for 0 bytes, and empty images have no block.
void copyBytes(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n != 0)
        std::memcpy(to, from, n);
}

// B, G, R -> B, G, R, 0.
void expand24To32(const uint8_t* from, uint8_t* to, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8, from += 24, to += 32) {
        const uint64_t a = load64(from), b = load64(from + 8), c = load64(from + 16);
        store64(to, (a & k24Bits) | (a >> 24 & k24Bits) << 32);
        // Pixel 2 straddles two words: its bytes 6 and 7 are the top of `a`, its byte 8 the bottom
        // of `b`, which moves up by 16 to join them. Pixel 5 is joined from `b` and `c` in the
        // same way.
        store64(to + 8, (a >> 48 | (b & 0xFF) << 16) | (b >> 8 & k24Bits) << 32);
        store64(to + 16, (b >> 32 & k24Bits) | (b >> 56 | (c & 0xFFFF) << 8) << 32);
        store64(to + 24, (c >> 16 & k24Bits) | (c >> 40) << 32);
    }
    // The last width % 8 pixels go byte by byte, because a 24-byte load could run past the source
    // row; a width of 10 leaves two.
    for (; x < width; ++x, from += 3, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = 0;
    }
}

// B, G, R, X -> B, G, R.
void shrink32To24(const uint8_t* from, uint8_t* to, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8, from += 32, to += 24) {
        uint64_t p[8];
        for (int i = 0; i < 4; ++i) {
            const uint64_t w = load64(from + 8 * i);
            // The mask clears X, which would otherwise be ORed into the blue of the following
            // pixel.
            p[2 * i] = w & k24Bits;
            p[2 * i + 1] = w >> 32 & k24Bits;
        }
        // p[2] is split: shifted by 48, its two low bytes fill bytes 6 and 7 and the third falls
        // off the top, to be picked up by p[2] >> 16 in the next store. p[5] is split likewise
        // between the second and third.
        store64(to, p[0] | p[1] << 24 | p[2] << 48);
        store64(to + 8, p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56);
        store64(to + 16, p[5] >> 8 | p[6] << 16 | p[7] << 40);
    }
    for (; x < width; ++x, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

// Three 16-bit channels -> four, the fourth 0.
void expand48To64(const uint8_t* from, uint8_t* to, uint32_t width) {
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        for (int half = 0; half < 2; ++half, from += 24, to += 32) {
            const uint64_t a = load64(from), b = load64(from + 8), c = load64(from + 16);
            store64(to, a & k48Bits);
            // The second pixel is bytes 6 to 11, two from `a` and four from `b`. The upper 16 bits
            // stay clear, and that is what makes the fourth channel 0.
            store64(to + 8, a >> 48 | (b & k32Bits) << 16);
            store64(to + 16, b >> 32 | (c & 0xFFFF) << 32);
            store64(to + 24, c >> 16);
        }
    }
    for (; x < width; ++x, from += 6, to += 8) {
        std::memcpy(to, from, 6);
        to[6] = 0;
        to[7] = 0;
    }
}

// Four 16-bit channels -> the first three.
void shrink64To48(const uint8_t* from, uint8_t* to, uint32_t width) {
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, from += 32, to += 24) {
        const uint64_t q0 = load64(from) & k48Bits, q1 = load64(from + 8) & k48Bits;
        const uint64_t q2 = load64(from + 16) & k48Bits, q3 = load64(from + 24) & k48Bits;
        store64(to, q0 | q1 << 48);
        // The low 16 bits of q1 already went out at the top of the first word, so its remaining 32
        // come here, followed by the low 32 of q2. The third word takes the last 16 of q2 and all
        // 48 of q3.
        store64(to + 8, q1 >> 16 | q2 << 32);
        store64(to + 16, q2 >> 32 | q3 << 16);
    }
    for (; x < width; ++x, from += 8, to += 6)
        std::memcpy(to, from, 6);
}

// Two (Y, Cb, Cr, any) pixels -> Y0, Cb0, Y1, Cr0.
uint32_t packPair(uint64_t pair) {
    // Both pixels share the chroma of the first; that of the second is dropped, not averaged.
    // Bytes 10 20 30 00 40 50 60 00 become 10 20 40 30.
    return static_cast<uint32_t>((pair & 0xFFFF) | (pair >> 32 & 0xFF) << 16 | (pair >> 16 & 0xFF) << 24);
}

std::size_t dibRowBytes(const BitmapInfoHeader& header) {
    // A negative width counts as 0, since the cast would turn it into a huge unsigned one.
    return BitmapInfoHeader::rowBytes(static_cast<uint32_t>(std::max(header.width, 0)), header.bitCount);
}

[[noreturn]] void throwUnsupported(const char* place, uint32_t format) {
    throw System::Exception::fromMessageFormat(place, "image format not supported.", "dxgi format = %d",
                                               static_cast<int>(format));
}

} // namespace

ImageBuffer::ImageBuffer(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch) : format(format) {
    allocMemory(width, height, pitch);
}

void ImageBuffer::allocMemory(uint32_t width, uint32_t height, uint32_t pitch) {
    this->width = width;
    this->height = height;
    if (pitch == 0)
        pitch = getDefaultPitchSize(width);
    this->pitch = pitch;
    // Height is widened before the multiplication, so the product is not cut to 32 bits.
    const std::size_t size = static_cast<std::size_t>(height) * pitch;
    const std::size_t alignment = System::AlignedBuffer::kAlignment;
    // The first call sets the capacity, the second only the size.
    pixels.allocMemory((size + alignment - 1) / alignment * alignment);
    pixels.allocMemory(size);
}

uint32_t ImageBuffer::getDefaultPitchSize(uint32_t width) const {
    const PixelFormatInfo* info = findPixelFormat(format);
    if (info == nullptr)
        throwUnsupported("Media::ImageBuffer::getDefaultPitchSize", format);
    // Rounds the row up to a multiple of 32 bytes: 100 pixels of 4 bytes need 400, and (400 + 31)
    // / 32 * 32 gives 416.
    return (width * info->bytesPerPixel + 31) / 32 * 32;
}

void ImageBuffer::getBitmapInfoHeader(BitmapInfoHeader& header, uint32_t format, uint32_t width,
                                      uint32_t height) {
    const PixelFormatInfo* info = findPixelFormat(format);
    // A bit count of 0 in the format table marks a format without a DIB form, which is refused
    // like an unknown one.
    if (info == nullptr || info->dibBitCount == 0)
        throwUnsupported("Media::ImageBuffer::getBitmapInfoHeader", format);
    header.size = sizeof(BitmapInfoHeader);
    header.width = static_cast<int32_t>(width);
    // Stored positive, which for the 24 and 32-bit formats means bottom-up rows, the order
    // convertTo writes them in.
    header.height = static_cast<int32_t>(height);
    header.planes = 1;
    header.bitCount = info->dibBitCount;
    header.compression = info->dibCompression;
    header.sizeImage = static_cast<uint32_t>(BitmapInfoHeader::rowBytes(width, info->dibBitCount) * height);
}

// The DIB's bit count and this image's format together choose the branch. The number of rows is
// the image's own, so `bits` must hold `height` rows of dibRow bytes; of the header's height only
// the sign is used.
void ImageBuffer::convertFrom(const BitmapInfoHeader& header, const uint8_t* bits) {
    // RGB DIBs run bottom-up unless their height is negative.
    auto storedRow = [this](const BitmapInfoHeader& dib, uint32_t r) -> std::size_t {
        // With a height of 4, image row 0 reads DIB row 3 of a bottom-up DIB and DIB row 0 of a
        // top-down one.
        return dib.height < 0 ? r : height - 1 - r;
    };
    const std::size_t dibRow = dibRowBytes(header);
    uint8_t* image = pixels.data();
    // A row copy never runs past the image row, whatever padding the DIB row carries.
    const std::size_t rowCopy = std::min<std::size_t>(dibRow, pitch);

    // YUY2 rows, like the 48 and 64-bit ones below, are read top-down whatever the sign of the
    // header's height.
    if (header.bitCount == 16 && format == PixelFormat::YUY2) {
        for (uint32_t r = 0; r < height; ++r)
            copyBytes(image + std::size_t(r) * pitch, bits + r * dibRow, rowCopy);
    } else if (header.bitCount == 24 && format == PixelFormat::B8G8R8X8_UNORM) {
        for (uint32_t r = 0; r < height; ++r)
            expand24To32(bits + storedRow(header, r) * dibRow, image + std::size_t(r) * pitch, width);
    } else if (header.bitCount == 32 && format == PixelFormat::B8G8R8A8_UNORM) {
        for (uint32_t r = 0; r < height; ++r)
            copyBytes(image + std::size_t(r) * pitch, bits + storedRow(header, r) * dibRow, rowCopy);
    } else if (header.bitCount == 48 && format == PixelFormat::R16G16B16A16_SNORM) {
        for (uint32_t r = 0; r < height; ++r)
            expand48To64(bits + r * dibRow, image + std::size_t(r) * pitch, width);
    } else if (header.bitCount == 64 &&
               (format == PixelFormat::R16G16B16A16_FLOAT || format == PixelFormat::R16G16B16A16_UNORM)) {
        const std::size_t rowBytes = std::size_t(width) * 8;
        // One copy serves only when neither side pads its rows. Width 4 gives 32-byte rows that
        // fill a default pitch of 32; width 5 gives 40 bytes in a pitch of 64 and goes row by row.
        if (pitch == rowBytes && dibRow == rowBytes) {
            copyBytes(image, bits, rowBytes * height);
        } else {
            for (uint32_t r = 0; r < height; ++r)
                copyBytes(image + std::size_t(r) * pitch, bits + r * dibRow, rowBytes);
        }
    } else {
        // A pair with no branch is not an error for the caller: it is logged and the image is
        // blanked, so that pixels of an earlier use do not show.
        System::Log::warn("Media::ImageBuffer::convertFrom",
                          "can not convert DIB image data. bit=%d fcc=%04x", header.bitCount,
                          header.compression);
        if (pixels.size() != 0)
            std::memset(image, 0, pixels.size());
    }
}

// Reverses convertFrom, again with the image's own row count. Here 24 and 32-bit rows are written
// bottom-up without a look at the header's height, and a pair with no branch leaves `bits`
// untouched.
void ImageBuffer::convertTo(const BitmapInfoHeader& header, uint8_t* bits) const {
    const std::size_t dibRow = dibRowBytes(header);
    const uint8_t* image = pixels.data();
    const std::size_t rowCopy = std::min<std::size_t>(dibRow, pitch);

    if (header.bitCount == 16 && format == PixelFormat::YUY2) {
        for (uint32_t r = 0; r < height; ++r)
            copyBytes(bits + r * dibRow, image + std::size_t(r) * pitch, rowCopy);
    } else if (header.bitCount == 24 && format == PixelFormat::B8G8R8X8_UNORM) {
        for (uint32_t r = 0; r < height; ++r)
            shrink32To24(image + std::size_t(height - 1 - r) * pitch, bits + r * dibRow, width);
    } else if (header.bitCount == 32 && format == PixelFormat::B8G8R8A8_UNORM) {
        for (uint32_t r = 0; r < height; ++r)
            copyBytes(bits + r * dibRow, image + std::size_t(height - 1 - r) * pitch, rowCopy);
    } else if (header.bitCount == 48 && format == PixelFormat::R16G16B16A16_SNORM) {
        for (uint32_t r = 0; r < height; ++r)
            shrink64To48(image + std::size_t(r) * pitch, bits + r * dibRow, width);
    } else if (header.bitCount == 64 &&
               (format == PixelFormat::R16G16B16A16_FLOAT || format == PixelFormat::R16G16B16A16_UNORM)) {
        // Equal row sizes let one copy move all rows, padding included.
        if (dibRow == pitch) {
            copyBytes(bits, image, dibRow * height);
        } else {
            const std::size_t rowBytes = std::size_t(width) * 8;
            for (uint32_t r = 0; r < height; ++r)
                copyBytes(bits + r * dibRow, image + std::size_t(r) * pitch, rowBytes);
        }
    }
}

void ImageBuffer::packYUY2(const uint8_t* source, uint32_t width, uint32_t height, uint32_t sourcePitch) {
    // Rows and pairs that would not fit the image are left out rather than written past it.
    const uint32_t rows = std::min(height, this->height);
    // A pair is 8 source bytes and 4 packed ones, so the pitch limits pairs to pitch / 4.
    const uint32_t pairs = std::min(width / 2, pitch / 4);
    // Width 5 in a pitch of 32 gives two pairs, and the lone pixel needs 12 bytes, so it is
    // written. In a pitch of 8 it would end past the row and is left out.
    const bool lonePixel = width % 2 == 1 && pairs == width / 2 && (pairs + 1) * 4 <= pitch;
    uint8_t* image = pixels.data();
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* from = source + std::size_t(r) * sourcePitch;
        uint8_t* to = image + std::size_t(r) * pitch;
        uint32_t p = 0;
        for (; p + 4 <= pairs; p += 4, from += 32, to += 16) {
            store64(to, packPair(load64(from)) | uint64_t(packPair(load64(from + 8))) << 32);
            store64(to + 8, packPair(load64(from + 16)) | uint64_t(packPair(load64(from + 24))) << 32);
        }
        for (; p < pairs; ++p, from += 8, to += 4)
            store32(to, packPair(load64(from)));
        // The last pixel of an odd row pairs with itself, so nothing past the source row is read.
        if (lonePixel) {
            const uint32_t pixel = load32(from);
            store32(to, (pixel & 0xFFFF) | (pixel & 0xFF) << 16 | (pixel >> 16 & 0xFF) << 24);
        }
    }
}

ComResource<Bitmap> ImageBuffer::createRenderTargetBitmap(const DrawTarget& target,
                                                          AlphaMode alphaMode) const {
    ComResource<Bitmap> resource;
    resource.reset(createBitmap(target, alphaMode));
    return resource;
}

std::unique_ptr<Bitmap> ImageBuffer::createBitmap(const DrawTarget& target, AlphaMode alphaMode,
                                                  const char* place) const {
    std::unique_ptr<Bitmap> bitmap =
        target.createBitmap(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // Cairo reports a failed creation through the status, so it is checked before the surface's
    // memory is touched.
    if (cairo_status_t status = bitmap->status(); status != CAIRO_STATUS_SUCCESS)
        throw cairoFailure("target->CreateBitmap", place, status);
    cairo_surface_t* surface = bitmap->surface();
    // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards;
    // otherwise pending drawing or cached contents could disagree with the new pixels.
    cairo_surface_flush(surface);
    uint8_t* destination = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // An image of narrower pixels has rows too short for `width` 4-byte pixels: what lies past the row
    // stays transparent instead of being read from the next row or past the block.
    const uint32_t columns = std::min(width, pitch / 4);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * pitch;
        auto* row = reinterpret_cast<uint32_t*>(destination + static_cast<std::ptrdiff_t>(y) * stride);
        for (uint32_t x = 0; x < columns; ++x, source += 4) {
            uint32_t r = source[0], g = source[1], b = source[2], a = source[3];
            if (alphaMode == AlphaMode::Ignore) {
                a = 255;
            } else if (alphaMode == AlphaMode::Straight) {
                // Cairo keeps premultiplied pixels.
                r = (r * a + 127) / 255;
                // Adding 127 rounds to nearest: 100 at alpha 130 gives 13127 / 255 = 51, where
                // plain division gives 50. The result cannot exceed alpha, as 255 at alpha 130
                // gives exactly 130, so the pixel stays valid as premultiplied.
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            // Source bytes run R, G, B, A, while Cairo wants one native 32-bit word with alpha on
            // top.
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return bitmap;
}

namespace {

// Images that reuseImageBuffer handed out and whose makers moved on while others still held them (a
// cache keeping a decoded frame, say). Once nobody else holds one, the next maker whose own image is
// still held takes it instead of a new block: a movie played through the caches settles on the images
// the caches let go. Idle ones are kept up to kIdleBytes.
class ImageRecycler {
public:
    static constexpr std::size_t kImages = 32;
    static constexpr std::size_t kIdleBytes = std::size_t{64} << 20;

    // The list never grows past kImages, so this one reservation spares later insertions an
    // allocation under the lock.
    ImageRecycler() { images_.reserve(kImages); }

    // An idle image of the format, or empty; `lent` (still held elsewhere) joins the others.
    std::shared_ptr<ImageBuffer> exchange(std::shared_ptr<ImageBuffer> lent, uint32_t format) {
        std::shared_ptr<ImageBuffer> taken;
        std::shared_ptr<ImageBuffer> dropped; // freed outside the lock
        std::lock_guard lock(mutex_);
        // The search comes before `lent` is added, so a maker is not handed the image it is giving
        // up in the same call.
        for (std::size_t i = 0; i < images_.size(); ++i) {
            if (images_[i]->format == format && isIdle(images_[i])) {
                taken = std::move(images_[i]);
                images_.erase(images_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        if (lent) {
            // A full list gives up its oldest entry even if that is still held; its other holders
            // keep it alive through their own references.
            if (images_.size() == kImages) {
                dropped = std::move(images_.front());
                images_.erase(images_.begin());
            }
            images_.push_back(std::move(lent));
        }
        trimIdle();
        return taken;
    }

    // Nobody else holds it: whatever its last holder did with it is done.
    static bool isIdle(const std::shared_ptr<ImageBuffer>& image) {
        // A count of 1 is the reference passed in. Reading the count orders nothing by itself, so
        // the fence makes the last holder's accesses come before the reuse.
        if (image.use_count() != 1)
            return false;
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }

private:
    // Under the lock: idle images past kIdleBytes go, oldest first.
    void trimIdle() {
        std::size_t idle = 0;
        // Walking from the newest back spends the allowance on recent images, and erasing at i
        // leaves the indices still to visit unchanged. Idle images of 40, 20 and 10 MiB, oldest
        // first, add up to 10, 30, then 70, so the 40 goes.
        for (std::size_t i = images_.size(); i-- > 0;) {
            if (!isIdle(images_[i]))
                continue;
            // Capacity is counted, not size, because a block reused for a smaller image still
            // occupies all its memory.
            idle += images_[i]->pixels.capacity();
            if (idle > kIdleBytes)
                images_.erase(images_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // Guards images_, which stays in order of arrival with the oldest at the front.
    std::mutex mutex_;
    std::vector<std::shared_ptr<ImageBuffer>> images_;
};

ImageRecycler& recycler() {
    static ImageRecycler* recycler = new ImageRecycler; // kept: images may go back at exit
    return *recycler;
}

} // namespace

// `kept` is the maker's own slot and shares the returned image. It is read and replaced without a
// lock, so calls on one slot must not overlap.
std::shared_ptr<ImageBuffer> reuseImageBuffer(std::shared_ptr<ImageBuffer>& kept, uint32_t format,
                                              uint32_t width, uint32_t height, uint32_t pitch) {
    // A returned image counts two references, slot and caller. Once the caller lets go, the next
    // call resizes the same image; only the format must match, since allocMemory sets the
    // dimensions anew.
    if (kept && kept->format == format && ImageRecycler::isIdle(kept)) {
        kept->allocMemory(width, height, pitch);
        return kept;
    }
    // The move empties the slot. An image that is still held, or has another format, passes to the
    // pool; an empty slot adds nothing and may still receive an idle image.
    std::shared_ptr<ImageBuffer> image = recycler().exchange(std::move(kept), format);
    if (image)
        image->allocMemory(width, height, pitch);
    else
        image = std::make_shared<ImageBuffer>(format, width, height, pitch);
    kept = image;
    return image;
}

void ImageBuffer::saveToJpegFile(const std::string& path, int quality) const {
    // Both formats store B, G, R and a fourth byte, matching the Bgr32 layout named below; JPEG
    // has no alpha to keep it in.
    if (format != PixelFormat::B8G8R8X8_UNORM && format != PixelFormat::B8G8R8A8_UNORM)
        throw System::Exception::fromMessage("Media::ImageBuffer::saveToJpegFile",
                                             "image format not supported.", path.c_str());
    // Turns a percentage into a fraction, 90 into 0.9, without clamping it.
    const ImageEncoderOption option{"ImageQuality", static_cast<float>(quality) / 100.0f};
    ImageService::saveToFile(path, pixels.data(), width, height, pitch, ImageSourceFormat::Bgr32,
                             ImageContainer::Jpeg, &option);
}

} // namespace Media
