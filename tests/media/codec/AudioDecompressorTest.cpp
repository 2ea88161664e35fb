/*
 * Runs encoded audio through the decompressor and checks the PCM against the source signal, a
 * second decompressor or the codec's own decode. There are two routes. The streaming one opens
 * with setSourceFormat and begin, then repeats insertSourceData, decode and takeOutput, which
 * decodeAll wraps for most tests. The indexed one calls indexStream on a file after begin and then
 * readFrames for runs of frames at chosen positions. Other tests cover refused formats, a full
 * source buffer, corrupt blocks and opening on several threads.
 */
#include "media/codec/AudioDecompressor.h"

#include "core/file/File.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/media/CodecTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Media::AudioDecompressor;

// Feeds the stream in pieces of `piece` bytes, as a reader does block by block, and collects the PCM.
std::vector<int16_t> decodeAll(AudioDecompressor& decompressor, const std::vector<uint8_t>& data,
                               std::size_t piece) {
    std::vector<int16_t> pcm;
    // Empties the output completely. remaining() counts bytes and a sample has two, hence the
    // halving here and the doubling in takeOutput.
    auto take = [&] {
        std::vector<int16_t> chunk(decompressor.remaining() / 2);
        EXPECT_EQ(decompressor.takeOutput(chunk.data(), chunk.size() * 2), chunk.size() * 2);
        pcm.insert(pcm.end(), chunk.begin(), chunk.end());
    };
    // insertSourceData throws when the source buffer has no room, so each piece is decoded and
    // drained before the next goes in. The last piece may be shorter than the others.
    for (std::size_t at = 0; at < data.size(); at += piece) {
        decompressor.insertSourceData(data.data() + at, std::min(piece, data.size() - at));
        decompressor.decode();
        take();
    }
    // What did not fit the output comes with the next calls.
    for (int i = 0; i < 8; ++i) {
        // These calls bring no new source, which is the only sign of the stream's end that the
        // decompressor gets here. The AudioStreamEnd tests rely on them for the frames held back
        // until then.
        decompressor.decode();
        take();
    }
    return pcm;
}

// Frequency of channel 0 from its rising zero crossings over the middle half.
double frequency(const std::vector<int16_t>& pcm, int channels, int rate) {
    // The outer quarters are left out so that a codec's delay or padding at either end does not
    // disturb the count. One second at 44100 Hz leaves frames 11025 to 33075, half a second, in
    // which 440 Hz crosses about 220 times. One crossing more or less is then 2 Hz, so a tolerance
    // of 5 Hz allows two.
    const std::size_t frames = pcm.size() / channels;
    const std::size_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        crossings += pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0;
    return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

// Largest magnitude over all channels, kept as int because the magnitude of -32768 does not fit an
// int16_t.
int peak(const std::vector<int16_t>& pcm) {
    int result = 0;
    for (int16_t s : pcm)
        result = std::max(result, std::abs(static_cast<int>(s)));
    return result;
}

// One codec to decode: the FFmpeg encoder that makes the data, the format tag that the
// decompressor has to recognise, and a bit rate, 0 where the case asks for none.
struct CodecCase {
    const char* name;
    const char* encoder;
    uint16_t tag;
    int64_t bitRate;
    // Sample-accurate codecs are compared sample by sample; the others by pitch and level.
    bool sampleAccurate;
};

class AudioCodec : public testing::TestWithParam<CodecCase> {};

TEST_P(AudioCodec, DecodesToPcmOfTheSourceChannelsAndRate) {
    const CodecCase& c = GetParam();
    const auto audio = ::Test::encodeAudio(c.encoder, c.tag, 44100, 2, 1.0, c.bitRate);
    AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    ASSERT_TRUE(decompressor.begin());
    const Media::WaveFormatEx& out = decompressor.outputFormat();
    EXPECT_EQ(out.formatTag, 1);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.samplesPerSec, 44100u);
    EXPECT_EQ(out.bitsPerSample, 16);
    // Two channels of two bytes make a frame of 4 bytes, and 44100 frames a second make 176400
    // bytes. Both buffers hold two seconds of that, 352800 bytes.
    EXPECT_EQ(out.blockAlign, 4);
    EXPECT_EQ(out.avgBytesPerSec, 176400u);
    EXPECT_EQ(decompressor.sourceBytes.size(), 352800u);
    EXPECT_EQ(decompressor.outputBytes.size(), 352800u);

    // Pieces that cut packets in the middle.
    const std::vector<int16_t> pcm = decodeAll(decompressor, audio.data, 1000);
    EXPECT_NEAR(frequency(pcm, 2, 44100), 440.0, 5.0);
    // 16384 is half of full scale; the margin of about a tenth leaves room for lossy coding.
    EXPECT_NEAR(peak(pcm), 16384, 1600);
    if (c.sampleAccurate) {
        ASSERT_EQ(pcm.size(), audio.source.size());
        // Root mean square of the difference. The limit of 300 is under 2 % of the peak, and a
        // shift by a few samples would already break it, so this checks the alignment too.
        double error = 0;
        for (std::size_t i = 0; i < pcm.size(); ++i)
            error += std::pow(pcm[i] - audio.source[i], 2);
        EXPECT_LT(std::sqrt(error / static_cast<double>(pcm.size())), 300.0);
    } else {
        // MP3 adds encoder delay and fills up whole frames, so its PCM may be longer than the
        // source but must not be shorter.
        EXPECT_GE(pcm.size(), audio.source.size());
    }
}

// The name becomes the last part of the test's name, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, AudioCodec,
                         testing::Values(CodecCase{"MsAdpcm", "adpcm_ms", 0x0002, 0, true},
                                         CodecCase{"ImaAdpcm", "adpcm_ima_wav", 0x0011, 0, true},
                                         CodecCase{"ALaw", "pcm_alaw", 0x0006, 0, true},
                                         CodecCase{"Mp3", "libmp3lame", 0x0055, 128000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDecompressor, PartialBlockWaitsForItsRest) {
    const auto audio = ::Test::encodeAudio("adpcm_ms", 0x0002, 44100, 2, 0.2);
    const std::size_t block = audio.header.blockAlign;
    AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    ASSERT_TRUE(decompressor.begin());
    // One whole block and the first 10 bytes of the next. Only the whole block can be decoded; the
    // 10 bytes must move to the front of the source buffer, where the next insert appends to them.
    decompressor.insertSourceData(audio.data.data(), block + 10);
    decompressor.decode();
    EXPECT_EQ(decompressor.sourceLength(), 10u);
    EXPECT_EQ(std::memcmp(decompressor.sourceBytes.data(), audio.data.data() + block, 10), 0);
    const std::size_t oneBlock = decompressor.outputUsed();
    EXPECT_GT(oneBlock, 0u);
    EXPECT_EQ(decompressor.remaining(), oneBlock);

    // Taking out in two steps continues where the first stopped.
    std::vector<uint8_t> first(100), second(oneBlock);
    EXPECT_EQ(decompressor.takeOutput(first.data(), first.size()), 100u);
    // Asks for more than is left: of oneBlock bytes 100 are gone, so the call returns oneBlock -
    // 100. Taking bytes out does not move those in outputBytes, which is why the next line can
    // compare from offset 100.
    EXPECT_EQ(decompressor.takeOutput(second.data(), second.size()), oneBlock - 100);
    EXPECT_EQ(std::memcmp(second.data(), decompressor.outputBytes.data() + 100, oneBlock - 100), 0);
    EXPECT_EQ(decompressor.remaining(), 0u);

    // Completes the second block. outputUsed is oneBlock again and not twice that, because the
    // drained output is filled from its start.
    decompressor.insertSourceData(audio.data.data() + block + 10, block - 10);
    decompressor.decode();
    EXPECT_EQ(decompressor.sourceLength(), 0u);
    EXPECT_EQ(decompressor.outputUsed(), oneBlock);

    decompressor.insertSourceData(audio.data.data(), 30);
    decompressor.clearSource();
    EXPECT_EQ(decompressor.sourceLength(), 0u);
    EXPECT_EQ(decompressor.remaining(), 0u);
}

TEST(AudioDecompressor, SourceBufferHoldsTwoSecondsOfOutput) {
    const auto audio = ::Test::encodeAudio("adpcm_ima_wav", 0x0011, 48000, 2, 0.1);
    AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    ASSERT_TRUE(decompressor.begin());
    ASSERT_EQ(decompressor.sourceBytes.size(), 384000u);
    // Two seconds at 48000 Hz and 4 bytes a frame are 384000 bytes. This fills all but 100 of
    // them, so the 101 bytes that follow are one too many.
    std::vector<uint8_t> bytes(384000 - 100);
    decompressor.insertSourceData(bytes.data(), bytes.size());
    try {
        decompressor.insertSourceData(bytes.data(), 101);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "not enough source buffer.\n\n[Place]\nMedia::AudioDecompressor::insertSourceData()");
    }
    // The refused insert copied nothing, not even the 100 bytes that would have fitted.
    EXPECT_EQ(decompressor.sourceLength(), 384000u - 100);

    // From a file, at its current position.
    ::Test::TempFolder folder;
    ::Test::writeBytes(folder / "a.bin", std::string(audio.data.begin(), audio.data.end()));
    System::File file;
    file.open(folder / "a.bin", System::File::kRead);
    // Makes room for the file's bytes and puts them at the start of the buffer, where the
    // comparison looks for them.
    decompressor.clearSource();
    decompressor.insertSourceData(file, audio.data.size());
    EXPECT_EQ(std::memcmp(decompressor.sourceBytes.data(), audio.data.data(), audio.data.size()), 0);
}

// ADPCM compresses 4:1, so two seconds of source bytes hold eight seconds of sound: each decode gives
// what fits, the rest waits, and nothing is lost.
TEST(AudioDecompressor, SourceLongerThanTheOutputComesOutOverSeveralDecodes) {
    // 48000 mono frames at 4 bits are about 24000 bytes and fit the source buffer of 32000 in one
    // insert. They decode to 96000 bytes, three times the output buffer, so at least three decodes
    // are needed; decodeAll makes nine.
    const auto audio = ::Test::encodeAudio("adpcm_ima_wav", 0x0011, 8000, 1, 6.0);
    AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    ASSERT_TRUE(decompressor.begin());
    const std::vector<int16_t> pcm = decodeAll(decompressor, audio.data, audio.data.size());
    ASSERT_EQ(pcm.size(), audio.source.size());
    EXPECT_NEAR(frequency(pcm, 1, 8000), 440.0, 5.0);
}

// The first begin of the process builds the decoder table; several readers may open at once.
TEST(AudioDecompressor, FirstBeginsOnSeveralThreadsAtOnce) {
    const auto audio = ::Test::encodeAudio("adpcm_ms", 0x0002, 8000, 1, 0.1);
    // Ints and not bools: std::vector<bool> packs its elements into shared words, so threads
    // writing neighbouring ones would race.
    std::vector<int> opened(4);
    std::vector<std::thread> threads;
    for (int& result : opened) {
        threads.emplace_back([&] {
            AudioDecompressor decompressor;
            decompressor.setSourceFormat(audio.format.data(), audio.format.size());
            result = decompressor.begin();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(opened, std::vector<int>(4, 1));
}

TEST(AudioDecompressor, UnusableFormatsAreRefused) {
    const auto audio = ::Test::encodeAudio("adpcm_ms", 0x0002, 44100, 2, 0.1);
    // A change to a good format: the low `size` bytes of `value` are written at `offset`, and
    // begin must fail with `log` as its last entry. Offsets 0, 2 and 4 are the tag, the channel
    // count and the sample rate of WAVEFORMATEX. Copying from the start of `value` relies on
    // little-endian order.
    struct Case {
        const char* name;
        std::size_t offset;
        uint32_t value;
        std::size_t size;
        const char* log;
    };
    const Case cases[] = {
        {"unknown tag", 0, 0x1234, 2, "audio codec not found. tag=0x1234"},
        {"no channels", 2, 0, 2, "invalid audio format. channels=0 rate=44100"},
        {"rate too high", 4, 10000000, 4, "invalid audio format. channels=2 rate=10000000"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> format = audio.format;
        std::memcpy(format.data() + c.offset, &c.value, c.size);
        AudioDecompressor decompressor;
        decompressor.setSourceFormat(format.data(), format.size());
        ::Test::LogCapture log;
        EXPECT_FALSE(decompressor.begin()) << c.name;
        ASSERT_FALSE(log.entries.empty()) << c.name;
        EXPECT_EQ(log.entries.back().text, c.log);
    }
    AudioDecompressor empty;
    // The fields up to the bits per sample take 16 bytes, so 15 cut the last one short.
    empty.setSourceFormat(audio.format.data(), 15);
    EXPECT_FALSE(empty.begin());
    empty.decode(); // nothing open: nothing happens
    EXPECT_EQ(empty.remaining(), 0u);
}

// A corrupt block throws once the rest is converted; it becomes silence of its length, so the audio
// after it keeps its time, and the blocks after it decode as before.
TEST(AudioDecompressor, CorruptBlockIsReportedAndTheRestDecodes) {
    const auto audio = ::Test::encodeAudio("adpcm_ms", 0x0002, 44100, 2, 0.3);
    const std::size_t block = audio.header.blockAlign;
    std::vector<uint8_t> data = audio.data;
    // The predictor index of the first channel: only 0..6 exist.
    data[block * 2] = 0x7F;
    AudioDecompressor clean, decompressor;
    // Both get the intact format; only the data fed to the second one is damaged.
    for (AudioDecompressor* d : {&clean, &decompressor}) {
        d->setSourceFormat(audio.format.data(), audio.format.size());
        ASSERT_TRUE(d->begin());
    }
    const std::vector<int16_t> expected = decodeAll(clean, audio.data, audio.data.size());
    decompressor.insertSourceData(data.data(), data.size());
    try {
        decompressor.decode();
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 tests for a prefix, so the error number after it is left open.
        EXPECT_EQ(std::string(e.what()).rfind("avcodec_send_packet failed.\n\n[Note]\nAVERROR = ", 0), 0u)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("packets = 1"), std::string::npos) << e.what();
    }
    // The exception does not cost any output: the full length is there to be taken, silence
    // included.
    ASSERT_EQ(decompressor.remaining(), expected.size() * 2);
    std::vector<int16_t> pcm(expected.size());
    decompressor.takeOutput(pcm.data(), pcm.size() * 2);
    // Samples of both channels in one block, as all blocks decode to the same length here. The
    // damaged block is the third, so exactly the samples from 2 * perBlock up to 3 * perBlock must
    // be zero.
    const std::size_t perBlock = pcm.size() / audio.packetSizes.size();
    for (std::size_t i = 0; i < pcm.size(); ++i)
        ASSERT_EQ(pcm[i], i / perBlock == 2 ? 0 : expected[i]) << i;
}

// An indexed read over a corrupt block fills the rest and then reports the block; its frames are zeros.
TEST(AudioDecompressor, IndexedReadOverACorruptBlockReportsIt) {
    const auto audio = ::Test::encodeAudio("adpcm_ms", 0x0002, 44100, 2, 0.3);
    const std::size_t block = audio.header.blockAlign;
    std::vector<uint8_t> data = audio.data;
    data[block * 2] = 0x7F; // the predictor index of the first channel: only 0..6 exist
    ::Test::TempFolder folder;
    ::Test::writeBytes(folder / "good.bin", std::string(audio.data.begin(), audio.data.end()));
    ::Test::writeBytes(folder / "bad.bin", std::string(data.begin(), data.end()));
    System::File good, bad;
    good.open(folder / "good.bin", System::File::kRead);
    bad.open(folder / "bad.bin", System::File::kRead);
    AudioDecompressor clean, decompressor;
    for (AudioDecompressor* d : {&clean, &decompressor}) {
        d->setSourceFormat(audio.format.data(), audio.format.size());
        ASSERT_TRUE(d->begin());
    }
    // readFrames needs the index, so each decompressor indexes its own file first. The damaged
    // byte must not change the number of frames.
    const int64_t frames = clean.indexStream(good, 0, static_cast<int64_t>(data.size()));
    ASSERT_EQ(decompressor.indexStream(bad, 0, static_cast<int64_t>(data.size())), frames);
    std::vector<int16_t> expected(static_cast<std::size_t>(frames) * 2), pcm(expected.size());
    clean.readFrames(good, 0, static_cast<std::size_t>(frames), reinterpret_cast<uint8_t*>(expected.data()));
    try {
        decompressor.readFrames(bad, 0, static_cast<std::size_t>(frames),
                                reinterpret_cast<uint8_t*>(pcm.data()));
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("avcodec_send_packet failed.", 0), 0u) << e.what();
    }
    // The buffer was filled before the exception, so it can be compared in full.
    const std::size_t perBlock = pcm.size() / audio.packetSizes.size();
    for (std::size_t i = 0; i < pcm.size(); ++i)
        ASSERT_EQ(pcm[i], i / perBlock == 2 ? 0 : expected[i]) << i;
}

using ::Test::referenceDecode;

// As CodecCase, with the decoder that makes the reference PCM. It is named separately because it
// can differ from the encoder, as for MP3.
struct EndCase {
    const char* name;
    const char* encoder;
    const char* decoder;
    uint16_t tag;
    int64_t bitRate;
};

class AudioStreamEnd : public testing::TestWithParam<EndCase> {};

// The last frames that a parser keeps until the next one begins, or that a decoder holds back for its
// overlap, come out at the stream's end: the PCM is as long as the codec's own decode, sample for sample.
TEST_P(AudioStreamEnd, DecodesToTheWholeLengthOfTheStream) {
    const EndCase& c = GetParam();
    // Which encoders exist depends on how FFmpeg was built.
    if (avcodec_find_encoder_by_name(c.encoder) == nullptr)
        GTEST_SKIP() << "no encoder " << c.encoder;
    const auto audio = ::Test::encodeAudio(c.encoder, c.tag, 44100, 2, 3.0, c.bitRate);
    const std::vector<int16_t> expected = referenceDecode(audio, c.decoder);
    // Guards the comparison itself: a reference cut short would otherwise pass against an equally
    // short result. Three seconds of stereo are 264600 samples, so at least 238140 are required.
    ASSERT_GE(expected.size(), audio.source.size() * 9 / 10);
    AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    ASSERT_TRUE(decompressor.begin());
    const std::vector<int16_t> pcm = decodeAll(decompressor, audio.data, 4096);
    ASSERT_EQ(pcm.size(), expected.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        ASSERT_NEAR(pcm[i], expected[i], 1) << "sample " << i / 2;
    // The stream can begin again after its end.
    const std::vector<int16_t> again = decodeAll(decompressor, audio.data, 100000);
    EXPECT_EQ(again.size(), expected.size());
}

// Stored whole behind other bytes and indexed: the stream is as long as the codec's own decode, and runs
// of frames read anywhere (before the start, across packets, past the end), in any order, hold that
// decode. The AC-3 decoder dithers with noise from a generator running since the stream's start, so
// its frames after a jump differ by a few steps.
TEST_P(AudioStreamEnd, IndexedRunsHoldTheCodecsDecodeInAnyOrder) {
    const EndCase& c = GetParam();
    if (avcodec_find_encoder_by_name(c.encoder) == nullptr)
        GTEST_SKIP() << "no encoder " << c.encoder;
    const auto audio = ::Test::encodeAudio(c.encoder, c.tag, 44100, 2, 3.0, c.bitRate);
    const std::vector<int16_t> expected = referenceDecode(audio, c.decoder);
    const auto frames = static_cast<int64_t>(expected.size() / 2);
    ::Test::TempFolder folder;
    const std::string path = folder / "stream.bin";
    // The stream lies between 1000 and 500 foreign bytes, so reading outside the given offset and
    // length would show. 0xFF also resembles the start of an MPEG sync word, which a parser could
    // mistake for a frame.
    std::vector<uint8_t> stored(1000, 0xFF);
    stored.insert(stored.end(), audio.data.begin(), audio.data.end());
    stored.resize(stored.size() + 500, 0xFF);
    ::Test::writeBytes(path, std::string(stored.begin(), stored.end()));
    System::File file;
    file.open(path, System::File::kRead);
    AudioDecompressor decompressor;
    decompressor.setSourceFormat(audio.format.data(), audio.format.size());
    ASSERT_TRUE(decompressor.begin());
    ASSERT_EQ(decompressor.indexStream(file, 1000, static_cast<int64_t>(audio.data.size())), frames);
    const int tolerance = std::string(c.name) == "Ac3" ? 12 : 1;
    struct Run {
        int64_t first;
        std::size_t count;
    };
    // The first run jumps close to the end and goes 4000 frames beyond it. The one at -300 has 300
    // frames of silence before frames 0 to 699, and the one at frames + 10 lies wholly past the
    // end.
    const Run runs[] = {{frames - 5000, 9000}, {-300, 1000},   {44100, 44100}, {12345, 777},
                        {frames + 10, 50},     {70001, 20000}, {0, 44100}};
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n < 7; ++n) {
            // The second pass goes backwards, so runs follow other predecessors than before. It
            // starts with runs[6], which the first pass read last, so an immediate repeat is
            // covered as well. The 7 and the 6 must follow the length of the array.
            const Run run = runs[pass == 0 ? n : 6 - n];
            std::vector<int16_t> pcm(run.count * 2);
            decompressor.readFrames(file, run.first, run.count, reinterpret_cast<uint8_t*>(pcm.data()));
            int wrong = 0;
            for (std::size_t i = 0; i < pcm.size(); ++i) {
                // Position in interleaved samples: the run at -300 starts at -600, so its sample
                // 600 is compared with expected[0]. Outside the stream silence is wanted.
                const int64_t at = run.first * 2 + static_cast<int64_t>(i);
                const int want = at >= 0 && at < frames * 2 ? expected[static_cast<std::size_t>(at)] : 0;
                wrong += std::abs(pcm[i] - want) > tolerance;
            }
            EXPECT_EQ(wrong, 0) << "run at " << run.first << ", pass " << pass;
        }
    }
}

// The name "Ac3" also selects the wider tolerance in the indexed test, so renaming that case would
// make it compare with a tolerance of 1.
INSTANTIATE_TEST_SUITE_P(Codecs, AudioStreamEnd,
                         testing::Values(EndCase{"Ac3", "ac3", "ac3", 0x2000, 192000},
                                         EndCase{"FlacInWav", "flac", "flac", 0xF1AC, 0},
                                         EndCase{"WmaV2", "wmav2", "wmav2", 0x0161, 128000},
                                         EndCase{"Mp2", "mp2", "mp2", 0x0050, 192000},
                                         EndCase{"Mp3", "libmp3lame", "mp3float", 0x0055, 128000},
                                         EndCase{"MsAdpcm", "adpcm_ms", "adpcm_ms", 0x0002, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
