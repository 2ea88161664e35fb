// Video decoding of hostile streams: a format chunk and a run of frames, as an AVI file would give
// them. Decoding never fails unsafely; a frame either decodes to a whole picture or reports failure.
//
// Input: handler FourCC (4 bytes), format size (2 bytes, little-endian), the format chunk, then frames
// of {flags (1 byte, bit 0: not a key frame), size (2 bytes), bytes}.

#include "fuzz/FuzzInput.h"
#include "media/codec/VideoDecompressor.h"
#include "media/image/ImageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const uint32_t handler = input.number<uint32_t>();
    const std::span<const uint8_t> format = input.piece();
    if (format.size() >= sizeof(System::BitmapInfoHeader)) {
        // Big pictures only cost memory: keep the fuzzer within its limit.
        System::BitmapInfoHeader header;
        std::memcpy(&header, format.data(), sizeof(header));
        if (std::abs(int64_t{header.width}) * std::abs(int64_t{header.height}) > 1024 * 1024)
            return 0;
    }
    Media::VideoDecompressor decompressor;
    decompressor.setSourceFormat(format.data(), format.size());
    try {
        if (!decompressor.open(handler))
            return 0;
        if (!decompressor.begin(Media::makeFourCC("YUY2"), 16) && !decompressor.begin(0, 32) &&
            !decompressor.begin(0, 24))
            return 0;
        // The frames, then the stream's end: empty frames take out the pictures held back.
        for (int end = 0; end < 4;) {
            bool notKeyFrame = true;
            std::span<const uint8_t> frame;
            if (input.left() != 0) {
                notKeyFrame = (input.number<uint8_t>() & 1) != 0;
                frame = input.piece();
            } else {
                ++end;
            }
            if (decompressor.decode(frame.data(), frame.size(), notKeyFrame)) {
                const auto& header = decompressor.outputFormat;
                Media::ImageBuffer image(decompressor.outputImageFormat(),
                                         static_cast<uint32_t>(header.width),
                                         static_cast<uint32_t>(header.height));
                image.convertFrom(header, decompressor.outputFrame.data());
            } else if (decompressor.hasFrame()) {
                std::abort();
            }
        }
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}
