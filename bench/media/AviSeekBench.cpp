// Jumps in a long-GOP file: BM_AviSeek1080p reads frames at random places of a 1920 x 1080 MPEG-4 part 2
// AVI (two B-frames between references, a key frame every 250 frames, 500 frames) through the AVI
// reader, each read a jump that decodes from the key frame before the frame, against FFmpeg's own
// seek-and-decode of the same frames in the same file (av_seek_frame to the key frame, flush, decode
// until the frame's picture comes out). The file is encoded when the bench starts, into a temp folder.
// Reported: "ours/s" and "ffmpeg/s" (jumps per second), "ratio" (our median time over FFmpeg's, the
// figure to track) and "allocs/frame", the heap allocations per decoded frame after the first round.

#include "AllocationCount.h"
#include "Median.h"
#include "media/image/ImageBuffer.h"
#include "plugin/AviFileReader.h"
#include "tests/plugin/MediaFixtures.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 500;
constexpr int kGop = 250;
constexpr int kJumps = 6;

const std::string& seekFile() {
    static Test::TempFolder folder;
    static const std::string path = [] {
        const std::string file = folder / "seek.avi";
        const Test::EncodedVideo video = Test::encodeVideo(
            "mpeg4", AV_PIX_FMT_YUV420P, Media::makeFourCC("XVID"), 24, 1920, 1080, kFrames, kGop, 2);
        Test::MuxedStream stream = Test::encodedVideo(video, AV_CODEC_ID_MPEG4);
        stream.codecTag = Media::makeFourCC("XVID");
        Test::writeMuxed(file, "avi", {stream});
        return file;
    }();
    return path;
}

// FFmpeg's demuxer and decoder on the same file, single-threaded as the reader's decoder is.
class FfmpegSeeker {
public:
    explicit FfmpegSeeker(const std::string& path) {
        Test::check(avformat_open_input(&format_, path.c_str(), nullptr, nullptr), "avformat_open_input");
        Test::check(avformat_find_stream_info(format_, nullptr), "avformat_find_stream_info");
        const AVCodecParameters* par = format_->streams[0]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        context_ = avcodec_alloc_context3(decoder);
        Test::check(avcodec_parameters_to_context(context_, par), "avcodec_parameters_to_context");
        context_->thread_count = 1;
        Test::check(avcodec_open2(context_, decoder, nullptr), "avcodec_open2");
    }
    ~FfmpegSeeker() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
        avformat_close_input(&format_);
    }

    // Seeks to the key frame at or before `target` and decodes until its picture is out.
    void show(int64_t target) {
        av_seek_frame(format_, 0, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(context_);
        int64_t key = -1, pictures = 0;
        bool ended = false;
        for (;;) {
            if (!ended && av_read_frame(format_, packet_) >= 0) {
                if (key < 0)
                    key = packet_->dts;
                avcodec_send_packet(context_, packet_);
                av_packet_unref(packet_);
            } else if (!ended) {
                ended = true;
                avcodec_send_packet(context_, nullptr);
            }
            bool done = false;
            while (avcodec_receive_frame(context_, frame_) == 0) {
                benchmark::DoNotOptimize(frame_->data[0]);
                av_frame_unref(frame_);
                done = done || key + pictures++ == target;
            }
            if (done || ended)
                return;
        }
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
};

void BM_AviSeek1080p(benchmark::State& state) {
    const std::string& path = seekFile();
    auto file = std::static_pointer_cast<Plugin::AviFileInput>(Plugin::AviFileReader().openFile(path, 0));
    if (!file) {
        state.SkipWithError("the AVI reader declined the file");
        return;
    }
    FfmpegSeeker ffmpeg(path);
    std::vector<int32_t> targets(kJumps);
    std::mt19937 random(1);
    for (int32_t& target : targets)
        target = static_cast<int32_t>(random() % kFrames);

    int64_t decoded = 0;
    uint64_t allocations = 0;
    // The seconds of the jumps alone: before each, an untimed read of a key frame in the other group
    // leaves the decoder elsewhere, so that the read is a jump and not a decoder going on.
    const auto ours = [&] {
        double seconds = 0;
        const uint64_t before = Test::allocationCount();
        for (int32_t target : targets) {
            (void)file->readVideo(target < kGop ? kGop : 0);
            const auto start = Clock::now();
            auto image = file->readVideo(target);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            benchmark::DoNotOptimize(image->pixels.data());
            decoded += file->lastDecodeCount();
        }
        allocations += Test::allocationCount() - before;
        return seconds;
    };
    const auto baseline = [&] {
        const auto start = Clock::now();
        for (int32_t target : targets)
            ffmpeg.show(target);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    ours();
    baseline();
    decoded = 0;
    allocations = 0;
    std::vector<double> ourTimes, baseTimes;
    for (auto _ : state) {
        ourTimes.push_back(ours());
        baseTimes.push_back(baseline());
        state.SetIterationTime(ourTimes.back());
    }
    const double ourMedian = Bench::median(ourTimes), baseMedian = Bench::median(baseTimes);
    state.counters["ours/s"] = ourMedian > 0 ? kJumps / ourMedian : 0;
    state.counters["ffmpeg/s"] = baseMedian > 0 ? kJumps / baseMedian : 0;
    state.counters["ratio"] = baseMedian > 0 ? ourMedian / baseMedian : 0;
    state.counters["allocs/frame"] =
        decoded > 0 ? static_cast<double>(allocations) / static_cast<double>(decoded) : 0;
}

BENCHMARK(BM_AviSeek1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
