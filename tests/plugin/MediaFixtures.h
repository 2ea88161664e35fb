#pragma once

// Media files written by FFmpeg's own encoders and muxers (libavcodec, libavformat), so that the
// readers meet files another program made: BMP and TGA stills, WAV files and AVI files with MJPEG or
// raw video and PCM or ADPCM audio. The pictures are smooth gradients that change with the frame, the
// sound the test kit's 440 Hz tone. Helpers patch the bytes afterwards for the cases no muxer writes.

#include "media/image/ImageBuffer.h"
#include "tests/core/TempFolder.h"
#include "tests/media/CodecTestKit.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Test {

// The offset of the first `tag` at or after `from`, or npos.
inline std::size_t findTag(const std::string& bytes, const char* tag, std::size_t from = 0) {
    return bytes.find(std::string_view(tag, 4), from);
}

inline uint32_t getU32(const std::string& bytes, std::size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline void putU32(std::string& bytes, std::size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// A change of `bytes` little-endian bytes at `at`, for tables of broken files.
struct BytePatch {
    const char* name;
    std::size_t at;
    uint32_t value;
    int bytes;
};

inline std::string patchedCopy(std::string bytes, const BytePatch& patch) {
    std::memcpy(bytes.data() + patch.at, &patch.value, static_cast<std::size_t>(patch.bytes));
    return bytes;
}

// The BGRA pixel that picture `frame` has at (x, y): alpha varies too, so that lost alpha shows.
inline void stillPixel(int x, int y, int frame, uint8_t bgra[4]) {
    bgra[0] = static_cast<uint8_t>(x * 7 + frame);
    bgra[1] = static_cast<uint8_t>(y * 11);
    bgra[2] = static_cast<uint8_t>((x + y) * 5);
    bgra[3] = static_cast<uint8_t>(255 - x * 3 - y);
}

// One still written by FFmpeg's image encoder ("bmp", "targa", "png") from BGRA, RGBA or BGR24 pixels (or gray8,
// PAL8 through `pixelFormat`), with encoder options such as {"rle", "0"}.
inline void writeStill(const std::string& path, const char* encoderName, AVPixelFormat pixelFormat, int width,
                       int height, const std::vector<std::pair<const char*, const char*>>& options = {}) {
    AVCodecContext* context = allocVideoEncoder(encoderName, pixelFormat, width, height, {1, 1});
    for (const auto& [key, value] : options)
        check(av_opt_set(context->priv_data, key, value, 0), "av_opt_set");
    check(avcodec_open2(context, context->codec, nullptr), "avcodec_open2");
    AVFrame* frame = av_frame_alloc();
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame->data[0] + static_cast<std::size_t>(y) * frame->linesize[0];
        for (int x = 0; x < width; ++x) {
            uint8_t bgra[4];
            stillPixel(x, y, 0, bgra);
            if (pixelFormat == AV_PIX_FMT_BGRA)
                std::memcpy(row + x * 4, bgra, 4);
            else if (pixelFormat == AV_PIX_FMT_RGBA) {
                const uint8_t rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
                std::memcpy(row + x * 4, rgba, 4);
            }
            else if (pixelFormat == AV_PIX_FMT_BGR24)
                std::memcpy(row + x * 3, bgra, 3);
            else
                row[x] = bgra[1];
        }
    }
    if (pixelFormat == AV_PIX_FMT_PAL8)
        for (int i = 0; i < 256; ++i)
            reinterpret_cast<uint32_t*>(frame->data[1])[i] = 0xff000000u | uint32_t(i) * 0x010101u;
    AVPacket* packet = av_packet_alloc();
    check(avcodec_send_frame(context, frame), "avcodec_send_frame");
    check(avcodec_receive_packet(context, packet), "avcodec_receive_packet");
    writeBytes(path, std::string_view(reinterpret_cast<const char*>(packet->data), packet->size));
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

// What goes into an AVI or WAV file.
struct MuxedStream {
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t codecTag = 0;
    // Video.
    int width = 0;
    int height = 0;
    int frameRate = 25;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keyFrames;
    std::vector<uint8_t> extradata;
    // Audio: packets are cut from `audioData` at `packetSizes`, each `packetSamples` frames long.
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    int64_t bitRate = 0;
    int packetSamples = 0;
};

// Muxes the streams with FFmpeg's muxer `format` ("avi", "wav"), video and audio interleaved by time.
inline void writeMuxed(const std::string& path, const char* format, const std::vector<MuxedStream>& streams) {
    AVFormatContext* context = nullptr;
    check(avformat_alloc_output_context2(&context, nullptr, format, path.c_str()),
          "avformat_alloc_output_context2");
    for (const MuxedStream& source : streams) {
        AVStream* stream = avformat_new_stream(context, nullptr);
        AVCodecParameters* par = stream->codecpar;
        par->codec_id = source.codec;
        par->codec_tag = source.codecTag;
        if (!source.extradata.empty()) {
            par->extradata =
                static_cast<uint8_t*>(av_mallocz(source.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(par->extradata, source.extradata.data(), source.extradata.size());
            par->extradata_size = static_cast<int>(source.extradata.size());
        }
        if (source.width != 0) {
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            par->width = source.width;
            par->height = source.height;
            par->bits_per_coded_sample = 24;
            if (source.codec == AV_CODEC_ID_RAWVIDEO)
                par->format = AV_PIX_FMT_BGR24;
            stream->time_base = {1, source.frameRate};
        } else {
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->sample_rate = source.sampleRate;
            av_channel_layout_default(&par->ch_layout, source.channels);
            par->bits_per_coded_sample = source.bitsPerSample;
            par->block_align = source.blockAlign;
            par->bit_rate = source.bitRate;
            // PCM headers count single samples; framed codecs count packets.
            if (source.codec != AV_CODEC_ID_PCM_S16LE && source.codec != AV_CODEC_ID_PCM_S24LE &&
                source.codec != AV_CODEC_ID_PCM_U8)
                par->frame_size = source.packetSamples;
            stream->time_base = {1, source.sampleRate};
        }
    }
    check(avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(context, nullptr), "avformat_write_header");
    AVPacket* packet = av_packet_alloc();
    std::vector<std::size_t> next(streams.size(), 0);
    for (;;) {
        // The stream whose next packet starts first.
        int best = -1;
        double bestTime = 0;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            if (next[s] >= streams[s].packets.size())
                continue;
            const double time = streams[s].width != 0
                                    ? double(next[s]) / streams[s].frameRate
                                    : double(next[s]) * streams[s].packetSamples / streams[s].sampleRate;
            if (best < 0 || time < bestTime) {
                best = static_cast<int>(s);
                bestTime = time;
            }
        }
        if (best < 0)
            break;
        const MuxedStream& source = streams[best];
        const std::vector<uint8_t>& bytes = source.packets[next[best]];
        check(av_new_packet(packet, static_cast<int>(bytes.size())), "av_new_packet");
        if (!bytes.empty())
            std::memcpy(packet->data, bytes.data(), bytes.size());
        packet->stream_index = best;
        const int64_t index = static_cast<int64_t>(next[best]);
        packet->pts = packet->dts = source.width != 0 ? index : index * source.packetSamples;
        packet->duration = source.width != 0 ? 1 : source.packetSamples;
        if (source.width == 0 || source.keyFrames.empty() || source.keyFrames[next[best]])
            packet->flags |= AV_PKT_FLAG_KEY;
        check(av_write_frame(context, packet), "av_write_frame");
        av_packet_unref(packet);
        ++next[best];
    }
    check(av_write_trailer(context), "av_write_trailer");
    av_packet_free(&packet);
    avio_closep(&context->pb);
    avformat_free_context(context);
}

// Frames of the test kit's moving gradient from one of its encoders.
inline MuxedStream encodedVideo(EncodedVideo encoded, AVCodecID codec) {
    MuxedStream stream;
    stream.codec = codec;
    stream.width = encoded.width;
    stream.height = encoded.height;
    stream.extradata.assign(encoded.format.begin() + sizeof(System::BitmapInfoHeader), encoded.format.end());
    stream.packets = std::move(encoded.frames);
    stream.keyFrames = std::move(encoded.keyFrames);
    return stream;
}

inline MuxedStream mjpegVideo(int width, int height, int frames) {
    return encodedVideo(
        encodeVideo("mjpeg", AV_PIX_FMT_YUVJ420P, Media::makeFourCC("MJPG"), 24, width, height, frames),
        AV_CODEC_ID_MJPEG);
}

// MPEG-4 part 2 with a key frame every `gop` frames.
inline MuxedStream mpeg4Video(int width, int height, int frames, int gop) {
    return encodedVideo(
        encodeVideo("mpeg4", AV_PIX_FMT_YUV420P, Media::makeFourCC("FMP4"), 24, width, height, frames, gop),
        AV_CODEC_ID_MPEG4);
}

// The byte of stored row r of raw frame f.
inline uint8_t rawByte(int frame, int row) {
    return static_cast<uint8_t>(frame * 10 + row);
}

// Uncompressed BGR24 frames (rows padded to 4 bytes): every byte of row r, in the order the file
// stores them, of frame f is rawByte(f, r). FFmpeg's AVI muxer marks raw RGB as stored top-down.
inline MuxedStream rawVideo(int width, int height, int frames) {
    MuxedStream stream;
    stream.codec = AV_CODEC_ID_RAWVIDEO;
    stream.width = width;
    stream.height = height;
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> bytes(row * height);
        for (int r = 0; r < height; ++r)
            std::fill_n(bytes.begin() + r * row, row, rawByte(f, r));
        stream.packets.push_back(std::move(bytes));
    }
    return stream;
}

// Interleaved 16-bit PCM of the test kit's tone, cut into packets of `packetSamples` frames.
inline MuxedStream pcmAudio(int rate, int channels, double seconds, int bits = 16, int packetSamples = 4410) {
    MuxedStream stream;
    stream.codec = bits == 8    ? AV_CODEC_ID_PCM_U8
                   : bits == 24 ? AV_CODEC_ID_PCM_S24LE
                                : AV_CODEC_ID_PCM_S16LE;
    stream.sampleRate = rate;
    stream.channels = channels;
    stream.bitsPerSample = bits;
    stream.blockAlign = channels * bits / 8;
    stream.bitRate = int64_t{rate} * stream.blockAlign * 8;
    stream.packetSamples = packetSamples;
    const auto total = static_cast<std::size_t>(seconds * rate);
    for (std::size_t start = 0; start < total; start += packetSamples) {
        const std::size_t count = std::min<std::size_t>(packetSamples, total - start);
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) {
                const int16_t s = sourceSample(start + i, c, rate);
                if (bits == 8)
                    bytes.push_back(static_cast<uint8_t>((s >> 8) + 128));
                else if (bits == 24)
                    bytes.insert(bytes.end(),
                                 {0, static_cast<uint8_t>(s & 0xff), static_cast<uint8_t>(s >> 8)});
                else
                    bytes.insert(bytes.end(), {static_cast<uint8_t>(s & 0xff), static_cast<uint8_t>(s >> 8)});
            }
        stream.packets.push_back(std::move(bytes));
    }
    return stream;
}

// A compressed stream of the test kit's tone, one packet per encoded packet of `packetSamples` frames,
// with the block align that the container's headers are to carry.
inline MuxedStream encodedAudio(const EncodedAudio& encoded, AVCodecID codec, int blockAlign, int packetSamples) {
    MuxedStream stream;
    stream.codec = codec;
    stream.sampleRate = encoded.rate;
    stream.channels = encoded.channels;
    stream.bitsPerSample = encoded.header.bitsPerSample;
    stream.blockAlign = blockAlign;
    stream.extradata.assign(encoded.format.begin() + sizeof(Media::WaveFormatEx), encoded.format.end());
    std::size_t at = 0;
    for (std::size_t size : encoded.packetSizes) {
        stream.packets.emplace_back(encoded.data.begin() + at, encoded.data.begin() + at + size);
        at += size;
    }
    stream.packetSamples = packetSamples;
    stream.bitRate = int64_t{blockAlign} * encoded.rate * 8 / packetSamples;
    return stream;
}

// Microsoft ADPCM of the same tone.
inline MuxedStream adpcmAudio(int rate, int channels, double seconds) {
    EncodedAudio encoded = encodeAudio("adpcm_ms", 2, rate, channels, seconds);
    const int align = encoded.header.blockAlign;
    // Samples per block of MS ADPCM: (align - 7 x channels) x 2 / channels + 2.
    return encodedAudio(encoded, AV_CODEC_ID_ADPCM_MS, align, (align - 7 * channels) * 2 / channels + 2);
}

// AC-3 of the same tone at 48 kHz and 192 kbit/s: every frame 1536 samples in 768 bytes.
inline EncodedAudio ac3Tone(int channels, double seconds) {
    return encodeAudio("ac3", 0x2000, 48000, channels, seconds, 192000);
}

} // namespace Test
