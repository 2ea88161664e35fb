#pragma once

// One libavfilter filter over a gbrap frame of rows in steps of grey, or a chain of filters from an
// RGBA frame to an RGBA frame (the conversions it needs its own), run frame by frame: the peer a bench
// times beside its own filter. Threads as llvmpipe has them (LP_NUM_THREADS, else the cores).
// Only benches that link libavfilter include this.

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace Bench {

inline int llvmpipeThreads() {
    if (const char* value = std::getenv("LP_NUM_THREADS"))
        return std::max(1, std::atoi(value));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Picks the chain constructor: its filters from an RGBA frame to an RGBA frame.
struct RgbaChain {};

class PeerVideoFilter {
public:
    PeerVideoFilter(RgbaChain, const char* chain, int width, int height) {
        graph_ = avfilter_graph_alloc();
        graph_->nb_threads = llvmpipeThreads();
        avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                     sourceArguments(width, height, AV_PIX_FMT_RGBA).c_str(), nullptr,
                                     graph_);
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_);
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        const std::string description = std::string(chain) + ",format=rgba";
        ok_ = source_ != nullptr && sink_ != nullptr &&
              avfilter_graph_parse_ptr(graph_, description.c_str(), &inputs, &outputs, nullptr) >= 0 &&
              avfilter_graph_config(graph_, nullptr) >= 0;
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_RGBA;
        frame_->width = width;
        frame_->height = height;
        av_frame_get_buffer(frame_, 0);
        // Colour ramps across and down, green over the top half.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = frame_->data[0] + y * frame_->linesize[0] + x * 4;
                p[0] = static_cast<uint8_t>(x * 255 / width);
                p[1] = static_cast<uint8_t>(y < height / 2 ? 216 : y * 255 / height);
                p[2] = static_cast<uint8_t>((x + y) & 255);
                p[3] = 255;
            }
        out_ = av_frame_alloc();
    }
    PeerVideoFilter(const char* filter, const char* arguments, int width, int height) {
        graph_ = avfilter_graph_alloc();
        graph_->nb_threads = llvmpipeThreads();
        avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                     sourceArguments(width, height, AV_PIX_FMT_GBRAP).c_str(), nullptr,
                                     graph_);
        avfilter_graph_create_filter(&filter_, avfilter_get_by_name(filter), "filter", arguments, nullptr,
                                     graph_);
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_);
        avfilter_link(source_, 0, filter_, 0);
        avfilter_link(filter_, 0, sink_, 0);
        ok_ = filter_ != nullptr && avfilter_graph_config(graph_, nullptr) >= 0;
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_GBRAP;
        frame_->width = width;
        frame_->height = height;
        av_frame_get_buffer(frame_, 0);
        for (int plane = 0; plane < 4; ++plane)
            for (int y = 0; y < height; ++y)
                std::memset(frame_->data[plane] + y * frame_->linesize[plane], (y * 7 + plane * 50) & 255,
                            static_cast<std::size_t>(width));
        out_ = av_frame_alloc();
    }
    ~PeerVideoFilter() {
        av_frame_free(&out_);
        av_frame_free(&frame_);
        avfilter_graph_free(&graph_);
    }
    PeerVideoFilter(const PeerVideoFilter&) = delete;
    PeerVideoFilter& operator=(const PeerVideoFilter&) = delete;

    bool ok() const { return ok_; }
    void run() {
        if (!ok_)
            return;
        frame_->pts = pts_++;
        if (av_buffersrc_add_frame_flags(source_, frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            ok_ = false;
            return;
        }
        // A filter that holds frames back (a deinterlacer) gives none at first.
        while (av_buffersink_get_frame(sink_, out_) >= 0)
            av_frame_unref(out_);
    }

private:
    static std::string sourceArguments(int width, int height, AVPixelFormat format) {
        return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
               ":pix_fmt=" + std::to_string(format) + ":time_base=1/30:pixel_aspect=1/1";
    }

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* filter_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* out_ = nullptr;
    int64_t pts_ = 0;
    bool ok_ = false;
};

} // namespace Bench
