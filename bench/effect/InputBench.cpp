// Reading media through the input service next to plain baselines measured in the same run.
// BM_AviMjpeg1080p: 300 frames of a 1080p MJPEG AVI through getFile/readVideo against libavformat and
//   libavcodec decoding the same file and converting to the same pixel format (YUY2) with swscale.
//   "ratio" is ours over FFmpeg's (target: within 1.2).
// BM_AviFourThreads: four such files, one per thread, at once; "speedup" is their frames per second
//   over one thread's (target: at least 3 on four free cores).
// BM_GetFileHit: a cached getFile next to a std::unordered_map lookup that copies the shared pointer;
//   "ratio" (target: within 2) and "allocs/hit" (target: 0).
// BM_Bmp4K: readVideo of a 3840 x 2160 32-bit BMP next to reading the file's bytes (target: within 2).

#include "tests/core/AllocationCount.h"
#include "Median.h"
#include "core/file/IniFile.h"
#include "media/image/ImageBuffer.h"
#include "plugin/InputService.h"
#include "tests/plugin/MediaFixtures.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 300;

// Reads the clock itself, so the measured span ends where this is called. Call it before any
// further work.
double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The bench's files, made once in a temp folder.
struct Files {
    // Encodes the movie once and copies it, so the four files have equal content under different
    // paths and each thread in BM_AviFourThreads gets the same amount of work.
    Files() {
        ::Test::writeMuxed(folder / "movie.avi", "avi", {::Test::mjpegVideo(1920, 1080, kFrames)});
        for (int i = 1; i < 4; ++i)
            std::filesystem::copy_file(folder / "movie.avi", folder / ("movie" + std::to_string(i) + ".avi"));
        ::Test::writeStill(folder / "big.bmp", "bmp", AV_PIX_FMT_BGRA, 3840, 2160);
    }
    // Accepts 0 to 3: 0 is "movie.avi" and 2 is "movie2.avi".
    std::string movie(int i) const {
        return i == 0 ? folder / "movie.avi" : folder / ("movie" + std::to_string(i) + ".avi");
    }
    ::Test::TempFolder folder;
};

Files& files() {
    static Files made;
    return made;
}

Plugin::InputService& service() {
    // Allocated once and never deleted, so the service stays valid until the process ends,
    // whatever the order in which other statics are destroyed.
    static Plugin::InputService* input = [] {
        auto* made = new Plugin::InputService(std::make_shared<System::IniFile>());
        // Runs inside the initialiser, so no caller gets the service before its list is updated.
        made->updateExtTypeList();
        return made;
    }();
    return *input;
}

// Requests frames 0 to 299 in ascending order, the order in which ffmpegMovie decodes them.
// Opening the file through getFile is part of what the callers time.
void readMovie(const std::string& path) {
    auto file = service().getFile(path, 1);
    for (int f = 0; f < kFrames; ++f)
        benchmark::DoNotOptimize(file->readVideo(f));
}

// FFmpeg alone: demux, decode, convert to YUYV 4:2:2 into one kept buffer.
void ffmpegMovie(const std::string& path) {
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    // Stream 0 is the video, because the movie is muxed from a single video stream.
    const AVCodecParameters* par = format->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, par);
    // Keeps FFmpeg's decoding on one thread, so the baseline does not spread over cores. It has to
    // be set before avcodec_open2.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    // YUYV 4:2:2 takes two bytes per pixel: 1920 * 1080 * 2 = 4,147,200 bytes, reused for every
    // frame.
    std::vector<uint8_t> out(std::size_t(par->width) * par->height * 2);
    while (av_read_frame(format, packet) >= 0) {
        if (avcodec_send_packet(context, packet) == 0) {
            // Takes out all frames the decoder has ready before the next packet is sent.
            while (avcodec_receive_frame(context, frame) == 0) {
                // Hands back the same context while size and format stay the same, so the scaler
                // is set up on the first frame and then reused. The source format comes from the
                // decoded frame.
                scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format),
                                             frame->width, frame->height, AV_PIX_FMT_YUYV422, SWS_POINT,
                                             nullptr, nullptr, nullptr);
                uint8_t* planes[1] = {out.data()};
                const int strides[1] = {frame->width * 2};
                sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
            }
        }
        // Releases the packet's data before av_read_frame fills the same packet again; without it
        // each packet would leak.
        av_packet_unref(packet);
    }
    // Accepts null, which scale still is if no frame was decoded.
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
}

void BM_AviMjpeg1080p(benchmark::State& state) {
    const std::string path = files().movie(0);
    // Untimed first read: it creates the files and the service if needed, so neither cost lands in
    // the first sample.
    readMovie(path);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        auto start = Clock::now();
        readMovie(path);
        ours.push_back(seconds(start));
        // Both readers run in every iteration, so slow changes in machine load affect both medians
        // alike.
        start = Clock::now();
        ffmpegMovie(path);
        theirs.push_back(seconds(start));
    }
    state.counters["ours fps"] = kFrames / Bench::median(ours);
    state.counters["ffmpeg fps"] = kFrames / Bench::median(theirs);
    // Time over time, so below 1 means the input service was faster than FFmpeg alone.
    state.counters["ratio"] = Bench::median(ours) / Bench::median(theirs);
}
// Without manual time, the benchmark's own time column covers both readers together; the counters
// hold the separate figures.
BENCHMARK(BM_AviMjpeg1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AviFourThreads(benchmark::State& state) {
    // Reads all four movies once before timing, which also means the files and the service exist
    // before the threads start.
    for (int i = 0; i < 4; ++i)
        readMovie(files().movie(i));
    std::vector<double> one, four;
    for (auto _ : state) {
        auto start = Clock::now();
        readMovie(files().movie(0));
        one.push_back(seconds(start));
        start = Clock::now();
        // Starting and joining the threads falls inside the measured span, so the slowest thread
        // decides the time.
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([i] { readMovie(files().movie(i)); });
        for (auto& thread : threads)
            thread.join();
        four.push_back(seconds(start));
    }
    state.counters["one fps"] = kFrames / Bench::median(one);
    state.counters["four fps"] = 4 * kFrames / Bench::median(four);
    // Four threads read four times the frames. With medians of 2 s for one and 2.5 s for four, the
    // speedup is 4 * 2 / 2.5 = 3.2.
    state.counters["speedup"] = 4 * Bench::median(one) / Bench::median(four);
}
BENCHMARK(BM_AviFourThreads)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetFileHit(benchmark::State& state) {
    const std::string path = files().movie(0);
    // Held for the whole benchmark, so the file stays alive between lookups although each returned
    // pointer is dropped at once.
    auto kept = service().getFile(path, 1);
    std::unordered_map<std::string, std::shared_ptr<Plugin::InputFile>> map{{path, kept}};
    constexpr int kLookups = 100000;
    std::vector<double> ours, plain;
    uint64_t hitAllocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        auto start = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(service().getFile(path, 1));
        ours.push_back(seconds(start));
        // Assigned and not summed, so "allocs/hit" describes the last iteration and is divided by
        // the lookups of one iteration.
        hitAllocations = Test::allocationCount() - before;
        start = Clock::now();
        for (int i = 0; i < kLookups; ++i) {
            // The copy raises and lowers the reference count, the least a lookup returning a
            // shared pointer must do. The path is the map's only key, so find always succeeds.
            std::shared_ptr<Plugin::InputFile> copy = map.find(path)->second;
            benchmark::DoNotOptimize(copy);
        }
        plain.push_back(seconds(start));
    }
    // Seconds per batch to nanoseconds per lookup: 0.01 s / 100000 * 1e9 = 100 ns.
    state.counters["ns/hit"] = Bench::median(ours) / kLookups * 1e9;
    state.counters["ns/map"] = Bench::median(plain) / kLookups * 1e9;
    state.counters["ratio"] = Bench::median(ours) / Bench::median(plain);
    state.counters["allocs/hit"] = double(hitAllocations) / kLookups;
}
BENCHMARK(BM_GetFileHit)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Bmp4K(benchmark::State& state) {
    const std::string path = files().folder / "big.bmp";
    auto file = service().getFile(path, 1);
    // Sized before the loop, so the baseline measures opening and reading the file and not
    // allocating the buffer.
    std::vector<char> bytes(std::filesystem::file_size(path));
    std::vector<double> ours, plain;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(file->readVideo(0));
        ours.push_back(seconds(start));
        start = Clock::now();
        // Opened anew in each iteration, whereas readVideo works on the file opened once above.
        System::File raw;
        raw.open(path, System::File::kRead);
        raw.readBlock(bytes.data(), bytes.size());
        plain.push_back(seconds(start));
    }
    state.counters["ratio"] = Bench::median(ours) / Bench::median(plain);
}
BENCHMARK(BM_Bmp4K)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
