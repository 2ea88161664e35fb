#pragma once

// Reads an exported file back through FFmpeg in-process (libavformat, libavcodec): the streams'
// parameters and every decoded picture and sample, so that the tests compare with what FFmpeg sees.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace OutputKit {

struct ProbedFile {
    bool opened = false;
    // Video.
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};
    // Each decoded picture packed row by row (top first), bytes per pixel of the format.
    std::vector<std::vector<uint8_t>> frames;
    // Audio.
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0;
    int channels = 0;
    // Interleaved samples as decoded.
    std::vector<uint8_t> samples;
    int64_t sampleFrames = 0;
};

// `formatName` and `options` (FFmpeg's "key=value:key=value") for a file without a header, such as
// "rawvideo" with "video_size=64x48:pixel_format=bgr24".
inline ProbedFile probeFile(const std::string& path, const char* formatName = nullptr,
                            const char* options = nullptr) {
    ProbedFile out;
    AVFormatContext* format = nullptr;
    AVDictionary* settings = nullptr;
    if (options != nullptr)
        av_dict_parse_string(&settings, options, "=", ":", 0);
    const AVInputFormat* input = formatName != nullptr ? av_find_input_format(formatName) : nullptr;
    const int opened = avformat_open_input(&format, path.c_str(), input, &settings);
    av_dict_free(&settings);
    if (opened < 0)
        return out;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return out;
    }
    out.opened = true;
    std::vector<AVCodecContext*> decoders(format->nb_streams, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (codec == nullptr)
            continue;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, parameters);
        if (avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            continue;
        }
        decoders[i] = context;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            out.width = parameters->width;
            out.height = parameters->height;
            out.frameRate = format->streams[i]->avg_frame_rate;
        }
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](AVCodecContext* context) {
        while (avcodec_receive_frame(context, frame) >= 0) {
            if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
                out.pixelFormat = static_cast<AVPixelFormat>(frame->format);
                const int size = av_image_get_buffer_size(out.pixelFormat, frame->width, frame->height, 1);
                std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
                av_image_copy_to_buffer(bytes.data(), size, frame->data, frame->linesize, out.pixelFormat,
                                        frame->width, frame->height, 1);
                out.frames.push_back(std::move(bytes));
            } else if (context->codec_type == AVMEDIA_TYPE_AUDIO) {
                out.sampleFormat = static_cast<AVSampleFormat>(frame->format);
                out.sampleRate = frame->sample_rate;
                out.channels = frame->ch_layout.nb_channels;
                const int bytes =
                    av_samples_get_buffer_size(nullptr, out.channels, frame->nb_samples, out.sampleFormat, 1);
                out.samples.insert(out.samples.end(), frame->data[0], frame->data[0] + bytes);
                out.sampleFrames += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        AVCodecContext* context = decoders[static_cast<std::size_t>(packet->stream_index)];
        if (context != nullptr && avcodec_send_packet(context, packet) >= 0)
            drain(context);
        av_packet_unref(packet);
    }
    for (AVCodecContext* context : decoders) {
        if (context == nullptr)
            continue;
        avcodec_send_packet(context, nullptr);
        drain(context);
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

// What a scene's export should hold: the picture's format, size and count, 44.1 kHz stereo sound.
struct ExpectedStreams {
    AVPixelFormat pixelFormat;
    int width;
    int height;
    std::size_t frames;
    AVSampleFormat sampleFormat;
};

// Whether the file opened with those streams; the failure names every difference.
inline ::testing::AssertionResult hasStreams(const ProbedFile& probed, const ExpectedStreams& expected) {
    if (!probed.opened)
        return ::testing::AssertionFailure() << "not opened";
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    bool same = true;
    auto compare = [&](const char* what, auto got, auto wanted) {
        if (got == wanted)
            return;
        if (same)
            result = ::testing::AssertionFailure();
        same = false;
        result << what << " " << got << " instead of " << wanted << "; ";
    };
    auto name = [](const char* text) { return std::string(text != nullptr ? text : "none"); };
    compare("pixel format", name(av_get_pix_fmt_name(probed.pixelFormat)),
            name(av_get_pix_fmt_name(expected.pixelFormat)));
    compare("width", probed.width, expected.width);
    compare("height", probed.height, expected.height);
    compare("frames", probed.frames.size(), expected.frames);
    compare("sample format", name(av_get_sample_fmt_name(probed.sampleFormat)),
            name(av_get_sample_fmt_name(expected.sampleFormat)));
    compare("sample rate", probed.sampleRate, 44100);
    compare("channels", probed.channels, 2);
    return result;
}

// Channels of a decoded BGR24 or BGRA picture more than one step from the rendered 4-byte pixels (the
// writer's conversions round); every channel counts when the sizes differ.
inline int countOffChannels(const std::vector<uint8_t>& decoded, AVPixelFormat format,
                            const std::vector<uint8_t>& rendered) {
    const std::size_t bytesPerPixel = format == AV_PIX_FMT_BGR24 ? 3 : 4;
    const std::size_t pixels = rendered.size() / 4;
    if (decoded.size() != pixels * bytesPerPixel)
        return static_cast<int>(pixels * bytesPerPixel);
    int off = 0;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel)
        for (std::size_t channel = 0; channel < bytesPerPixel; ++channel)
            off += std::abs(int(decoded[pixel * bytesPerPixel + channel]) -
                            int(rendered[pixel * 4 + channel])) > 1;
    return off;
}

// Decoded samples (16-bit, or float taken as 16-bit steps) more than `steps` steps from the 16-bit mix;
// every sample counts when the lengths differ.
inline int countOffSamples(const ProbedFile& probed, const std::vector<int16_t>& mix, int steps) {
    const bool wide = probed.sampleFormat == AV_SAMPLE_FMT_FLT;
    if (probed.samples.size() != mix.size() * (wide ? 4 : 2))
        return static_cast<int>(mix.size());
    int off = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        if (wide) {
            float got;
            std::memcpy(&got, probed.samples.data() + i * 4, 4);
            off += std::abs(got * 32767.0f - mix[i]) > float(steps);
        } else {
            int16_t got;
            std::memcpy(&got, probed.samples.data() + i * 2, 2);
            off += std::abs(int(got) - int(mix[i])) > steps;
        }
    }
    return off;
}

} // namespace OutputKit
