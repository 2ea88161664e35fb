#include "media/image/ImageService.h"

#include "core/log/Exception.h"
#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/file/TempFile.h"
#include "media/codec/AvCodec.h"
#include "media/draw/RenderTarget.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// GIF pictures are built on a canvas of the file's screen size, transparent at first, from sub-images
// at their offsets: each one's transparent index leaves the canvas below it, and the disposal method
// it names is applied before the next one (2 clears its rectangle to transparent, 3 puts back the
// canvas from before it). Sub-images without a delay build one frame with the next, so the first
// frame ends with the first sub-image that has a delay, or with the file. FFmpeg's decoder unpacks
// each sub-image alone; files whose blocks cannot be walked are left to it whole, which names the
// fault.

uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Moves `at` past a run of data sub-blocks and its terminator; false when the file ends first.
bool skipSubBlocks(const uint8_t* data, std::size_t size, std::size_t& at) {
    while (at < size) {
        const std::size_t length = data[at];
        if (length == 0) {
            ++at;
            return true;
        }
        at += 1 + length;
    }
    return false;
}

struct GifSubImage {
    int left, top, width, height;
    bool interlaced;
    const uint8_t* table; // RGB triples
    std::size_t tableEntries;
    int transparent;    // index, or -1
    const uint8_t* lzw; // minimum code size and the data sub-blocks with their terminator
    std::size_t lzwSize;
};

// Draws one sub-image on the canvas: it is given to FFmpeg's decoder as a file of its own, whose
// transparent pixels come out with alpha 0.
void drawSubImage(const GifSubImage& image, ImageBuffer& canvas, std::vector<uint8_t>& file,
                  const char* place) {
    file.clear();
    const auto put16 = [&file](int value) {
        file.push_back(static_cast<uint8_t>(value & 0xFF));
        file.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
    };
    file.insert(file.end(), {'G', 'I', 'F', '8', '9', 'a'});
    put16(image.width);
    put16(image.height);
    int bits = 0;
    while ((std::size_t{2} << bits) < image.tableEntries)
        ++bits;
    file.insert(file.end(), {static_cast<uint8_t>(0xF0 | bits), 0, 0});
    file.insert(file.end(), image.table, image.table + image.tableEntries * 3);
    file.resize(file.size() + ((std::size_t{2} << bits) - image.tableEntries) * 3, 0);
    if (image.transparent >= 0)
        file.insert(file.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(image.transparent), 0});
    file.insert(file.end(), {0x2C, 0, 0, 0, 0});
    put16(image.width);
    put16(image.height);
    file.push_back(image.interlaced ? 0x40 : 0);
    file.insert(file.end(), image.lzw, image.lzw + image.lzwSize);
    file.push_back(0x3B);

    const AvCodec::Frame frame = decodeStill(file.data(), file.size(), AV_CODEC_ID_GIF, place);
    if (frame->format != AV_PIX_FMT_RGB32 || frame->width != image.width || frame->height != image.height)
        throwLibrary("avcodec_receive_frame", place, "unexpected GIF picture");
    const int x0 = std::max(0, image.left), y0 = std::max(0, image.top);
    const int x1 = std::min<int>(static_cast<int>(canvas.width), image.left + image.width);
    const int y1 = std::min<int>(static_cast<int>(canvas.height), image.top + image.height);
    for (int y = y0; y < y1; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(
            frame->data[0] + static_cast<std::ptrdiff_t>(y - image.top) * frame->linesize[0]);
        uint8_t* out = canvas.pixels.data() + canvas.pitch * static_cast<std::size_t>(y);
        for (int x = x0; x < x1; ++x) {
            const uint32_t argb = in[x - image.left];
            if (argb >> 24 == 0)
                continue;
            uint8_t* pixel = out + static_cast<std::size_t>(x) * 4;
            pixel[0] = static_cast<uint8_t>(argb >> 16);
            pixel[1] = static_cast<uint8_t>(argb >> 8);
            pixel[2] = static_cast<uint8_t>(argb);
            pixel[3] = 255;
        }
    }
}

std::shared_ptr<ImageBuffer> decodeGif(const uint8_t* data, std::size_t size, const char* place,
                                       uint32_t& width, uint32_t& height) {
    const auto whole = [&] { return decodeOther(data, size, AV_CODEC_ID_GIF, place, width, height); };
    if (size < 13)
        return whole();
    const uint32_t screenWidth = le16(data + 6), screenHeight = le16(data + 8);
    const uint8_t screen = data[10];
    std::size_t at = 13;
    const uint8_t* globalTable = nullptr;
    std::size_t globalEntries = 0;
    if ((screen & 0x80) != 0) {
        globalEntries = std::size_t{2} << (screen & 7);
        globalTable = data + at;
        at += globalEntries * 3;
    }
    if (at > size || screenWidth == 0 || screenHeight == 0)
        return whole();
    checkSize(screenWidth, screenHeight, place);

    std::shared_ptr<ImageBuffer> canvas;
    std::vector<uint8_t> previous, file;
    int disposal = 0, transparent = -1, delay = 0;
    while (at < size && data[at] != 0x3B) {
        const uint8_t block = data[at++];
        if (block == 0x21) {
            if (at >= size)
                break;
            const uint8_t label = data[at++];
            if (label == 0xF9 && at + 5 <= size && data[at] == 4) {
                disposal = data[at + 1] >> 2 & 7;
                delay = le16(data + at + 2);
                transparent = (data[at + 1] & 1) != 0 ? data[at + 4] : -1;
            }
            if (!skipSubBlocks(data, size, at))
                break;
            continue;
        }
        if (block != 0x2C || at + 9 > size)
            break;
        GifSubImage image{};
        image.left = le16(data + at);
        image.top = le16(data + at + 2);
        image.width = le16(data + at + 4);
        image.height = le16(data + at + 6);
        const uint8_t flags = data[at + 8];
        image.interlaced = (flags & 0x40) != 0;
        at += 9;
        image.table = globalTable;
        image.tableEntries = globalEntries;
        if ((flags & 0x80) != 0) {
            image.tableEntries = std::size_t{2} << (flags & 7);
            image.table = data + at;
            at += image.tableEntries * 3;
        }
        image.transparent = transparent;
        if (at >= size)
            break;
        image.lzw = data + at;
        ++at; // the minimum code size
        if (!skipSubBlocks(data, size, at))
            break;
        image.lzwSize = static_cast<std::size_t>(data + at - image.lzw);
        if (image.table == nullptr || image.width == 0 || image.height == 0)
            break;

        if (!canvas) {
            canvas = std::make_shared<ImageBuffer>(PixelFormat::R8G8B8A8_UNORM, screenWidth, screenHeight);
            std::memset(canvas->pixels.data(), 0, canvas->pixels.size());
        }
        // The part of the canvas the sub-image covers, which its disposal acts on.
        const std::size_t x0 = std::min<std::size_t>(static_cast<std::size_t>(image.left), screenWidth) * 4;
        const std::size_t x1 =
            std::min<std::size_t>(static_cast<std::size_t>(image.left + image.width), screenWidth) * 4;
        const std::size_t y0 = std::min<std::size_t>(static_cast<std::size_t>(image.top), screenHeight);
        const std::size_t y1 =
            std::min<std::size_t>(static_cast<std::size_t>(image.top + image.height), screenHeight);
        uint8_t* pixels = canvas->pixels.data();
        if (disposal == 3) {
            previous.clear();
            for (std::size_t y = y0; y < y1; ++y)
                previous.insert(previous.end(), pixels + canvas->pitch * y + x0,
                                pixels + canvas->pitch * y + x1);
        }
        drawSubImage(image, *canvas, file, place);
        if (delay > 0)
            break;
        for (std::size_t y = y0; y < y1 && (disposal == 2 || disposal == 3); ++y) {
            uint8_t* row = pixels + canvas->pitch * y + x0;
            if (disposal == 2)
                std::memset(row, 0, x1 - x0);
            else
                std::memcpy(row, previous.data() + (y - y0) * (x1 - x0), x1 - x0);
        }
        disposal = 0;
        transparent = -1;
        delay = 0;
    }
    // A file without a whole sub-image is left to the decoder, which says what is wrong with it.
    if (!canvas)
        return whole();
    width = screenWidth;
    height = screenHeight;
    return canvas;
}

std::shared_ptr<ImageBuffer> decode(const uint8_t* data, std::size_t size, const char* place, bool headerOnly,
                                    uint32_t& width, uint32_t& height) {
    const Signature* signature = identify(data, size);
    if (signature == nullptr)
        throw System::Exception::fromMessage(place, "image format not supported.");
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
    if (width == 0 || height == 0 || pixels == nullptr || pitch / 4 < width)
        throw System::Exception::fromMessageFormat(kSavePlace, "image format not supported.",
                                                   "%u x %u, pitch %u", width, height, pitch);
    checkSize(width, height, kSavePlace);
    std::vector<uint8_t> rows;
    std::vector<uint8_t> bytes;
    if (container == ImageContainer::Png) {
        const bool alpha = source != ImageSourceFormat::Bgr32;
        toRgbRows(static_cast<const uint8_t*>(pixels), width, height, pitch, source, alpha, rows);
        bytes = encodePng(rows, width, height, alpha);
    } else {
        float quality = 0.9f;
        if (option != nullptr && option->name != nullptr && std::strcmp(option->name, "ImageQuality") == 0)
            quality = option->value;
        toRgbRows(static_cast<const uint8_t*>(pixels), width, height, pitch, source, false, rows);
        const int percent = std::clamp(static_cast<int>(quality * 100.0f + 0.5f), 1, 100);
        bytes = encodeJpeg(rows, width, height, percent);
    }
    writeReplacing(path, bytes);
}

std::unique_ptr<Bitmap> ImageService::loadFromResource(int32_t id, const DrawTarget& target) {
    const std::span<const uint8_t> bytes = findPngResource(id);
    if (bytes.empty())
        throw System::Exception::fromErrno("FindResource", kResourcePlace, ENOENT);
    const std::shared_ptr<ImageBuffer> image = loadFromMemory(bytes.data(), bytes.size(), kResourcePlace);
    return image->createBitmap(target, AlphaMode::Straight, kResourcePlace);
}

} // namespace Media
