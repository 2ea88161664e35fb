// Jumps into a 10-minute MP3 WAV file: one second of sound read at a random block, through
// Media::AudioDecompressor's index (pre-roll, frames up to the exact place, 16-bit output), against
// FFmpeg's own seek and decode of the same file (av_seek_frame, flush, decode until the second is out).
// The file is made at the start through libavcodec's MP3 encoder and libavformat's WAV muxer.
// Reported: "ours/s" and "ffmpeg/s" (jumps per second), "ratio", our median time over FFmpeg's, and
// "allocs/block", the operator new calls per jump after the first round.

#include "AllocationCount.h"
#include "Median.h"
#include "TempFolder.h"
#include "core/file/File.h"
#include "media/codec/AudioDecompressor.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Doubles as the length of a block: a block is one second, so block b starts at sample b * kRate
// for both readers, and each jump asks for kRate samples.
constexpr int kRate = 44100;
constexpr int kSeconds = 600;

// Encodes kSeconds of a two-tone stereo sound as MP3 into a WAV file; false without an MP3 encoder.
bool makeFile(const std::string& path) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (encoder == nullptr)
        return false;
    AVFormatContext* format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, "wav", path.c_str());
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    context->sample_rate = kRate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
    context->bit_rate = 128000;
    context->compression_level = 9; // the fastest: the file is only the bench's input
    if (avcodec_open2(context, encoder, nullptr) < 0)
        return false;
    // Copied only after avcodec_open2, which settles the values the muxer needs, and before
    // avformat_write_header, which writes the format chunk from them.
    avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = {1, kRate};
    avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(format, nullptr) < 0)
        return false;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // The encoder sets frame_size when it opens, and every frame but the last must hold exactly
    // that many samples.
    frame->nb_samples = context->frame_size;
    frame->format = context->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame, 0);
    // Takes out whatever packets are ready. The encoder may hold sound back, so one frame sent can
    // yield no packet; the loop then just ends until the next call.
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            packet->stream_index = 0;
            // The muxer may change the stream's time base while writing the header, so timestamps
            // are converted rather than assumed equal.
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            av_interleaved_write_frame(format, packet);
        }
    };
    int64_t at = 0;
    // Only whole frames are sent, so the sound can run a little past kSeconds: with 1152-sample
    // frames, 26,460,000 samples take 22,969 frames, which is 26,460,288 samples.
    while (at < int64_t{kRate} * kSeconds) {
        // The encoder may still hold a reference to the buffer sent last time; this gives the
        // frame its own copy before the samples are overwritten.
        av_frame_make_writable(frame);
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double t = double(at + i) / kRate;
            const double left = 0.4 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 3000 * t);
            // The peaks stay at or below 0.5 on the left and 0.4 on the right, so the scaling to
            // integers below cannot overflow.
            const double right = 0.4 * std::sin(2 * M_PI * 660 * t);
            for (int c = 0; c < 2; ++c) {
                const double v = c == 0 ? left : right;
                if (frame->format == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(frame->data[c])[i] = float(v);
                else if (frame->format == AV_SAMPLE_FMT_S16P)
                    reinterpret_cast<int16_t*>(frame->data[c])[i] = int16_t(v * 32767);
                else if (frame->format == AV_SAMPLE_FMT_S32P)
                    reinterpret_cast<int32_t*>(frame->data[c])[i] = int32_t(v * 2147483647.0);
            }
        }
        frame->pts = at;
        at += frame->nb_samples;
        avcodec_send_frame(context, frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended, so the second drain gets the
    // packets it held back. The trailer must follow them, since it completes the sizes in the
    // header that readChunks relies on.
    avcodec_send_frame(context, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_free_context(format);
    return true;
}

// The WAV file's format chunk and its data chunk's place.
bool readChunks(const std::string& path, std::vector<uint8_t>& fmt, int64_t& dataOffset, int64_t& dataSize) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts after the 12 bytes of "RIFF", size and "WAVE". Each chunk then has a 4-byte name and
    // a 4-byte size before its contents.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        if (std::memcmp(bytes.data() + pos, "fmt ", 4) == 0)
            fmt.assign(bytes.begin() + long(pos) + 8, bytes.begin() + long(pos) + 8 + size);
        if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            dataOffset = int64_t(pos) + 8;
            // Never reaches past the bytes really in the file, whatever size the chunk states.
            dataSize = std::min<int64_t>(size, int64_t(bytes.size()) - dataOffset);
            // The walk ends at the data chunk, so a format chunk counts only if it came earlier.
            return !fmt.empty();
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// FFmpeg reading the same file: a seek to the block's time, then decoding until its second is out.
class FfmpegSeek {
public:
    explicit FfmpegSeek(const std::string& path) {
        avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
        avformat_find_stream_info(format_, nullptr);
        const AVCodec* decoder = avcodec_find_decoder(format_->streams[0]->codecpar->codec_id);
        context_ = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(context_, format_->streams[0]->codecpar);
        // Keeps the decoding on the calling thread.
        context_->thread_count = 1;
        avcodec_open2(context_, decoder, nullptr);
    }
    ~FfmpegSeek() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
        avformat_close_input(&format_);
    }
    void read(int block) {
        const AVRational base = format_->streams[0]->time_base;
        const int64_t target = av_rescale_q(int64_t(block) * kRate, {1, kRate}, base);
        // Lands at or before the target, so the block's start is not jumped over.
        av_seek_frame(format_, 0, target, AVSEEK_FLAG_BACKWARD);
        // The decoder still carries state from the previous place, which must not mix into the
        // sound after the jump.
        avcodec_flush_buffers(context_);
        int64_t out = 0;
        // Counts whole decoded frames, so it may overshoot: with 1152 samples each, 39 frames give
        // 44,928. The end of the file also stops it.
        while (out < kRate && av_read_frame(format_, packet_) >= 0) {
            avcodec_send_packet(context_, packet_);
            av_packet_unref(packet_);
            while (avcodec_receive_frame(context_, frame_) == 0) {
                out += frame_->nb_samples;
                benchmark::DoNotOptimize(frame_->data[0]);
                av_frame_unref(frame_);
            }
        }
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
};

void BM_Mp3WavRandomBlock(benchmark::State& state) {
    const Bench::TempFolder folder;
    const std::string path = folder / "seek.wav";
    if (!makeFile(path)) {
        state.SkipWithError("no MP3 encoder in libavcodec");
        return;
    }
    std::vector<uint8_t> fmt;
    int64_t dataOffset = 0, dataSize = 0;
    if (!readChunks(path, fmt, dataOffset, dataSize)) {
        state.SkipWithError("the WAV file has no data");
        return;
    }
    Media::AudioDecompressor decompressor;
    decompressor.setSourceFormat(fmt.data(), fmt.size());
    System::File file;
    file.open(path, System::File::kRead);
    // The index is built once here, before the timed rounds, so its cost is not part of a jump.
    if (!decompressor.begin() || decompressor.indexStream(file, dataOffset, dataSize) <= 0) {
        state.SkipWithError("the decompressor did not take the file");
        return;
    }
    std::vector<uint8_t> out(std::size_t{kRate} * decompressor.outputFormat().blockAlign);
    FfmpegSeek ffmpeg(path);

    std::mt19937 random(11);
    // Both bounds are included: the last possible block, 598, ends at second 599, so a full second
    // is there to read.
    std::uniform_int_distribution<int> blocks(0, kSeconds - 2);
    constexpr int kJumps = 20;
    std::vector<int> order(kJumps);
    for (int& block : order)
        block = blocks(random);
    auto ours = [&] {
        for (int block : order)
            decompressor.readFrames(file, int64_t(block) * kRate, kRate, out.data());
    };
    auto baseline = [&] {
        for (int block : order)
            ffmpeg.read(block);
    };
    // An untimed round for each side, so that first-use work and allocations stay out of the
    // figures.
    ours();
    baseline();
    std::vector<double> ourTimes, baseTimes;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const uint64_t before = Test::allocationCount();
        ours();
        // Counted around our jumps alone, so neither FFmpeg's allocations nor the growth of the
        // time vectors is included.
        allocations += Test::allocationCount() - before;
        const auto middle = Clock::now();
        baseline();
        const auto end = Clock::now();
        ourTimes.push_back(std::chrono::duration<double>(middle - start).count() / kJumps);
        baseTimes.push_back(std::chrono::duration<double>(end - middle).count() / kJumps);
        // The benchmark's own reported time covers only our jumps, as the baseline runs in the
        // same iteration.
        state.SetIterationTime(ourTimes.back() * kJumps);
    }
    const double ourMedian = Bench::median(ourTimes), baseMedian = Bench::median(baseTimes);
    state.counters["ours/s"] = 1.0 / ourMedian;
    state.counters["ffmpeg/s"] = 1.0 / baseMedian;
    // Time over time, so lower is better for us: 2 ms against 4 ms gives 0.5.
    state.counters["ratio"] = ourMedian / baseMedian;
    state.counters["allocs/block"] = double(allocations) / double(state.iterations() * kJumps);
    std::filesystem::remove(path);
}
BENCHMARK(BM_Mp3WavRandomBlock)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
