/*
 * Turns generated pictures and a generated tone into compressed packets, and decodes those packets
 * again with FFmpeg to give the expected output. encodeVideo and encodeAudio each return a plain
 * struct holding the stream description and the packets, and the matching referenceDecode overload
 * needs nothing but that struct and a decoder. The codec contexts, frames and packets live only
 * within one call, so calls share no state. Both directions follow the same loop: send one unit,
 * collect whatever is ready, then send null once and collect the rest.
 */
#pragma once

// Small compressed streams made with FFmpeg's encoders, described the way an AVI or WAVE file would
// describe them (a BITMAPINFOHEADER or a WAVEFORMATEX with its extra bytes), for the decoder tests and
// benchmarks. The source pictures and sounds are smooth, so that lossy codecs keep them closely.

#include "core/BitmapInfoHeader.h"
#include "media/codec/AudioDecompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Test {

// The source picture of frame f: 8-bit RGB, top-down.
inline void sourcePixel(int x, int y, int f, int width, int height, uint8_t rgb[3]) {
    // Red rises from left to right, green from top to bottom, and blue is flat within a picture
    // but changes with f. x stays below width, so red runs from 40 to at most 209. Blue wraps:
    // frame 1 gives 77, and frame 5 gives 40 + 185 % 170 = 55.
    rgb[0] = static_cast<uint8_t>(40 + x * 170 / width);
    rgb[1] = static_cast<uint8_t>(40 + y * 170 / height);
    rgb[2] = static_cast<uint8_t>(40 + (f * 37) % 170);
}

// frames and keyFrames run in parallel, one entry for each packet. format repeats the bytes of
// header at its start, so a change to header after encoding does not reach format.
struct EncodedVideo {
    System::BitmapInfoHeader header;
    std::vector<uint8_t> format; // header followed by the codec's extra bytes
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> keyFrames;
    int width = 0;
    int height = 0;
};

// FFmpeg reports errors as negative numbers, so zero and positive results pass.
inline void check(int result, const char* what) {
    if (result < 0)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(result));
}

// A context of the named video encoder for this size and pixel format, not opened yet.
inline AVCodecContext* allocVideoEncoder(const char* encoderName, AVPixelFormat pixelFormat, int width,
                                         int height, AVRational timeBase) {
    // The lookup goes by encoder name rather than codec id, so a build of FFmpeg without that
    // encoder throws here instead of falling back to another one.
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (encoder == nullptr)
        throw std::runtime_error(std::string("no encoder ") + encoderName);
    // The caller owns the context and frees it with avcodec_free_context. Tying it to the encoder
    // here also sets context->codec, which encodeVideo passes to avcodec_open2.
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->width = width;
    context->height = height;
    context->pix_fmt = pixelFormat;
    context->time_base = timeBase;
    return context;
}

// Encodes `count` frames with a key frame every `gop` frames and up to `bFrames` reordered frames
// between references (closed groups, so that every key frame starts a group of its own). The frames are
// stored in decoding order, as an AVI file stores them.
inline EncodedVideo encodeVideo(const char* encoderName, AVPixelFormat pixelFormat, uint32_t fourcc,
                                uint16_t bitCount, int width, int height, int count, int gop = 1,
                                int bFrames = 0) {
    AVCodecContext* context = allocVideoEncoder(encoderName, pixelFormat, width, height, {1, 25});
    context->gop_size = gop;
    context->max_b_frames = bFrames;
    // Asks for a constant quantiser instead of a target bit rate. global_quality is in lambda
    // units, hence the factor: FF_QP2LAMBDA * 2 means quantiser 2, which is fine enough to keep
    // the picture close to its source.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
    // Lets encoders accept settings that they otherwise refuse as outside their standard. It has
    // to be set before avcodec_open2, like the other options here.
    context->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    if (bFrames > 0) {
        context->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // FFmpeg's MPEG-style encoders refuse closed groups while scene change detection is
        // active, and this huge threshold turns it off. The option belongs to the encoder's
        // private data, which is why the search has to include the children. The result is not
        // checked, so an encoder without the option carries on.
        av_opt_set(context, "sc_threshold", "1000000000", AV_OPT_SEARCH_CHILDREN);
    }
    check(avcodec_open2(context, context->codec, nullptr), "avcodec_open2");

    EncodedVideo video;
    video.width = width;
    video.height = height;
    // Source and target have the same size, so this only converts RGB to the encoder's pixel
    // format.
    SwsContext* scale = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, pixelFormat,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The YUVJ formats hold full-range samples (0 to 255), while the other YUV formats
    // conventionally hold luma from 16 to 235. The RGB source is declared full range, and the
    // target range follows the pixel format. In the call below, 0 is neutral brightness and 1 <<
    // 16 is 1.0 in 16.16 fixed point for contrast and saturation.
    const bool fullRange = pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_YUVJ422P;
    sws_setColorspaceDetails(scale, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_DEFAULT), fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // One sent frame may yield no packet or several, so this loops until the encoder has nothing
    // ready. The bytes are copied out before av_packet_unref releases them.
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            video.frames.emplace_back(packet->data, packet->data + packet->size);
            video.keyFrames.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            av_packet_unref(packet);
        }
    };
    for (int f = 0; f < count; ++f) {
        // Fills the packed RGB picture. With width 16, pixel (2, 1) starts at byte (1 * 16 + 2) *
        // 3 = 54.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                sourcePixel(x, y, f, width, height, &rgb[(static_cast<std::size_t>(y) * width + x) * 3]);
        // av_frame_unref below resets these fields, so they are set again for each frame, and
        // av_frame_get_buffer needs them to size the planes.
        frame->format = pixelFormat;
        frame->width = width;
        frame->height = height;
        check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
        const uint8_t* source[1] = {rgb.data()};
        const int stride[1] = {width * 3};
        sws_scale(scale, source, stride, 0, height, frame->data, frame->linesize);
        // Counted in units of the time base 1/25, so frame 25 lies at one second. The values must
        // rise from frame to frame.
        frame->pts = f;
        check(avcodec_send_frame(context, frame), "avcodec_send_frame");
        // The encoder keeps its own reference to whatever it still needs, so the frame can be
        // emptied and given a new buffer on the next round.
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended, so that it gives up the pictures it
    // held back, for instance for reordering. No further frame can be sent after this.
    avcodec_send_frame(context, nullptr);
    drain();

    video.header.width = width;
    video.header.height = height;
    video.header.bitCount = bitCount;
    video.header.compression = fourcc;
    video.format.resize(sizeof(video.header));
    std::memcpy(video.format.data(), &video.header, sizeof(video.header));
    // The extra bytes belong to the context, so they have to be copied before
    // avcodec_free_context. An encoder without any leaves format at just the header.
    video.format.insert(video.format.end(), context->extradata, context->extradata + context->extradata_size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scale);
    avcodec_free_context(&context);
    return video;
}

// FFmpeg's own decode of every frame, in presentation order: the planes of each picture, 4:2:0.
struct ReferencePicture {
    int width = 0;
    int height = 0;
    // Planes without row padding: y has width * height bytes, u and v a quarter of that each. A 16
    // x 8 picture gives 128, 32 and 32 bytes.
    std::vector<uint8_t> y, u, v;
};

// The planes of a decoded 4:2:0 picture.
inline ReferencePicture referencePicture(const AVFrame* frame) {
    if (frame->format != AV_PIX_FMT_YUV420P)
        throw std::runtime_error("reference decode: not 4:2:0");
    const int width = frame->width, height = frame->height;
    ReferencePicture picture{width, height, {}, {}, {}};
    // linesize may be larger than the width because FFmpeg pads its rows, so each row is copied on
    // its own and the padding is left out.
    for (int y = 0; y < height; ++y)
        picture.y.insert(picture.y.end(), frame->data[0] + y * frame->linesize[0],
                         frame->data[0] + y * frame->linesize[0] + width);
    for (int y = 0; y < height / 2; ++y) {
        picture.u.insert(picture.u.end(), frame->data[1] + y * frame->linesize[1],
                         frame->data[1] + y * frame->linesize[1] + width / 2);
        picture.v.insert(picture.v.end(), frame->data[2] + y * frame->linesize[2],
                         frame->data[2] + y * frame->linesize[2] + width / 2);
    }
    return picture;
}

// Packets go in as stored, in decoding order, and the decoder puts the pictures back into
// presentation order. With reordered frames, the index of a picture therefore need not match the
// index of its packet in video.frames.
inline std::vector<ReferencePicture> referenceDecode(const EncodedVideo& video, AVCodecID id) {
    const AVCodec* decoder = avcodec_find_decoder(id);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    const std::size_t extra = video.format.size() - sizeof(System::BitmapInfoHeader);
    // FFmpeg's bitstream readers may read past the end of the extra bytes, so the block carries
    // zeroed padding. It must come from FFmpeg's allocator, because avcodec_free_context frees it.
    context->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, video.format.data() + sizeof(System::BitmapInfoHeader), extra);
    context->extradata_size = static_cast<int>(extra);
    check(avcodec_open2(context, decoder, nullptr), "avcodec_open2");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<ReferencePicture> pictures;
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            pictures.push_back(referencePicture(frame));
            av_frame_unref(frame);
        }
    };
    for (const auto& bytes : video.frames) {
        // av_new_packet adds the padding that decoders require behind the data, which the vectors
        // in video.frames do not have.
        check(av_new_packet(packet, static_cast<int>(bytes.size())), "av_new_packet");
        std::memcpy(packet->data, bytes.data(), bytes.size());
        check(avcodec_send_packet(context, packet), "avcodec_send_packet");
        av_packet_unref(packet);
        take();
    }
    // Ends the input, so that pictures still waiting in the decoder come out in the last take.
    avcodec_send_packet(context, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

// The first pixel (y x width + x) where YUY2 rows of `row` bytes differ from the reference picture's
// planes, or -1 when they are the same.
inline int yuy2Difference(const uint8_t* yuy2, std::size_t row, const ReferencePicture& picture) {
    const int width = picture.width;
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* line = yuy2 + row * static_cast<std::size_t>(y);
        // YUY2 packs two pixels into four bytes, Y0 U Y1 V, so the loop goes pair by pair and
        // needs an even width. A difference in either pixel of a pair, or in their shared chroma,
        // is reported at the left pixel.
        for (int x = 0; x < width; x += 2) {
            // Two picture rows share one chroma row. With width 16, y = 3 and x = 6, c is 1 * 16 /
            // 2 + 3 = 11 and l is 3 * 16 + 6 = 54.
            const std::size_t c = static_cast<std::size_t>(y / 2 * width / 2 + x / 2);
            const std::size_t l = static_cast<std::size_t>(y * width + x);
            if (line[x * 2] != picture.y[l] || line[x * 2 + 2] != picture.y[l + 1] ||
                line[x * 2 + 1] != picture.u[c] || line[x * 2 + 3] != picture.v[c])
                return y * width + x;
        }
    }
    return -1;
}

// data has no separators, so packetSizes is what splits it again: the sizes, in order, add up to
// the length of data. format starts with the same bytes as header.
struct EncodedAudio {
    std::vector<uint8_t> format; // WAVEFORMATEX and its extra bytes
    std::vector<uint8_t> data;   // the packets, back to back
    std::vector<std::size_t> packetSizes;
    std::vector<int16_t> source; // interleaved, as encoded
    int rate = 0;
    int channels = 0;
    Media::WaveFormatEx header;
};

// The source sound: 440 Hz at half scale, the right channel inverted.
inline int16_t sourceSample(std::size_t frame, int channel, int rate) {
    // At a rate of 44000 one period lasts 100 frames, so frame 25 is the peak, about 16384 in
    // channel 0 and -16384 in any other channel.
    const double value = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(frame) / rate);
    return static_cast<int16_t>(std::lround((channel == 0 ? value : -value) * 32767.0));
}

inline EncodedAudio encodeAudio(const char* encoderName, uint16_t tag, int rate, int channels, double seconds,
                                int64_t bitRate = 0) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (encoder == nullptr)
        throw std::runtime_error(std::string("no encoder ") + encoderName);
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->sample_rate = rate;
    // Takes the first sample format that the encoder lists. The switch further down must know that
    // format, or encoding throws.
    context->sample_fmt = encoder->sample_fmts[0];
    av_channel_layout_default(&context->ch_layout, channels);
    context->time_base = {1, rate};
    if (bitRate != 0)
        context->bit_rate = bitRate;
    check(avcodec_open2(context, encoder, nullptr), "avcodec_open2");

    EncodedAudio audio;
    audio.rate = rate;
    audio.channels = channels;
    // frame_size is known only once the encoder is open, and is 0 for encoders that take any
    // number of samples; those get blocks of 1024.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    // Rounds up to whole frames, so the sound may be longer than asked and no frame is sent short.
    // Half a second at 44100 with 1152 samples a frame gives 19.14, so 20 frames and 23040 samples
    // per channel.
    const auto total = static_cast<std::size_t>(std::ceil(seconds * rate / frameSize)) * frameSize;
    audio.source.resize(total * channels);
    for (std::size_t i = 0; i < total; ++i)
        for (int c = 0; c < channels; ++c)
            audio.source[i * channels + c] = sourceSample(i, c, rate);

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            audio.data.insert(audio.data.end(), packet->data, packet->data + packet->size);
            // Empty packets are recorded too, with size 0, and referenceDecode has to skip them.
            audio.packetSizes.push_back(static_cast<std::size_t>(packet->size));
            av_packet_unref(packet);
        }
    };
    const AVSampleFormat format = context->sample_fmt;
    for (std::size_t start = 0; start < total; start += frameSize) {
        frame->format = format;
        frame->nb_samples = frameSize;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
        for (int i = 0; i < frameSize; ++i) {
            for (int c = 0; c < channels; ++c) {
                const int16_t s = audio.source[(start + i) * channels + c];
                // Planar formats keep each channel in its own plane, packed ones interleave them
                // all in plane 0. In stereo, sample 5 of channel 1 goes to index 5 of plane 1 when
                // planar, and to index 11 of plane 0 when packed.
                const bool planar = av_sample_fmt_is_planar(format);
                const std::size_t at =
                    planar ? static_cast<std::size_t>(i) : static_cast<std::size_t>(i) * channels + c;
                uint8_t* plane = frame->extended_data[planar ? c : 0];
                // Reducing the format to its packed counterpart lets one case serve both layouts,
                // since plane and index are already worked out.
                switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<int16_t*>(plane)[at] = s;
                    break;
                case AV_SAMPLE_FMT_S32:
                    // Moves the sample into the upper 16 bits. Even -32768 fits, giving exactly
                    // the lowest int32_t.
                    reinterpret_cast<int32_t*>(plane)[at] = s * 65536;
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(plane)[at] = s / 32768.0f;
                    break;
                default:
                    throw std::runtime_error("sample format of the encoder not handled");
                }
            }
        }
        // The time base is 1 / rate, so the timestamp is simply the index of the frame's first
        // sample.
        frame->pts = static_cast<int64_t>(start);
        check(avcodec_send_frame(context, frame), "avcodec_send_frame");
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();

    Media::WaveFormatEx& header = audio.header;
    header.formatTag = tag;
    header.channels = static_cast<uint16_t>(channels);
    header.samplesPerSec = static_cast<uint32_t>(rate);
    header.blockAlign = static_cast<uint16_t>(context->block_align > 0 ? context->block_align : 1);
    header.bitsPerSample = static_cast<uint16_t>(context->bits_per_coded_sample);
    // For fixed-size blocks the rate follows from bytes and samples per block: 1024 bytes for 2048
    // samples at 44100 Hz make 22050 bytes a second. The product is taken in 64 bits so that it
    // cannot overflow before the division. Otherwise the encoder's bit rate is used.
    header.avgBytesPerSec =
        context->block_align > 0 && context->frame_size > 0
            ? static_cast<uint32_t>(static_cast<int64_t>(context->block_align) * rate / context->frame_size)
            : static_cast<uint32_t>(context->bit_rate / 8);
    header.cbSize = static_cast<uint16_t>(context->extradata_size);
    audio.format.resize(sizeof(header));
    std::memcpy(audio.format.data(), &header, sizeof(header));
    audio.format.insert(audio.format.end(), context->extradata, context->extradata + context->extradata_size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return audio;
}

// FFmpeg's own decode of the encoder's packets, drained at the end, as 16-bit PCM.
inline std::vector<int16_t> referenceDecode(const EncodedAudio& audio, const char* decoderName) {
    const AVCodec* decoder = avcodec_find_decoder_by_name(decoderName);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    context->sample_rate = audio.rate;
    av_channel_layout_default(&context->ch_layout, audio.channels);
    // Some decoders, such as those for WMA, need the block size and bit rate from the header to
    // set themselves up, so both are given before avcodec_open2.
    context->block_align = audio.header.blockAlign;
    context->bit_rate = static_cast<int64_t>(audio.header.avgBytesPerSec) * 8;
    const std::size_t extra = audio.format.size() - sizeof(Media::WaveFormatEx);
    context->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(context->extradata, audio.format.data() + sizeof(Media::WaveFormatEx), extra);
    context->extradata_size = static_cast<int>(extra);
    check(avcodec_open2(context, decoder, nullptr), "avcodec_open2");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* resample = nullptr;
    std::vector<int16_t> pcm;
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            // The converter is made from the first decoded frame, which shows the sample format
            // and layout. Rate and layout stay the same on both sides, so as many samples come out
            // as go in.
            if (resample == nullptr) {
                check(swr_alloc_set_opts2(&resample, &frame->ch_layout, AV_SAMPLE_FMT_S16,
                                                  frame->sample_rate, &frame->ch_layout,
                                                  static_cast<AVSampleFormat>(frame->format),
                                                  frame->sample_rate, 0, nullptr),
                              "swr_alloc_set_opts2");
                check(swr_init(resample), "swr_init");
            }
            const std::size_t at = pcm.size();
            pcm.resize(at + static_cast<std::size_t>(frame->nb_samples) * audio.channels);
            // Taken after the resize, which may move the buffer. The output is packed, so one
            // pointer serves all channels.
            uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data() + at);
            swr_convert(resample, &out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
            av_frame_unref(frame);
        }
    };
    std::size_t offset = 0;
    for (std::size_t size : audio.packetSizes) {
        // An empty packet holds nothing to decode, and offset needs no step because it added no
        // bytes to data.
        if (size == 0)
            continue; // an encoder's closing note without sound
        check(av_new_packet(packet, static_cast<int>(size)), "av_new_packet");
        std::memcpy(packet->data, audio.data.data() + offset, size);
        offset += size;
        check(avcodec_send_packet(context, packet), "avcodec_send_packet");
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(context, nullptr);
    take();
    // If no frame was decoded, resample is still null, which swr_free accepts.
    swr_free(&resample);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pcm;
}

} // namespace Test
