// The keys, colour filters, overlays and resampling filters on a 1920 x 1080 image of the render format,
// each followed by glFinish, timed in one loop with the driver's floor (one plain draw of the output
// size that loads each texel once) and, where one is named, a libavfilter peer run in-process on the
// same picture as an RGBA frame, its format conversions included (ours take and give the render
// format). Reported (medians): "filter ms", "floor ms", "x floor", "peer ms", "x peer", the case's
// bound ("bound": a ratio to the peer, or floors where there is no peer: the sum over the passes of
// max(2, 0.7 x texel loads per pixel), a filtered sample counting 2) and "allocs/frame" after warm-up.
// Run with LP_NUM_THREADS=1 and 8.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "PeerVideoFilter.h"
#include "effect/EffectService.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Work> double timed(Work&& work) {
    const double start = now();
    work();
    return now() - start;
}

// A libavfilter chain from an RGBA frame to an RGBA frame: the conversions it needs are its own.
class PeerChain {
public:
    explicit PeerChain(const char* description) {
        graph_ = avfilter_graph_alloc();
        graph_->nb_threads = Bench::llvmpipeThreads();
        const std::string args = "video_size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                 ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) +
                                 ":time_base=1/30:pixel_aspect=1/1";
        avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                     graph_);
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     graph_);
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        const std::string chain = std::string(description) + ",format=rgba";
        ok_ = source_ != nullptr && sink_ != nullptr &&
              avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
              avfilter_graph_config(graph_, nullptr) >= 0;
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        frame_ = av_frame_alloc();
        frame_->format = AV_PIX_FMT_RGBA;
        frame_->width = kWidth;
        frame_->height = kHeight;
        av_frame_get_buffer(frame_, 0);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = frame_->data[0] + y * frame_->linesize[0] + x * 4;
                p[0] = static_cast<uint8_t>(x * 255 / kWidth);
                p[1] = static_cast<uint8_t>(y < kHeight / 2 ? 216 : y * 255 / kHeight);
                p[2] = static_cast<uint8_t>((x + y) & 255);
                p[3] = 255;
            }
        out_ = av_frame_alloc();
    }
    ~PeerChain() {
        av_frame_free(&out_);
        av_frame_free(&frame_);
        avfilter_graph_free(&graph_);
    }
    PeerChain(const PeerChain&) = delete;
    PeerChain& operator=(const PeerChain&) = delete;
    bool ok() const { return ok_; }
    void run() {
        if (!ok_)
            return;
        frame_->pts = pts_++;
        if (av_buffersrc_add_frame_flags(source_, frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            ok_ = false;
            return;
        }
        // A deinterlacer holds a frame back at first.
        while (av_buffersink_get_frame(sink_, out_) >= 0)
            av_frame_unref(out_);
    }

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* out_ = nullptr;
    int64_t pts_ = 0;
    bool ok_ = false;
};

struct Case {
    const char* name;
    std::function<std::shared_ptr<Effect::EffectBase>()> make;
    const char* peer; // a libavfilter chain, or null
    double bound;     // times the peer, or floors without one
    // Draws into the image it is handed, which the loop hands back each time (held by nobody else).
    bool inPlace = false;
};

// An instance made from the registry ("特定色域変換" borrows the registered "クロマキー").
template <class T> std::shared_ptr<T> prototype() {
    return std::dynamic_pointer_cast<T>(Effect::EffectService::Get()->findEffect(T::kName).createEffect());
}

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"単色化", [] { return prototype<Effect::MonochromeFilter>(); }, "monochrome", 1.5},
        {"クロマキー 境界補正 1",
         [] {
             auto f = prototype<Effect::ChromaKeyFilter>();
             f->color.fromString("22d81e");
             return f;
         },
         "chromakey=color=0x22d81e:similarity=0.1", 1.5},
        {"色調補正",
         [] {
             auto f = prototype<Effect::ColorFilter>();
             f->brightness.setValue(110, 0);
             f->hue.setValue(30, 0);
             return f;
         },
         "eq=brightness=0.1:contrast=1.1,hue=h=30", 1.5},
        {"インターレース解除", [] { return prototype<Effect::DeinterlaceFilter>(); }, "yadif", 1.5},
        {"ルミナンスキー", [] { return prototype<Effect::LuminanceKeyFilter>(); }, "lumakey", 2},
        {"リサイズ 50 %",
         [] {
             auto f = prototype<Effect::ResizeFilter>();
             f->zoom.setValue(50, 0);
             return f;
         },
         "scale=960:540:flags=bilinear", 2},
        {"カラーキー 境界補正 0",
         [] {
             auto f = prototype<Effect::ColorKeyFilter>();
             f->color.fromString("20d020");
             f->border.setValue(0, 0);
             return f;
         },
         "colorkey=color=0x20d020", 3},
        {"色ずれ 5", [] { return prototype<Effect::ColorShiftFilter>(); }, "rgbashift=rh=5:bh=-5", 4},
        {"モザイク 12", [] { return prototype<Effect::MosaicFilter>(); }, "pixelize=w=12:h=12", 4},
        // The mask (1 load), the rows' mean (3), the key applied (2 + 3).
        {"カラーキー 境界補正 1",
         [] {
             auto f = prototype<Effect::ColorKeyFilter>();
             f->color.fromString("20d020");
             return f;
         },
         nullptr, 2 + 2.1 + 3.5},
        // The mask (1 load), the rows' mean (3), the change (2 + 3).
        {"特定色域変換",
         [] {
             auto f = prototype<Effect::ColorChangeFilter>();
             f->before.fromString("22d81e");
             return f;
         },
         nullptr, 2 + 2.1 + 3.5},
        // The gradient (no load) and its alpha-multiplied draw (1) blended onto the image.
        {"グラデーション 通常", [] { return prototype<Effect::GradationFilter>(); }, nullptr, 2 + 2, true},
        // The gradient, the frame copy (1) and the blend (2).
        {"グラデーション オーバーレイ",
         [] {
             auto f = prototype<Effect::GradationFilter>();
             f->blend.value = 5;
             return f;
         },
         nullptr, 2 + 2 + 2, true},
        // 48 loads.
        {"ノイズ Type1", [] { return prototype<Effect::NoiseFilter>(); }, nullptr, 0.7 * 48, true},
        // One pass of two filtered samples with much arithmetic.
        {"ノイズ Type4",
         [] {
             auto f = prototype<Effect::NoiseFilter>();
             f->type.value = 3;
             return f;
         },
         nullptr, 4, true},
    };
    return list;
}

void BM_ColourFilter(benchmark::State& state) {
    static Bench::DrawingServices services;
    static System::Singleton<Effect::EffectService>::Holder effects;
    const Case& c = cases()[static_cast<std::size_t>(state.range(0))];
    std::shared_ptr<Effect::EffectBase> filter = c.make();
    auto image = std::make_shared<Media::ResourceBuffer>(kWidth, kHeight);
    {
        // A ramp: green above, greys below, for the keys to find something.
        std::vector<uint8_t> pixels;
        pixels.reserve(std::size_t{kWidth} * kHeight * 4);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                pixels.push_back(static_cast<uint8_t>((x + y) & 255));                             // B
                pixels.push_back(static_cast<uint8_t>(y < kHeight / 2 ? 216 : y * 255 / kHeight)); // G
                pixels.push_back(static_cast<uint8_t>(x * 255 / kWidth));                          // R
                pixels.push_back(255);
            }
        Media::ResourceBuffer upload(0, 0);
        upload.copyFromRGBA(87, pixels.data(), kWidth, kHeight);
        Resource::publishedShaderSet()->copyTexel.drawResource(*image, upload, nullptr);
    }
    Media::Direct3DService& device = *Media::Direct3DService::Get();
    Render::RenderVideoTarget target;
    uint64_t allocations = 0;
    uint32_t outWidth = 0, outHeight = 0;
    const auto filterOnce = [&] {
        device.makeCurrent();
        const uint64_t before = Test::allocationCount();
        if (c.inPlace) {
            image = filter->filterVideo(target, std::move(image));
            outWidth = image->getWidth();
            outHeight = image->getHeight();
            glFinish();
        } else {
            std::shared_ptr<Media::ResourceBuffer> result = filter->filterVideo(target, image);
            outWidth = result->getWidth();
            outHeight = result->getHeight();
            glFinish();
        }
        allocations += Test::allocationCount() - before;
    };
    filterOnce();
    auto plainSource = std::make_shared<Media::ResourceBuffer>(outWidth, outHeight);
    const float grey[4] = {0.5f, 0.25f, 0.75f, 1};
    plainSource->clear(grey);
    Media::ResourceBuffer plainTarget(outWidth, outHeight);
    const auto drawPlain = [&] {
        device.makeCurrent();
        Resource::publishedShaderSet()->copyTexel.drawResource(plainTarget, *plainSource, nullptr);
        glFinish();
    };
    std::unique_ptr<PeerChain> peer;
    if (c.peer != nullptr)
        peer = std::make_unique<PeerChain>(c.peer);
    for (int i = 0; i < 8; ++i) {
        filterOnce();
        drawPlain();
        if (peer != nullptr)
            peer->run();
    }
    allocations = 0;
    std::vector<double> filtered, plain, peered;
    for (auto _ : state) {
        filtered.push_back(timed(filterOnce));
        plain.push_back(timed(drawPlain));
        if (peer != nullptr && peer->ok())
            peered.push_back(timed([&] { peer->run(); }));
        state.SetIterationTime(filtered.back());
    }
    const double f = Bench::median(filtered), p = Bench::median(plain);
    state.SetLabel(c.name);
    state.counters["filter ms"] = f * 1000;
    state.counters["floor ms"] = p * 1000;
    state.counters["x floor"] = p > 0 ? f / p : 0;
    state.counters["bound"] = c.bound;
    if (!peered.empty()) {
        const double q = Bench::median(peered);
        state.counters["peer ms"] = q * 1000;
        state.counters["x peer"] = q > 0 ? f / q : 0;
    } else if (c.peer != nullptr) {
        state.counters["peer failed"] = 1;
    }
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

BENCHMARK(BM_ColourFilter)->DenseRange(0, 14)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
