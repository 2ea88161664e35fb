#include "media/image/ImageService.h"

#include "core/file/File.h"
#include "core/file/TempFile.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "media/codec/AvCodec.h"
#include "media/draw/RenderTarget.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include <jpeglib.h>
// The message codes (JWRN_JPEG_EOF) live in jerror.h, which expects jpeglib.h first.
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace Media {

namespace {

constexpr const char* kLoadPlace = "Media::ImageService::loadFromFile";
constexpr const char* kCanLoadPlace = "Media::ImageService::canLoadFile";
constexpr const char* kSavePlace = "Media::ImageService::saveToFile";
constexpr const char* kResourcePlace = "Media::ImageService::loadFromResource";
// Library failures carry no code of their own; they report E_FAIL as an HRESULT.
constexpr uint32_t kLibraryFailure = 0x80004005;

[[noreturn]] void throwLibrary(const char* call, const char* place, const char* text) {
    throw System::Exception::fromLibraryError(call, place, kLibraryFailure, text);
}

void checkSize(uint64_t width, uint64_t height, const char* place) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels)
        throw System::Exception::fromMessageFormat(place, "image too large.", "%llu x %llu",
                                                   static_cast<unsigned long long>(width),
                                                   static_cast<unsigned long long>(height));
}

enum class Kind : uint8_t { Unknown, Png, Jpeg, Webp, Other };

struct Signature {
    std::string_view magic;
    std::size_t offset;
    Kind kind;
    AVCodecID codec;
};

// The file kinds by their first bytes.
const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 0, Kind::Png, AV_CODEC_ID_PNG},
    {"\xff\xd8\xff", 0, Kind::Jpeg, AV_CODEC_ID_MJPEG},
    {"GIF87a", 0, Kind::Other, AV_CODEC_ID_GIF},
    {"GIF89a", 0, Kind::Other, AV_CODEC_ID_GIF},
    {std::string_view("II*\0", 4), 0, Kind::Other, AV_CODEC_ID_TIFF},
    {std::string_view("MM\0*", 4), 0, Kind::Other, AV_CODEC_ID_TIFF},
    {"WEBP", 8, Kind::Webp, AV_CODEC_ID_WEBP},
    {"BM", 0, Kind::Other, AV_CODEC_ID_BMP},
    {"qoif", 0, Kind::Other, AV_CODEC_ID_QOI},
};

const Signature* identify(const uint8_t* data, std::size_t size) {
    for (const Signature& signature : kSignatures) {
        if (size >= signature.offset + signature.magic.size() &&
            std::memcmp(data + signature.offset, signature.magic.data(), signature.magic.size()) == 0) {
            // WebP also needs its RIFF header.
            if (signature.codec == AV_CODEC_ID_WEBP && std::memcmp(data, "RIFF", 4) != 0)
                continue;
            return &signature;
        }
    }
    return nullptr;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    System::File file;
    file.open(path, System::File::kRead);
    const uint64_t size = file.size();
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size != 0)
        file.readBlock(bytes.data(), bytes.size());
    return bytes;
}

// ---- PNG

std::shared_ptr<ImageBuffer> decodePng(const uint8_t* data, std::size_t size, const char* place,
                                       bool headerOnly, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        throwLibrary("png_image_begin_read_from_memory", place, image.message);
    width = image.width;
    height = image.height;
    if (headerOnly) {
        png_image_free(&image);
        return nullptr;
    }
    try {
        checkSize(width, height, place);
        // 16-bit samples without a gAMA, sRGB or iCCP chunk are sRGB-encoded like 8-bit ones, not the
        // linear light libpng would take them for; a gamma the file states still applies.
        image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        image.format = PNG_FORMAT_RGBA;
        auto out = std::make_shared<ImageBuffer>(PixelFormat::R8G8B8A8_UNORM, width, height);
        if (!png_image_finish_read(&image, nullptr, out->pixels.data(), static_cast<png_int_32>(out->pitch),
                                   nullptr))
            throwLibrary("png_image_finish_read", place, image.message);
        return out;
    } catch (...) {
        png_image_free(&image);
        throw;
    }
}

// ---- JPEG

// libjpeg reports failures by calling error_exit, which must not return. Picture data that ends
// early (the file's end or another marker) is a failure too, not the grey rest libjpeg would fill in
// row by row, which for a huge picture would take seconds.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};

    static void exit(j_common_ptr info) {
        auto* self = reinterpret_cast<JpegErrors*>(info->err);
        self->manager.format_message(info, self->message);
        std::longjmp(self->jump, 1);
    }
    static void emit(j_common_ptr info, int level) {
        if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
            exit(info);
    }
    void attach(jpeg_error_mgr*& slot) {
        slot = jpeg_std_error(&manager);
        manager.error_exit = &JpegErrors::exit;
        manager.emit_message = &JpegErrors::emit;
    }
};

// The steps between setjmp and a longjmp hold no C++ objects; each returns false on a failure.
bool jpegReadHeader(jpeg_decompress_struct& info, JpegErrors& errors, const uint8_t* data, std::size_t size) {
    if (setjmp(errors.jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    return true;
}

// A row of CMYK as libjpeg gives it to opaque RGBA, in place. Files with an Adobe marker store the
// inks inverted (0 is full ink), as the print tools that write them do.
void cmykToRgba(uint8_t* row, std::size_t width, bool inverted) {
    for (std::size_t x = 0; x < width; ++x, row += 4) {
        unsigned k = row[3];
        unsigned ink[3] = {row[0], row[1], row[2]};
        if (!inverted) {
            k = 255 - k;
            for (unsigned& value : ink)
                value = 255 - value;
        }
        for (int c = 0; c < 3; ++c)
            row[c] = static_cast<uint8_t>((ink[c] * k + 127) / 255);
        row[3] = 255;
    }
}

bool jpegReadPixels(jpeg_decompress_struct& info, JpegErrors& errors, uint8_t* pixels, std::size_t pitch) {
    if (setjmp(errors.jump) != 0)
        return false;
    // libjpeg converts YCCK to CMYK but not to RGB; four bytes a pixel either way.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + pitch * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            cmykToRgba(row, info.output_width, info.saw_Adobe_marker != 0);
    }
    jpeg_finish_decompress(&info);
    return true;
}

struct JpegDecompressor {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    JpegDecompressor() { errors.attach(info.err); }
    ~JpegDecompressor() { jpeg_destroy_decompress(&info); }
};

std::shared_ptr<ImageBuffer> decodeJpeg(const uint8_t* data, std::size_t size, const char* place,
                                        bool headerOnly, uint32_t& width, uint32_t& height) {
    JpegDecompressor jpeg;
    if (!jpegReadHeader(jpeg.info, jpeg.errors, data, size))
        throwLibrary("jpeg_read_header", place, jpeg.errors.message);
    width = jpeg.info.image_width;
    height = jpeg.info.image_height;
    if (headerOnly)
        return nullptr;
    checkSize(width, height, place);
    auto out = std::make_shared<ImageBuffer>(PixelFormat::R8G8B8A8_UNORM, width, height);
    if (!jpegReadPixels(jpeg.info, jpeg.errors, out->pixels.data(), out->pitch))
        throwLibrary("jpeg_read_scanlines", place, jpeg.errors.message);
    return out;
}

// ---- FFmpeg's still-image decoders

// The first picture of a still file, through FFmpeg's decoder `id`.
AvCodec::Frame decodeStill(const uint8_t* data, std::size_t size, AVCodecID id, const char* place) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr)
        throwLibrary("avcodec_find_decoder", place, "decoder not available");
    AvCodec::Context context(avcodec_alloc_context3(codec));
    AvCodec::Packet packet(av_packet_alloc());
    AvCodec::Frame frame(av_frame_alloc());
    if (!context || !packet || !frame ||
        size > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        throw System::Exception::fromErrorCode(place, 14);
    context->thread_count = 1;
    context->max_pixels = static_cast<int64_t>(kMaxImagePixels);
    if (int error = avcodec_open2(context.get(), codec, nullptr); error < 0)
        throwLibrary("avcodec_open2", place, AvCodec::errorText(error).c_str());
    // The whole file is one packet, as FFmpeg's image readers hand it over.
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0)
        throw System::Exception::fromErrorCode(place, 14);
    std::memcpy(packet->data, data, size);
    int error = avcodec_send_packet(context.get(), packet.get());
    if (error >= 0) {
        error = avcodec_receive_frame(context.get(), frame.get());
        if (error == AVERROR(EAGAIN)) {
            avcodec_send_packet(context.get(), nullptr);
            error = avcodec_receive_frame(context.get(), frame.get());
        }
    }
    if (error < 0)
        throwLibrary("avcodec_receive_frame", place, AvCodec::errorText(error).c_str());
    if (frame->width <= 0 || frame->height <= 0)
        throwLibrary("avcodec_receive_frame", place, "empty frame");
    return frame;
}

std::shared_ptr<ImageBuffer> decodeOther(const uint8_t* data, std::size_t size, AVCodecID id,
                                         const char* place, uint32_t& width, uint32_t& height) {
    const AvCodec::Frame frame = decodeStill(data, size, id, place);
    width = static_cast<uint32_t>(frame->width);
    height = static_cast<uint32_t>(frame->height);
    checkSize(width, height, place);
    auto out = std::make_shared<ImageBuffer>(PixelFormat::R8G8B8A8_UNORM, width, height);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    AvCodec::Scale scale(sws_alloc_context());
    if (!scale)
        throw System::Exception::fromErrorCode(place, 14);
    SwsContext* options = scale.get();
    av_opt_set_int(options, "srcw", frame->width, 0);
    av_opt_set_int(options, "srch", frame->height, 0);
    av_opt_set_int(options, "src_format", format, 0);
    av_opt_set_int(options, "dstw", frame->width, 0);
    av_opt_set_int(options, "dsth", frame->height, 0);
    av_opt_set_int(options, "dst_format", AV_PIX_FMT_RGBA, 0);
    // Subsampled chroma is interpolated at its sited position (the middle of its pixels unless the
    // file says otherwise, as still formats store it), not repeated over its pixels.
    av_opt_set_int(options, "sws_flags",
                   SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, 0);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (descriptor != nullptr && (descriptor->log2_chroma_w != 0 || descriptor->log2_chroma_h != 0)) {
        const AVChromaLocation location =
            frame->chroma_location == AVCHROMA_LOC_UNSPECIFIED ? AVCHROMA_LOC_CENTER : frame->chroma_location;
        int x = 0, y = 0;
        if (avcodec_enum_to_chroma_pos(&x, &y, location) == 0) {
            av_opt_set_int(options, "src_h_chr_pos", x, 0);
            av_opt_set_int(options, "src_v_chr_pos", y, 0);
        }
    }
    if (sws_init_context(options, nullptr, nullptr) < 0)
        throwLibrary("sws_init_context", place, av_get_pix_fmt_name(format));
    uint8_t* planes[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(out->pitch), 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) !=
        frame->height)
        throwLibrary("sws_scale", place, "incomplete conversion");
    return out;
}

// ---- WebP

// The format's own library, whose chroma interpolation of lossy pictures is the reference for how they
// look.
std::shared_ptr<ImageBuffer> decodeWebp(const uint8_t* data, std::size_t size, const char* place,
                                        uint32_t& width, uint32_t& height) {
    int w = 0, h = 0;
    if (!WebPGetInfo(data, size, &w, &h) || w <= 0 || h <= 0)
        throwLibrary("WebPGetInfo", place, "not a WebP picture");
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    checkSize(width, height, place);
    auto out = std::make_shared<ImageBuffer>(PixelFormat::R8G8B8A8_UNORM, width, height);
    if (WebPDecodeRGBAInto(data, size, out->pixels.data(), out->pixels.size(),
                           static_cast<int>(out->pitch)) == nullptr)
        throwLibrary("WebPDecodeRGBAInto", place, "corrupt, truncated or animated WebP picture");
    return out;
}

// ---- GIF

// The first frame of a GIF is its first image, drawn at its offset on a canvas of the file's screen
// size. The canvas shows the screen's background colour; a file whose first image has a transparent
// index, or that has no global colour table to name a background, gets a transparent canvas instead,
// so that see-through pictures stay see-through. Later images and their delays and disposals belong
// to later frames, which a still does not show.

uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

[[noreturn]] void throwGif(const char* place, const char* fault) {
    throw System::Exception::fromMessageFormat(place, "image format not supported.", "GIF: %s", fault);
}

// Reads the data sub-blocks of an image as one run of bits, least significant first.
class GifBits {
public:
    GifBits(const uint8_t* data, std::size_t size, std::size_t at) : data_(data), size_(size), at_(at) {}

    // The next code of `width` bits; false when the data (or its sub-blocks) end first.
    bool read(int width, unsigned& code) {
        while (count_ < width) {
            if (left_ == 0) {
                if (at_ >= size_ || data_[at_] == 0)
                    return false;
                left_ = data_[at_++];
            }
            if (at_ >= size_)
                return false;
            bits_ |= static_cast<uint32_t>(data_[at_++]) << count_;
            count_ += 8;
            --left_;
        }
        code = bits_ & ((1u << width) - 1);
        bits_ >>= width;
        count_ -= width;
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_;
    std::size_t left_ = 0; // bytes left in the current sub-block
    uint32_t bits_ = 0;
    int count_ = 0;
};

struct GifImage {
    int left, top, width, height;
    bool interlaced;
    uint8_t minimumCodeSize;
    std::size_t dataAt; // the first sub-block
};

// Unpacks the image's LZW codes and hands each pixel index to `put` (row, column, index) in stored
// order, the rows of an interlaced image mapped to their places. Returns the pixels given; throws on a
// code the dictionary cannot hold yet, which no encoder writes. Data that ends early (a cut file) gives
// the pixels up to there.
template <class Put>
std::size_t unpackGif(const uint8_t* data, std::size_t size, const GifImage& image, const char* place,
                      Put&& put) {
    const int minimum = image.minimumCodeSize;
    if (minimum < 1 || minimum > 8)
        throwGif(place, "bad code size");
    const unsigned clear = 1u << minimum, end = clear + 1;
    // Each entry: the code before it, its last index, its first index and its length.
    struct Entry {
        uint16_t prefix;
        uint8_t last, first;
        uint16_t length;
    };
    std::array<Entry, 4096> table;
    std::array<uint8_t, 4096> run;
    for (unsigned i = 0; i < clear; ++i)
        table[i] = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};

    const std::size_t total = std::size_t(image.width) * static_cast<std::size_t>(image.height);
    std::size_t given = 0;
    int row = 0, pass = 0, column = 0;
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const auto emit = [&](uint8_t index) {
        put(row, column, index);
        ++given;
        if (++column < image.width)
            return;
        column = 0;
        if (!image.interlaced) {
            ++row;
            return;
        }
        row += kStep[pass];
        while (row >= image.height && pass < 3) {
            ++pass;
            row = kStart[pass];
        }
    };

    GifBits bits(data, size, image.dataAt);
    int width = minimum + 1;
    unsigned next = end + 1, previous = 4096, code = 0;
    while (given < total && bits.read(width, code)) {
        if (code == clear) {
            width = minimum + 1;
            next = end + 1;
            previous = 4096;
            continue;
        }
        if (code == end)
            break;
        // After a clear only an index may come; later, any entry made so far or the one being made.
        if (previous == 4096 ? code > end : code > next)
            throwGif(place, "broken image data");
        unsigned entry = code;
        if (previous != 4096 && next < 4096) {
            // The new entry: the previous string and the first index of this one (of itself when it is
            // the entry being made).
            const uint8_t first = code == next ? table[previous].first : table[code].first;
            table[next] = {static_cast<uint16_t>(previous), first, table[previous].first,
                           static_cast<uint16_t>(table[previous].length + 1)};
            ++next;
            if (next == (1u << width) && width < 12)
                ++width;
        }
        const std::size_t length = table[entry].length;
        for (std::size_t i = length; i-- > 0; entry = table[entry].prefix)
            run[i] = table[entry].last;
        for (std::size_t i = 0; i < length && given < total; ++i)
            emit(run[i]);
        previous = code;
    }
    return given;
}

// The screen, the colour tables and the first image of a GIF file.
struct GifLayout {
    uint32_t width = 0, height = 0;
    const uint8_t* globalTable = nullptr;
    std::size_t globalEntries = 0;
    uint8_t background = 0;
    int transparent = -1; // of the first image
    const uint8_t* table = nullptr;
    std::size_t tableEntries = 0;
    GifImage image{};
    bool found = false;
};

// Walks the blocks up to the first image. Throws on a file that ends before its screen is described.
GifLayout readGifLayout(const uint8_t* data, std::size_t size, const char* place) {
    GifLayout layout;
    if (size < 13)
        throwGif(place, "file too short");
    layout.width = le16(data + 6);
    layout.height = le16(data + 8);
    const uint8_t screen = data[10];
    layout.background = data[11];
    std::size_t at = 13;
    if ((screen & 0x80) != 0) {
        layout.globalEntries = std::size_t{2} << (screen & 7);
        layout.globalTable = data + at;
        at += layout.globalEntries * 3;
        if (at > size)
            throwGif(place, "file too short");
    }
    while (at < size && data[at] != 0x3B) {
        const uint8_t block = data[at++];
        if (block == 0x21) {
            if (at >= size)
                break;
            const uint8_t label = data[at++];
            if (label == 0xF9 && at + 5 <= size && data[at] >= 4)
                layout.transparent = (data[at + 1] & 1) != 0 ? data[at + 4] : -1;
            while (at < size && data[at] != 0)
                at += 1 + std::size_t{data[at]};
            ++at;
            continue;
        }
        if (block != 0x2C || at + 10 > size)
            break;
        GifImage& image = layout.image;
        image.left = le16(data + at);
        image.top = le16(data + at + 2);
        image.width = le16(data + at + 4);
        image.height = le16(data + at + 6);
        const uint8_t flags = data[at + 8];
        image.interlaced = (flags & 0x40) != 0;
        at += 9;
        layout.table = layout.globalTable;
        layout.tableEntries = layout.globalEntries;
        if ((flags & 0x80) != 0) {
            layout.tableEntries = std::size_t{2} << (flags & 7);
            layout.table = data + at;
            at += layout.tableEntries * 3;
        }
        if (at >= size)
            break;
        image.minimumCodeSize = data[at];
        image.dataAt = at + 1;
        layout.found = true;
        break;
    }
    return layout;
}

std::shared_ptr<ImageBuffer> decodeGif(const uint8_t* data, std::size_t size, const char* place,
                                       uint32_t& width, uint32_t& height) {
    const GifLayout layout = readGifLayout(data, size, place);
    if (layout.width == 0 || layout.height == 0)
        throwGif(place, "empty screen");
    if (!layout.found)
        throwGif(place, "no image data");
    const GifImage& image = layout.image;
    if (image.width == 0 || image.height == 0)
        throwGif(place, "empty image");
    if (layout.table == nullptr)
        throwGif(place, "no colour table");
    checkSize(layout.width, layout.height, place);

    // Indexes past the table show black.
    std::array<uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const uint8_t* rgb = i < layout.tableEntries ? layout.table + i * 3 : nullptr;
        const uint8_t pixel[4] = {rgb ? rgb[0] : uint8_t{0}, rgb ? rgb[1] : uint8_t{0},
                                  rgb ? rgb[2] : uint8_t{0}, 255};
        std::memcpy(&colours[i], pixel, 4);
    }
    uint32_t background = 0;
    if (layout.globalTable != nullptr && layout.transparent < 0 && layout.background < layout.globalEntries) {
        const uint8_t* rgb = layout.globalTable + std::size_t{layout.background} * 3;
        const uint8_t pixel[4] = {rgb[0], rgb[1], rgb[2], 255};
        std::memcpy(&background, pixel, 4);
    }

    auto canvas = std::make_shared<ImageBuffer>(PixelFormat::R8G8B8A8_UNORM, layout.width, layout.height);
    for (uint32_t y = 0; y < layout.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(canvas->pixels.data() + canvas->pitch * y);
        std::fill(row, row + layout.width, background);
    }
    uint8_t* pixels = canvas->pixels.data();
    const std::size_t pitch = canvas->pitch;
    const int transparent = layout.transparent;
    const auto put = [&](int row, int column, uint8_t index) {
        const uint32_t x = static_cast<uint32_t>(image.left + column);
        const uint32_t y = static_cast<uint32_t>(image.top + row);
        if (index != transparent && x < layout.width && y < layout.height)
            std::memcpy(pixels + pitch * y + std::size_t{x} * 4, &colours[index], 4);
    };
    if (unpackGif(data, size, image, place, put) == 0)
        throwGif(place, "no image data");
    width = layout.width;
    height = layout.height;
    return canvas;
}

// ---- the declared size

// A file can describe only so many pixels for each byte it holds, and one that declares more is made to
// exhaust the reader rather than to show a picture: it is refused from its header, before anything of
// its size is allocated or decoded. The figures are what each compression can fill at best:
// - deflate gives at most 1,032 bytes for one: a PNG of b bits a pixel, 1,032 x 8 / b pixels a byte
//   (about 1,000 at 8 bits, 8,256 at one bit);
// - an LZW code of n bits (n <= 12) stands for fewer than 2^n pixels: 2,731 pixels a byte at most;
// - JPEG's Huffman codes spend a bit at least on each 8 x 8 block: 512 pixels a byte;
// - lossy WebP a bit at least on each 16 x 16 macroblock: 2,048 pixels a byte;
// - BMP is held to the deflate figure of its bit count, far above what raw rows or runs fill.
// Lossless WebP (a one-colour picture takes no bits a pixel) and arithmetic-coded JPEG have no such
// bound; they, and formats whose header we do not read (TIFF), stop at kMaxImagePixels. Up to
// kFreePixels any file may declare what it likes: tiny files are legitimate (a 1 x 1 GIF is 35 bytes)
// and such a canvas costs little.
constexpr uint64_t kFreePixels = uint64_t{1} << 20;
constexpr uint64_t kDeflatePixelBits = 1032 * 8; // pixels a byte at one bit a pixel
constexpr uint64_t kLzwPixelsPerByte = 2731;
constexpr uint64_t kJpegPixelsPerByte = 512;
constexpr uint64_t kVp8PixelsPerByte = 2048;
constexpr uint64_t kUnbounded = UINT64_MAX / 65536;

struct DeclaredSize {
    uint64_t width = 0, height = 0;
    uint64_t pixelsPerByte = 0; // 0: the header names no size we can read
};

uint32_t be32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

uint64_t perByteAtBits(uint64_t bits) {
    return kDeflatePixelBits / std::max<uint64_t>(bits, 1);
}

DeclaredSize declaredPng(const uint8_t* data, std::size_t size) {
    if (size < 26 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return {};
    static constexpr uint8_t kChannels[] = {1, 0, 3, 1, 2, 0, 4}; // by colour type
    const uint8_t type = data[25];
    const uint64_t channels = type < std::size(kChannels) ? kChannels[type] : 0;
    return {be32(data + 16), be32(data + 20), perByteAtBits(data[24] * std::max<uint64_t>(channels, 1))};
}

DeclaredSize declaredJpeg(const uint8_t* data, std::size_t size) {
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return {};
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > size)
                return {};
            const bool arithmetic = marker >= 0xC9;
            return {static_cast<uint64_t>(data[at + 7] << 8 | data[at + 8]),
                    static_cast<uint64_t>(data[at + 5] << 8 | data[at + 6]),
                    arithmetic ? kUnbounded : kJpegPixelsPerByte};
        }
        at += 2 + static_cast<std::size_t>(data[at + 2] << 8 | data[at + 3]);
    }
    return {};
}

DeclaredSize declaredBmp(const uint8_t* data, std::size_t size) {
    if (size < 30)
        return {};
    // The 12-byte header of old files has 16-bit sides; the others 32-bit ones, the height signed.
    if (le16(data + 14) == 12)
        return {le16(data + 18), le16(data + 20), perByteAtBits(le16(data + 24))};
    const auto side = [data](std::size_t at) {
        const auto value = static_cast<int32_t>(le16(data + at) | uint32_t{le16(data + at + 2)} << 16);
        return static_cast<uint64_t>(std::abs(int64_t{value}));
    };
    return {side(18), side(22), perByteAtBits(le16(data + 28))};
}

DeclaredSize declaredSize(const Signature& signature, const uint8_t* data, std::size_t size) {
    switch (signature.codec) {
    case AV_CODEC_ID_PNG:
        return declaredPng(data, size);
    case AV_CODEC_ID_MJPEG:
        return declaredJpeg(data, size);
    case AV_CODEC_ID_GIF:
        if (size < 10)
            return {};
        return {le16(data + 6), le16(data + 8), kLzwPixelsPerByte};
    case AV_CODEC_ID_WEBP: {
        WebPBitstreamFeatures features{};
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
            return {};
        return {static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height),
                features.format == 1 ? kVp8PixelsPerByte : kUnbounded};
    }
    case AV_CODEC_ID_BMP:
        return declaredBmp(data, size);
    case AV_CODEC_ID_QOI:
        if (size < 12)
            return {};
        return {be32(data + 4), be32(data + 8), perByteAtBits(32)};
    default:
        return {};
    }
}

// Refuses a declared size past the limits or past what the file's bytes can fill.
void checkDeclaredSize(const Signature& signature, const uint8_t* data, std::size_t size, const char* place) {
    const DeclaredSize declared = declaredSize(signature, data, size);
    if (declared.pixelsPerByte == 0 || declared.width == 0 || declared.height == 0)
        return; // the decoder says what is wrong
    const uint64_t pixels = declared.width * declared.height;
    if (pixels > kFreePixels && (pixels - 1) / declared.pixelsPerByte >= size)
        throw System::Exception::fromMessageFormat(place, "image too large.", "%llu x %llu in %zu bytes",
                                                   static_cast<unsigned long long>(declared.width),
                                                   static_cast<unsigned long long>(declared.height), size);
    checkSize(declared.width, declared.height, place);
}

std::shared_ptr<ImageBuffer> decode(const uint8_t* data, std::size_t size, const char* place, bool headerOnly,
                                    uint32_t& width, uint32_t& height) {
    const Signature* signature = identify(data, size);
    if (signature == nullptr)
        throw System::Exception::fromMessage(place, "image format not supported.");
    checkDeclaredSize(*signature, data, size, place);
    switch (signature->kind) {
    case Kind::Png:
        return decodePng(data, size, place, headerOnly, width, height);
    case Kind::Jpeg:
        return decodeJpeg(data, size, place, headerOnly, width, height);
    case Kind::Webp:
        return decodeWebp(data, size, place, width, height);
    default:
        if (signature->codec == AV_CODEC_ID_GIF)
            return decodeGif(data, size, place, width, height);
        return decodeOther(data, size, signature->codec, place, width, height);
    }
}
// ---- encoding

// Rows of the source as 3-byte RGB (without alpha) or 4-byte straight RGBA.
void toRgbRows(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
               ImageSourceFormat source, bool alpha, std::vector<uint8_t>& rows) {
    const std::size_t channels = alpha ? 4 : 3;
    rows.resize(std::size_t{width} * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + std::size_t{pitch} * y;
        uint8_t* out = rows.data() + std::size_t{width} * channels * y;
        for (uint32_t x = 0; x < width; ++x, in += 4, out += channels) {
            uint8_t b = in[0], g = in[1], r = in[2];
            if (alpha) {
                const uint8_t a = in[3];
                if (source == ImageSourceFormat::Pbgra32 && a != 0 && a != 255) {
                    auto straight = [a](uint8_t c) {
                        return static_cast<uint8_t>(std::min(255u, (c * 255u + a / 2u) / a));
                    };
                    b = straight(b), g = straight(g), r = straight(r);
                }
                out[3] = a;
            }
            out[0] = r, out[1] = g, out[2] = b;
        }
    }
}

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                               bool alpha) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const auto stride = static_cast<png_int_32>(width * (alpha ? 4 : 3));
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), stride, nullptr))
        throwLibrary("png_image_write_to_memory", kSavePlace, image.message);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rows.data(), stride, nullptr))
        throwLibrary("png_image_write_to_memory", kSavePlace, image.message);
    bytes.resize(size);
    return bytes;
}

bool jpegCompress(jpeg_compress_struct& info, JpegErrors& errors, unsigned char** memory, unsigned long* size,
                  const uint8_t* rows, uint32_t width, uint32_t height, int quality) {
    if (setjmp(errors.jump) != 0)
        return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, memory, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rows) + std::size_t{width} * 3 * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                                int quality) {
    jpeg_compress_struct info{};
    JpegErrors errors;
    errors.attach(info.err);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    const bool done = jpegCompress(info, errors, &memory, &size, rows.data(), width, height, quality);
    jpeg_destroy_compress(&info);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(memory, &std::free);
    if (!done)
        throwLibrary("jpeg_write_scanlines", kSavePlace, errors.message);
    return std::vector<uint8_t>(owned.get(), owned.get() + size);
}

void writeReplacing(const std::string& path, const std::vector<uint8_t>& bytes) {
    System::File file;
    System::TempFile temporary(file.openTemporaryBeside(path));
    file.write(bytes.data(), bytes.size());
    file.close();
    if (std::rename(temporary.path().c_str(), path.c_str()) != 0)
        throw System::Exception::fromErrno("rename", kSavePlace, errno);
    temporary.release();
}

} // namespace

ImageService::ImageService() {
    System::Log::info("Media::ImageService::ImageService", "image codecs : libpng %s, libjpeg-turbo %d, %s",
                      png_get_libpng_ver(nullptr), LIBJPEG_TURBO_VERSION_NUMBER, LIBAVCODEC_IDENT);
}

std::shared_ptr<ImageBuffer> ImageService::loadFromFile(const std::string& path) {
    const std::vector<uint8_t> bytes = readWholeFile(path);
    return loadFromMemory(bytes.data(), bytes.size(), kLoadPlace);
}

std::shared_ptr<ImageBuffer> ImageService::loadFromMemory(const void* data, std::size_t size,
                                                          const char* place) {
    uint32_t width = 0, height = 0;
    return decode(static_cast<const uint8_t*>(data), size, place, false, width, height);
}

bool ImageService::canLoadFile(const std::string& path, uint32_t& format, uint32_t& width, uint32_t& height) {
    try {
        const std::vector<uint8_t> bytes = readWholeFile(path);
        uint32_t w = 0, h = 0;
        decode(bytes.data(), bytes.size(), kCanLoadPlace, true, w, h);
        checkSize(w, h, kCanLoadPlace);
        format = PixelFormat::R8G8B8A8_UNORM;
        width = w;
        height = h;
        return true;
    } catch (const std::exception& failure) {
        System::Log::verbose(kCanLoadPlace, "%s : %s", path.c_str(), failure.what());
        return false;
    }
}

void ImageService::saveToFile(const std::string& path, const void* pixels, uint32_t width, uint32_t height,
                              uint32_t pitch, ImageSourceFormat source, ImageContainer container,
                              const ImageEncoderOption* option) {
    writeReplacing(path, encodeToMemory(pixels, width, height, pitch, source, container, option));
}

std::vector<uint8_t> ImageService::encodeToMemory(const void* pixels, uint32_t width, uint32_t height,
                                                  uint32_t pitch, ImageSourceFormat source,
                                                  ImageContainer container, const ImageEncoderOption* option) {
    if (width == 0 || height == 0 || pixels == nullptr || pitch / 4 < width)
        throw System::Exception::fromMessageFormat(kSavePlace, "image format not supported.",
                                                   "%u x %u, pitch %u", width, height, pitch);
    checkSize(width, height, kSavePlace);
    std::vector<uint8_t> rows;
    if (container == ImageContainer::Png) {
        const bool alpha = source != ImageSourceFormat::Bgr32;
        toRgbRows(static_cast<const uint8_t*>(pixels), width, height, pitch, source, alpha, rows);
        return encodePng(rows, width, height, alpha);
    }
    float quality = 0.9f;
    if (option != nullptr && option->name != nullptr && std::strcmp(option->name, "ImageQuality") == 0)
        quality = option->value;
    toRgbRows(static_cast<const uint8_t*>(pixels), width, height, pitch, source, false, rows);
    const int percent = std::clamp(static_cast<int>(quality * 100.0f + 0.5f), 1, 100);
    return encodeJpeg(rows, width, height, percent);
}

std::unique_ptr<Bitmap> ImageService::loadFromResource(int32_t id, const DrawTarget& target) {
    const std::span<const uint8_t> bytes = findPngResource(id);
    if (bytes.empty())
        throw System::Exception::fromErrno("FindResource", kResourcePlace, ENOENT);
    const std::shared_ptr<ImageBuffer> image = loadFromMemory(bytes.data(), bytes.size(), kResourcePlace);
    return image->createBitmap(target, AlphaMode::Straight, kResourcePlace);
}

} // namespace Media
