#pragma once

// The 40-byte header of a device-independent bitmap (DIB), as stored in files, AVI streams and the
// clipboard. The struct's bytes are the stored bytes: fields are little-endian and there is no padding.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace System {

struct BitmapInfoHeader {
    uint32_t size = sizeof(BitmapInfoHeader);
    int32_t width = 0;
    // Positive: rows are stored bottom-up.
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0; // 0: uncompressed RGB, else a FourCC
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;

    // Bytes of one stored row: rows are padded to a multiple of 4 bytes.
    static constexpr std::size_t rowBytes(uint32_t width, uint16_t bitCount) {
        return (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    }
};

static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(std::endian::native == std::endian::little, "the header is copied to and from bytes as it is");

} // namespace System
