// 300 frames of a 1920 x 1080 scene of 10 image layers with a tone, exported as an "RGB24bit" /
// "PCM16bit" AVI through the export's fetches and writer, as the output worker runs them. In the same
// iteration, the same frames and sound requested from the render workers directly (each frame
// converted to the fetch's format in the worker's callback, as the fetch does) and written by FFmpeg
// in this process (libswscale BGR0 -> BGR24, the rawvideo encoder with its packets from a pool, the
// pcm_s16le encoder, the AVI muxer) to the same folder, in memory where /dev/shm exists. Reported:
// "frames/s" of the whole export; the writer's time per frame (the export less its waits in the
// fetches) next to FFmpeg's ("x ffmpeg": writer over FFmpeg, target <= 1.5; "ffmpeg scale" is
// libswscale's share); the fetches' waits per frame next to the direct requests ("x direct": waits
// over direct, target <= 1.15). Both ratios also in CPU time, which a loaded machine disturbs far
// less: "x ffmpeg cpu" of the calling thread, "x direct cpu" of the threads other than the caller's.
// And "allocs/frame" of writer, fetches and workers after warm-up: the allocations of a 300-frame
// export less those of a 100-frame one, over 200 (target 0). Then the same 300 frames exported by an
// output plug-in that writes raw BGR24 frames and a WAV, fetching 4 frames ahead: "plugin frames/s"
// and "x avi", its frames per second over the AVI writer's (target >= 0.9). Run with LP_NUM_THREADS=1
// and 8 on the software driver.

#include "AllocationCount.h"
#include "DrawingServices.h"
#include "ImageInput.h"
#include "RenderScene.h"
#include "Targets.h"
#include "TempFolder.h"
#include "edit/model/LayerObjectList.h"
#include "media/audio/AudioBuffer.h"
#include "media/gpu/GpuBuffer.h"
#include "plugin/output/AviFileSave.h"
#include "plugin/output/ExternalOutputFile.h"
#include "plugin/output/ExternalOutputPlugin.h"
#include "plugin/output/OutputService.h"
#include "render/RenderAudioWorker.h"
#include "render/RenderVideoWorker.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kLayers = 10;
constexpr int32_t kFrames = 300;
constexpr int32_t kShortFrames = 100;
constexpr int32_t kAudioRate = 44100;
constexpr uint32_t kVideoFormat = Media::PixelFormat::B8G8R8X8_UNORM;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double cpuSeconds(clockid_t clock) {
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// CPU time of the process's other threads: the renders, which this thread only waits for. Wall time
// swells with the machine's load; this does far less.
struct OtherThreadsCpu {
    double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    double elapsed() const {
        return (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) -
               (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread);
    }
};

// A sine on the left, a cosine on the right, from the object's first sample.
class ToneInput : public Effect::EffectBase {
public:
    ToneInput() : EffectBase("ベンチ音声", kInput, kAudio) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ToneInput>(); }
    Media::AudioBufferPtr inputAudio(Render::RenderAudioTarget& target) override {
        Media::AudioBufferPtr out = target.takeBuffer(static_cast<uint32_t>(target.sampleCount), 2);
        for (int32_t i = 0; i < target.sampleCount; ++i) {
            const double phase = 2 * 3.14159265358979 * 440.0 *
                                 static_cast<double>(target.objectSamplePosition + i) / target.audioRate;
            out->getBuffer(0)[i] = static_cast<float>(0.25 * std::sin(phase));
            out->getBuffer(1)[i] = static_cast<float>(0.25 * std::cos(phase));
        }
        return out;
    }
};

void check(int result, const char* call) {
    if (result < 0)
        throw std::runtime_error(std::string("ffmpeg: ") + call);
}

// FFmpeg's side: BGR0 frames and 16-bit stereo blocks into an AVI of rawvideo BGR24 and PCM.
class FfmpegAvi {
public:
    FfmpegAvi(const std::string& path, int width, int height, int rate, int audioRate) {
        check(avformat_alloc_output_context2(&format_, nullptr, "avi", path.c_str()), "alloc_output");
        packets_ = av_buffer_pool_init(width * height * 3 + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
        video_ = openEncoder(AV_CODEC_ID_RAWVIDEO, [&](AVCodecContext* c) {
            c->width = width;
            c->height = height;
            c->pix_fmt = AV_PIX_FMT_BGR24;
            c->time_base = {1, rate};
            c->opaque = packets_;
            c->get_encode_buffer = &pooledPacket;
        });
        audio_ = openEncoder(AV_CODEC_ID_PCM_S16LE, [&](AVCodecContext* c) {
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            c->sample_rate = audioRate;
            av_channel_layout_default(&c->ch_layout, 2);
            c->time_base = {1, audioRate};
        });
        check(avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
        check(avformat_write_header(format_, nullptr), "write_header");
        scale_ = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_BGR24, SWS_POINT,
                                nullptr, nullptr, nullptr);
        picture_ = av_frame_alloc();
        picture_->format = AV_PIX_FMT_BGR24;
        picture_->width = width;
        picture_->height = height;
        check(av_frame_get_buffer(picture_, 0), "frame_get_buffer");
        sound_ = av_frame_alloc();
        sound_->format = AV_SAMPLE_FMT_S16;
        sound_->sample_rate = audioRate;
        av_channel_layout_default(&sound_->ch_layout, 2);
        sound_->nb_samples = audioRate;
        check(av_frame_get_buffer(sound_, 0), "frame_get_buffer");
        packet_ = av_packet_alloc();
    }
    ~FfmpegAvi() {
        av_packet_free(&packet_);
        av_frame_free(&picture_);
        av_frame_free(&sound_);
        sws_freeContext(scale_);
        for (Stream* stream : {&video_, &audio_})
            avcodec_free_context(&stream->codec);
        if (format_ != nullptr && format_->pb != nullptr)
            avio_closep(&format_->pb);
        avformat_free_context(format_);
        // Last: buffers still in packets return to it as those go.
        av_buffer_pool_uninit(&packets_);
    }

    void writeVideo(const uint8_t* pixels, int pitch) {
        check(av_frame_make_writable(picture_), "make_writable");
        const uint8_t* source[1] = {pixels};
        const int stride[1] = {pitch};
        const Clock::time_point began = Clock::now();
        sws_scale(scale_, source, stride, 0, picture_->height, picture_->data, picture_->linesize);
        scaleSeconds += seconds(Clock::now() - began);
        picture_->pts = videoPts_++;
        send(video_, picture_);
    }
    void writeAudio(const uint8_t* samples, int count) {
        check(av_frame_make_writable(sound_), "make_writable");
        sound_->nb_samples = count;
        std::memcpy(sound_->data[0], samples, static_cast<std::size_t>(count) * 4);
        sound_->pts = audioPts_;
        audioPts_ += count;
        send(audio_, sound_);
    }
    void finish() {
        send(video_, nullptr);
        send(audio_, nullptr);
        check(av_write_trailer(format_), "write_trailer");
    }

    double scaleSeconds = 0;
    double muxSeconds = 0;

private:
    // The video encoder's packets come from kept buffers, as our writer's frame bytes do. Left to the
    // default, each frame's 6 MB packet is fresh memory whose page faults cost ~250 ms a frame on a
    // loaded virtual machine, ten times the copy and the write together.
    static int pooledPacket(AVCodecContext* codec, AVPacket* packet, int flags) {
        auto* pool = static_cast<AVBufferPool*>(codec->opaque);
        AVBufferRef* buffer = av_buffer_pool_get(pool);
        if (buffer == nullptr)
            return AVERROR(ENOMEM);
        if (static_cast<std::size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE > buffer->size) {
            av_buffer_unref(&buffer);
            return avcodec_default_get_encode_buffer(codec, packet, flags);
        }
        packet->buf = buffer;
        packet->data = buffer->data;
        std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return 0;
    }

    struct Stream {
        AVCodecContext* codec = nullptr;
        AVStream* stream = nullptr;
    };
    template <class Set> Stream openEncoder(AVCodecID id, Set&& set) {
        Stream out;
        const AVCodec* codec = avcodec_find_encoder(id);
        out.codec = avcodec_alloc_context3(codec);
        set(out.codec);
        check(avcodec_open2(out.codec, codec, nullptr), "open2");
        out.stream = avformat_new_stream(format_, nullptr);
        check(avcodec_parameters_from_context(out.stream->codecpar, out.codec), "parameters");
        out.stream->time_base = out.codec->time_base;
        return out;
    }
    void send(Stream& stream, AVFrame* frame) {
        check(avcodec_send_frame(stream.codec, frame), "send_frame");
        while (avcodec_receive_packet(stream.codec, packet_) == 0) {
            av_packet_rescale_ts(packet_, stream.codec->time_base, stream.stream->time_base);
            packet_->stream_index = stream.stream->index;
            const Clock::time_point began = Clock::now();
            check(av_interleaved_write_frame(format_, packet_), "write_frame");
            muxSeconds += seconds(Clock::now() - began);
        }
    }

    AVFormatContext* format_ = nullptr;
    Stream video_, audio_;
    SwsContext* scale_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* sound_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVBufferPool* packets_ = nullptr;
    int64_t videoPts_ = 0;
    int64_t audioPts_ = 0;
};

// One frame and its sound from the workers, converted in their callbacks as the export's fetches do;
// the caller waits for each hand-over.
class DirectReader {
public:
    DirectReader(Render::RenderVideoWorker& video, Render::RenderAudioWorker& audio)
        : video_(video), audio_(audio) {
        sound.format = Plugin::kAudioFormatPcm;
        sound.bits = 16;
        sound.channels = 2;
    }

    void read(int32_t frame) {
        const int expected = done_.load() + 2;
        video_.requestRenderingFrame(Render::OneShot, 0, frame,
                                     [to = this](int32_t, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                                         to->image = buffer.convertToImageBuffer(kVideoFormat, true);
                                         to->handOver();
                                     });
        video_.frameThread().flush();
        audio_.requestRenderingFrame(Render::OneShot, 0, frame,
                                     [to = this](int32_t, Media::AudioBuffer& buffer) {
                                         buffer.convertTo(to->sound);
                                         to->handOver();
                                     });
        audio_.frameThread().flush();
        for (int seen = done_.load(); seen < expected; seen = done_.load())
            done_.wait(seen);
    }

    std::shared_ptr<Media::ImageBuffer> image;
    Media::RawAudioBuffer sound;

private:
    void handOver() {
        done_.fetch_add(1);
        done_.notify_all();
    }
    Render::RenderVideoWorker& video_;
    Render::RenderAudioWorker& audio_;
    std::atomic<int> done_{0};
};

struct ExportRun {
    double seconds = 0;
    double waitSeconds = 0;
    double renderCpuSeconds = 0;
    double writerCpuSeconds = 0;
    uint64_t allocations = 0;
};

ExportRun exportFrames(const Plugin::OutputScene& scene, int32_t frames, const Plugin::OutputSources& sources,
                       const std::string& path) {
    Plugin::OutputScene range = scene;
    range.selectStart = 0;
    range.selectEnd = frames - 1;
    Plugin::AviFileSaveFile file(path, range, sources, kVideoFormat, Plugin::kAudioFormatPcm);
    const uint64_t allocations = Test::allocationCount();
    const Clock::time_point began = Clock::now();
    const OtherThreadsCpu others;
    const double writerCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    file.save();
    ExportRun run;
    run.writerCpuSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - writerCpu;
    run.renderCpuSeconds = others.elapsed();
    run.seconds = seconds(Clock::now() - began);
    run.allocations = Test::allocationCount() - allocations;
    run.waitSeconds = static_cast<double>(file.fetchWaitNs) / 1e9;
    std::filesystem::remove(path);
    return run;
}

// The plug-in's export of the same range: its raw frames, its WAV and its notes removed afterwards.
double exportThroughPlugin(const Plugin::ExternalOutputPlugin& writer, const Plugin::OutputScene& scene,
                           int32_t frames, const Plugin::OutputSources& sources, const std::string& path) {
    Plugin::OutputScene range = scene;
    range.selectStart = 0;
    range.selectEnd = frames - 1;
    Plugin::ExternalOutputFile file(path, range, sources, writer.library());
    const Clock::time_point began = Clock::now();
    if (!file.save())
        throw std::runtime_error("the output plug-in failed");
    const double elapsed = seconds(Clock::now() - began);
    for (const char* suffix : {"", ".wav", ".info"})
        std::filesystem::remove(path + suffix);
    return elapsed;
}

void BM_Export(benchmark::State& state) {
    static Bench::DrawingServices services;
    Bench::RenderScene bench(kWidth, kHeight);
    bench.scene->background = {0.1f, 0.2f, 0.3f, 1.0f};
    bench.scene->videoRate = 30;
    bench.scene->videoScale = 1;
    bench.scene->audioRate = kAudioRate;
    bench.addImageLayers(kLayers);
    auto sound = bench.scene->createEmptyObject(kLayers + 1, 0, 1000);
    sound->effects.push_back(std::make_shared<ToneInput>());
    sound->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::AudioOutput::kName).createEffect());
    bench.scene->updateLayerObjectList();

    Render::RenderVideoWorker video(*Media::Direct3DService::Get(), bench.editService, 33554432);
    Render::RenderAudioWorker audio(bench.editService);
    // As the output service has them: several loaders reading frames back beside the renders.
    Plugin::VideoReadBack readBack(Plugin::OutputService::kVideoLoaders);
    Plugin::VideoFrameCache videoCache(0, Plugin::OutputService::kVideoLoaders);
    Plugin::AudioFrameCache audioCache(0);
    const Plugin::OutputSources sources{&video, &audio, &videoCache, &audioCache, &readBack};
    Plugin::OutputScene scene = Plugin::OutputScene::from(*bench.scene);
    scene.lastFrame = kFrames - 1;

    // A 300-frame file is 1.8 GB: in memory where there is a memory file system, and each file removed
    // once written.
    const Bench::TempFolder made(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    const std::filesystem::path folder = made.path();
    const std::string ours = (folder / "export.avi").string();
    const std::string theirs = (folder / "ffmpeg.avi").string();

    const Plugin::ExternalOutputPlugin plugin(TAVRIN2_BENCH_OUTPUT_PLUGIN);
    // The plug-in reads "ahead" in its path: caches of 8, 4 frames fetched ahead.
    const std::string pluginFile = (folder / "plugin-ahead.raw").string();

    // Warm-up: shaders, kept buffers, the caches' workers.
    exportFrames(scene, 30, sources, ours);
    exportThroughPlugin(plugin, scene, 30, sources, pluginFile);

    double exportSeconds = 0, writerSeconds = 0, waitSeconds = 0, directSeconds = 0, ffmpegSeconds = 0;
    double allocationsPerFrame = 0, scaleSeconds = 0, muxSeconds = 0, waitCpuSeconds = 0,
           directCpuSeconds = 0, writerCpuSeconds = 0, ffmpegCpuSeconds = 0, pluginSeconds = 0;
    int64_t iterations = 0;
    for (auto _ : state) {
        DirectReader reader(video, audio);
        {
            FfmpegAvi ffmpeg(theirs, kWidth, kHeight, 30, kAudioRate);
            for (int32_t frame = 0; frame < kFrames; ++frame) {
                const Clock::time_point began = Clock::now();
                const OtherThreadsCpu others;
                reader.read(frame);
                directCpuSeconds += others.elapsed();
                const Clock::time_point read = Clock::now();
                const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                ffmpeg.writeVideo(reader.image->pixels.data(), static_cast<int>(reader.image->pitch));
                ffmpeg.writeAudio(reader.sound.bytes.data(), static_cast<int>(reader.sound.samples));
                ffmpegCpuSeconds += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
                directSeconds += seconds(read - began);
                ffmpegSeconds += seconds(Clock::now() - read);
                reader.image.reset();
            }
            const Clock::time_point began = Clock::now();
            const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            ffmpeg.finish();
            ffmpegCpuSeconds += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
            ffmpegSeconds += seconds(Clock::now() - began);
            scaleSeconds += ffmpeg.scaleSeconds;
            muxSeconds += ffmpeg.muxSeconds;
        }
        std::filesystem::remove(theirs);

        const ExportRun full = exportFrames(scene, kFrames, sources, ours);
        const ExportRun part = exportFrames(scene, kShortFrames, sources, ours);
        pluginSeconds += exportThroughPlugin(plugin, scene, kFrames, sources, pluginFile);
        exportSeconds += full.seconds;
        waitSeconds += full.waitSeconds;
        waitCpuSeconds += full.renderCpuSeconds;
        writerCpuSeconds += full.writerCpuSeconds;
        writerSeconds += full.seconds - full.waitSeconds;
        allocationsPerFrame +=
            (static_cast<double>(full.allocations) - static_cast<double>(part.allocations)) /
            (kFrames - kShortFrames);
        ++iterations;
    }
    const double n = static_cast<double>(iterations);
    const double frames = n * kFrames;
    state.counters["frames/s"] = frames / exportSeconds;
    state.counters["writer ms/frame"] = writerSeconds * 1000 / frames;
    state.counters["ffmpeg ms/frame"] = ffmpegSeconds * 1000 / frames;
    state.counters["ffmpeg scale ms/frame"] = scaleSeconds * 1000 / frames;
    state.counters["ffmpeg mux ms/frame"] = muxSeconds * 1000 / frames;
    Bench::checkAtMost(state, "x ffmpeg", writerSeconds / ffmpegSeconds, 1.5);
    state.counters["wait ms/frame"] = waitSeconds * 1000 / frames;
    state.counters["direct ms/frame"] = directSeconds * 1000 / frames;
    Bench::checkAtMost(state, "x direct", waitSeconds / directSeconds, 1.15);
    state.counters["writer cpu ms/frame"] = writerCpuSeconds * 1000 / frames;
    state.counters["ffmpeg cpu ms/frame"] = ffmpegCpuSeconds * 1000 / frames;
    state.counters["x ffmpeg cpu"] = writerCpuSeconds / ffmpegCpuSeconds;
    state.counters["render cpu ms/frame"] = waitCpuSeconds * 1000 / frames;
    state.counters["direct cpu ms/frame"] = directCpuSeconds * 1000 / frames;
    state.counters["x direct cpu"] = waitCpuSeconds / directCpuSeconds;
    Bench::checkAtMost(state, "allocs/frame", allocationsPerFrame / n, 0);
    state.counters["plugin frames/s"] = frames / pluginSeconds;
    Bench::checkAtLeast(state, "x avi", exportSeconds / pluginSeconds, 0.9);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
