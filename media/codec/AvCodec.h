#pragma once

// Owning handles for the FFmpeg objects of the decompressors, each released in one place, and the
// lookup of a codec by a RIFF tag (an AVI stream's FourCC or a WAVE format tag).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace Media::AvCodec {

struct ContextFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct ParserFree {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct ScaleFree {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct ResampleFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};

using Context = std::unique_ptr<AVCodecContext, ContextFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Parser = std::unique_ptr<AVCodecParserContext, ParserFree>;
using Scale = std::unique_ptr<SwsContext, ScaleFree>;
using Resample = std::unique_ptr<SwrContext, ResampleFree>;

// The codec that a RIFF video FourCC or WAVE format tag names, or AV_CODEC_ID_NONE. FourCCs match
// case-insensitively when no exact entry exists.
inline AVCodecID videoCodecFromTag(uint32_t fourcc) {
    const AVCodecTag* tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, fourcc);
}
inline AVCodecID audioCodecFromTag(uint32_t tag) {
    const AVCodecTag* tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, tag);
}

// FFmpeg's text for an error code.
inline std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Four printable characters of a FourCC for messages; other bytes show as '?'.
inline std::string fourCCText(uint32_t fourcc) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(fourcc >> (8 * i) & 0xFF);
        if (c >= 0x20 && c < 0x7F)
            text[static_cast<std::size_t>(i)] = c;
    }
    return text;
}

} // namespace Media::AvCodec
