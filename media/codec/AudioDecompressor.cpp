#include "media/codec/AudioDecompressor.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "media/codec/AvCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

namespace Media {

namespace {

constexpr const char* kBeginPlace = "Media::AudioDecompressor::begin";
constexpr const char* kDecodePlace = "Media::AudioDecompressor::decode";
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxRate = 768000;
// Codecs that store whole samples (PCM, A-law, mu-law) are fed this many sample frames per packet.
constexpr int kSampleFramesPerPacket = 4096;
// The index reads the stream in pieces of this size.
constexpr std::size_t kIndexPiece = std::size_t{1} << 20;
// A packet larger than this is no packet of a real stream.
constexpr int kMaxPacket = 1 << 24;

// Codecs whose packets decode alone: a read starts at the wanted packet itself.
bool decodesAlone(AVCodecID id) {
    const bool pcm = id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
    return pcm || id == AV_CODEC_ID_ADPCM_MS || id == AV_CODEC_ID_ADPCM_IMA_WAV || id == AV_CODEC_ID_FLAC;
}

bool storesSamples(AVCodecID id) {
    return id >= AV_CODEC_ID_FIRST_AUDIO && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

// ADPCM codecs whose step size and predictor adapt from sample to sample across packets (G.726 and
// the like): after a restart they take a few hundred milliseconds to reach the state of a decode
// from the stream's start.
bool adaptsAcrossPackets(AVCodecID id) {
    return id >= AV_CODEC_ID_ADPCM_IMA_QT && id < AV_CODEC_ID_AMR_NB && !decodesAlone(id);
}

// Every decoder of a codec, in FFmpeg's order of preference; built once, then only read.
const std::vector<const AVCodec*>& decodersOf(AVCodecID id) {
    static const std::unordered_map<int, std::vector<const AVCodec*>> table = [] {
        std::unordered_map<int, std::vector<const AVCodec*>> decoders;
        void* iterator = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&iterator)) {
            if (codec->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(codec))
                decoders[codec->id].push_back(codec);
        }
        return decoders;
    }();
    static const std::vector<const AVCodec*> none;
    const auto found = table.find(id);
    return found == table.end() ? none : found->second;
}

AVCodecID pcmCodec(uint16_t bits, bool floating) {
    if (floating)
        return bits == 32 ? AV_CODEC_ID_PCM_F32LE : bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_NONE;
    switch (bits) {
    case 8:
        return AV_CODEC_ID_PCM_U8;
    case 16:
        return AV_CODEC_ID_PCM_S16LE;
    case 24:
        return AV_CODEC_ID_PCM_S24LE;
    case 32:
        return AV_CODEC_ID_PCM_S32LE;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// The codec of a format chunk: the tag through the RIFF table, the sub-format of an extensible chunk,
// and the PCM codec by bit depth (the table maps every PCM tag to 16 bits).
AVCodecID codecOf(const WaveFormatEx& format, const uint8_t* chunk, std::size_t chunkSize,
                  std::size_t& extraOffset) {
    uint32_t tag = format.formatTag;
    extraOffset = sizeof(WaveFormatEx);
    if (tag == WaveFormatTag::EXTENSIBLE) {
        // Valid bits (2), channel mask (4), then the sub-format GUID whose first four bytes are the tag.
        constexpr std::size_t kSubFormat = sizeof(WaveFormatEx) + 6;
        if (format.cbSize < 22 || chunkSize < kSubFormat + 16)
            return AV_CODEC_ID_NONE;
        std::memcpy(&tag, chunk + kSubFormat, 4);
        extraOffset = kSubFormat + 16;
    }
    if (tag == WaveFormatTag::PCM || tag == WaveFormatTag::IEEE_FLOAT)
        return pcmCodec(format.bitsPerSample, tag == WaveFormatTag::IEEE_FLOAT);
    return AvCodec::audioCodecFromTag(tag);
}

} // namespace

struct AudioDecompressor::Codec {
    AvCodec::Context context;
    const AVCodec* decoder = nullptr;
    // The codec's extra bytes, within sourceFormat.
    const uint8_t* extra = nullptr;
    std::size_t extraSize = 0;
    AvCodec::Parser parser;
    AvCodec::Packet packet{av_packet_alloc()};
    AvCodec::Frame frame{av_frame_alloc()};
    AvCodec::Resample resample;
    // The input the resampler was set up for.
    int resampleFormat = -1;
    int resampleRate = 0;
    AVChannelLayout resampleLayout{};
    // Packets of codecs without a parser: a whole number of units, at most packetMax bytes.
    std::size_t packetUnit = 1;
    std::size_t packetMax = 1;
    // Sample frames of the last good decoded frame, to keep the timing when a packet is lost.
    int lastFrameSamples = 0;
    int lastFrameRate = 0;
    // A packet with the zero padding the decoders may read past its end.
    System::DataBuffer input;
    // The first failure of one decode and the count of lost packets.
    const char* failedCall = nullptr;
    int failedCode = 0;
    int failedPackets = 0;
    // Bytes came since the last decode; the last decode stopped on a full output.
    bool fed = false;
    bool full = false;
    // The stream's end: 1 once the parser gave out what it kept, 2 once the decoder was asked for its
    // last frames.
    int endStage = 0;

    ~Codec() { av_channel_layout_uninit(&resampleLayout); }
};

struct AudioDecompressor::Index {
    struct Packet {
        int64_t offset = 0;
        int64_t start = 0; // the first sample frame
        int32_t size = 0;  // 0: a packet whose bytes were not found, silence of its length
        int32_t frames = 0;
    };
    std::vector<Packet> packets;
    int64_t frames = 0;
    int32_t maxFrames = 0;
    // Packets decoded and dropped before a read's first packet: codecs that carry state across packets
    // (overlapped transforms, a bit reservoir) need at least this many, this many bytes and this many
    // sample frames.
    int prerollPackets = 0;
    int64_t prerollBytes = 0;
    int64_t prerollFrames = 0;
    // Where the last read left the codec: the packet it decodes next, and the output of the one before
    // it (still in pcm), -1 when the codec cannot go on from there. A read that starts in either
    // continues the decode, so blocks read in order are the codec's continuous decode.
    int64_t next = -1;
    int lastDecoded = -1;
    // The codec is opened anew for each read rather than flushed.
    bool reopen = false;
    System::DataBuffer packet; // one packet and its padding
    System::DataBuffer pcm;    // one packet's output
    System::DataBuffer run;    // the stored bytes of one read's packets
};

AudioDecompressor::AudioDecompressor() = default;

int AudioDecompressor::openContext(Codec& codec) {
    WaveFormatEx source;
    std::memcpy(&source, sourceFormat.data(), sizeof(source));
    codec.context.reset(avcodec_alloc_context3(codec.decoder));
    if (!codec.context)
        throw System::Exception::fromErrorCode(kBeginPlace, 14);
    AVCodecContext* context = codec.context.get();
    context->codec_tag = source.formatTag;
    context->sample_rate = static_cast<int>(source.samplesPerSec);
    av_channel_layout_default(&context->ch_layout, source.channels);
    context->block_align = source.blockAlign;
    context->bits_per_coded_sample = source.bitsPerSample;
    context->bit_rate = static_cast<int64_t>(source.avgBytesPerSec) * 8;
    // One thread, so that a crash inside the codec stays on the guarded thread.
    context->thread_count = 1;
    // AC-3 fills zero-bit mantissas with noise. Seeded from each frame's own bytes, the noise of a frame
    // is the same whether the decode began at the stream's start or at a jump.
    if (codec.decoder->id == AV_CODEC_ID_AC3 || codec.decoder->id == AV_CODEC_ID_EAC3)
        av_opt_set_int(context, "cons_noisegen", 1, AV_OPT_SEARCH_CHILDREN);
    if (codec.extraSize > 0) {
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(codec.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata == nullptr)
            throw System::Exception::fromErrorCode(kBeginPlace, 14);
        std::memcpy(context->extradata, codec.extra, codec.extraSize);
        context->extradata_size = static_cast<int>(codec.extraSize);
    }
    return avcodec_open2(context, codec.decoder, nullptr);
}

AudioDecompressor::~AudioDecompressor() {
    close();
}

void AudioDecompressor::setSourceFormat(const void* data, std::size_t size) {
    close();
    if (data == nullptr || size < 16) {
        sourceFormat.allocMemory(0);
        return;
    }
    // A 16-byte chunk has no extra-size field: it is stored as zero.
    sourceFormat.allocMemory(std::max(size, sizeof(WaveFormatEx)));
    std::memset(sourceFormat.data(), 0, sourceFormat.size());
    std::memcpy(sourceFormat.data(), data, size);
}

bool AudioDecompressor::begin() {
    close();
    if (sourceFormat.size() < sizeof(WaveFormatEx))
        return false;
    WaveFormatEx source;
    std::memcpy(&source, sourceFormat.data(), sizeof(source));
    outputFormat_ = {};
    outputFormat_.formatTag = WaveFormatTag::PCM;
    outputFormat_.channels = source.channels;
    outputFormat_.samplesPerSec = source.samplesPerSec;
    outputFormat_.bitsPerSample = 16;
    outputFormat_.blockAlign = static_cast<uint16_t>(source.channels * 2);
    outputFormat_.avgBytesPerSec = outputFormat_.blockAlign * source.samplesPerSec;
    if (source.channels == 0 || source.channels > kMaxChannels || source.samplesPerSec == 0 ||
        source.samplesPerSec > kMaxRate) {
        System::Log::warn(kBeginPlace, "invalid audio format. channels=%d rate=%u", source.channels,
                          source.samplesPerSec);
        return false;
    }

    std::size_t extraOffset = 0;
    const AVCodecID id = codecOf(source, sourceFormat.data(), sourceFormat.size(), extraOffset);
    const std::vector<const AVCodec*>& decoders = decodersOf(id);
    if (decoders.empty()) {
        System::Log::warn(kBeginPlace, "audio codec not found. tag=0x%04X", source.formatTag);
        return false;
    }

    const std::size_t twoSeconds = 2 * static_cast<std::size_t>(outputFormat_.avgBytesPerSec);
    // Parsers read up to the padding size past the bytes they are given: the block keeps that room
    // beyond the two seconds it offers.
    sourceBytes.allocMemory(twoSeconds + AV_INPUT_BUFFER_PADDING_SIZE);
    sourceBytes.allocMemory(twoSeconds);
    outputBytes.allocMemory(twoSeconds);
    const std::size_t extraEnd = std::min(sourceFormat.size(), sizeof(WaveFormatEx) + source.cbSize);
    const std::size_t extraSize = extraEnd > extraOffset ? extraEnd - extraOffset : 0;

    for (const AVCodec* decoder : decoders) {
        auto codec = std::make_unique<Codec>();
        if (!codec->packet || !codec->frame)
            throw System::Exception::fromErrorCode(kBeginPlace, 14);
        codec->decoder = decoder;
        codec->extra = sourceFormat.data() + extraOffset;
        codec->extraSize = extraSize;
        const int result = openContext(*codec);
        if (result < 0) {
            System::Log::verbose(kBeginPlace, "avcodec_open2 failed. codec=%s (%s)", decoder->name,
                                 AvCodec::errorText(result).c_str());
            continue;
        }
        // Framed streams (MP3, AC-3, ...) are cut into frames by the parser; the others into blocks.
        codec->parser.reset(av_parser_init(decoder->id));
        const std::size_t sampleBytes = static_cast<std::size_t>(source.channels) * source.bitsPerSample / 8;
        if (source.blockAlign != 0 && source.blockAlign != sampleBytes) {
            codec->packetUnit = codec->packetMax = source.blockAlign;
        } else {
            codec->packetUnit = std::max<std::size_t>(1, sampleBytes);
            codec->packetMax = codec->packetUnit * kSampleFramesPerPacket;
        }
        codec_ = std::move(codec);
        prepared_ = true;
        sourceLength_ = 0;
        outputUsed_ = 0;
        remaining_ = 0;
        return true;
    }
    System::Log::warn(kBeginPlace, "no audio decoder accepted the format. tag=0x%04X", source.formatTag);
    return false;
}

void AudioDecompressor::insertSourceData(const void* bytes, std::size_t n) {
    if (n > sourceBytes.size() - sourceLength_)
        throw System::Exception::fromMessage("Media::AudioDecompressor::insertSourceData",
                                             "not enough source buffer.");
    if (n != 0)
        std::memcpy(sourceBytes.data() + sourceLength_, bytes, n);
    sourceLength_ += n;
    if (codec_ && n != 0)
        codec_->fed = true;
}

void AudioDecompressor::insertSourceData(System::File& file, std::size_t n) {
    if (n > sourceBytes.size() - sourceLength_)
        throw System::Exception::fromMessage("Media::AudioDecompressor::insertSourceData",
                                             "not enough source buffer.");
    file.readBlock(sourceBytes.data() + sourceLength_, n);
    sourceLength_ += n;
    if (codec_ && n != 0)
        codec_->fed = true;
}

void AudioDecompressor::decode() {
    if (!prepared_)
        return;
    Codec& codec = *codec_;
    // The codec's state is no longer where the last indexed read left it.
    if (index_)
        index_->next = -1;
    outputUsed_ = 0;
    remaining_ = 0;
    codec.failedCall = nullptr;
    codec.failedCode = 0;
    codec.failedPackets = 0;

    // Nothing new and nothing left over from a full output: the stream has ended.
    const bool streamEnd = codec.endStage != 0 || (!codec.fed && !codec.full);
    codec.fed = false;
    // One guard around the whole conversion: entering it costs a system call, too much per packet.
    const std::size_t consumed =
        System::Exception::guardedCall("avcodec_send_packet", kDecodePlace, [this, streamEnd] {
            if (streamEnd && !finishStream())
                return std::size_t{0};
            return convertWaiting();
        });
    sourceLength_ -= consumed;
    if (sourceLength_ != 0 && consumed != 0)
        std::memmove(sourceBytes.data(), sourceBytes.data() + consumed, sourceLength_);
    remaining_ = outputUsed_;

    if (codec.failedPackets != 0) {
        throw System::Exception::fromMessageFormat(
            kDecodePlace, (std::string(codec.failedCall) + " failed.").c_str(),
            "AVERROR = %d (%s) packets = %d", codec.failedCode, AvCodec::errorText(codec.failedCode).c_str(),
            codec.failedPackets);
    }
}

bool AudioDecompressor::finishStream() {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    bool room = drainResampler() && receiveFrames();
    if (codec.endStage == 0) {
        // A partial block at the end cannot be decoded.
        sourceLength_ = 0;
        codec.endStage = 1;
    }
    // A parser gives out, one per call, the frames it keeps until it sees the next one begin.
    while (room && codec.endStage == 1 && codec.parser) {
        uint8_t* packet = nullptr;
        int packetSize = 0;
        av_parser_parse2(codec.parser.get(), context, &packet, &packetSize, nullptr, 0, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        if (packetSize <= 0)
            break;
        room = sendPacket(packet, packetSize);
    }
    if (room && codec.endStage == 1) {
        codec.endStage = 2;
        avcodec_send_packet(context, nullptr);
        room = receiveFrames();
    }
    codec.full = !room;
    if (!room)
        return false;
    // Everything is out: bytes inserted from now on begin a new stream.
    codec.endStage = 0;
    avcodec_flush_buffers(context);
    if (codec.parser)
        codec.parser.reset(av_parser_init(context->codec_id));
    return true;
}

std::size_t AudioDecompressor::convertWaiting() {
    Codec& codec = *codec_;
    // What the last call could not place comes first.
    bool room = drainResampler() && receiveFrames();
    if (codec.parser)
        std::memset(sourceBytes.data() + sourceLength_, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    std::size_t consumed = 0;
    while (room && consumed < sourceLength_) {
        const uint8_t* data = sourceBytes.data() + consumed;
        const std::size_t left = sourceLength_ - consumed;
        if (codec.parser) {
            uint8_t* packet = nullptr;
            int packetSize = 0;
            const int used =
                av_parser_parse2(codec.parser.get(), codec.context.get(), &packet, &packetSize, data,
                                 static_cast<int>(std::min<std::size_t>(left, INT_MAX / 2)), AV_NOPTS_VALUE,
                                 AV_NOPTS_VALUE, 0);
            if (used < 0) {
                consumed = sourceLength_;
                break;
            }
            consumed += static_cast<std::size_t>(used);
            if (packetSize > 0)
                room = sendPacket(packet, packetSize);
            else if (used == 0)
                break;
        } else {
            // Only whole blocks are converted; a partial one waits for the rest of its bytes.
            std::size_t size = std::min(left, codec.packetMax);
            size -= size % codec.packetUnit;
            if (size == 0)
                break;
            room = sendPacket(data, static_cast<int>(size));
            consumed += size;
        }
    }
    codec.full = !room;
    return consumed;
}

std::size_t AudioDecompressor::takeOutput(void* destination, std::size_t n) {
    const std::size_t count = std::min(n, remaining_);
    if (count != 0)
        std::memcpy(destination, outputBytes.data() + (outputUsed_ - remaining_), count);
    remaining_ -= count;
    return count;
}

void AudioDecompressor::clearSource() {
    sourceLength_ = 0;
    outputUsed_ = 0;
    remaining_ = 0;
    if (index_)
        index_->next = -1;
    if (!codec_)
        return;
    avcodec_flush_buffers(codec_->context.get());
    if (codec_->parser)
        codec_->parser.reset(av_parser_init(codec_->context->codec_id));
    codec_->resample.reset();
    codec_->resampleFormat = -1;
    codec_->fed = codec_->full = false;
    codec_->endStage = 0;
}

void AudioDecompressor::close() {
    prepared_ = false;
    codec_.reset();
    index_.reset();
    sourceLength_ = 0;
    outputUsed_ = 0;
    remaining_ = 0;
}

bool AudioDecompressor::sendPacket(const uint8_t* data, int size) {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    codec.input.allocMemory(static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(codec.input.data(), data, static_cast<std::size_t>(size));
    std::memset(codec.input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket* packet = codec.packet.get();
    packet->data = codec.input.data();
    packet->size = size;
    const int result = avcodec_send_packet(context, packet);
    if (result < 0) {
        if (codec.failedPackets++ == 0) {
            codec.failedCall = "avcodec_send_packet";
            codec.failedCode = result;
        }
        // The lost packet becomes silence of its usual length, so that later audio keeps its time.
        if (codec.lastFrameSamples > 0 && codec.lastFrameRate > 0) {
            const std::size_t samples = static_cast<std::size_t>(codec.lastFrameSamples) *
                                        outputFormat_.samplesPerSec /
                                        static_cast<uint32_t>(codec.lastFrameRate);
            const std::size_t bytes =
                std::min(samples * outputFormat_.blockAlign, outputBytes.size() - outputUsed_);
            std::memset(outputBytes.data() + outputUsed_, 0, bytes);
            outputUsed_ += bytes;
        }
        // The decoder starts clean with the next packet.
        avcodec_flush_buffers(context);
        return outputUsed_ < outputBytes.size();
    }
    return receiveFrames();
}

bool AudioDecompressor::receiveFrames() {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    AVFrame* frame = codec.frame.get();
    for (;;) {
        if (outputUsed_ >= outputBytes.size())
            return false;
        const int result = avcodec_receive_frame(context, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            if (codec.failedPackets++ == 0) {
                codec.failedCall = "avcodec_receive_frame";
                codec.failedCode = result;
            }
            avcodec_flush_buffers(context);
            return true;
        }
        if (!prepareResampler(frame)) {
            av_frame_unref(frame);
            continue;
        }
        codec.lastFrameSamples = frame->nb_samples;
        codec.lastFrameRate = frame->sample_rate;
        const std::size_t block = outputFormat_.blockAlign;
        const int capacity = static_cast<int>((outputBytes.size() - outputUsed_) / block);
        uint8_t* out = outputBytes.data() + outputUsed_;
        const int converted =
            swr_convert(codec.resample.get(), &out, capacity,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (converted > 0)
            outputUsed_ += static_cast<std::size_t>(converted) * block;
        // A full output leaves the rest of the frame in the resampler for the next decode.
        if (converted >= capacity)
            return false;
    }
}

bool AudioDecompressor::prepareResampler(AVFrame* frame) {
    Codec& codec = *codec_;
    const bool changed = frame->format != codec.resampleFormat || frame->sample_rate != codec.resampleRate ||
                         av_channel_layout_compare(&frame->ch_layout, &codec.resampleLayout) != 0;
    if (codec.resample && !changed)
        return true;
    AVChannelLayout outputLayout{};
    av_channel_layout_default(&outputLayout, outputFormat_.channels);
    SwrContext* resample = nullptr;
    int made = swr_alloc_set_opts2(
        &resample, &outputLayout, AV_SAMPLE_FMT_S16, static_cast<int>(outputFormat_.samplesPerSec),
        &frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outputLayout);
    codec.resample.reset(resample);
    if (made >= 0)
        made = swr_init(resample);
    if (made < 0) {
        codec.resample.reset();
        codec.resampleFormat = -1;
        if (codec.failedPackets++ == 0) {
            codec.failedCall = "swr_init";
            codec.failedCode = made;
        }
        return false;
    }
    codec.resampleFormat = frame->format;
    codec.resampleRate = frame->sample_rate;
    av_channel_layout_uninit(&codec.resampleLayout);
    av_channel_layout_copy(&codec.resampleLayout, &frame->ch_layout);
    return true;
}

bool AudioDecompressor::drainResampler() {
    Codec& codec = *codec_;
    if (!codec.resample)
        return true;
    const std::size_t block = outputFormat_.blockAlign;
    const int capacity = static_cast<int>((outputBytes.size() - outputUsed_) / block);
    if (capacity <= 0)
        return false;
    // A non-null input of no samples takes out what is buffered without ending the stream.
    const uint8_t* none[AV_NUM_DATA_POINTERS] = {};
    uint8_t* out = outputBytes.data() + outputUsed_;
    const int converted = swr_convert(codec.resample.get(), &out, capacity, none, 0);
    if (converted > 0)
        outputUsed_ += static_cast<std::size_t>(converted) * block;
    return converted < capacity;
}

int64_t AudioDecompressor::indexStream(System::File& file, int64_t offset, int64_t size) {
    index_.reset();
    if (!prepared_ || size <= 0 || offset < 0)
        return 0;
    clearSource();
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    const AVCodecID id = context->codec_id;
    auto index = std::make_unique<Index>();
    std::vector<Index::Packet>& packets = index->packets;
    const std::size_t sampleBytes =
        outputFormat_.channels * std::max<std::size_t>(1, context->bits_per_coded_sample / 8u);
    System::DataBuffer piece, check;
    piece.allocMemory(static_cast<std::size_t>(std::min<int64_t>(size, kIndexPiece)) +
                      AV_INPUT_BUFFER_PADDING_SIZE);
    int64_t expected = offset;  // where the next packet should begin
    bool countByDecode = false; // decided by the first packet
    bool first = true;
    const int64_t end = offset + size;

    // Finds the stored bytes of a packet the parser assembled: where the last one ended, else near it.
    auto locate = [&](const uint8_t* data, int packetSize, int64_t hint) -> int64_t {
        const auto n = static_cast<std::size_t>(packetSize);
        for (int64_t at : {expected, hint}) {
            if (at < offset || at + packetSize > end)
                continue;
            check.allocMemory(n);
            file.seek(static_cast<uint64_t>(at));
            file.readBlock(check.data(), n);
            if (std::memcmp(check.data(), data, n) == 0)
                return at;
        }
        const int64_t windowEnd = std::min<int64_t>(end, expected + 2 * int64_t{packetSize} + 65536);
        if (windowEnd - expected < packetSize)
            return -1;
        const auto window = static_cast<std::size_t>(windowEnd - expected);
        check.allocMemory(window);
        file.seek(static_cast<uint64_t>(expected));
        file.readBlock(check.data(), window);
        const auto found = std::search(check.data(), check.data() + window, data, data + n);
        return found == check.data() + window ? -1 : expected + (found - check.data());
    };
    auto add = [&](const uint8_t* data, int packetSize, int64_t at, int parsedFrames) {
        if (first) {
            countByDecode = !storesSamples(id) && parsedFrames <= 0;
            first = false;
        }
        Index::Packet packet;
        packet.offset = at;
        packet.size = at >= 0 ? packetSize : 0;
        const int64_t before = packets.empty() ? 0 : packets.back().frames;
        int64_t frames = 0;
        if (storesSamples(id))
            frames = packetSize / static_cast<int64_t>(sampleBytes);
        else if (countByDecode)
            frames = countPacket(data, packetSize);
        else
            frames = parsedFrames > 0 ? parsedFrames : before;
        // A packet that does not decode keeps the time of the one before; a read gives it as silence.
        if (frames < 0)
            frames = before;
        // A packet that gives nothing yet (a decoder filling its delay) stays: later packets need it.
        if (frames < 0 || frames > kMaxPacket || (frames == 0 && !countByDecode))
            return;
        packet.frames = static_cast<int32_t>(frames);
        packet.start = index->frames;
        index->frames += frames;
        index->maxFrames = std::max(index->maxFrames, packet.frames);
        packets.push_back(packet);
        if (at >= 0)
            expected = at + packetSize;
    };

    System::Exception::guardedCall("avcodec_send_packet", kDecodePlace, [&] {
        for (int64_t pos = offset; pos < end;) {
            const auto n = static_cast<std::size_t>(std::min<int64_t>(end - pos, kIndexPiece));
            file.seek(static_cast<uint64_t>(pos));
            file.readBlock(piece.data(), n);
            std::memset(piece.data() + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
            if (codec.parser) {
                std::size_t used = 0;
                while (used < n) {
                    uint8_t* data = nullptr;
                    int packetSize = 0;
                    const int taken =
                        av_parser_parse2(codec.parser.get(), context, &data, &packetSize, piece.data() + used,
                                         static_cast<int>(n - used), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                    if (taken < 0)
                        break;
                    used += static_cast<std::size_t>(taken);
                    if (packetSize > 0 && packetSize <= kMaxPacket) {
                        const bool inside = data >= piece.data() && data + packetSize <= piece.data() + n;
                        const int64_t at = inside
                                               ? pos + (data - piece.data())
                                               : locate(data, packetSize, pos + int64_t(used) - packetSize);
                        add(data, packetSize, at, codec.parser->duration);
                    } else if (taken == 0) {
                        break;
                    }
                }
            } else {
                // Whole blocks, none split across two pieces; a partial one at the end is a packet of
                // its own unless the codec stores whole samples.
                const bool last = pos + int64_t(n) >= end;
                const std::size_t limit = last ? n : n - n % codec.packetMax;
                std::size_t used = 0;
                while (used < limit) {
                    std::size_t packetSize = std::min(limit - used, codec.packetMax);
                    packetSize -= packetSize % codec.packetUnit;
                    if (packetSize == 0) {
                        if (storesSamples(id))
                            break;
                        packetSize = limit - used;
                    }
                    add(piece.data() + used, static_cast<int>(packetSize), pos + int64_t(used), 0);
                    used += packetSize;
                }
                pos += int64_t(std::max<std::size_t>(limit, 1));
                continue;
            }
            pos += int64_t(n);
        }
        // The parser gives out what it keeps until the next frame begins.
        // Some (FLAC's) hold many frames back; each call gives one.
        for (int guard = 0; codec.parser && guard < (1 << 24); ++guard) {
            uint8_t* data = nullptr;
            int packetSize = 0;
            av_parser_parse2(codec.parser.get(), context, &data, &packetSize, nullptr, 0, AV_NOPTS_VALUE,
                             AV_NOPTS_VALUE, 0);
            if (packetSize <= 0 || packetSize > kMaxPacket)
                break;
            add(data, packetSize, locate(data, packetSize, end - packetSize), codec.parser->duration);
        }
        return 0;
    });
    // A decoder that holds frames back gives them out at the end: they belong to the last packet.
    if (countByDecode && !packets.empty()) {
        const int64_t held = drainFrames(nullptr, 0);
        if (held > 0 && held + packets.back().frames <= kMaxPacket) {
            packets.back().frames += static_cast<int32_t>(held);
            index->frames += held;
            index->maxFrames = std::max(index->maxFrames, packets.back().frames);
        }
    }
    clearSource();
    codec.failedPackets = 0;
    if (packets.empty())
        return 0;
    // A flush does not forget everything a decoder carries (corrupt frames leave traces): those whose
    // packets depend on earlier ones are opened anew for each read.
    index->reopen = !decodesAlone(id);

    int32_t largest = 0;
    for (const Index::Packet& packet : packets)
        largest = std::max(largest, packet.size);
    index->packet.allocMemory(static_cast<std::size_t>(largest) + AV_INPUT_BUFFER_PADDING_SIZE);
    index->pcm.allocMemory(static_cast<std::size_t>(index->maxFrames) * outputFormat_.blockAlign);
    if (!decodesAlone(id)) {
        index->prerollPackets = 3;
        index->prerollBytes = 1024;
    }
    if (adaptsAcrossPackets(id))
        index->prerollFrames = outputFormat_.samplesPerSec;
    index_ = std::move(index);
    return index_->frames;
}

int64_t AudioDecompressor::streamFrames() const {
    return index_ ? index_->frames : 0;
}

int64_t AudioDecompressor::countPacket(const uint8_t* data, int size) {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    AVPacket* packet = codec.packet.get();
    codec.input.allocMemory(static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(codec.input.data(), data, static_cast<std::size_t>(size));
    std::memset(codec.input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->data = codec.input.data();
    packet->size = size;
    int64_t frames = 0;
    if (avcodec_send_packet(context, packet) < 0) {
        avcodec_flush_buffers(context);
        return -1;
    }
    AVFrame* frame = codec.frame.get();
    int result = 0;
    while ((result = avcodec_receive_frame(context, frame)) >= 0) {
        frames += frame->nb_samples;
        av_frame_unref(frame);
    }
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF && frames == 0) {
        avcodec_flush_buffers(context);
        return -1;
    }
    return frames;
}

int64_t AudioDecompressor::drainFrames(uint8_t* pcm, int capacity, int at) {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    AVFrame* frame = codec.frame.get();
    int64_t frames = 0;
    if (avcodec_send_packet(context, nullptr) >= 0) {
        while (avcodec_receive_frame(context, frame) >= 0) {
            const int take = pcm ? std::min<int64_t>(frame->nb_samples, capacity - frames) : 0;
            if (take > 0 && prepareResampler(frame)) {
                uint8_t* out = pcm + static_cast<std::size_t>(at + frames) * outputFormat_.blockAlign;
                const int converted = swr_convert(codec.resample.get(), &out, take,
                                                  const_cast<const uint8_t**>(frame->extended_data), take);
                frames += std::max(converted, 0);
            } else if (!pcm) {
                frames += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    }
    avcodec_flush_buffers(context);
    return frames;
}

int AudioDecompressor::decodePacket(const uint8_t* data, int size, int capacity) {
    Codec& codec = *codec_;
    AVCodecContext* context = codec.context.get();
    AVPacket* packet = codec.packet.get();
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    if (avcodec_send_packet(context, packet) < 0) {
        avcodec_flush_buffers(context);
        return -1;
    }
    AVFrame* frame = codec.frame.get();
    const std::size_t block = outputFormat_.blockAlign;
    int written = 0;
    bool failed = false;
    for (;;) {
        const int result = avcodec_receive_frame(context, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            failed = true;
            avcodec_flush_buffers(context);
            break;
        }
        // What passes the packet's indexed length is dropped rather than kept for the next packet.
        const int take = std::min(frame->nb_samples, capacity - written);
        if (take > 0 && prepareResampler(frame)) {
            uint8_t* out = index_->pcm.data() + static_cast<std::size_t>(written) * block;
            const int converted = swr_convert(codec.resample.get(), &out, take,
                                              const_cast<const uint8_t**>(frame->extended_data), take);
            if (converted > 0)
                written += converted;
        }
        av_frame_unref(frame);
    }
    return failed && written == 0 ? -1 : written;
}

void AudioDecompressor::readFrames(System::File& file, int64_t first, std::size_t frames, uint8_t* out) {
    const std::size_t block = outputFormat_.blockAlign;
    std::memset(out, 0, frames * block);
    if (!prepared_ || !index_ || frames == 0)
        return;
    Index& index = *index_;
    const std::vector<Index::Packet>& packets = index.packets;
    const int64_t last = first + static_cast<int64_t>(frames);
    if (last <= 0 || first >= index.frames)
        return;
    // The packet holding the first wanted frame.
    const auto holding =
        std::upper_bound(packets.begin(), packets.end(), std::max<int64_t>(first, 0),
                         [](int64_t frame, const Index::Packet& packet) { return frame < packet.start; });
    const std::size_t wanted = static_cast<std::size_t>(holding - packets.begin()) - 1;
    Codec& codec = *codec_;
    // In order: the codec goes on from where the last read left it, and the packet that read decoded
    // last is still in pcm. Otherwise a jump: the codec starts afresh, earlier by the pre-roll.
    const int64_t next = std::exchange(index.next, -1);
    const bool reuseLast = next > 0 && static_cast<int64_t>(wanted) == next - 1 && index.lastDecoded >= 0;
    const bool resume = reuseLast || (next >= 0 && static_cast<int64_t>(wanted) == next);
    std::size_t start = resume ? static_cast<std::size_t>(std::max<int64_t>(next, 0)) : wanted;
    if (!resume) {
        int64_t bytes = 0, before = 0;
        for (int count = 0; start > 0; ++count) {
            const bool fewPackets =
                count < 64 && (count < index.prerollPackets || bytes < index.prerollBytes);
            if (!fewPackets && before >= index.prerollFrames)
                break;
            --start;
            bytes += packets[start].size;
            before += packets[start].frames;
        }
        if (index.reopen) {
            const int result = openContext(codec);
            if (result < 0)
                throw System::Exception::fromMessageFormat(kDecodePlace, "avcodec_open2 failed.",
                                                           "AVERROR = %d (%s)", result,
                                                           AvCodec::errorText(result).c_str());
        } else {
            avcodec_flush_buffers(codec.context.get());
        }
        // A resampler that changes the rate keeps history across packets: a jump starts it anew.
        if (codec.resample && codec.resampleRate != static_cast<int>(outputFormat_.samplesPerSec)) {
            codec.resample.reset();
            codec.resampleFormat = -1;
        }
    }
    // Copies the packet's frames that fall inside the wanted run; those it did not give stay zero.
    auto place = [&](const Index::Packet& packet, int decoded) {
        const int64_t from = std::max(first, packet.start);
        const int64_t to = std::min({last, packet.start + std::max(decoded, 0)});
        if (to > from)
            std::memcpy(out + static_cast<std::size_t>(from - first) * block,
                        index.pcm.data() + static_cast<std::size_t>(from - packet.start) * block,
                        static_cast<std::size_t>(to - from) * block);
    };
    if (reuseLast)
        place(packets[wanted], index.lastDecoded);
    int failed = 0;
    int failedAt = -1;
    System::Exception::guardedCall("avcodec_send_packet", kDecodePlace, [&] {
        // The packets of the read lie one after the other: one read of the file takes them all.
        std::size_t stop = start;
        int64_t from = INT64_MAX, to = 0;
        for (; stop < packets.size() && packets[stop].start < last; ++stop) {
            if (packets[stop].size > 0) {
                from = std::min(from, packets[stop].offset);
                to = std::max(to, packets[stop].offset + packets[stop].size);
            }
        }
        const bool together = to > from && to - from <= int64_t{kIndexPiece} * 16;
        if (together) {
            index.run.allocMemory(static_cast<std::size_t>(to - from));
            file.seek(static_cast<uint64_t>(from));
            file.readBlock(index.run.data(), static_cast<std::size_t>(to - from));
        }
        for (std::size_t k = start; k < stop; ++k) {
            const Index::Packet& packet = packets[k];
            int decoded = 0;
            if (packet.size > 0) {
                if (together) {
                    std::memcpy(index.packet.data(), index.run.data() + (packet.offset - from),
                                static_cast<std::size_t>(packet.size));
                } else {
                    file.seek(static_cast<uint64_t>(packet.offset));
                    file.readBlock(index.packet.data(), static_cast<std::size_t>(packet.size));
                }
                std::memset(index.packet.data() + packet.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
                decoded = decodePacket(index.packet.data(), packet.size, packet.frames);
            }
            if (k + 1 == packets.size() && decoded >= 0 && decoded < packet.frames)
                decoded += static_cast<int>(drainFrames(index.pcm.data(), packet.frames - decoded, decoded));
            index.lastDecoded = decoded;
            if (k < wanted)
                continue;
            if (decoded < 0 && failed++ == 0)
                failedAt = static_cast<int>(k);
            place(packet, decoded);
        }
        index.next = static_cast<int64_t>(stop);
        return 0;
    });
    if (failed != 0)
        throw System::Exception::fromMessageFormat(kDecodePlace, "avcodec_send_packet failed.",
                                                   "packet = %d packets = %d", failedAt, failed);
}

} // namespace Media
