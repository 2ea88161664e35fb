// Decoding through the decompressors next to FFmpeg decoding the same data directly, in the same run.
// BM_Mjpeg1080p: 300 frames of 1920 x 1080 MJPEG through Media::VideoDecompressor into each output the
// AVI reader may choose (YUY2, 32-bit RGB), against avcodec_send_packet/avcodec_receive_frame alone.
// BM_AudioMinute: one minute of 44.1 kHz stereo (MS ADPCM, MP3) fed in one-second pieces through
// Media::AudioDecompressor into 16-bit PCM, against the decoder alone on the same packets.
// BM_Mpeg4BFrames1080p: 300 frames of 1920 x 1080 MPEG-4 part 2 with two B-frames between references
// (pictures held back one frame) read in order into YUY2, the stream's end drained, against FFmpeg
// decoding the same packets and draining. BM_Mpeg4RandomAccess1080p: 30 frames spread over the same
// stream, each reached from the key frame before it after a jump, against the same seeks through
// FFmpeg (flush, decode from the key frame until the wanted picture comes out).
// Reported: "ours/s" and "ffmpeg/s" (whole runs per second) and "ratio", our median time over FFmpeg's,
// the figure to track: what our layer (conversion to the output format, buffering, the crash guard)
// adds to the codec's own work. For video also "ratio+sws": ours over FFmpeg decoding and converting
// to the same output with its own scaler.

#include "Median.h"
#include "media/codec/AudioDecompressor.h"
#include "media/codec/VideoDecompressor.h"
#include "media/image/ImageBuffer.h"
#include "tests/media/CodecTestKit.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using Bench::median;

// Runs ours, then the baseline, then (when given) the baseline with FFmpeg's own conversion to our
// output, per iteration, after one untimed round of each; reports the rates and the ratios of the
// medians.
template <class Ours, class Baseline>
void measure(benchmark::State& state, Ours&& ours, Baseline&& baseline,
             const std::function<void()>& converted = {}) {
    std::vector<double> ourTimes, baseTimes, convertTimes;
    ours();
    baseline();
    if (converted)
        converted();
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto middle = Clock::now();
        baseline();
        const auto end = Clock::now();
        if (converted) {
            converted();
            convertTimes.push_back(std::chrono::duration<double>(Clock::now() - end).count());
        }
        const double ourSeconds = std::chrono::duration<double>(middle - start).count();
        ourTimes.push_back(ourSeconds);
        baseTimes.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(ourSeconds);
    }
    const double ourMedian = median(ourTimes), baseMedian = median(baseTimes);
    state.counters["ours/s"] = ourMedian > 0 ? 1.0 / ourMedian : 0;
    state.counters["ffmpeg/s"] = baseMedian > 0 ? 1.0 / baseMedian : 0;
    state.counters["ratio"] = baseMedian > 0 ? ourMedian / baseMedian : 0;
    if (converted) {
        const double convertMedian = median(convertTimes);
        state.counters["ratio+sws"] = convertMedian > 0 ? ourMedian / convertMedian : 0;
    }
}

// A decoder on its own, set up as the decompressors set theirs up.
class PlainDecoder {
public:
    PlainDecoder(AVCodecID id, const std::vector<uint8_t>& extra, int width, int height, int rate,
                 int channels, int blockAlign) {
        const AVCodec* decoder = avcodec_find_decoder(id);
        context_ = avcodec_alloc_context3(decoder);
        context_->width = width;
        context_->height = height;
        context_->sample_rate = rate;
        if (channels > 0)
            av_channel_layout_default(&context_->ch_layout, channels);
        context_->block_align = blockAlign;
        context_->thread_count = 1;
        if (!extra.empty()) {
            context_->extradata =
                static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy(extra.begin(), extra.end(), context_->extradata);
            context_->extradata_size = static_cast<int>(extra.size());
        }
        avcodec_open2(context_, decoder, nullptr);
    }
    ~PlainDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    void decode(const uint8_t* data, std::size_t size, const std::function<void(AVFrame*)>& onFrame = {}) {
        packet_->data = const_cast<uint8_t*>(data);
        packet_->size = static_cast<int>(size);
        avcodec_send_packet(context_, packet_);
        while (avcodec_receive_frame(context_, frame_) == 0) {
            benchmark::DoNotOptimize(frame_->data[0]);
            if (onFrame)
                onFrame(frame_);
            av_frame_unref(frame_);
        }
    }
    // The pictures the decoder still holds, then a clean decoder.
    void drain(const std::function<void(AVFrame*)>& onFrame = {}) {
        avcodec_send_packet(context_, nullptr);
        while (avcodec_receive_frame(context_, frame_) == 0) {
            benchmark::DoNotOptimize(frame_->data[0]);
            if (onFrame)
                onFrame(frame_);
            av_frame_unref(frame_);
        }
        avcodec_flush_buffers(context_);
    }
    AVCodecContext* context() { return context_; }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
};

// Frames are stored with the zero padding the decoders may read past the end.
std::vector<std::vector<uint8_t>> padded(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<std::vector<uint8_t>> result = frames;
    for (auto& frame : result)
        frame.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    return result;
}

const Test::EncodedVideo& mjpeg1080p() {
    static const Test::EncodedVideo video =
        Test::encodeVideo("mjpeg", AV_PIX_FMT_YUVJ420P, Media::makeFourCC("MJPG"), 24, 1920, 1080, 300);
    return video;
}

void BM_Mjpeg1080p(benchmark::State& state) {
    const Test::EncodedVideo& video = mjpeg1080p();
    const auto frames = padded(video.frames);
    Media::VideoDecompressor decompressor;
    decompressor.setSourceFormat(video.format.data(), video.format.size());
    decompressor.open(Media::makeFourCC("MJPG"));
    if (state.range(0) == 16)
        decompressor.begin(Media::makeFourCC("YUY2"), 16);
    else
        decompressor.begin(0, 32);
    PlainDecoder plain(AV_CODEC_ID_MJPEG, {}, 1920, 1080, 0, 0, 0);
    // FFmpeg's own conversion to the same output, range included.
    const bool yuy2 = state.range(0) == 16;
    std::vector<uint8_t> picture(decompressor.outputFormat.sizeImage + 256);
    SwsContext* scale =
        sws_getContext(1920, 1080, AV_PIX_FMT_YUV420P, 1920, 1080,
                       yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(scale, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_DEFAULT), yuy2 ? 0 : 1, 0, 1 << 16, 1 << 16);
    const std::function<void(AVFrame*)> convert = [&](AVFrame* frame) {
        uint8_t* destination[4] = {picture.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {1920 * (yuy2 ? 2 : 4), 0, 0, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, 1080, destination, stride);
    };
    measure(
        state,
        [&] {
            for (std::size_t f = 0; f < frames.size(); ++f) {
                if (!decompressor.decode(frames[f].data(), video.frames[f].size(), false))
                    state.SkipWithError(decompressor.lastError().c_str());
            }
        },
        [&] {
            for (std::size_t f = 0; f < frames.size(); ++f)
                plain.decode(frames[f].data(), video.frames[f].size());
        },
        [&] {
            for (std::size_t f = 0; f < frames.size(); ++f)
                plain.decode(frames[f].data(), video.frames[f].size(), convert);
        });
    sws_freeContext(scale);
}

const Test::EncodedVideo& mpeg4BFrames1080p() {
    static const Test::EncodedVideo video =
        Test::encodeVideo("mpeg4", AV_PIX_FMT_YUV420P, Media::makeFourCC("XVID"), 24, 1920, 1080, 300, 12, 2);
    return video;
}

void BM_Mpeg4BFrames1080p(benchmark::State& state) {
    const Test::EncodedVideo& video = mpeg4BFrames1080p();
    const auto frames = padded(video.frames);
    Media::VideoDecompressor decompressor;
    decompressor.setSourceFormat(video.format.data(), video.format.size());
    decompressor.open(Media::makeFourCC("XVID"));
    const std::vector<uint8_t> extra(video.format.begin() + sizeof(System::BitmapInfoHeader),
                                     video.format.end());
    PlainDecoder plain(AV_CODEC_ID_MPEG4, extra, 1920, 1080, 0, 0, 0);
    std::vector<uint8_t> picture(1920 * 1080 * 2 + 256);
    SwsContext* scale = sws_getContext(1920, 1080, AV_PIX_FMT_YUV420P, 1920, 1080, AV_PIX_FMT_YUYV422,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
    const std::function<void(AVFrame*)> convert = [&](AVFrame* frame) {
        uint8_t* destination[4] = {picture.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {1920 * 2, 0, 0, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, 1080, destination, stride);
    };
    std::size_t pictures = 0;
    measure(
        state,
        [&] {
            decompressor.begin(Media::makeFourCC("YUY2"), 16);
            pictures = 0;
            for (std::size_t f = 0; f < frames.size(); ++f)
                pictures +=
                    decompressor.decode(frames[f].data(), video.frames[f].size(), !video.keyFrames[f]);
            while (decompressor.decode(nullptr, 0, true))
                ++pictures;
        },
        [&] {
            for (std::size_t f = 0; f < frames.size(); ++f)
                plain.decode(frames[f].data(), video.frames[f].size());
            plain.drain();
        },
        [&] {
            for (std::size_t f = 0; f < frames.size(); ++f)
                plain.decode(frames[f].data(), video.frames[f].size(), convert);
            plain.drain(convert);
        });
    if (pictures != frames.size())
        state.SkipWithError("a picture is missing");
    sws_freeContext(scale);
}

void BM_Mpeg4RandomAccess1080p(benchmark::State& state) {
    const Test::EncodedVideo& video = mpeg4BFrames1080p();
    const auto frames = padded(video.frames);
    Media::VideoDecompressor decompressor;
    decompressor.setSourceFormat(video.format.data(), video.format.size());
    decompressor.open(Media::makeFourCC("XVID"));
    const std::vector<uint8_t> extra(video.format.begin() + sizeof(System::BitmapInfoHeader),
                                     video.format.end());
    PlainDecoder plain(AV_CODEC_ID_MPEG4, extra, 1920, 1080, 0, 0, 0);
    const auto keyBefore = [&](std::size_t n) {
        while (n > 0 && !video.keyFrames[n])
            --n;
        return n;
    };
    bool missed = false;
    measure(
        state,
        [&] {
            for (std::size_t n = 5; n < frames.size(); n += 10) {
                decompressor.begin(Media::makeFourCC("YUY2"), 16);
                std::size_t fed = keyBefore(n), shown = fed;
                while (shown <= n) {
                    const bool more = fed < frames.size();
                    const bool delivered =
                        more ? decompressor.decode(frames[fed].data(), video.frames[fed].size(),
                                                   !video.keyFrames[fed])
                             : decompressor.decode(nullptr, 0, true);
                    fed += more;
                    shown += delivered;
                    if (!more && !delivered)
                        break;
                }
                missed |= shown != n + 1;
            }
        },
        [&] {
            for (std::size_t n = 5; n < frames.size(); n += 10) {
                avcodec_flush_buffers(plain.context());
                std::size_t fed = keyBefore(n), shown = fed;
                const std::function<void(AVFrame*)> count = [&](AVFrame*) { ++shown; };
                while (shown <= n && fed < frames.size()) {
                    plain.decode(frames[fed].data(), video.frames[fed].size(), count);
                    ++fed;
                }
                if (shown <= n)
                    plain.drain(count);
            }
        });
    if (missed)
        state.SkipWithError("a picture is missing");
}

struct AudioStream {
    Test::EncodedAudio audio;
    AVCodecID id;
};

const AudioStream& minuteOf(int which) {
    static const AudioStream adpcm{Test::encodeAudio("adpcm_ms", 0x0002, 44100, 2, 60.0),
                                   AV_CODEC_ID_ADPCM_MS};
    static const AudioStream mp3{Test::encodeAudio("libmp3lame", 0x0055, 44100, 2, 60.0, 128000),
                                 AV_CODEC_ID_MP3};
    return which == 0 ? adpcm : mp3;
}

void BM_AudioMinute(benchmark::State& state) {
    const AudioStream& stream = minuteOf(static_cast<int>(state.range(0)));
    const Test::EncodedAudio& audio = stream.audio;
    Media::AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    decompressor.begin();
    std::vector<uint8_t> pcm(decompressor.outputBytes.size());
    const std::size_t second = audio.header.avgBytesPerSec;

    const std::vector<uint8_t> extra(audio.format.begin() + sizeof(Media::WaveFormatEx), audio.format.end());
    PlainDecoder plain(stream.id, extra, 0, 0, audio.rate, audio.channels, audio.header.blockAlign);
    std::vector<std::vector<uint8_t>> packets;
    for (std::size_t at = 0, i = 0; i < audio.packetSizes.size(); at += audio.packetSizes[i++])
        packets.emplace_back(audio.data.begin() + static_cast<long>(at),
                             audio.data.begin() + static_cast<long>(at + audio.packetSizes[i]));
    const auto paddedPackets = padded(packets);

    measure(
        state,
        [&] {
            decompressor.clearSource();
            for (std::size_t at = 0; at < audio.data.size(); at += second) {
                decompressor.insertSourceData(audio.data.data() + at,
                                              std::min(second, audio.data.size() - at));
                decompressor.decode();
                decompressor.takeOutput(pcm.data(), pcm.size());
            }
        },
        [&] {
            avcodec_flush_buffers(plain.context());
            for (std::size_t i = 0; i < packets.size(); ++i)
                plain.decode(paddedPackets[i].data(), packets[i].size());
        });
}

// A video round takes seconds: a fixed count gives the medians enough rounds where a minimum time would
// stop at one.
constexpr int kVideoRounds = 5;
BENCHMARK(BM_Mjpeg1080p)
    ->ArgName("bits")
    ->Arg(16)
    ->Arg(32)
    ->UseManualTime()
    ->Iterations(kVideoRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpeg4BFrames1080p)->UseManualTime()->Iterations(kVideoRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpeg4RandomAccess1080p)
    ->UseManualTime()
    ->Iterations(kVideoRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AudioMinute)->ArgName("mp3")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
