// Video decoding of hostile streams: a format chunk and a run of frames, as an AVI file would give
// them. Decoding never fails unsafely; a frame either decodes to a whole picture or reports failure.
// The stream is decoded twice: in order, then group by group from the last key frame back, each group
// from its key frame on by a new decoder. Where the key frame's picture is the same in both runs (codec
// state from headers before it, such as a changed layer header, can make it differ), the pictures after
// it in the group are the same too, unless the stream is broken: a frame failed, the codec reported
// errors, took the key frame for none, gave its picture after a different number of frames, or the
// key frame does not carry the stream headers the frames before it left in force. (MPEG-4 user data
// names the encoder, and with it how B-frames are stored and which of its faults the decoder works
// around; a decoder that starts at a key frame without it cannot know what the one reading in order
// learnt earlier.)
//
// Input: handler FourCC (4 bytes), format size (2 bytes, little-endian), the format chunk, then frames
// of {flags (1 byte, bit 0: not a key frame), size (2 bytes), bytes}.

#include "fuzz/FuzzCodecErrors.h"
#include "fuzz/FuzzInput.h"
#include "media/codec/VideoDecompressor.h"
#include "media/image/ImageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The MPEG-4 part 2 stream headers a frame carries before its first picture (visual object sequence,
// visual object, video object and layer headers, and user data), as one byte string; empty when it
// carries none. Group-of-pictures headers (a time code) are left out.
std::string streamHeaders(std::span<const uint8_t> bytes) {
    constexpr std::size_t kNone = SIZE_MAX;
    std::string headers;
    std::size_t unit = kNone;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1)
            continue;
        if (unit != kNone)
            headers.append(reinterpret_cast<const char*>(bytes.data() + unit), i - unit);
        const uint8_t code = bytes[i + 3];
        if (code == 0xB6)
            return headers;
        unit = code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB5 ? i : kNone;
    }
    if (unit != kNone)
        headers.append(reinterpret_cast<const char*>(bytes.data() + unit), bytes.size() - unit);
    return headers;
}

struct Frame {
    bool notKeyFrame = true;
    std::span<const uint8_t> bytes;
};

// Decodes frames [from, to) and then the stream's end; calls `picture` with each picture's tag, hash
// and the number of decode calls made until it came. True when no frame failed.
template <class Picture>
bool decodeRun(Media::VideoDecompressor& decompressor, const std::vector<Frame>& frames, std::size_t from,
               std::size_t to, Picture&& picture) {
    bool clean = true;
    int64_t calls = 0;
    for (std::size_t f = from, end = 0; end < 4;) {
        bool decoded = false;
        ++calls;
        if (f < to) {
            decoded = decompressor.decode(frames[f].bytes.data(), frames[f].bytes.size(),
                                          frames[f].notKeyFrame, static_cast<int64_t>(f));
            ++f;
        } else {
            decoded = decompressor.decode(nullptr, 0, true);
            ++end;
        }
        if (decoded) {
            const auto& header = decompressor.outputFormat;
            Media::ImageBuffer image(decompressor.outputImageFormat(), static_cast<uint32_t>(header.width),
                                     static_cast<uint32_t>(header.height));
            image.convertFrom(header, decompressor.outputFrame.data());
            // The pixels of each row, without the padding that rounds a row up to 4 bytes.
            const auto width = static_cast<uint32_t>(header.width);
            const std::size_t row = System::BitmapInfoHeader::rowBytes(width, header.bitCount);
            const std::size_t used = std::size_t{width} * header.bitCount / 8;
            std::size_t hash = 0;
            for (std::size_t at = 0; at + row <= decompressor.outputFrame.size(); at += row) {
                const std::string_view bytes(
                    reinterpret_cast<const char*>(decompressor.outputFrame.data() + at), used);
                hash = hash * 31 + std::hash<std::string_view>()(bytes);
            }
            picture(decompressor.pictureTag(), hash, calls);
        } else if (decompressor.hasFrame()) {
            std::abort();
        } else if (decompressor.lastError() != "no picture for this frame.") {
            clean = false;
        }
    }
    return clean;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int codecErrors = Fuzz::codecErrorCount();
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
    std::vector<Frame> frames;
    while (input.left() != 0) {
        Frame frame;
        frame.notKeyFrame = (input.number<uint8_t>() & 1) != 0;
        frame.bytes = input.piece();
        frames.push_back(frame);
    }
    Media::VideoDecompressor decompressor;
    decompressor.setSourceFormat(format.data(), format.size());
    try {
        if (!decompressor.open(handler))
            return 0;
        const auto begin = [&] {
            return decompressor.begin(Media::makeFourCC("YUY2"), 16) || decompressor.begin(0, 32) ||
                   decompressor.begin(0, 24);
        };
        if (!begin())
            return 0;
        // Tags of pictures of one frame only: a tag that came twice (a frame that is not coded repeats
        // the picture before it) is left out.
        std::map<int64_t, std::size_t> first;
        std::map<int64_t, int> seen;
        std::map<int64_t, int64_t> cameAfter;
        const bool clean = decodeRun(decompressor, frames, 0, frames.size(),
                                     [&](int64_t tag, std::size_t hash, int64_t calls) {
                                         first[tag] = hash;
                                         ++seen[tag];
                                         cameAfter[tag] = calls - tag;
                                     });
        // The stream headers each frame decoded in order found in force: the last ones carried.
        std::vector<std::string> inForce(frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            std::string carried = streamHeaders(frames[f].bytes);
            inForce[f] = !carried.empty() || f == 0 ? std::move(carried) : inForce[f - 1];
        }
        for (std::size_t to = frames.size(); to > 0;) {
            std::size_t key = to - 1;
            while (key > 0 && frames[key].notKeyFrame)
                --key;
            const bool ownHeaders = key == 0 || streamHeaders(frames[key].bytes) == inForce[key - 1];
            // A decoder of its own: FFmpeg keeps what headers set up across a flush, so a decoder that
            // saw the later groups may decode a broken stream's group otherwise.
            decompressor.end();
            if (!decompressor.open(handler) || !begin())
                std::abort();
            // Pictures before the key frame's own belong to the group before it.
            bool keyPicture = false;
            std::vector<std::pair<int64_t, std::size_t>> pictures;
            const bool groupClean =
                decodeRun(decompressor, frames, key, to, [&](int64_t tag, std::size_t hash, int64_t calls) {
                    if (!keyPicture && tag == static_cast<int64_t>(key))
                        keyPicture = decompressor.pictureIsKeyFrame() && cameAfter.count(tag) != 0 &&
                                     cameAfter[tag] == calls;
                    if (keyPicture)
                        pictures.emplace_back(tag, hash);
                });
            const bool sameStart = !pictures.empty() && first.count(pictures.front().first) != 0 &&
                                   first[pictures.front().first] == pictures.front().second;
            for (const auto& [tag, hash] : pictures) {
                const auto known = first.find(tag);
                if (sameStart && ownHeaders && clean && groupClean &&
                    Fuzz::codecErrorCount() == codecErrors && known != first.end() && seen[tag] == 1 &&
                    known->second != hash)
                    std::abort();
            }
            to = key;
        }
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}
