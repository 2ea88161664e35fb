#include "media/codec/VideoDecompressor.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "media/codec/AvCodec.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Media {

namespace {

// Decoders copy colour fields from the bitstream unchecked, so they can hold values their enum does not
// list; reading them as the enum is undefined.
template <class Enum> int rawEnum(const Enum& field) {
    int value = 0;
    static_assert(sizeof(Enum) == sizeof(int));
    std::memcpy(&value, &field, sizeof value);
    return value;
}

constexpr const char* kDecodePlace = "Media::VideoDecompressor::decode";
constexpr uint32_t kYUY2 = makeFourCC("YUY2");
// The largest side a GPU buffer takes; bigger headers are refused before anything is sized from them.
constexpr int32_t kMaxSide = 16384;
// The scaler writes whole vectors and may pass a row's end by up to this many bytes.
constexpr std::size_t kScaleSlack = 256;

// The full-range ("j") planar formats are their plain twins with the range given apart.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// Full-range luma and chroma to studio range, rounded: Y 0..255 -> 16..235, C 0..255 -> 16..240.
inline uint8_t studioLuma(unsigned y) {
    return static_cast<uint8_t>(16 + (y * 219 + 127) / 255);
}
inline uint8_t studioChroma(unsigned c) {
    return static_cast<uint8_t>(16 + (c * 224 + 127) / 255);
}

#if defined(__SSE2__)
// x * scale / 255 rounded, for 16-bit lanes holding 0..255: (x + 1 + (x >> 8)) >> 8 divides by 255 for
// the values that occur (below 65535).
inline __m128i scaleLanes(__m128i x, __m128i scale) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, scale), _mm_set1_epi16(127));
    const __m128i q =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
    return _mm_add_epi16(q, _mm_set1_epi16(16));
}

inline __m128i studioBytes(__m128i bytes, __m128i scale) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(scaleLanes(_mm_unpacklo_epi8(bytes, zero), scale),
                            scaleLanes(_mm_unpackhi_epi8(bytes, zero), scale));
}
#endif

// Packs one row of planar 8-bit Y, U, V (chroma at half width) into Y0 U Y1 V pairs, moving full range
// to studio range when asked. `width` is even.
void packRowYUY2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                 bool fullRange) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i lumaScale = _mm_set1_epi16(219), chromaScale = _mm_set1_epi16(224);
    for (; x + 16 <= width; x += 16) {
        __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
        if (fullRange) {
            luma = studioBytes(luma, lumaScale);
            chroma = studioBytes(chroma, chromaScale);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), _mm_unpacklo_epi8(luma, chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2 + 16), _mm_unpackhi_epi8(luma, chroma));
    }
#endif
    for (; x < width; x += 2) {
        uint8_t* pair = out + x * 2;
        if (fullRange) {
            pair[0] = studioLuma(y[x]);
            pair[1] = studioChroma(u[x / 2]);
            pair[2] = studioLuma(y[x + 1]);
            pair[3] = studioChroma(v[x / 2]);
        } else {
            pair[0] = y[x];
            pair[1] = u[x / 2];
            pair[2] = y[x + 1];
            pair[3] = v[x / 2];
        }
    }
}

// MPEG-4 part 2 headers, read far enough to tell a frame that is not coded (an N-VOP: "show the
// previous picture again", written for repeated frames and after packed B-frames) from a broken one.
class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next `count` bits (up to 16), or -1 past the end.
    int read(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i, ++bit_) {
            if (bit_ / 8 >= size_)
                return -1;
            value = value << 1 | (data_[bit_ / 8] >> (7 - bit_ % 8) & 1);
        }
        return value;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t bit_ = 0;
};

constexpr uint8_t kPlaneCode = 0xB6;

// The bytes after the first start code 00 00 01 xx with xx in [low, high] before the first plane's
// (headers come before the picture data), or null.
const uint8_t* afterStartCode(const uint8_t* data, std::size_t size, uint8_t low, uint8_t high,
                              std::size_t& left) {
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (data[i + 3] >= low && data[i + 3] <= high) {
            left = size - i - 4;
            return data + i + 4;
        }
        if (data[i + 3] == kPlaneCode)
            return nullptr;
    }
    return nullptr;
}

// The bit count of vop_time_increment from a video object layer header in the bytes; 0 when there is
// none (or it is broken).
int vopTimeIncrementBits(const uint8_t* data, std::size_t size) {
    std::size_t left = 0;
    const uint8_t* layer = afterStartCode(data, size, 0x20, 0x2F, left);
    if (layer == nullptr)
        return 0;
    BitReader bits(layer, left);
    bits.read(1 + 8); // random_accessible_vol, video_object_type_indication
    int verid = 1;
    if (bits.read(1) == 1) {
        verid = bits.read(4);
        bits.read(3);
    }
    if (bits.read(4) == 15)
        bits.read(16); // pixel aspect ratio
    if (bits.read(1) == 1) {
        bits.read(2 + 1); // chroma_format, low_delay
        if (bits.read(1) == 1)
            bits.read(15 + 1), bits.read(15 + 1), bits.read(15 + 1), bits.read(3 + 11 + 1), bits.read(15 + 1);
    }
    const int shape = bits.read(2);
    if (shape == 3 && verid != 1)
        bits.read(4);
    bits.read(1);
    const int resolution = bits.read(16);
    if (resolution <= 0)
        return 0;
    int count = 1;
    while ((1 << count) < resolution)
        ++count;
    return count;
}

// True for a video object plane whose vop_coded bit is 0.
bool isNotCodedVop(const uint8_t* data, std::size_t size, int timeBits) {
    std::size_t left = 0;
    const uint8_t* plane = afterStartCode(data, size, kPlaneCode, kPlaneCode, left);
    if (plane == nullptr || timeBits <= 0)
        return false;
    BitReader bits(plane, left);
    bits.read(2); // vop_coding_type
    int moduloBit = 0;
    while ((moduloBit = bits.read(1)) == 1) {
    }
    return moduloBit == 0 && bits.read(1) == 1 && bits.read(timeBits) >= 0 && bits.read(1) == 1 &&
           bits.read(1) == 0;
}

} // namespace

struct VideoDecompressor::Codec {
    AvCodec::Context context;
    AvCodec::Packet packet{av_packet_alloc()};
    // Pictures the decoder gave out and not yet delivered, oldest first: a ring of kept frames that
    // grows only when a stream needs more room than before.
    std::vector<AvCodec::Frame> pictures;
    std::size_t first = 0;
    std::size_t count = 0;
    // Frames the decoder has taken whose pictures have not come out yet.
    std::size_t owed = 0;
    // The decoder was asked for its last pictures; new frames start from a key frame again.
    bool draining = false;
    // The picture delivered last, converted when asked and shown again for a frame that is not coded.
    AvCodec::Frame last{av_frame_alloc()};
    // MPEG-4 part 2: the bit count of the frames' time stamps, from the last layer header seen.
    bool mpeg4 = false;
    int vopTimeBits = 0;
    AvCodec::Scale scale;
    // What the scaler was last set up for, so that its tables are built once per stream.
    AVPixelFormat scaleFormat = AV_PIX_FMT_NONE;
    int scaleColorSpace = -1;
    bool scaleFullRange = false;
    bool lossless = false;
    // The frame's bytes followed by the zero padding the decoders may read past the end.
    System::DataBuffer input;

    AVFrame* nextSlot() {
        if (count == pictures.size()) {
            std::rotate(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(first),
                        pictures.end());
            first = 0;
            pictures.emplace_back(av_frame_alloc());
            if (!pictures.back())
                throw System::Exception::fromErrorCode(kDecodePlace, 14);
        }
        return pictures[(first + count) % pictures.size()].get();
    }
    void dropPictures() {
        for (AvCodec::Frame& picture : pictures)
            av_frame_unref(picture.get());
        av_frame_unref(last.get());
        first = count = owed = 0;
        draining = false;
    }
};

VideoDecompressor::VideoDecompressor() = default;

VideoDecompressor::~VideoDecompressor() {
    end();
}

void VideoDecompressor::setSourceFormat(const void* data, std::size_t size) {
    if (data == nullptr || size < sizeof(System::BitmapInfoHeader)) {
        sourceFormat.allocMemory(0);
        return;
    }
    sourceFormat.allocMemory(size);
    std::memcpy(sourceFormat.data(), data, size);
}

const System::BitmapInfoHeader* VideoDecompressor::sourceHeader() const {
    if (sourceFormat.size() < sizeof(System::BitmapInfoHeader))
        return nullptr;
    return reinterpret_cast<const System::BitmapInfoHeader*>(sourceFormat.data());
}

bool VideoDecompressor::open(uint32_t handler) {
    end();
    const System::BitmapInfoHeader* source = sourceHeader();
    if (source == nullptr)
        return fail("no source format.");
    const int32_t width = std::abs(source->width == INT32_MIN ? 0 : source->width);
    const int32_t height = std::abs(source->height == INT32_MIN ? 0 : source->height);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        System::Log::warn("Media::VideoDecompressor::open", "invalid video frame size. %dx%d", source->width,
                          source->height);
        return fail("invalid video frame size.");
    }

    for (uint32_t tag : {handler, source->compression}) {
        if (tag == 0)
            continue;
        const AVCodec* decoder = avcodec_find_decoder(AvCodec::videoCodecFromTag(tag));
        if (decoder == nullptr)
            continue;
        auto codec = std::make_unique<Codec>();
        codec->context.reset(avcodec_alloc_context3(decoder));
        if (!codec->context || !codec->packet || !codec->last)
            throw System::Exception::fromErrorCode("Media::VideoDecompressor::open", 14);
        AVCodecContext* context = codec->context.get();
        context->codec_tag = tag;
        context->width = width;
        context->height = height;
        context->bits_per_coded_sample = source->bitCount;
        // One thread: one frame in gives one picture out, and a crash stays on the guarded thread.
        context->thread_count = 1;
        context->err_recognition |= AV_EF_EXPLODE;
        const std::size_t extraSize = sourceFormat.size() - sizeof(System::BitmapInfoHeader);
        if (extraSize > 0) {
            context->extradata = static_cast<uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
            if (context->extradata == nullptr)
                throw System::Exception::fromErrorCode("Media::VideoDecompressor::open", 14);
            std::memcpy(context->extradata, sourceFormat.data() + sizeof(System::BitmapInfoHeader),
                        extraSize);
            context->extradata_size = static_cast<int>(extraSize);
        }
        const int result = avcodec_open2(context, decoder, nullptr);
        if (result < 0) {
            System::Log::warn("Media::VideoDecompressor::open", "avcodec_open2 failed. codec=%s fcc=%s (%s)",
                              decoder->name, AvCodec::fourCCText(tag).c_str(),
                              AvCodec::errorText(result).c_str());
            continue;
        }
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder->id);
        codec->lossless = descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
        codec->mpeg4 = decoder->id == AV_CODEC_ID_MPEG4;
        if (codec->mpeg4 && extraSize > 0)
            codec->vopTimeBits = vopTimeIncrementBits(context->extradata, extraSize);
        codec_ = std::move(codec);
        lastError_.clear();
        return true;
    }
    System::Log::warn("Media::VideoDecompressor::open", "video codec not found. handler=%s compression=%s",
                      AvCodec::fourCCText(handler).c_str(), AvCodec::fourCCText(source->compression).c_str());
    return fail("video codec not found.");
}

bool VideoDecompressor::isOpen() const {
    return codec_ != nullptr;
}

bool VideoDecompressor::begin(uint32_t compression, uint16_t bits) {
    begun_ = false;
    hasFrame_ = false;
    const System::BitmapInfoHeader* source = sourceHeader();
    if (!codec_ || source == nullptr)
        return false;
    const uint32_t width = static_cast<uint32_t>(codec_->context->width);
    const uint32_t height = static_cast<uint32_t>(codec_->context->height);
    if (bits == 0)
        bits = source->bitCount;
    outputFormat.size = sizeof(System::BitmapInfoHeader);
    outputFormat.width = static_cast<int32_t>(width);
    outputFormat.height = static_cast<int32_t>(height);
    outputFormat.planes = 1;
    outputFormat.bitCount = bits;
    outputFormat.compression = compression;
    outputFormat.sizeImage = static_cast<uint32_t>(System::BitmapInfoHeader::rowBytes(width, bits) * height);

    const bool rgb = compression == 0 && (bits == 24 || bits == 32);
    const bool yuy2 = compression == kYUY2 && bits == 16 && width % 2 == 0 && !codec_->lossless;
    if (!rgb && !yuy2)
        return false;
    // Room past the end for the scaler's overrun of the last row; the frame's size stays the image size.
    outputFrame.allocMemory(outputFormat.sizeImage + kScaleSlack);
    outputFrame.allocMemory(outputFormat.sizeImage);
    begun_ = true;
    // Decoding starts afresh at the next key frame, without pictures of an earlier place.
    waitKeyFrame_ = true;
    avcodec_flush_buffers(codec_->context.get());
    codec_->dropPictures();
    return true;
}

bool VideoDecompressor::decode(const void* data, std::size_t size, bool notKeyFrame, int64_t tag) {
    hasFrame_ = false;
    pictureTag_ = -1;
    pictureIsKey_ = false;
    if (sourceFormat.size() >= sizeof(System::BitmapInfoHeader))
        reinterpret_cast<System::BitmapInfoHeader*>(sourceFormat.data())->sizeImage =
            static_cast<uint32_t>(size);
    if (!begun_)
        return fail("decompression not begun.");
    outputFrame.allocMemory(outputFormat.sizeImage);
    if (data == nullptr || size == 0)
        return deliverOwed();
    if (size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return fail("empty or oversized frame.");
    Codec& codec = *codec_;
    if (codec.draining && !waitKeyFrame_) {
        // A drained decoder starts again from a key frame, which is no failure of the stream.
        waitKeyFrame_ = true;
    }
    if (notKeyFrame && waitKeyFrame_)
        return fail("waiting for a key frame.");

    AVCodecContext* context = codec.context.get();
    if (waitKeyFrame_) {
        avcodec_flush_buffers(context);
        codec.dropPictures();
    }

    codec.input.allocMemory(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(codec.input.data(), data, size);
    std::memset(codec.input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket* packet = codec.packet.get();
    packet->data = codec.input.data();
    packet->size = static_cast<int>(size);
    packet->flags = notKeyFrame ? 0 : AV_PKT_FLAG_KEY;
    packet->pts = tag < 0 ? AV_NOPTS_VALUE : tag;

    int result = System::Exception::guardedCall("avcodec_send_packet", kDecodePlace,
                                                [&] { return avcodec_send_packet(context, packet); });
    if (result == AVERROR(EAGAIN)) {
        // Pictures of earlier packets are still inside: take them out and send again.
        result = receivePictures();
        if (result == AVERROR(EAGAIN))
            result = System::Exception::guardedCall("avcodec_send_packet", kDecodePlace,
                                                    [&] { return avcodec_send_packet(context, packet); });
    }
    if (result < 0)
        return fail("avcodec_send_packet", result);
    // The decoder has taken the frame: whatever it owes comes out with later frames.
    waitKeyFrame_ = false;
    ++codec.owed;
    result = receivePictures();
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        return fail("avcodec_receive_frame", result);
    if (codec.mpeg4) {
        if (const int bits = vopTimeIncrementBits(static_cast<const uint8_t*>(data), size); bits != 0)
            codec.vopTimeBits = bits;
    }
    if (codec.owed > 0 && context->has_b_frames == 0) {
        codec.owed = 0;
        // A frame that is not coded repeats the picture before it.
        if (codec.mpeg4 && codec.count == 0 && codec.last->buf[0] != nullptr &&
            isNotCodedVop(static_cast<const uint8_t*>(data), size, codec.vopTimeBits)) {
            pictureTag_ = tag;
            return present(codec.last.get());
        }
        // Otherwise a decoder without a delay that gives nothing skipped the frame, as for a broken one.
        return fail("the codec dropped the frame.");
    }
    return deliverPicture();
}

int VideoDecompressor::receivePictures() {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    for (;;) {
        AVFrame* slot = codec.nextSlot();
        const int result = System::Exception::guardedCall(
            "avcodec_receive_frame", kDecodePlace, [&] { return avcodec_receive_frame(context, slot); });
        if (result < 0)
            return result;
        ++codec.count;
        if (codec.owed > 0)
            --codec.owed;
    }
}

bool VideoDecompressor::deliverOwed() {
    Codec& codec = *codec_;
    if (codec.count == 0 && codec.owed > 0 && !codec.draining && !waitKeyFrame_) {
        // The stream's end: the decoder gives out the pictures it holds back, one per call.
        codec.draining = true;
        AVCodecContext* context = codec.context.get();
        const int result = System::Exception::guardedCall(
            "avcodec_send_packet", kDecodePlace, [&] { return avcodec_send_packet(context, nullptr); });
        if (result < 0 && result != AVERROR_EOF)
            return fail("avcodec_send_packet", result);
        const int received = receivePictures();
        if (received < 0 && received != AVERROR(EAGAIN) && received != AVERROR_EOF)
            return fail("avcodec_receive_frame", received);
        codec.owed = 0;
    }
    return deliverPicture();
}

bool VideoDecompressor::deliverPicture() {
    Codec& codec = *codec_;
    if (codec.count == 0) {
        // The picture is owed, not lost: the stream itself is fine.
        lastError_ = "no picture for this frame.";
        std::memset(outputFrame.data(), 0, outputFrame.size());
        return false;
    }
    AVFrame* frame = codec.pictures[codec.first].get();
    codec.first = (codec.first + 1) % codec.pictures.size();
    --codec.count;
    pictureTag_ = frame->pts == AV_NOPTS_VALUE ? -1 : frame->pts;
#ifdef AV_FRAME_FLAG_KEY
    pictureIsKey_ = (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    pictureIsKey_ = frame->key_frame != 0;
#endif
    // Kept for a later conversion, and for a frame that is not coded, which shows it again.
    av_frame_unref(codec.last.get());
    av_frame_move_ref(codec.last.get(), frame);
    return present(codec.last.get());
}

bool VideoDecompressor::present(AVFrame* frame) {
    if (!deferConversion)
        return convert(frame);
    if (!usable(frame))
        return false;
    return succeed();
}

bool VideoDecompressor::convertPicture() {
    if (!codec_ || codec_->last->buf[0] == nullptr)
        return fail("no picture to convert.");
    return convert(codec_->last.get());
}

bool VideoDecompressor::usable(const AVFrame* frame) {
    if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0)
        return fail("corrupt frame.");
    if (frame->width != outputFormat.width || frame->height != outputFormat.height)
        return fail("frame size differs from the stream's.");
    return true;
}

bool VideoDecompressor::convert(AVFrame* frame) {
    Codec& codec = *codec_;
    if (!usable(frame))
        return false;
    bool fullRange = rawEnum(frame->color_range) == AVCOL_RANGE_JPEG;
    const AVPixelFormat format = plainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
    const bool yuy2 = outputFormat.compression == kYUY2;
    const AVPixelFormat target =
        yuy2 ? AV_PIX_FMT_YUYV422 : (outputFormat.bitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24);
    if (yuy2 && (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P)) {
        // The common case of the lossy codecs, packed directly: the general scaler is several times
        // slower here once the range changes.
        const int chromaShift = format == AV_PIX_FMT_YUV420P ? 1 : 0;
        const std::size_t row = System::BitmapInfoHeader::rowBytes(static_cast<uint32_t>(frame->width), 16);
        for (int y = 0; y < frame->height; ++y) {
            const int c = y >> chromaShift;
            packRowYUY2(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                        frame->data[1] + static_cast<std::ptrdiff_t>(c) * frame->linesize[1],
                        frame->data[2] + static_cast<std::ptrdiff_t>(c) * frame->linesize[2],
                        outputFrame.data() + row * static_cast<std::size_t>(y), frame->width, fullRange);
        }
        return succeed();
    }
    codec.scale.reset(sws_getCachedContext(codec.scale.release(), frame->width, frame->height, format,
                                           frame->width, frame->height, target, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr));
    if (!codec.scale)
        return fail("unsupported pixel format of the codec.");
    const int rawSpace = rawEnum(frame->colorspace);
    const int colorSpace = rawSpace == AVCOL_SPC_UNSPECIFIED || rawSpace < 0 || rawSpace >= AVCOL_SPC_NB
                               ? SWS_CS_DEFAULT
                               : rawSpace;
    if (format != codec.scaleFormat || colorSpace != codec.scaleColorSpace ||
        fullRange != codec.scaleFullRange) {
        // YUY2 keeps studio range; RGB gets the full range.
        sws_setColorspaceDetails(codec.scale.get(), sws_getCoefficients(colorSpace), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), yuy2 ? 0 : 1, 0, 1 << 16, 1 << 16);
        codec.scaleFormat = format;
        codec.scaleColorSpace = colorSpace;
        codec.scaleFullRange = fullRange;
    }

    const std::size_t row =
        System::BitmapInfoHeader::rowBytes(static_cast<uint32_t>(frame->width), outputFormat.bitCount);
    uint8_t* destination[4] = {outputFrame.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {static_cast<int>(row), 0, 0, 0};
    const uint8_t* source[AV_NUM_DATA_POINTERS] = {};
    int sourceStride[AV_NUM_DATA_POINTERS] = {};
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        source[i] = frame->data[i];
        sourceStride[i] = frame->linesize[i];
        // RGB bitmaps store their rows bottom-up: the picture is read upside down instead, as the
        // scaler writes forwards only (it may write a little past a row's end, into the next row).
        const bool palette =
            i == 1 && descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_PAL) != 0;
        if (!yuy2 && source[i] != nullptr && !palette) {
            const int rows = (i == 1 || i == 2) && descriptor != nullptr
                                 ? AV_CEIL_RSHIFT(frame->height, descriptor->log2_chroma_h)
                                 : frame->height;
            source[i] += static_cast<std::ptrdiff_t>(rows - 1) * sourceStride[i];
            sourceStride[i] = -sourceStride[i];
        }
    }
    if (sws_scale(codec.scale.get(), source, sourceStride, 0, frame->height, destination, stride) <= 0)
        return fail("sws_scale failed.");

    return succeed();
}

bool VideoDecompressor::succeed() {
    hasFrame_ = true;
    waitKeyFrame_ = false;
    lastError_.clear();
    return true;
}

void VideoDecompressor::end() {
    begun_ = false;
    hasFrame_ = false;
    codec_.reset();
}

uint32_t VideoDecompressor::outputImageFormat() const {
    if (!begun_)
        return 0;
    if (outputFormat.compression == kYUY2)
        return PixelFormat::YUY2;
    return outputFormat.bitCount == 32 ? PixelFormat::B8G8R8A8_UNORM : PixelFormat::B8G8R8X8_UNORM;
}

bool VideoDecompressor::fail(const char* text) {
    lastError_ = text;
    if (begun_ && !waitKeyFrame_)
        System::Log::warn(kDecodePlace, "%s", text);
    hasFrame_ = false;
    if (begun_) {
        // Decoding starts again at the next key frame, from a clean decoder.
        waitKeyFrame_ = true;
        if (outputFrame.size() != 0)
            std::memset(outputFrame.data(), 0, outputFrame.size());
    }
    return false;
}

bool VideoDecompressor::fail(const char* call, int code) {
    const std::string text = std::string(call) + " failed. (" + AvCodec::errorText(code) + ")";
    fail(text.c_str());
    return false;
}

} // namespace Media
