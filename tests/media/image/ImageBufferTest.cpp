/*
 * Tests Media::ImageBuffer with GoogleTest: the layout of its pixel block, conversion to and from
 * DIB rows, YUY2 packing, the clipboard path, cairo bitmaps made from it and JPEG saving. The
 * conversion tests share a pattern: fill the source with bytes computed from their position, run
 * the call, then compare with the same formula or with bytes written out by hand. Tables of
 * formats drive the parameterised suites, so adding a row extends the coverage. Destination
 * buffers are often filled with a marker first, so that a byte the call skipped shows up. The
 * clipboard outlives a test, so the test using it clears it before and after.
 */
#include "media/image/ImageBuffer.h"

#include "core/BitmapInfoHeader.h"
#include "core/log/Log.h"
#include "platform/Clipboard.h"

#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using Media::ImageBuffer;
using System::BitmapInfoHeader;

// ---- helpers ------------------------------------------------------------------------------------

std::size_t roundUp(std::size_t n, std::size_t multiple) {
    // Integer division drops the remainder, so 9 rounded to 4 gives 12 / 4 * 4 = 12, while 8 stays
    // 8 and 0 stays 0. The multiple need not be a power of two, but it must not be zero.
    return (n + multiple - 1) / multiple * multiple;
}

// Copies exactly four bytes, so the code must have at least four characters; the terminating zero
// is not looked at. Using memcpy avoids an unaligned read through a cast pointer.
uint32_t fourCC(const char* code) {
    uint32_t value;
    std::memcpy(&value, code, 4); // the characters in file order on a little-endian machine
    return value;
}

// A byte that differs between pixels, rows and channels.
uint8_t sample(uint32_t x, uint32_t y, uint32_t channel) {
    // The sum wraps modulo 256: sample(7, 0, 0) is 260, stored as 4. Because 37 is odd, pixels in
    // one row and channel do not repeat within 256 columns, so a conversion that shifts a pixel is
    // caught.
    return static_cast<uint8_t>(x * 37 + y * 101 + channel * 13 + 1);
}

using ::Test::failureOf;

// ---- formats ------------------------------------------------------------------------------------

struct FormatCase {
    uint32_t format;
    uint32_t bytesPerPixel;
    uint16_t dibBitCount; // 0: no DIB form
    // Null means the header's compression field is expected to be 0.
    const char* compression;
};

// The image pixel and the DIB pixel may differ in size: format 13 uses 8 bytes in the image but 48
// bits in the DIB, and format 88 uses 4 bytes against 24 bits. The format number also forms the
// test name, so it must stay unique here.
const FormatCase kFormats[] = {
    {10, 8, 64, "HF64"},  {11, 8, 64, "PA64"},  {13, 8, 48, "YC48"},  {28, 4, 0, nullptr},
    {87, 4, 32, nullptr}, {88, 4, 24, nullptr}, {107, 2, 16, "YUY2"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << "format " << c.format;
}

class ImageBufferFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageBufferFormat, DefaultPitchAndBlock) {
    const FormatCase& c = GetParam();
    // The widths cover rows shorter than one 32-byte step, rows that fill it exactly and rows just
    // past it. With 4 bytes per pixel, 8 pixels give 32 bytes and keep a pitch of 32, while 17
    // give 68 and round up to 96.
    for (uint32_t width : {1u, 3u, 8u, 17u, 1920u}) {
        for (uint32_t height : {1u, 5u}) {
            auto image = std::make_shared<ImageBuffer>(c.format, width, height, 0);
            const std::size_t pitch = roundUp(std::size_t(width) * c.bytesPerPixel, 32);
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            EXPECT_EQ(image->format, c.format);
            EXPECT_EQ(image->width, width);
            EXPECT_EQ(image->height, height);
            EXPECT_EQ(image->pitch, pitch);
            EXPECT_EQ(image->getDefaultPitchSize(width), pitch);
            EXPECT_EQ(image->pixels.size(), height * pitch);
            // With a default pitch the size is already a multiple of 32, so capacity and size
            // agree here. They differ only with an explicit pitch, which
            // OtherFormatsNeedAnExplicitPitch checks.
            EXPECT_EQ(image->pixels.capacity(), roundUp(height * pitch, 32));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pixels.data()) % 32, 0u);
        }
    }
}

TEST_P(ImageBufferFormat, BitmapInfoHeader) {
    const FormatCase& c = GetParam();
    for (uint32_t width : {1u, 3u, 8u, 17u}) {
        BitmapInfoHeader header;
        // These four fields get non-zero values beforehand because getBitmapInfoHeader must leave
        // them as they were; the checks at the end of the loop look for the same numbers.
        header.xPelsPerMeter = 3780;
        header.yPelsPerMeter = 3781;
        header.clrUsed = 7;
        header.clrImportant = 9;
        // A format can have a default pitch and still no DIB form, as format 28 does. The call
        // must then throw, and the text has to name the format number and the function.
        if (c.dibBitCount == 0) {
            EXPECT_EQ(failureOf([&] { ImageBuffer::getBitmapInfoHeader(header, c.format, width, 4); }),
                      "image format not supported.\n\n[Note]\ndxgi format = " + std::to_string(c.format) +
                          "\n\n[Place]\nMedia::ImageBuffer::getBitmapInfoHeader()");
            continue;
        }
        ImageBuffer::getBitmapInfoHeader(header, c.format, width, 4);
        EXPECT_EQ(header.size, 40u);
        EXPECT_EQ(header.width, static_cast<int32_t>(width));
        EXPECT_EQ(header.height, 4);
        EXPECT_EQ(header.planes, 1);
        EXPECT_EQ(header.bitCount, c.dibBitCount);
        EXPECT_EQ(header.compression, c.compression ? fourCC(c.compression) : 0u);
        // DIB rows are padded to 4 bytes, not to the 32 of the image pitch. For format 13 at width
        // 3, a row is 6 * 3 = 18 bytes, padded to 20, so four rows take 80.
        EXPECT_EQ(header.sizeImage, roundUp(c.dibBitCount / 8 * width, 4) * 4);
        EXPECT_EQ(header.xPelsPerMeter, 3780);
        EXPECT_EQ(header.yPelsPerMeter, 3781);
        EXPECT_EQ(header.clrUsed, 7u);
        EXPECT_EQ(header.clrImportant, 9u);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, hence "Format87" and not
// the text from PrintTo.
INSTANTIATE_TEST_SUITE_P(Formats, ImageBufferFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return "Format" + std::to_string(info.param.format); });

TEST(ImageBuffer, CompressionCodesAreTheFourCharacters) {
    // Pins the byte order fourCC relies on: the first character lands in the lowest byte, so 'H'
    // is the 0x48 at the end. The mismatch table further down writes the same codes as plain
    // numbers.
    EXPECT_EQ(fourCC("HF64"), 0x34364648u);
    EXPECT_EQ(fourCC("PA64"), 0x34364150u);
    EXPECT_EQ(fourCC("YC48"), 0x38344359u);
    EXPECT_EQ(fourCC("YUY2"), 0x32595559u);
}

TEST(ImageBuffer, OtherFormatsNeedAnExplicitPitch) {
    // Noise textures: R32_FLOAT with 4 bytes per pixel.
    auto noise = std::make_shared<ImageBuffer>(41, 5, 3, 20);
    // An explicit pitch is taken as given, without rounding to 32. Three rows of 20 bytes make a
    // size of 60, and only the capacity is rounded up, to 64.
    EXPECT_EQ(noise->pitch, 20u);
    EXPECT_EQ(noise->pixels.size(), 60u);
    EXPECT_EQ(noise->pixels.capacity(), 64u);

    // A pitch of 0 asks for the default, which needs a known pixel size. Both the constructor and
    // allocMemory must fail in the same place, also on a buffer that already holds an image.
    EXPECT_EQ(failureOf([] { ImageBuffer(41, 5, 3, 0); }),
              "image format not supported.\n\n[Note]\ndxgi format = 41\n\n[Place]\n"
              "Media::ImageBuffer::getDefaultPitchSize()");
    EXPECT_EQ(failureOf([&] { noise->allocMemory(5, 3, 0); }),
              "image format not supported.\n\n[Note]\ndxgi format = 41\n\n[Place]\n"
              "Media::ImageBuffer::getDefaultPitchSize()");
}

TEST(ImageBuffer, AllocMemoryKeepsALargerBlockAndResizes) {
    auto image = std::make_shared<ImageBuffer>(87, 64, 64, 0);
    // The first block holds 64 rows of 256 bytes, 16384 in all. The 3 x 5 image needs only 160, so
    // the address must stay the same. The last request, 100 rows of 512 bytes, no longer fits and
    // needs a block of 51200.
    const uint8_t* block = image->pixels.data();
    image->allocMemory(3, 5, 0);
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 5u);
    EXPECT_EQ(image->pitch, 32u);
    EXPECT_EQ(image->pixels.size(), 160u);
    EXPECT_EQ(image->pixels.data(), block);
    image->allocMemory(100, 100, 512);
    EXPECT_EQ(image->pitch, 512u);
    EXPECT_EQ(image->pixels.size(), 51200u);
    EXPECT_EQ(image->pixels.capacity(), 51200u);
}

// ---- DIB conversions ----------------------------------------------------------------------------

struct DibCase {
    uint32_t format;
    uint16_t bitCount;
    // True when the first row in DIB memory is the lowest row of the image.
    bool bottomUp;
    uint32_t imagePixelBytes; // the DIB pixel's bytes come first, the rest of the image pixel is 0
};

// For formats 88 and 13 the image pixel is wider than the DIB pixel, by one byte and by two, and
// convertFrom has to fill the difference with zeros.
const DibCase kDibCases[] = {
    {107, 16, false, 2}, {88, 24, true, 4},  {87, 32, true, 4},
    {13, 48, false, 8},  {10, 64, false, 8}, {11, 64, false, 8},
};

void PrintTo(const DibCase& c, std::ostream* os) {
    *os << c.bitCount << "-bit DIB, format " << c.format;
}

class ImageBufferDib : public ::testing::TestWithParam<DibCase> {};

// Widths below, at and past the 4- and 8-pixel steps; pitches default and wider than needed.
TEST_P(ImageBufferDib, FromAndBackIsExact) {
    const DibCase& c = GetParam();
    const uint32_t dibPixelBytes = c.bitCount / 8;
    for (uint32_t width : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 13u, 16u, 24u, 33u}) {
        for (uint32_t height : {1u, 3u}) {
            for (uint32_t extraPitch : {0u, 40u}) {
                SCOPED_TRACE(testing::Message() << width << " x " << height << " pitch +" << extraPitch);
                const std::size_t dibRow = roundUp(std::size_t(width) * dibPixelBytes, 4);
                std::vector<uint8_t> dib(dibRow * height, 0);
                for (uint32_t y = 0; y < height; ++y) {
                    // In a bottom-up DIB of height 3, image row 0 is written to DIB row 2. The
                    // padding at the end of each row stays 0 from the vector's initial fill, which
                    // the final comparison relies on.
                    uint8_t* row = dib.data() + (c.bottomUp ? height - 1 - y : y) * dibRow;
                    for (uint32_t x = 0; x < width; ++x) {
                        for (uint32_t b = 0; b < dibPixelBytes; ++b)
                            row[x * dibPixelBytes + b] = sample(x, y, b);
                    }
                }
                BitmapInfoHeader header;
                ImageBuffer::getBitmapInfoHeader(header, c.format, width, height);
                // Stops the case if the header and the test disagree about the row layout, since
                // the conversions below would then work on a buffer of the wrong size.
                ASSERT_EQ(header.sizeImage, dib.size());

                // Zero selects the default pitch. Otherwise the pitch is the pixel bytes plus 40,
                // for example 3 * 4 + 40 = 52, which is no multiple of 32, so the conversion must
                // work with rows that do not start on a 32-byte boundary.
                const uint32_t pitch = extraPitch == 0 ? 0 : width * c.imagePixelBytes + extraPitch;
                auto image = std::make_shared<ImageBuffer>(c.format, width, height, pitch);
                // The marker is neither 0 nor left over from an earlier case, so a fill byte that
                // convertFrom forgets to clear fails the check for 0.
                std::memset(image->pixels.data(), 0xEE, image->pixels.size());
                image->convertFrom(header, dib.data());
                for (uint32_t y = 0; y < height; ++y) {
                    const uint8_t* row = image->pixels.data() + std::size_t(y) * image->pitch;
                    for (uint32_t x = 0; x < width; ++x) {
                        for (uint32_t b = 0; b < c.imagePixelBytes; ++b) {
                            const uint8_t expected = b < dibPixelBytes ? sample(x, y, b) : 0;
                            ASSERT_EQ(row[x * c.imagePixelBytes + b], expected)
                                << "x " << x << " y " << y << " byte " << b;
                        }
                    }
                }

                std::vector<uint8_t> back(dib.size(), 0);
                image->convertTo(header, back.data());
                // Compares whole rows, padding included, so convertTo must not leave anything but
                // zeros in the padding bytes.
                EXPECT_EQ(back, dib);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageBufferDib, ::testing::ValuesIn(kDibCases), [](const auto& info) {
    return "Bits" + std::to_string(info.param.bitCount) + "Format" + std::to_string(info.param.format);
});

TEST(ImageBuffer, ThreePixel24BitRowsArePaddedTo12AndReadBottomUp) {
    // Two rows, bottom row first in the DIB; 9 pixel bytes and 3 padding bytes per row.
    const std::vector<uint8_t> dib = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  0xAA, 0xAA, 0xAA, // image row 1
        11, 12, 13, 14, 15, 16, 17, 18, 19, 0xBB, 0xBB, 0xBB, // image row 0
    };
    BitmapInfoHeader header;
    ImageBuffer::getBitmapInfoHeader(header, 88, 3, 2);
    auto image = std::make_shared<ImageBuffer>(88, 3, 2, 0);
    image->convertFrom(header, dib.data());
    // Twelve bytes are three 4-byte image pixels. Row 1 starts at offset 32 because the default
    // pitch rounds 12 up to 32. No 0xAA or 0xBB may appear, since DIB padding is not pixel data.
    const std::vector<uint8_t> row0(image->pixels.data(), image->pixels.data() + 12);
    const std::vector<uint8_t> row1(image->pixels.data() + 32, image->pixels.data() + 44);
    EXPECT_EQ(row0, (std::vector<uint8_t>{11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0}));
    EXPECT_EQ(row1, (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
}

TEST(ImageBuffer, YUY2OfWidthOneHasA32BytePitchAnd4ByteDibRows) {
    auto image = std::make_shared<ImageBuffer>(107, 1, 3, 0);
    // One pixel is 2 bytes, which the image pitch rounds up to 32 but the DIB row only to 4, so
    // three DIB rows take 12 bytes.
    EXPECT_EQ(image->pitch, 32u);
    BitmapInfoHeader header;
    ImageBuffer::getBitmapInfoHeader(header, 107, 1, 3);
    EXPECT_EQ(header.sizeImage, 12u);
}

TEST(ImageBuffer, SixtyFourBitRowsLeaveThePitchPaddingAlone) {
    for (uint32_t format : {10u, 11u}) {
        // Three 8-byte pixels fill 24 of the 32 bytes in a row. A conversion that copied by pitch
        // instead of by pixel width would overwrite the last 8 bytes, which must still be 0xAB.
        auto image = std::make_shared<ImageBuffer>(format, 3, 4, 32);
        std::memset(image->pixels.data(), 0xAB, image->pixels.size());
        std::vector<uint8_t> dib(24 * 4);
        for (std::size_t i = 0; i < dib.size(); ++i)
            dib[i] = static_cast<uint8_t>(i);
        BitmapInfoHeader header;
        ImageBuffer::getBitmapInfoHeader(header, format, 3, 4);
        image->convertFrom(header, dib.data());
        for (uint32_t y = 0; y < 4; ++y) {
            const uint8_t* row = image->pixels.data() + y * 32;
            EXPECT_EQ(std::vector<uint8_t>(row, row + 24),
                      std::vector<uint8_t>(&dib[y * 24], &dib[y * 24 + 24]));
            EXPECT_EQ(std::vector<uint8_t>(row + 24, row + 32), std::vector<uint8_t>(8, 0xAB)) << "row " << y;
        }
    }
}

// Combinations without a conversion: the header's bit count does not belong to the image's format.
struct MismatchCase {
    uint32_t format;
    uint16_t bitCount;
    uint32_t compression;
    // The expected text has the compression in hexadecimal with at least four digits, so 0 appears
    // as 0000.
    const char* logText;
};

// Some rows pair a format with a bit count that belongs to another one. Format 28 has no DIB form
// at all, and 8 bits matches none of the formats in kDibCases. Bit count plus format must stay
// unique, as they make up the test name.
const MismatchCase kMismatches[] = {
    {87, 16, 0x32595559, "can not convert DIB image data. bit=16 fcc=32595559"},
    {107, 24, 0, "can not convert DIB image data. bit=24 fcc=0000"},
    {88, 32, 0, "can not convert DIB image data. bit=32 fcc=0000"},
    {28, 32, 0, "can not convert DIB image data. bit=32 fcc=0000"},
    {10, 48, 0x38344359, "can not convert DIB image data. bit=48 fcc=38344359"},
    {13, 64, 0x34364648, "can not convert DIB image data. bit=64 fcc=34364648"},
    {87, 8, 0, "can not convert DIB image data. bit=8 fcc=0000"},
};

void PrintTo(const MismatchCase& c, std::ostream* os) {
    *os << c.bitCount << "-bit DIB, format " << c.format;
}

class ImageBufferDibMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ImageBufferDibMismatch, FromClearsTheImageAndWarnsToWritesNothing) {
    const MismatchCase& c = GetParam();
    const uint32_t width = 5, height = 3;
    BitmapInfoHeader header;
    header.width = width;
    header.height = height;
    header.bitCount = c.bitCount;
    header.compression = c.compression;
    // The source is filled with a non-zero value, so that pixels copied by mistake cannot pass for
    // a cleared image.
    std::vector<uint8_t> dib(BitmapInfoHeader::rowBytes(width, c.bitCount) * height, 0x5A);

    auto image = std::make_shared<ImageBuffer>(c.format, width, height, 0);
    std::memset(image->pixels.data(), 0xEE, image->pixels.size());
    {
        ::Test::LogCapture log;
        // Only convertFrom runs while the log is captured, so exactly one entry is expected. A
        // mismatch is reported as a warning and must not throw.
        EXPECT_NO_THROW(image->convertFrom(header, dib.data()));
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].level, "WARN");
        EXPECT_EQ(log.entries[0].place, "Media::ImageBuffer::convertFrom");
        EXPECT_EQ(log.entries[0].text, c.logText);
    }
    // The entire block must be zero, pitch padding included; this differs from a successful 64-bit
    // conversion, which leaves the padding as it was.
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.data(), image->pixels.data() + image->pixels.size()),
              std::vector<uint8_t>(image->pixels.size(), 0));

    std::vector<uint8_t> untouched(dib.size(), 0xC3);
    std::vector<uint8_t> out = untouched;
    image->convertTo(header, out.data());
    EXPECT_EQ(out, untouched);
}

INSTANTIATE_TEST_SUITE_P(Combinations, ImageBufferDibMismatch, ::testing::ValuesIn(kMismatches),
                         [](const auto& info) {
                             return "Bits" + std::to_string(info.param.bitCount) + "Format" +
                                    std::to_string(info.param.format);
                         });

// ---- packYUY2 -----------------------------------------------------------------------------------

// Source rows end right before an inaccessible page, so a read past the last row faults.
class GuardedRows {
public:
    // Places the data so that its last byte touches the guard page. With 4096-byte pages, 100
    // bytes need one data page plus the guard, and the data starts at offset 3996. The start is
    // therefore not aligned in general. If mmap fails the constructor throws, and the destructor
    // does not run.
    explicit GuardedRows(std::size_t bytes) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        dataPages_ = roundUp(bytes, page_) / page_;
        void* map = mmap(nullptr, (dataPages_ + 1) * page_, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(map);
        mprotect(base_ + dataPages_ * page_, page_, PROT_NONE);
        data_ = base_ + dataPages_ * page_ - bytes;
    }
    // Unmaps from the start of the mapping, not from data_, and includes the guard page in the
    // length.
    ~GuardedRows() { munmap(base_, (dataPages_ + 1) * page_); }
    GuardedRows(const GuardedRows&) = delete;
    GuardedRows& operator=(const GuardedRows&) = delete;

    uint8_t* data() { return data_; }

private:
    std::size_t page_;
    std::size_t dataPages_;
    uint8_t* base_;
    uint8_t* data_;
};

TEST(ImageBuffer, PackYUY2KeepsBothLumasAndTheFirstChroma) {
    for (uint32_t width : {1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 40u}) {
        for (uint32_t sourcePitch : {width * 4, width * 4 + 12}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " source pitch " << sourcePitch);
            const uint32_t height = 3;
            // The last row ends with its last pixel, without the pitch padding. For width 7 and
            // pitch 40 that is 2 * 40 + 28 = 108 bytes, so a packer that reads a full pitch on the
            // last row hits the guard page.
            const std::size_t sourceBytes = std::size_t(height - 1) * sourcePitch + width * 4;
            GuardedRows source(sourceBytes);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    for (uint32_t b = 0; b < 4; ++b)
                        source.data()[y * sourcePitch + x * 4 + b] = sample(x, y, b);
                }
            }
            auto image = std::make_shared<ImageBuffer>(107, width, height, 0);
            std::memset(image->pixels.data(), 0xEE, image->pixels.size());
            image->packYUY2(source.data(), width, height, sourcePitch);

            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* row = image->pixels.data() + std::size_t(y) * image->pitch;
                for (uint32_t x = 0; x < width; x += 2) {
                    // An odd row's last pixel pairs with itself.
                    const uint32_t second = x + 1 < width ? x + 1 : x;
                    // Each pair becomes four bytes: channel 0 of the first pixel, its channel 1,
                    // channel 0 of the second pixel, then channel 2 of the first. The second
                    // pixel's channels 1 and 2 are dropped, not averaged. At width 3 the last pair
                    // starts at x = 2 and uses pixel 2 twice.
                    const uint8_t expected[4] = {sample(x, y, 0), sample(x, y, 1), sample(second, y, 0),
                                                 sample(x, y, 2)};
                    ASSERT_EQ(std::vector<uint8_t>(row + x * 2, row + x * 2 + 4),
                              std::vector<uint8_t>(expected, expected + 4))
                        << "pair at x " << x << " y " << y;
                }
            }
        }
    }
}

// ---- clipboard ----------------------------------------------------------------------------------

TEST(ImageBuffer, CopiesToTheClipboardAsADib) {
    for (uint32_t format : {87u, 88u}) {
        SCOPED_TRACE(format);
        const uint32_t width = 3, height = 2, bytes = format == 87 ? 4 : 3;
        auto image = std::make_shared<ImageBuffer>(format, width, height, 0);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                for (uint32_t b = 0; b < 4; ++b)
                    image->pixels.data()[y * image->pitch + x * 4 + b] = sample(x, y, b);
            }
        }
        System::Clipboard::clear();
        // The bound callable holds its own shared_ptr to the image, so the image lives at least as
        // long as the callable. The remaining arguments, the header and the output pointer, are
        // supplied when it is called.
        ASSERT_TRUE(System::Clipboard::setImage(width, height, static_cast<int32_t>(format),
                                                std::bind_front(&ImageBuffer::convertTo, image)));
        std::vector<uint8_t> bitmap;
        ASSERT_TRUE(System::Clipboard::getImage(bitmap));
        BitmapInfoHeader header;
        ASSERT_GE(bitmap.size(), sizeof header);
        // The clipboard data is a byte vector, so the header is copied out rather than read
        // through a cast pointer. The pixel rows follow directly after it.
        std::memcpy(&header, bitmap.data(), sizeof header);
        EXPECT_EQ(header.bitCount, bytes * 8);
        const std::size_t row = roundUp(width * bytes, 4);
        ASSERT_EQ(bitmap.size(), sizeof header + row * height);
        for (uint32_t y = 0; y < height; ++y) {
            // The DIB is bottom-up: with height 2, image row 0 is the second row in memory. For
            // format 88 a row is 9 pixel bytes padded to 12, and the three padding bytes must be
            // 0.
            const uint8_t* dibRow = bitmap.data() + sizeof header + (height - 1 - y) * row;
            for (uint32_t x = 0; x < width; ++x) {
                for (uint32_t b = 0; b < bytes; ++b)
                    EXPECT_EQ(dibRow[x * bytes + b], sample(x, y, b)) << x << "," << y << " byte " << b;
            }
            for (std::size_t pad = width * bytes; pad < row; ++pad)
                EXPECT_EQ(dibRow[pad], 0);
        }
        System::Clipboard::clear();
    }
}

} // namespace

namespace {

// A YUY2 row holds half as many 4-byte pixels as the image is wide: the bitmap must neither read the
// next row nor run past the last one.
TEST(ImageBufferBitmap, RenderTargetBitmapReadsNoFurtherThanEachRow) {
    Media::ImageBuffer image(Media::PixelFormat::YUY2, 16, 2);
    ASSERT_EQ(image.pitch, 32u);
    std::memset(image.pixels.data(), 0x00, 32);
    // The rows get opposite values so that reading on from row 0 into row 1 would show up as white
    // pixels from x = 8.
    std::memset(image.pixels.data() + 32, 0xFF, 32);
    Media::DrawTarget target(4, 4);
    Media::ComResource<Media::Bitmap> bitmap =
        image.createRenderTargetBitmap(target, Media::AlphaMode::Ignore);
    cairo_surface_t* surface = bitmap.get()->surface();
    cairo_surface_flush(surface);
    // cairo requires a flush before its pixel memory is read directly, as drawing may still be
    // pending.
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < 2; ++y) {
        // The stride counts bytes, so it is added before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (uint32_t x = 0; x < 16; ++x) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " y=" << y);
            // A 32-byte row gives 8 pixels. Ignoring alpha makes them opaque, so zeros become
            // 0xFF000000, and the pixels from x = 8 on stay fully transparent.
            EXPECT_EQ(row[x], x >= 8 ? 0u : y == 0 ? 0xFF000000u : 0xFFFFFFFFu);
        }
    }
}

TEST(ImageBufferBitmap, RenderTargetBitmapReadsRgbaInEachAlphaMode) {
    Media::ImageBuffer image(Media::PixelFormat::R8G8B8A8_UNORM, 2, 1);
    const uint8_t rgba[8] = {200, 100, 50, 128, 10, 20, 30, 255};
    std::memcpy(image.pixels.data(), rgba, sizeof rgba);
    Media::DrawTarget target(4, 4);
    const struct {
        Media::AlphaMode mode;
        uint32_t first; // premultiplied native ARGB of the first pixel
    } cases[] = {
        {Media::AlphaMode::Premultiplied, 0x80C86432},
        {Media::AlphaMode::Ignore, 0xFFC86432},
        {Media::AlphaMode::Straight, (128u << 24) | (100u << 16) | (50u << 8) | 25u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Media::ComResource<Media::Bitmap> bitmap = image.createRenderTargetBitmap(target, c.mode);
        ASSERT_TRUE(bitmap);
        ASSERT_EQ(bitmap.get()->width(), 2);
        cairo_surface_t* surface = bitmap.get()->surface();
        cairo_surface_flush(surface);
        auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
        EXPECT_EQ(row[0], c.first);
        // The second pixel has alpha 255, so the three modes must agree on it.
        EXPECT_EQ(row[1], 0xFF0A141Eu);
    }
}

} // namespace

namespace {

// Decodes a JPEG file into RGB rows.
std::vector<uint8_t> decodeJpeg(const std::string& path, int& width, int& height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    jpeg_decompress_struct decompressor{};
    jpeg_error_mgr errors{};
    // libjpeg needs the error manager in place before jpeg_create_decompress, which may already
    // report through it. The standard manager ends the process on a fatal error, so a broken file
    // stops the test run.
    decompressor.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompressor);
    jpeg_stdio_src(&decompressor, file);
    jpeg_read_header(&decompressor, TRUE);
    // This must come after jpeg_read_header, which sets the default output colour space, and
    // before jpeg_start_decompress, which fixes it and fills in the output size read below.
    decompressor.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decompressor);
    width = static_cast<int>(decompressor.output_width);
    height = static_cast<int>(decompressor.output_height);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    // Each jpeg_read_scanlines call advances output_scanline, which both ends the loop and selects
    // the next target row.
    while (decompressor.output_scanline < decompressor.output_height) {
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(decompressor.output_scanline) * width * 3;
        jpeg_read_scanlines(&decompressor, &row, 1);
    }
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    std::fclose(file);
    return rgb;
}

TEST(ImageBufferJpeg, SavesBgrxAsJpegAndFailsCleanly) {
    ::Test::TempFolder folder;
    // Two flat colour halves, so compression keeps them within a few levels.
    Media::ImageBuffer image(Media::PixelFormat::B8G8R8X8_UNORM, 32, 16);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels.data() + y * image.pitch;
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t bgr[2][3] = {{40, 80, 200}, {220, 160, 20}};
            // The colour changes at x = 16, on a boundary of the 8- and 16-pixel blocks JPEG uses,
            // so the halves do not bleed into each other. The fourth byte is set to 0 and has no
            // counterpart in the decoded RGB.
            std::memcpy(row + x * 4, bgr[x < 16 ? 0 : 1], 3);
            row[x * 4 + 3] = 0;
        }
    }
    std::string path = folder / "frame.jpg";
    image.saveToJpegFile(path, 95);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = decodeJpeg(path, width, height);
    ASSERT_EQ(width, 32);
    ASSERT_EQ(height, 16);
    // The same colours as above with the byte order reversed, BGR to RGB. The samples come from
    // row 8 at columns 4 and 28, well inside each half, and may be off by up to 6 levels.
    const uint8_t left[3] = {200, 80, 40}, right[3] = {20, 160, 220};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(rgb[(8 * 32 + 4) * 3 + c], left[c], 6);
        EXPECT_NEAR(rgb[(8 * 32 + 28) * 3 + c], right[c], 6);
    }
    // Lower quality gives a smaller file.
    image.saveToJpegFile(folder / "small.jpg", 10);
    EXPECT_LT(std::filesystem::file_size(folder / "small.jpg"), std::filesystem::file_size(path));

    ::Test::LogCapture log;
    Media::ImageBuffer rgba(Media::PixelFormat::R8G8B8A8_UNORM, 2, 2);
    // One failure comes from a pixel format that saving does not accept, the other from a folder
    // that does not exist. The list of names afterwards shows that neither attempt left a file
    // behind.
    EXPECT_THROW(rgba.saveToJpegFile(folder / "x.jpg", 90), std::runtime_error);
    EXPECT_THROW(image.saveToJpegFile(folder / "missing/x.jpg", 90), std::runtime_error);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"frame.jpg", "small.jpg"}));
}

} // namespace
