/*
 * Reads BMP and TGA stills in two steps. Opening reads the headers alone, declines what it cannot
 * handle by returning null, and records size, pixel offset and row order. readVideo relies on
 * those fields, opens the file again and fetches the pixels, so a failure there is thrown instead.
 * 32-bit pixels go straight into the image, while 24-bit ones pass through bytes_ and are widened
 * to four bytes.
 */
#include "plugin/ImageFileReader.h"

#include "core/BitmapInfoHeader.h"
#include "core/file/File.h"
#include "media/image/ImageBuffer.h"
#include "plugin/ReadHelpers.h"

#include <climits>
#include <cstdlib>

namespace Plugin {

using namespace std::string_literals;

namespace {

// Low byte first, whatever the host's byte order: 0x34, 0x12 gives 0x1234.
uint16_t u16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted as
// an int would run into the sign bit.
uint32_t u32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool usableSide(int64_t side) {
    return side > 0 && side <= kMaxFrameSide;
}

// A still: one frame at one frame per second.
void setStill(InputFile& file, uint16_t bits, uint32_t width, uint32_t height) {
    // The pixel format also records the stored depth: readVideo later picks its 32-bit or 24-bit
    // path from it alone.
    file.flag = InputFile::kVideo;
    file.videoFrameNum = 1;
    file.rate = 1;
    file.scale = 1;
    file.pixelFormat = static_cast<int32_t>(bits == 32 ? Media::PixelFormat::B8G8R8A8_UNORM
                                                       : Media::PixelFormat::B8G8R8X8_UNORM);
    file.width = static_cast<int32_t>(width);
    file.height = static_cast<int32_t>(height);
}

} // namespace

// The s suffix keeps the NULs inside the filter text; as a plain C string it would end after the
// first description.
ImageFileReader::ImageFileReader()
    : InputPlugin("Uncompressed Image File Reader", "BmpFile (*.bmp)\0*.bmp\0TgaFile (*.tga)\0*.tga\0\0"s,
                  kVideo | kImage) {}

std::shared_ptr<InputFile> ImageFileReader::openFile(const std::string& path, int32_t) {
    const std::string extension = System::FileName::getExtension(path);
    if (extension == "bmp")
        return InputBmpImageFile::open(path);
    if (extension == "tga")
        return InputTgaImageFile::open(path);
    return nullptr;
}

// ---- BMP

std::shared_ptr<ImageFileReader::InputBmpImageFile>
ImageFileReader::InputBmpImageFile::open(const std::string& path) {
    uint8_t fileHeader[14];
    System::BitmapInfoHeader info;
    auto file = std::make_shared<InputBmpImageFile>();
    file->path_ = System::FileName(path).str();
    try {
        System::File handle;
        handle.open(file->path_, System::File::kRead);
        handle.readBlock(fileHeader, sizeof(fileHeader));
        handle.readBlock(&info, sizeof(info));
    } catch (const std::exception&) {
        return nullptr;
    }
    // The pixels are later read as plain rows of 3 or 4 bytes each, so a compressed file or one
    // with another header size must stop here.
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M' || info.size != 40 || info.compression != 0 ||
        (info.bitCount != 24 && info.bitCount != 32))
        return nullptr;
    // The sides are widened to 64 bits before abs, since INT_MIN has no positive 32-bit
    // counterpart. Negative sides count by their magnitude, and past this check the plain abs
    // calls below cannot overflow.
    if (info.height == INT_MIN || info.width == INT_MIN || !usableSide(std::abs(int64_t{info.width})) ||
        !usableSide(std::abs(int64_t{info.height})))
        return nullptr;
    setStill(*file, info.bitCount, static_cast<uint32_t>(std::abs(info.width)),
             static_cast<uint32_t>(std::abs(info.height)));
    file->offset_ = u32(fileHeader + 10);
    // A negative height marks rows stored from the top; otherwise the first stored row is the
    // bottom one.
    file->topDown_ = info.height < 0;
    return file;
}

std::shared_ptr<Media::ImageBuffer> ImageFileReader::InputBmpImageFile::readVideo(int32_t) {
    // Covers bytes_ and kept_, which successive reads reuse.
    std::lock_guard lock(mutex_);
    System::BitmapInfoHeader header;
    Media::ImageBuffer::getBitmapInfoHeader(header, static_cast<uint32_t>(pixelFormat),
                                            static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    System::File handle;
    handle.open(path_, System::File::kRead);
    if (pixelFormat == static_cast<int32_t>(Media::PixelFormat::B8G8R8A8_UNORM)) {
        // 32-bit rows are the image's rows as they stand: read into place, without a staging copy.
        auto image = Media::reuseImageBuffer(kept_, static_cast<uint32_t>(pixelFormat),
                                             static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        // A row of 4-byte pixels is a multiple of four bytes already, so BMP row padding never
        // arises here: width 3 gives 12 bytes.
        readRowsAt(handle, offset_, std::size_t{4} * static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height), image->pixels.data(), image->pitch, !topDown_, bytes_);
        return image;
    }
    // The byte count comes from the header built above, not from the size field in the file, which
    // is not consulted.
    readAt(handle, offset_, header.sizeImage, bytes_);
    handle.close();
    // The sign of the height carries the row order to the conversion, as it does in the file.
    if (topDown_)
        header.height = -header.height;
    auto image = Media::reuseImageBuffer(kept_, static_cast<uint32_t>(pixelFormat),
                                         static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    image->convertFrom(header, bytes_.data());
    return image;
}

// ---- TGA

std::shared_ptr<ImageFileReader::InputTgaImageFile>
ImageFileReader::InputTgaImageFile::open(const std::string& path) {
    uint8_t header[18];
    auto file = std::make_shared<InputTgaImageFile>();
    file->path_ = System::FileName(path).str();
    try {
        System::File handle;
        handle.open(file->path_, System::File::kRead);
        handle.readBlock(header, sizeof(header));
    } catch (const std::exception&) {
        return nullptr;
    }
    const uint8_t depth = header[16];
    const uint8_t descriptor = header[17];
    // Type 2 is uncompressed true colour. Descriptor bit 0x10 marks rows stored right to left,
    // which readVideo does not mirror.
    if (header[2] != 2 || (depth != 24 && depth != 32) || (descriptor & 0x10) != 0)
        return nullptr;
    const uint16_t width = u16(header + 12);
    const uint16_t height = u16(header + 14);
    // The 16-bit fields can hold up to 65535, so both zero and sides above kMaxFrameSide need
    // refusing.
    if (!usableSide(width) || !usableSide(height))
        return nullptr;
    setStill(*file, depth, width, height);
    // A colour map, which true-colour pixels do not use, lies between the identification and the pixels.
    uint64_t mapBytes = 0;
    // Entry count times entry size, with bits rounded up to bytes: 256 entries of 15 bits take 2
    // bytes each, 512 in all.
    if (header[1] != 0)
        mapBytes = uint64_t{u16(header + 5)} * ((header[7] + 7u) / 8u);
    // The fixed header is 18 bytes; with no identification and a 512-byte map the pixels start at
    // 530.
    file->offset_ = 18 + uint64_t{header[0]} + mapBytes;
    file->rowSize_ = uint32_t{width} * depth / 8;
    // Multiplied in 64 bits: the largest 32-bit picture has 524288 bytes a row and 16384 rows,
    // which is 2^33 bytes.
    file->dataSize_ = uint64_t{file->rowSize_} * height;
    // Descriptor bit 0x20 means the top row is stored first.
    file->direction_ = (descriptor & 0x20) != 0 ? 1 : -1;
    return file;
}

std::shared_ptr<Media::ImageBuffer> ImageFileReader::InputTgaImageFile::readVideo(int32_t) {
    std::lock_guard lock(mutex_);
    System::File handle;
    handle.open(path_, System::File::kRead);
    const auto rows = static_cast<uint32_t>(height);
    if (pixelFormat == static_cast<int32_t>(Media::PixelFormat::B8G8R8A8_UNORM)) {
        auto image = Media::reuseImageBuffer(kept_, static_cast<uint32_t>(pixelFormat),
                                             static_cast<uint32_t>(width), rows);
        readRowsAt(handle, offset_, rowSize_, rows, image->pixels.data(), image->pitch, direction_ < 0,
                   bytes_);
        return image;
    }
    readAt(handle, offset_, dataSize_, bytes_);
    handle.close();
    auto image = Media::reuseImageBuffer(kept_, static_cast<uint32_t>(pixelFormat),
                                         static_cast<uint32_t>(width), rows);
    for (uint32_t y = 0; y < rows; ++y) {
        // With three rows stored bottom up, output row 0 comes from stored row 2 and row 2 from
        // stored row 0.
        const uint32_t stored = direction_ > 0 ? y : rows - 1 - y;
        const uint8_t* from = bytes_.data() + std::size_t{stored} * rowSize_;
        uint8_t* to = image->pixels.data() + std::size_t{y} * image->pitch;
        // TGA rows are packed without padding, so the source steps by rowSize_ (9 bytes for width
        // 3) while the target steps by the image's pitch. The unused fourth byte is set to zero.
        for (int32_t x = 0; x < width; ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0;
        }
    }
    return image;
}

} // namespace Plugin
