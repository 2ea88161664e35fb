// Four 1080p MJPEG movies (written here with FFmpeg's encoder and AVI muxer) as four "動画ファイル"
// layers rendered through the video render worker, frame after frame, next to a plain loop that, in the
// same iterations, decodes the next frame of the same four files with FFmpeg on four threads of its own,
// converts them to BGRA there, uploads them into four textures and draws them into one frame buffer.
// Both read the finished frame back. The image cache is bounded to 64 MB, so that every frame of the
// worker is decoded, never found cached from the previous round; argument "cached" 1 lets it keep every
// frame instead, which leaves the worker's GPU work alone (the plain loop still decodes).
// Reported: "frames/s", "plain frames/s", "x plain" (the median of each iteration's plain time over the
// worker's time of the same iteration: 1 means as fast) and "allocs/frame" after the first round.
//
// BM_MovieSound: the first movie's sound (48 kHz stereo PCM) as a "音声ファイル" layer mixed through the
// audio render worker one frame at a time: "x realtime" (seconds of sound over the time taken) and
// "allocs/frame" after the first round.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "Median.h"
#include "PlainQuadLoop.h"
#include "TempFolder.h"
#include "WorkerFrameReader.h"
#include "edit/EditService.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "effect/input/MediaInputs.h"
#include "effect/output/BasicOutput.h"
#include "media/audio/AudioBuffer.h"
#include "media/cache/CacheService.h"
#include "plugin/InputService.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"
#include "tests/plugin/MediaFixtures.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMovies = 4;
constexpr int kMovieFrames = 40; // at 25 fps
constexpr int kAudioRate = 48000;

double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

// The four movies, written once per run into the run's folder (removed at the end); the first carries
// the sound.
struct Movies {
    std::vector<std::string> paths;
    Movies() {
        for (int i = 0; i < kMovies; ++i) {
            paths.push_back(Bench::runFolder() + "/layer" + std::to_string(i) + ".avi");
            std::vector<::Test::MuxedStream> streams{::Test::mjpegVideo(kWidth, kHeight, kMovieFrames)};
            if (i == 0)
                streams.push_back(::Test::pcmAudio(kAudioRate, 2, double(kMovieFrames) / 25, 16, 4800));
            ::Test::writeMuxed(paths.back(), "avi", streams);
        }
    }
};

Movies& movies() {
    static Movies* made = new Movies; // kept: the threads that read the files may outlive main
    return *made;
}

// One file's frames in order, round and round, decoded and turned into BGRA with FFmpeg alone.
class PlainDecoder {
public:
    explicit PlainDecoder(const std::string& path) {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format_, nullptr) < 0)
            throw std::runtime_error("cannot open " + path);
        const AVCodec* decoder = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream_ < 0 || decoder == nullptr)
            throw std::runtime_error("no video in " + path);
        codec_ = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
        codec_->thread_count = 1;
        if (avcodec_open2(codec_, decoder, nullptr) < 0)
            throw std::runtime_error("cannot decode " + path);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        bgra.resize(std::size_t(kWidth) * kHeight * 4);
    }
    ~PlainDecoder() {
        sws_freeContext(scale_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    void next() {
        for (;;) {
            if (av_read_frame(format_, packet_) < 0) {
                av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec_);
                continue;
            }
            const bool video = packet_->stream_index == stream_;
            const bool sent = video && avcodec_send_packet(codec_, packet_) == 0;
            av_packet_unref(packet_);
            if (sent && avcodec_receive_frame(codec_, frame_) == 0)
                break;
        }
        scale_ =
            sws_getCachedContext(scale_, frame_->width, frame_->height, AVPixelFormat(frame_->format), kWidth,
                                 kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[1] = {bgra.data()};
        const int pitches[1] = {kWidth * 4};
        sws_scale(scale_, frame_->data, frame_->linesize, 0, frame_->height, planes, pitches);
        av_frame_unref(frame_);
    }

    std::vector<uint8_t> bgra;

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scale_ = nullptr;
    int stream_ = -1;
};

// The plain loop's four decoding threads: each decodes its file's next frame per round.
class PlainDecoders {
public:
    PlainDecoders() {
        for (int i = 0; i < kMovies; ++i)
            decoders_.push_back(std::make_unique<PlainDecoder>(movies().paths[i]));
        for (int i = 0; i < kMovies; ++i)
            threads_.emplace_back([this, i] { run(*decoders_[i]); });
    }
    ~PlainDecoders() {
        stopping_ = true;
        round_.fetch_add(1);
        round_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    // Decodes one frame of every file, on their threads.
    void decodeRound() {
        done_ = 0;
        round_.fetch_add(1);
        round_.notify_all();
        for (int seen = done_.load(); seen < kMovies; seen = done_.load())
            done_.wait(seen);
    }
    const uint8_t* bgra(int movie) const { return decoders_[movie]->bgra.data(); }

private:
    void run(PlainDecoder& decoder) {
        int seen = 0;
        for (;;) {
            round_.wait(seen);
            seen = round_.load();
            if (stopping_)
                return;
            decoder.next();
            done_.fetch_add(1);
            done_.notify_all();
        }
    }

    std::vector<std::unique_ptr<PlainDecoder>> decoders_;
    std::vector<std::thread> threads_;
    std::atomic<int> round_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> stopping_{false};
};

// The services a movie layer renders through: drawing, effects, edit, the input service and caches.
struct MovieStack {
    Bench::DrawingServices drawing;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Edit::EditService>::Holder edit;
    System::Singleton<Plugin::InputService>::Holder input{std::make_shared<System::IniFile>()};
    System::Singleton<Cache::CacheService>::Holder caches{Plugin::InputService::Get(),
                                                          std::make_shared<System::IniFile>()};
    std::shared_ptr<Edit::Scene> scene;

    MovieStack() {
        Plugin::InputService::Get()->updateExtTypeList();
        scene = Edit::EditService::Get()->getProject().findScene(0);
        scene->videoWidth = kWidth;
        scene->videoHeight = kHeight;
        scene->videoRate = 25;
        scene->videoScale = 1;
        scene->audioRate = kAudioRate;
        scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    }
    template <class Input>
    std::shared_ptr<Input> add(int32_t layer, const std::string& path, const char* output) {
        auto input = std::dynamic_pointer_cast<Input>(
            Effect::EffectService::Get()->findEffect(Input::kName).createEffect());
        input->file.setFilePath(path);
        auto object = scene->createEmptyObject(layer, 0, 100000);
        object->effects.push_back(input);
        object->effects.push_back(Effect::EffectService::Get()->findEffect(output).createEffect());
        scene->updateLayerObjectList();
        return input;
    }
};

MovieStack& stack() {
    static MovieStack* made = new MovieStack; // kept: textures and threads go with the process
    return *made;
}

void BM_MovieLayers(benchmark::State& state) {
    Movies& files = movies();
    MovieStack& services = stack();
    static const bool added = [&] {
        for (int i = 0; i < kMovies; ++i)
            services.add<Effect::MovieLoad>(i, files.paths[i], Effect::VideoOutput::kName);
        return true;
    }();
    benchmark::DoNotOptimize(added);
    const bool cached = state.range(0) == 1;
    Cache::CacheService::Get()->getImageCache().setCacheSize(cached ? 2048 : 64);

    Render::RenderVideoWorker worker(*Media::Direct3DService::Get(), *Edit::EditService::Get(), 33554432);
    Bench::WorkerFrameReader frames(worker, kWidth, kHeight);

    PlainDecoders decoders;
    Media::Direct3DService::Get()->makeCurrent();
    GLuint textures[kMovies];
    glCreateTextures(GL_TEXTURE_2D, kMovies, textures);
    for (GLuint texture : textures)
        glTextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
    Bench::PlainQuadLoop plain(textures[0], kWidth, kHeight, {{-1, 1, 1, -1}});
    std::vector<uint8_t> plainBack(std::size_t(kWidth) * kHeight * 8);
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    auto plainFrame = [&] {
        decoders.decodeRound();
        Media::Direct3DService::Get()->makeCurrent();
        for (int i = 0; i < kMovies; ++i)
            glTextureSubImage2D(textures[i], 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE,
                                decoders.bgra(i));
        plain.clear(background);
        plain.draw(kMovies, nullptr, textures);
        plain.readBack(plainBack);
    };

    // The first round warms both: files opened, decoders, buffers and textures made.
    int32_t frame = 0;
    for (; frame < kMovieFrames; ++frame) {
        frames.renderOne(frame);
        plainFrame();
    }
    std::vector<double> workerTimes, plainTimes, ratios;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        frames.renderOne(frame++ % kMovieFrames);
        const auto middle = Clock::now();
        allocations += frames.handedOver - before;
        plainFrame();
        const auto end = Clock::now();
        workerTimes.push_back(seconds(start, middle));
        plainTimes.push_back(seconds(middle, end));
        ratios.push_back(plainTimes.back() / workerTimes.back());
        state.SetIterationTime(workerTimes.back());
    }
    Media::Direct3DService::Get()->makeCurrent();
    glDeleteTextures(kMovies, textures);
    const double workerTime = Bench::median(workerTimes), plainTime = Bench::median(plainTimes);
    state.counters["frames/s"] = workerTime > 0 ? 1 / workerTime : 0;
    state.counters["plain frames/s"] = plainTime > 0 ? 1 / plainTime : 0;
    state.counters["x plain"] = Bench::median(ratios);
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
}

void BM_MovieSound(benchmark::State& state) {
    Movies& files = movies();
    MovieStack& services = stack();
    services.add<Effect::AudioLoad>(kMovies, files.paths[0], Effect::AudioOutput::kName);
    Render::RenderAudioWorker audio(*Edit::EditService::Get());
    std::atomic<int> mixed{0};
    auto mixOne = [&](int32_t frame) {
        const int expected = mixed.load() + 1;
        audio.requestRenderingFrame(Render::OneShot, 0, frame, [to = &mixed](int32_t, Media::AudioBuffer&) {
            to->fetch_add(1);
            to->notify_all();
        });
        for (int seen = mixed.load(); seen < expected; seen = mixed.load())
            mixed.wait(seen);
    };
    for (int32_t frame = 0; frame < kMovieFrames; ++frame)
        mixOne(frame);
    audio.frameThread().flush();

    std::vector<double> rounds;
    uint64_t allocations = 0, mixedFrames = 0;
    for (auto _ : state) {
        const uint64_t before = Test::allocationCount();
        const auto start = Clock::now();
        for (int32_t frame = 0; frame < kMovieFrames; ++frame)
            mixOne(frame);
        const auto end = Clock::now();
        allocations += Test::allocationCount() - before;
        mixedFrames += kMovieFrames;
        rounds.push_back(seconds(start, end));
        state.SetIterationTime(rounds.back());
    }
    audio.frameThread().flush();
    const double round = Bench::median(rounds);
    state.counters["x realtime"] = round > 0 ? (double(kMovieFrames) / 25) / round : 0;
    state.counters["allocs/frame"] = double(allocations) / double(mixedFrames);
}

} // namespace

BENCHMARK(BM_MovieLayers)
    ->ArgName("cached")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(80)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieSound)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
