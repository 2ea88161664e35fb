#include "plugin/InputService.h"
#include "plugin/WaveFileReader.h"

#include "core/file/IniFile.h"
#include "media/audio/AudioBuffer.h"
#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <numeric>
#include <random>

namespace WavReaderTests {

constexpr int kRate = 8000;

class WavReaderTest : public ::testing::Test {
protected:
    std::shared_ptr<Plugin::InputFile> open(const std::string& name) {
        return Plugin::WaveFileReader().openFile(folder_ / name, 0);
    }
    std::string write(const std::string& name, const ::Test::MuxedStream& stream) {
        ::Test::writeMuxed(folder_ / name, "wav", {stream});
        return ::Test::readBytes(folder_ / name);
    }
    std::string patched(const std::string& name, const std::string& bytes) {
        ::Test::writeBytes(folder_ / name, bytes);
        return name;
    }
    // Samples of `block` that differ from the tone (zeros past `soundFrames`) by more than `tolerance`.
    static int wrongSamples(const Media::AudioBlockBuffer& audio, int32_t block, int rate,
                            std::size_t soundFrames, float tolerance) {
        int wrong = 0;
        for (int i = 0; i < rate; ++i) {
            const std::size_t at = std::size_t(block) * rate + i;
            for (int c = 0; c < 2; ++c) {
                const float expected = at < soundFrames ? ::Test::sourceSample(at, c, rate) / 32768.0f : 0.0f;
                wrong += std::fabs(audio.getBuffer(c)[i] - expected) > tolerance;
            }
        }
        return wrong;
    }

    ::Test::TempFolder folder_;
};

TEST_F(WavReaderTest, PcmBlocksEndInZeros) {
    write("tone.wav", ::Test::pcmAudio(kRate, 2, 2.5));
    write("tone24.wav", ::Test::pcmAudio(kRate, 2, 2.5, 24));
    Plugin::InputService input(std::make_shared<System::IniFile>());
    input.updateExtTypeList();
    for (const char* name : {"tone.wav", "tone24.wav"}) {
        auto file = input.getFile(folder_ / name, 2);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->plugin->name, "Wave File Reader");
        EXPECT_EQ(file->flag, 2);
        EXPECT_EQ(file->audioSampleNum, kRate * 5 / 2);
        EXPECT_EQ(file->audioBitNum, std::string(name) == "tone.wav" ? 16 : 24);
        EXPECT_EQ(file->audioFormat, 1);
        // Block 2 holds half a second of sound and half of zeros; block 3 only zeros.
        for (int32_t block : {0, 2, 1, 3}) {
            auto audio = file->readAudio(block);
            ASSERT_TRUE(audio);
            EXPECT_EQ(wrongSamples(*audio, block, kRate, kRate * 5 / 2, 1e-4f), 0)
                << name << " block " << block;
        }
        EXPECT_TRUE(::Test::failureOf([&] { file->readVideo(0); }).starts_with("not implement."));
    }
    EXPECT_TRUE(::Test::failureOf([&] {
                    input.openFile(folder_ / "tone.wav", 1);
                }).starts_with("not supported file."));
    EXPECT_TRUE(input.isAudioFile("x.WAV"));
    EXPECT_FALSE(input.isVideoFile("x.wav"));
}

TEST_F(WavReaderTest, AdpcmBlocksHoldTheTone) {
    write("adpcm.wav", ::Test::adpcmAudio(22050, 2, 3.0));
    auto file = open("adpcm.wav");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->audioFormat, 1);
    EXPECT_EQ(file->audioBitNum, 16);
    EXPECT_NEAR(double(file->audioSampleNum), 3.0 * 22050, 2048);
    // The tone runs on across block ends (the first samples of the encoder's output settle in).
    for (int32_t block : {0, 1, 2}) {
        auto audio = file->readAudio(block);
        ASSERT_TRUE(audio);
        EXPECT_LE(wrongSamples(*audio, block, 22050, SIZE_MAX, 0.05f), block == 0 ? 20 : 0)
            << "block " << block;
    }
    // A jump starts the decoder again at the source block that holds the block's first sample.
    auto jumped = file->readAudio(1);
    double energy = 0;
    for (int i = 0; i < 22050; ++i)
        energy += jumped->getBuffer(0)[i] * jumped->getBuffer(0)[i];
    EXPECT_NEAR(std::sqrt(energy / 22050), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_TRUE(file->readAudio(3));
}

// The last frames of compressed sound (here AC-3, whose parser keeps a frame until the next one
// begins) come out at the end of the file's data, in WAV and AVI files alike: the sound is as long as
// the codec's own decode of the stream, sample for sample. The AVI file's audio format carries the
// codec's largest frame as its block align, its stream header the frame it really uses.
TEST_F(WavReaderTest, CompressedSoundRunsToTheEndOfTheStream) {
    constexpr int kAc3Rate = 48000;
    const ::Test::EncodedAudio encoded = ::Test::ac3Tone(2, 2.5);
    const std::vector<int16_t> reference = ::Test::referenceDecode(encoded, "ac3");
    const std::size_t length = reference.size() / 2;
    ASSERT_GE(length, encoded.source.size() / 2);
    ASSERT_LT(length, std::size_t(3 * kAc3Rate));
    const ::Test::MuxedStream stream = ::Test::encodedAudio(encoded, AV_CODEC_ID_AC3, 768, 1536);
    ::Test::writeMuxed(folder_ / "ac3.wav", "wav", {stream});
    ::Test::writeMuxed(folder_ / "ac3.avi", "avi", {::Test::mjpegVideo(16, 16, 3), stream});

    Plugin::InputService input(std::make_shared<System::IniFile>());
    input.updateExtTypeList();
    for (const char* name : {"ac3.wav", "ac3.avi"}) {
        auto file = input.getFile(folder_ / name, 2);
        ASSERT_TRUE(file) << name;
        ASSERT_EQ(file->audioRate, kAc3Rate) << name;
        EXPECT_EQ(file->audioSampleNum, int64_t(length)) << name;
        int wrong = 0;
        for (int32_t block = 0; block < 4; ++block) {
            auto audio = file->readAudio(block);
            for (int i = 0; i < kAc3Rate; ++i) {
                const std::size_t at = std::size_t(block) * kAc3Rate + i;
                for (int c = 0; c < 2; ++c) {
                    const float expected = at < length ? reference[at * 2 + c] / 32768.0f : 0.0f;
                    wrong += std::fabs(audio->getBuffer(c)[i] - expected) > 1.5f / 32768;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name;
        // A jump finds its place in the stream's own units: block 1 read after the end holds the tone.
        auto jumped = file->readAudio(1);
        double energy = 0;
        for (int i = 0; i < kAc3Rate; ++i)
            energy += jumped->getBuffer(0)[i] * jumped->getBuffer(0)[i];
        EXPECT_NEAR(std::sqrt(energy / kAc3Rate), 0.5 / std::sqrt(2.0), 0.02) << name;
    }
}

TEST_F(WavReaderTest, HeadersThatGiveNoAudio) {
    const std::string bytes = write("base.wav", ::Test::pcmAudio(kRate, 2, 1.0));
    const std::size_t fmt = ::Test::findTag(bytes, "fmt ") + 8;
    const std::size_t data = ::Test::findTag(bytes, "data");
    ASSERT_NE(data, std::string::npos);
    // A "fmt " of 0x10000 bytes in front of the real one.
    std::string huge = bytes;
    std::string big("fmt \0\0\1\0", 8);
    big.append(0x10000, '\0');
    huge.insert(12, big);
    ::Test::putU32(huge, 4, uint32_t(huge.size() - 8));
    const ::Test::BytePatch cases[] = {
        {"channels0.wav", fmt + 2, 0, 2}, {"rate0.wav", fmt + 4, 0, 4},  {"short-fmt.wav", fmt - 4, 14, 4},
        {"tag.wav", fmt, 0x1234, 2},      {"no-data.wav", data, 'x', 1}, {"no-fmt.wav", fmt - 8, 'x', 1},
        {"avi.wav", 8, 'X', 1},           {"riff.wav", 0, 'X', 1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(open(patched(c.name, ::Test::patchedCopy(bytes, c)))) << c.name;
    ::Test::LogCapture log;
    EXPECT_FALSE(open(patched("huge-fmt.wav", huge)));
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(),
                            [](const auto& e) { return e.text == "invalid wav fmt size."; }));
    EXPECT_FALSE(open(patched("empty.wav", "")));

    // A "data" size past the end of the file is cut to the file.
    std::string longer = bytes;
    ::Test::putU32(longer, data + 4, 0x7fffffff);
    auto file = open(patched("long.wav", longer));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->audioSampleNum, kRate);
    EXPECT_EQ(wrongSamples(*file->readAudio(0), 0, kRate, kRate, 1e-4f), 0);
}

// FFmpeg's own sequential decode of a file (its demuxer reads the WAV-wrapped codec itself), as
// interleaved 16-bit samples of the file's channels. AC-3 fills zero-bit mantissas with noise; its
// decoder is asked for the noise seeded by each frame, as the reader's is.
struct Reference {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

Reference referenceOf(const std::string& path) {
    Reference out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, parameters);
    context->thread_count = 1;
    AVDictionary* options = nullptr;
    if (parameters->codec_id == AV_CODEC_ID_AC3)
        av_dict_set(&options, "cons_noisegen", "1", 0);
    avcodec_open2(context, decoder, &options);
    av_dict_free(&options);
    out.rate = context->sample_rate;
    out.channels = context->ch_layout.nb_channels;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            if (!swr) {
                swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate,
                                    &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                    nullptr);
                swr_init(swr);
            }
            const std::size_t at = out.samples.size();
            out.samples.resize(at + std::size_t(frame->nb_samples) * out.channels);
            uint8_t* dst = reinterpret_cast<uint8_t*>(out.samples.data() + at);
            swr_convert(swr, &dst, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(context, nullptr);
    take();
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

// The reference's frame as the audio cache holds it: stereo floats, more channels mixed down with the
// centre and surround at -3 dB and the LFE dropped (the RIFF default order of each count).
void referenceStereo(const Reference& reference, std::size_t frame, float out[2]) {
    const int16_t* s = reference.samples.data() + frame * reference.channels;
    const float k = 0.70710678f;
    auto at = [&](int c) { return s[c] / 32768.0f; };
    switch (reference.channels) {
    case 1:
        out[0] = out[1] = at(0);
        return;
    case 2:
        out[0] = at(0), out[1] = at(1);
        return;
    case 6: // front left, right, centre, LFE, back left, right
        out[0] = at(0) + k * at(2) + k * at(4);
        out[1] = at(1) + k * at(2) + k * at(5);
        return;
    default:
        out[0] = out[1] = NAN;
    }
}

// Files that other programs wrote (tests/plugin/wav/make-wav-fixtures.sh): each is as long as FFmpeg's
// decoder counts, and every block, read in order, shuffled and backwards, holds FFmpeg's sequential
// decode within one 16-bit step. Read in order, the codec goes on from block to block; after a jump it
// restarts before the block and has settled by its first sample (G.726 adapts over a few hundred
// milliseconds, AC-3 overlaps one frame with the next).
TEST(WavReaderFixtures, BlocksMatchTheCodecsOwnDecodeInAnyOrder) {
    const std::string folder = TAVRIN2_TEST_WAV_DIR;
    std::ifstream lengths(folder + "/lengths.txt");
    std::map<std::string, int64_t> expected;
    for (std::string name; lengths >> name;)
        lengths >> expected[name];
    ASSERT_EQ(expected.size(), 16u);
    std::mt19937 random(7);
    for (const auto& [name, length] : expected) {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name;
        const Reference reference = referenceOf(path);
        ASSERT_EQ(int64_t(reference.samples.size()) / reference.channels, length);
        auto file = Plugin::WaveFileReader().openFile(path, 0);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->audioSampleNum, length);
        ASSERT_EQ(file->audioRate, reference.rate);
        const int32_t blocks = int32_t((length + reference.rate - 1) / reference.rate) + 1;
        std::vector<int32_t> order(static_cast<std::size_t>(blocks));
        std::iota(order.begin(), order.end(), 0);
        std::vector<int32_t> all = order;
        std::shuffle(order.begin(), order.end(), random);
        all.insert(all.end(), order.begin(), order.end());
        all.insert(all.end(), order.rbegin(), order.rend());
        std::sort(order.begin(), order.end(), std::greater<>());
        all.insert(all.end(), order.begin(), order.end());
        const float tolerance = 1.01f / 32768;
        std::map<int32_t, std::vector<float>> firstRead;
        for (std::size_t n = 0; n < all.size(); ++n) {
            const int32_t block = all[n];
            auto audio = file->readAudio(block);
            ASSERT_TRUE(audio);
            ASSERT_EQ(audio->getLength(), uint32_t(reference.rate));
            int wrong = 0, first = -1;
            for (int i = 0; i < reference.rate; ++i) {
                const std::size_t at = std::size_t(block) * reference.rate + i;
                float want[2] = {0, 0};
                if (at < std::size_t(length))
                    referenceStereo(reference, at, want);
                // Read in order, decoded blocks are the continuous decode itself.
                const bool inOrder =
                    n < std::size_t(blocks) && file->audioBitNum == 16 && reference.channels <= 2;
                for (int c = 0; c < 2; ++c) {
                    if (std::fabs(audio->getBuffer(c)[i] - want[c]) > (inOrder ? 0.01f / 32768 : tolerance)) {
                        if (wrong++ == 0)
                            first = i;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << "block " << block << " (read " << n << "), first at " << first;
            // A block reads the same samples whatever was read before it, but for the last bit of
            // codecs whose rounding feeds back (MP2's fixed-point synthesis) after a jump.
            const float* left = audio->getBuffer(0);
            const float* right = audio->getBuffer(1);
            std::vector<float> samples(left, left + reference.rate);
            samples.insert(samples.end(), right, right + reference.rate);
            std::vector<float>& seen = firstRead[block];
            if (seen.empty())
                seen = samples;
            float apart = 0;
            for (std::size_t i = 0; i < samples.size(); ++i)
                apart = std::max(apart, std::fabs(samples[i] - seen[i]));
            EXPECT_LE(apart, name == "mp2.wav" ? tolerance : 0.0f)
                << "block " << block << " (read " << n << ")";
        }
    }
}

} // namespace WavReaderTests
