/*
 * Checks the AVI reader on small files written to a temporary folder, often after changing chosen
 * header or index bytes. Raw rows and PCM samples have computed values, so results are checked
 * without stored copies; compressed pictures are compared with FFmpeg's own decode or with an
 * earlier read. A patched case usually goes from writeRaw or writeMuxed to dataOf, which finds the
 * field, then patched, which stores the copy, and open, which hands back the file under test.
 * Renaming a chunk keeps its four-byte length, so the offsets held in indexes stay valid.
 */
#include "plugin/AviFileReader.h"
#include "plugin/InputService.h"

#include "core/file/IniFile.h"
#include "media/audio/AudioBuffer.h"
#include "media/image/ImageBuffer.h"
#include "tests/core/FailureText.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace {

using Plugin::AviFileInput;

constexpr int kWidth = 5; // rows of 15 bytes padded to 16
constexpr int kHeight = 4;
constexpr int kFrames = 6;
constexpr int kRate = 8000;

// Offsets of the data of the n-th chunk named `tag`.
std::size_t dataOf(const std::string& bytes, const char* tag, int n = 0) {
    // The search goes over raw bytes, not the chunk tree, so the tag must not turn up earlier
    // inside other data. Index n counts from 0: dataOf(bytes, "strh", 1) is the second stream's
    // header.
    std::size_t at = ::Test::findTag(bytes, tag);
    for (int i = 0; i < n; ++i)
        at = ::Test::findTag(bytes, tag, at + 4);
    if (at == std::string::npos)
        throw std::runtime_error(std::string("no chunk ") + tag);
    // A chunk starts with a 4-byte tag and a 4-byte size. Callers rely on this to step back from
    // the result: minus 4 is the size field, minus 8 the tag.
    return at + 8;
}

// Stream header fields, from the start of "strh" data.
enum StrhField : std::size_t { kHandler = 4, kScale = 20, kRateField = 24, kLength = 32, kSampleSize = 44 };

// The whole text has to match; a line that merely contains it does not count.
bool hasLine(const ::Test::LogCapture& log, const std::string& text) {
    return std::any_of(log.entries.begin(), log.entries.end(), [&](const auto& e) { return e.text == text; });
}

class AviReaderTest : public ::testing::Test {
protected:
    // Gives null when the reader declines the file, since casting an empty pointer leaves it
    // empty. The reader itself is a temporary, so the returned file has to work after the reader
    // is gone.
    std::shared_ptr<AviFileInput> open(const std::string& name) {
        return std::static_pointer_cast<AviFileInput>(Plugin::AviFileReader().openFile(folder_ / name, 0));
    }

    // Raw BGR24 video and, unless `video only`, 2.5 s of 16-bit stereo PCM.
    std::string writeRaw(const std::string& name, bool videoOnly = false) {
        // Video goes in first, so it is stream 0 and the sound stream 1. The header tests depend
        // on this order when they ask for the first or second "strh" and "strf".
        std::vector<::Test::MuxedStream> streams{::Test::rawVideo(kWidth, kHeight, kFrames)};
        if (!videoOnly)
            streams.push_back(::Test::pcmAudio(kRate, 2, 2.5));
        ::Test::writeMuxed(folder_ / name, "avi", streams);
        return ::Test::readBytes(folder_ / name);
    }

    // Handing back the name lets a call sit directly inside open().
    std::string patched(const std::string& name, const std::string& bytes) {
        ::Test::writeBytes(folder_ / name, bytes);
        return name;
    }

    // Every byte of every image row is what its stored row held (rows stored bottom-up unless `topDown`).
    static void expectRawFrame(const Media::ImageBuffer& image, int frame, bool topDown,
                               const std::string& what) {
        // A failed ASSERT leaves just this helper, not the test that called it, so the caller goes
        // on with its next frame.
        ASSERT_EQ(image.format, Media::PixelFormat::B8G8R8X8_UNORM) << what;
        // Mismatches are counted, so a wrong frame reports once instead of up to 4 * 5 * 3 = 60
        // times.
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            // Each row has one byte value of its own, which shows both a wrong frame and a wrong
            // row order. Bottom-up, image row 0 must hold stored row 3.
            const uint8_t expected = ::Test::rawByte(frame, topDown ? y : kHeight - 1 - y);
            // Compares the three colour bytes of each 4-byte pixel. The fourth is unused in this
            // format and is not checked, nor is any padding up to the pitch.
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += image.pixels.data()[y * image.pitch + x * 4 + c] != expected;
        }
        EXPECT_EQ(wrong, 0) << what << " frame " << frame;
    }

    ::Test::TempFolder folder_;
};

TEST_F(AviReaderTest, RawVideoAndPcmAudioReadAsWritten) {
    writeRaw("raw.avi");
    Plugin::InputService input(std::make_shared<System::IniFile>());
    input.updateExtTypeList();
    auto file = input.getFile(folder_ / "raw.avi", 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->plugin->name, "AVI/AVI2 File Reader");
    // The flag is a sum of bits: 1 for video and 2 for audio.
    EXPECT_EQ(file->flag, 3);
    EXPECT_EQ(file->videoFrameNum, kFrames);
    EXPECT_EQ(file->rate, 25u);
    EXPECT_EQ(file->scale, 1u);
    EXPECT_EQ(file->width, kWidth);
    EXPECT_EQ(file->height, kHeight);
    // 2.5 s at 8000 Hz is 20000 samples, counted per channel.
    EXPECT_EQ(file->audioSampleNum, kRate * 5 / 2);
    EXPECT_EQ(file->audioRate, kRate);
    EXPECT_EQ(file->audioChannelNum, 2);
    EXPECT_EQ(file->audioBitNum, 16);
    EXPECT_EQ(file->audioFormat, 1);
    EXPECT_EQ(input.getFile(folder_ / "raw.avi", 2), file); // one open file serves both

    // Frame numbers outside the file are clamped to its ends: -5 reads frame 0 and 99 reads frame
    // 5. Asking for 3 before 0 also covers a step backwards.
    const struct {
        int32_t asked, read;
    } frames[] = {{3, 3}, {0, 0}, {-5, 0}, {kFrames - 1, kFrames - 1}, {99, kFrames - 1}};
    for (const auto& c : frames)
        expectRawFrame(*file->readVideo(c.asked), c.read, true, "asked " + std::to_string(c.asked));

    // 2.5 s: blocks 0 and 1 full, block 2 half sound and half zeros, block 3 zeros.
    for (int32_t block : {1, 0, 2, 3, -1}) {
        auto audio = file->readAudio(block);
        ASSERT_TRUE(audio);
        // A block is one second long, and its length stays the full rate even when the sound ends
        // inside it or before it.
        ASSERT_EQ(audio->getLength(), uint32_t(kRate));
        int wrong = 0;
        for (int i = 0; i < kRate; ++i) {
            // For block -1 this product wraps to a huge unsigned number, so the next line tests
            // the block's sign before it trusts the position. In block 2 the sound stops at i =
            // 4000, where the position reaches 20000.
            const std::size_t at = std::size_t(block) * kRate + i;
            const bool sound = block >= 0 && at < std::size_t(kRate * 5 / 2);
            for (int c = 0; c < 2; ++c) {
                const float expected = sound ? ::Test::sourceSample(at, c, kRate) / 32768.0f : 0.0f;
                // The tolerance is about three steps of 16-bit sound, one step being 1/32768 or
                // roughly 0.00003.
                wrong += std::fabs(audio->getBuffer(c)[i] - expected) > 1e-4f;
            }
        }
        EXPECT_EQ(wrong, 0) << "block " << block;
    }
}

TEST_F(AviReaderTest, EachStreamReadIsOneTrack) {
    writeRaw("both.avi");
    writeRaw("video.avi", true);
    ::Test::writeMuxed(folder_ / "sound.avi", "avi", {::Test::pcmAudio(kRate, 2, 1.0)});
    // A kind of stream the file lacks gives zero tracks and leaves its bit out of the flag.
    const struct {
        const char* name;
        int32_t flag, videoTracks, audioTracks;
    } cases[] = {{"both.avi", 3, 1, 1}, {"video.avi", 1, 1, 0}, {"sound.avi", 2, 0, 1}};
    for (const auto& c : cases) {
        auto file = open(c.name);
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->flag, c.flag) << c.name;
        EXPECT_EQ(file->videoTrackNum, c.videoTracks) << c.name;
        EXPECT_EQ(file->audioTrackNum, c.audioTracks) << c.name;
    }
}

TEST_F(AviReaderTest, IndexFormsReadTheSameFrames) {
    const std::string relative = writeRaw("relative.avi");
    // Absolute offsets: each idx1 offset counted from the file's start instead of the "movi" type.
    std::string absolute = relative;
    // The position of the "movi" type itself, which is the base that the written idx1 offsets
    // count from.
    const std::size_t movi = ::Test::findTag(relative, "movi");
    const std::size_t idx1 = dataOf(relative, "idx1");
    // An idx1 entry takes 16 bytes: chunk id, flags, offset and size, 4 bytes each, so the offset
    // is at +8. The loop runs to the end of the file and therefore needs idx1 to be its last
    // chunk.
    for (std::size_t at = idx1; at + 16 <= relative.size(); at += 16)
        ::Test::putU32(absolute, at + 8, ::Test::getU32(relative, at + 8) + uint32_t(movi));
    // No index at all: the movi chunks are walked.
    std::string none = relative;
    // Only the tag changes. The chunk keeps its size, so a walk over the file still steps across
    // it correctly.
    none.replace(idx1 - 8, 4, "JUNK");

    for (const std::string& name :
         {std::string("relative.avi"), patched("absolute.avi", absolute), patched("none.avi", none)}) {
        auto file = open(name);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->videoIndex().size(), std::size_t(kFrames)) << name;
        for (int f = 0; f < kFrames; ++f)
            expectRawFrame(*file->readVideo(f), f, true, name);
        // Sample 10 of block 1 is sample 8010 of the file, so the audio chunks must be located
        // correctly too, beyond the first second.
        auto audio = file->readAudio(1);
        EXPECT_NEAR(audio->getBuffer(0)[10], ::Test::sourceSample(kRate + 10, 0, kRate) / 32768.0f, 1e-4)
            << name;
    }
}

TEST_F(AviReaderTest, KeyFramesDecideWhereDecodingStarts) {
    ::Test::writeMuxed(folder_ / "gop.avi", "avi", {::Test::mpeg4Video(32, 32, 130, 7)});
    // The file has 130 frames with a key frame at each multiple of 7.
    auto file = open("gop.avi");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pixelFormat, Media::PixelFormat::YUY2);
    // The rows depend on their order, because each count follows from where the read before it
    // left the decoder. Frame 55 needs 49 to 55, which is 7 frames; going back to 20 needs 14 to
    // 20, again 7.
    const struct {
        int32_t frame, decoded;
    } reads[] = {
        {119, 1}, // a key frame
        {120, 1}, // the next frame continues the decoder
        {55, 7},  // a jump decodes from the key frame at 49
        {55, 0},  // the same frame again is the decoder's picture still
        {20, 7},
    };
    // Kept to compare with the same frame reached by another route, through the file without an
    // index.
    std::vector<uint8_t> frame20;
    for (const auto& c : reads) {
        auto image = file->readVideo(c.frame);
        ASSERT_TRUE(image);
        EXPECT_EQ(file->lastDecodeCount(), c.decoded) << c.frame;
        if (c.frame == 20)
            frame20.assign(image->pixels.data(), image->pixels.data() + image->pixels.size());
    }

    // Without any index every compressed frame counts as a delta frame: decoding starts at frame 0.
    std::string bytes = ::Test::readBytes(folder_ / "gop.avi");
    bytes.replace(dataOf(bytes, "idx1") - 8, 4, "JUNK");
    auto scanned = open(patched("scanned.avi", bytes));
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(std::all_of(scanned->videoIndex().begin(), scanned->videoIndex().end(),
                            [](const auto& e) { return e.delta; }));
    auto image = scanned->readVideo(20);
    // Frames 0 to 20 are 21 decodes, against 7 with the index. The picture must come out the same,
    // as only the starting point differs.
    EXPECT_EQ(scanned->lastDecodeCount(), 21);
    EXPECT_TRUE(std::equal(frame20.begin(), frame20.end(), image->pixels.data()));
}

// One codec to try: the name shown in the test's title, the FFmpeg encoder to look up, the tag
// stored in the file, and the id for the reference decoder.
struct DelayCase {
    const char* name;
    const char* encoder;
    uint32_t fourcc;
    AVCodecID id;
};

class AviDelayedPictures : public AviReaderTest, public ::testing::WithParamInterface<DelayCase> {};

// Codecs with reordered frames hold pictures back: frame n of the file still shows picture n, read in
// order, after jumps either way, up to the last frames that only the stream's end gives out.
TEST_P(AviDelayedPictures, EveryFrameShowsItsOwnPicture) {
    // An FFmpeg build may lack this encoder; the case is then skipped, not failed.
    const DelayCase& c = GetParam();
    if (avcodec_find_encoder_by_name(c.encoder) == nullptr)
        GTEST_SKIP() << "no encoder " << c.encoder;
    constexpr int kSide = 32, kCount = 24, kGop = 8;
    const ::Test::EncodedVideo video =
        ::Test::encodeVideo(c.encoder, AV_PIX_FMT_YUV420P, c.fourcc, 24, kSide, kSide, kCount, kGop, 2);
    // One stored frame per picture is what lets frame n be compared with reference picture n.
    ASSERT_EQ(video.frames.size(), std::size_t(kCount));
    // If every frame were a key frame, each could be decoded alone and the test would prove
    // nothing about delayed pictures.
    ASSERT_FALSE(video.keyFrames[1]) << "the encoder wrote no delta frames";
    const std::vector<::Test::ReferencePicture> reference = ::Test::referenceDecode(video, c.id);
    ASSERT_EQ(reference.size(), std::size_t(kCount));
    ::Test::MuxedStream stream = ::Test::encodedVideo(video, c.id);
    // Makes the file carry the tag of the case, so the reader has to pick its decoder from that.
    stream.codecTag = c.fourcc;
    ::Test::writeMuxed(folder_ / "delayed.avi", "avi", {stream});

    auto file = open("delayed.avi");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->pixelFormat, Media::PixelFormat::YUY2);
    ASSERT_EQ(file->videoFrameNum, kCount);
    // The comparison gives -1 when it finds no difference.
    auto expectPicture = [&](int32_t n, const char* how) {
        auto image = file->readVideo(n);
        ASSERT_TRUE(image);
        EXPECT_EQ(::Test::yuy2Difference(image->pixels.data(), image->pitch, reference[std::size_t(n)]), -1)
            << "frame " << n << " " << how;
    };
    for (int32_t n = 0; n < kCount; ++n)
        expectPicture(n, "in order");
    // The jumps include single steps back (13 to 12), steps back onto a group's first frame (9 to
    // 8, 17 to 16), both ends of the file, and 22 to 23, where the last pictures may have to be
    // drained from the decoder.
    for (int32_t n : {13, 12, 9, 8, 23, 0, 22, 23, 5, 17, 16})
        expectPicture(n, "after a jump");
    // The next frame feeds at most one more frame; the same frame again feeds none.
    expectPicture(10, "after a jump");
    expectPicture(11, "next");
    EXPECT_LE(file->lastDecodeCount(), 1);
    expectPicture(11, "again");
    EXPECT_EQ(file->lastDecodeCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviDelayedPictures,
                         ::testing::Values(DelayCase{"Mpeg4BFrames", "mpeg4", Media::makeFourCC("XVID"),
                                                     AV_CODEC_ID_MPEG4},
                                           DelayCase{"Mpeg2BFrames", "mpeg2video", Media::makeFourCC("MPG2"),
                                                     AV_CODEC_ID_MPEG2VIDEO}),
                         [](const auto& info) { return std::string(info.param.name); });

// FFmpeg's own decode of a file, front to back through its demuxer and decoder: the n-th picture out
// is the picture of frame n.
std::vector<::Test::ReferencePicture> referenceDecodeFile(const std::string& path) {
    AVFormatContext* format = nullptr;
    ::Test::check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "avformat_open_input");
    ::Test::check(avformat_find_stream_info(format, nullptr), "avformat_find_stream_info");
    // Takes stream 0 as the video, so the files given here must have it first.
    const AVCodecParameters* par = format->streams[0]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    ::Test::check(avcodec_parameters_to_context(context, par), "avcodec_parameters_to_context");
    // A single thread rules out frame threading, which would hold back further pictures.
    context->thread_count = 1;
    ::Test::check(avcodec_open2(context, decoder, nullptr), "avcodec_open2");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<::Test::ReferencePicture> pictures;
    // Takes pictures until the decoder has none ready. One packet may yield no picture or several,
    // so packets and pictures are not matched one to one.
    auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            pictures.push_back(::Test::referencePicture(frame));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == 0)
            ::Test::check(avcodec_send_packet(context, packet), "avcodec_send_packet");
        av_packet_unref(packet);
        // Emptying the decoder after each packet keeps it able to accept the next; with its output
        // full, the send would be refused and check would see an error.
        take();
    }
    // A null packet tells the decoder that the stream has ended, so it releases the pictures it
    // still holds. Without this the last reordered pictures would be missing and the count would
    // fall short of the file's frames.
    avcodec_send_packet(context, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return pictures;
}

// Every read, in order, shuffled and backwards, gives the frame's own picture, as FFmpeg decodes it,
// and the file's length never changes.
void expectAnyReadOrderGivesEachFramesOwnPicture(const std::string& path) {
    const std::vector<::Test::ReferencePicture> reference = referenceDecodeFile(path);
    auto file = std::static_pointer_cast<AviFileInput>(Plugin::AviFileReader().openFile(path, 0));
    ASSERT_TRUE(file);
    const int32_t count = file->videoFrameNum;
    // Later lines index the reference by frame number, so the counts have to agree before any
    // read.
    ASSERT_EQ(reference.size(), std::size_t(count));
    // YUY2 holds FFmpeg's planes as they are; RGB (codecs that may be lossless) is a conversion of
    // them, so there every read is held to the first read in order.
    const bool planes = file->pixelFormat == Media::PixelFormat::YUY2;

    std::vector<int32_t> forwards(static_cast<std::size_t>(count));
    std::iota(forwards.begin(), forwards.end(), 0);
    std::vector<int32_t> shuffled = forwards;
    // The fixed seed gives the same order on each run with the same standard library, so a failure
    // can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::vector<int32_t> backwards(forwards.rbegin(), forwards.rend());
    // The frames are held by reference, so the three vectors must outlive this table. Reading in
    // order once more at the end shows that the jumps left nothing behind that changes a later
    // read.
    const struct {
        const char* name;
        const std::vector<int32_t>& frames;
    } orders[] = {
        {"in order", forwards}, {"shuffled", shuffled}, {"backwards", backwards}, {"in order", forwards}};
    // Holds the bytes of the first read of each frame; an empty entry means not read yet. The
    // first pass fills all of them.
    std::vector<std::vector<uint8_t>> first(static_cast<std::size_t>(count));
    for (const auto& order : orders) {
        int wrong = 0;
        for (int32_t n : order.frames) {
            auto image = file->readVideo(n);
            ASSERT_TRUE(image);
            std::vector<uint8_t>& seen = first[std::size_t(n)];
            const uint8_t* pixels = image->pixels.data();
            // A first read has nothing earlier to differ from, so it counts as the same; for YUY2
            // it still has to match FFmpeg's picture below.
            bool same = seen.empty() || std::equal(seen.begin(), seen.end(), pixels);
            if (planes)
                same = same && ::Test::yuy2Difference(pixels, image->pitch, reference[std::size_t(n)]) == -1;
            if (seen.empty())
                seen.assign(pixels, pixels + image->pixels.size());
            wrong += !same;
            EXPECT_TRUE(same) << "frame " << n << " read " << order.name;
        }
        EXPECT_EQ(wrong, 0) << order.name;
        // Reading to the end and back must not make the file revise its length.
        EXPECT_EQ(file->videoFrameNum, count) << order.name;
    }
}

// Files FFmpeg's encoders made (tests/plugin/fixtures/make-avi-fixtures.sh), from codecs whose pictures
// come out in another order than their frames go in.
class AviReorderedFixtures : public AviReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AviReorderedFixtures, AnyReadOrderGivesEachFramesOwnPicture) {
    expectAnyReadOrderGivesEachFramesOwnPicture(std::string(TAVRIN2_AVI_FIXTURES) + "/" + GetParam());
}

// An index that calls every frame a key frame: a jump starts at a frame the codec takes for one.
TEST_F(AviReaderTest, KeyFramesTheCodecRefusesAreNotStartedAt) {
    std::string bytes = ::Test::readBytes(std::string(TAVRIN2_AVI_FIXTURES) + "/mpeg4-packed-dx50.avi");
    const std::size_t idx1 = dataOf(bytes, "idx1");
    // The end comes from the chunk's own size field, so data after the index is left alone. The
    // flags are at +4 of each entry, and 0x10 is the key frame flag.
    for (std::size_t at = idx1; at + 16 <= idx1 + ::Test::getU32(bytes, idx1 - 4); at += 16)
        ::Test::putU32(bytes, at + 4, 0x10);
    expectAnyReadOrderGivesEachFramesOwnPicture(folder_ / patched("all-key.avi", bytes));
}

INSTANTIATE_TEST_SUITE_P(Files, AviReorderedFixtures,
                         ::testing::Values("mpeg4-packed-dx50.avi", "mpeg4-packed-xvid.avi",
                                           "mpeg4-bframes-xvid.avi", "mpeg2-bframes.avi", "h264-bframes.avi"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "mpeg4-packed-dx50.avi" becomes "mpeg4_packed_dx50".
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(AviReaderTest, OpenDmlIndexesReachPast4GiB) {
    std::string bytes = writeRaw("small.avi", true);
    // 5 GiB does not fit in 32 bits, so an offset cut to 32 bits would land at 1 GiB and the reads
    // would miss the frames.
    const uint64_t base = uint64_t{5} << 30;
    const uint32_t frameSize = 16 * kHeight;
    // The standard index directly follows the frames: 6 frames of 64 bytes put it 384 bytes after
    // the base.
    const uint64_t ixAt = base + uint64_t{frameSize} * kFrames;
    // The header's reserved room becomes an "odml" list and the stream's super index.
    std::size_t odml = ::Test::findTag(bytes, "JUNK", ::Test::findTag(bytes, "strl"));
    odml = ::Test::findTag(bytes, "JUNK", odml + 4); // the one after the stream list
    // The patches below write at fixed distances into the reserved room, so the test stops here if
    // that room has another size.
    ASSERT_EQ(::Test::getU32(bytes, odml + 4), 260u);
    bytes.replace(odml, 4, "LIST");
    bytes.replace(odml + 8, 4, "odml");
    // Starting from "strl" finds the room inside the stream list, which is a different chunk from
    // the one just renamed.
    const std::size_t indx = ::Test::findTag(bytes, "JUNK", ::Test::findTag(bytes, "strl"));
    bytes.replace(indx, 4, "indx");
    const uint8_t superHeader[24] = {4, 0, 0, 0, 1, 0, 0, 0, '0', '0', 'd', 'c'};
    std::memcpy(bytes.data() + indx + 8, superHeader, sizeof(superHeader));
    // One entry follows the 24-byte header: the 8-byte position of the standard index, then its
    // size and the number of frames it covers. The size is 24 + 8 * 6 = 72. The bytes are copied
    // as they are in memory, which needs a little-endian machine.
    std::memcpy(bytes.data() + indx + 32, &ixAt, 8);
    ::Test::putU32(bytes, indx + 40, 24 + 8 * kFrames);
    ::Test::putU32(bytes, indx + 44, kFrames);
    ::Test::writeBytes(folder_ / "big.avi", bytes);

    // Frames and their standard index past 4 GiB, in a sparse file.
    std::string tail(std::size_t(frameSize) * kFrames, '\0');
    // The rows are filled as for frames 10 to 15. The small file's own frames 0 to 5 are still in
    // place, so reading those by mistake would show.
    for (int f = 0; f < kFrames; ++f)
        for (int r = 0; r < kHeight; ++r)
            std::fill_n(tail.begin() + f * frameSize + r * 16, 16, char(::Test::rawByte(f + 10, r)));
    std::string ix("ix00\0\0\0\0", 8);
    ::Test::putU32(ix, 4, 24 + 8 * kFrames);
    const uint8_t standard[12] = {2, 0, 0, 1, kFrames, 0, 0, 0, '0', '0', 'd', 'c'};
    ix.append(reinterpret_cast<const char*>(standard), sizeof(standard));
    // The entries count their offsets from this 64-bit base, which is how their 32-bit fields can
    // point past 4 GiB.
    ix.append(reinterpret_cast<const char*>(&base), 8);
    ix.append(4, '\0');
    for (int f = 0; f < kFrames; ++f) {
        // The top bit of the size marks a delta frame, here on the odd ones. Frame 1 gets offset
        // 64 and size 64 with that bit set; a reader has to mask the bit off to get the real size.
        const uint32_t entry[2] = {uint32_t(f) * frameSize, frameSize | (f % 2 ? 0x80000000u : 0)};
        ix.append(reinterpret_cast<const char*>(entry), sizeof(entry));
    }
    tail += ix;
    // Opened without truncation, because the patched headers at the start must stay.
    const int fd = ::open((folder_ / "big.avi").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing far past the end leaves a hole, so the file looks over 5 GiB long but takes little
    // room where the file system supports sparse files.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(base)), ssize_t(tail.size()));
    ::close(fd);

    auto file = open("big.avi");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->videoIndex().size(), std::size_t(kFrames));
    EXPECT_EQ(file->videoIndex()[1].offset, int64_t(base + frameSize));
    EXPECT_TRUE(file->videoIndex()[1].delta);
    for (int f = 0; f < kFrames; ++f)
        expectRawFrame(*file->readVideo(f), f + 10, true, "past 4 GiB");
}

TEST_F(AviReaderTest, HeadersRepairedOrRefused) {
    const std::string bytes = writeRaw("base.avi");
    const std::size_t video = dataOf(bytes, "strh", 0);
    const std::size_t audio = dataOf(bytes, "strh", 1);
    const std::size_t videoFormat = dataOf(bytes, "strf", 0);
    const std::size_t audioFormat = dataOf(bytes, "strf", 1);
    // Each row overwrites 4 bytes of a good file. Some hit two 16-bit fields at once: writing 1 at
    // the start of the audio format keeps the tag at 1 and sets the channels to 0. Rows at minus 4
    // change the chunk's size field instead.
    const struct {
        const char* name;
        std::size_t at;
        uint32_t value;
        // A stream with an unusable header drops out alone, and the file still opens with the
        // other one. A length that is too long is corrected, so both streams stay and the flag is
        // 3.
        int flag;        // what opens: 1 video, 2 audio
        const char* log; // an INFO line that must appear
    } cases[] = {
        {"long-video.avi", video + kLength, 50, 3, "invalid video frame num info."},
        {"long-audio.avi", audio + kLength, 90000, 3, "invalid audio sample num info."},
        {"vbr.avi", audio + kSampleSize, 0, 1, nullptr},
        {"audio-scale0.avi", audio + kScale, 0, 1, nullptr},
        {"video-rate0.avi", video + kRateField, 0, 2, nullptr},
        {"width0.avi", videoFormat + 4, 0, 2, nullptr},
        {"wide.avi", videoFormat + 4, 16385, 2, nullptr},
        {"bits8.avi", videoFormat + 14, 8, 2, nullptr},
        {"short-strf.avi", videoFormat - 4, 20, 2, nullptr},
        {"short-wave.avi", audioFormat - 4, 12, 1, nullptr},
        {"pcm8.avi", audioFormat + 14, 8 | (4 << 16), 1, nullptr}, // 8 bits, block align kept
        {"unknown-tag.avi", audioFormat, 0x1234 | (2 << 16), 1, nullptr},
        {"no-channels.avi", audioFormat, 1, 1, nullptr},
    };
    // Every case starts from a fresh copy and its own log capture, so neither a patch nor a log
    // line from an earlier case can carry over.
    for (const auto& c : cases) {
        std::string copy = bytes;
        ::Test::putU32(copy, c.at, c.value);
        ::Test::LogCapture log;
        auto file = open(patched(c.name, copy));
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->flag, c.flag) << c.name;
        if (c.log != nullptr) {
            EXPECT_TRUE(hasLine(log, c.log)) << c.name;
        }
    }
    // These names were written by the loop above and are opened again for their lengths: 50 frames
    // claimed become the 6 present, and 90000 samples become 20000.
    auto longVideo = open("long-video.avi");
    EXPECT_EQ(longVideo->videoFrameNum, kFrames);
    auto longAudio = open("long-audio.avi");
    EXPECT_EQ(longAudio->audioSampleNum, kRate * 5 / 2); // lowered with the length

    // FFmpeg stores raw RGB top-down (a negative height); a positive height reads the rows bottom-up.
    ASSERT_EQ(int32_t(::Test::getU32(bytes, videoFormat + 8)), -kHeight);
    // The pixel bytes stay the same and only the sign of the height changes, so the picture must
    // come out upside down.
    std::string bottomUp = bytes;
    ::Test::putU32(bottomUp, videoFormat + 8, uint32_t(kHeight));
    auto file = open(patched("bottomup.avi", bottomUp));
    ASSERT_TRUE(file);
    expectRawFrame(*file->readVideo(2), 2, false, "bottom-up");

    // An empty frame shows the frame before it with data.
    std::string empty = bytes;
    const std::size_t idx1 = dataOf(bytes, "idx1");
    // Empties one video entry well into the file, by setting its size at +12 to 0. The offset
    // limit passes over the first frame, as the test needs a frame with data before the empty one.
    for (std::size_t at = idx1; at + 16 <= bytes.size(); at += 16)
        if (bytes.compare(at, 4, "00dc") == 0 && ::Test::getU32(bytes, at + 8) > 10000) {
            ::Test::putU32(empty, at + 12, 0);
            break;
        }
    file = open(patched("empty.avi", empty));
    ASSERT_TRUE(file);
    int emptyFrame = -1;
    // The index entry's place among the video frames is not known from the bytes, so the frame
    // number is looked up through the reader.
    for (int f = 0; f < kFrames; ++f)
        if (file->videoIndex()[f].size == 0)
            emptyFrame = f;
    ASSERT_GT(emptyFrame, 0);
    expectRawFrame(*file->readVideo(emptyFrame - 1), emptyFrame - 1, true, "before the empty frame");
    // The expected content is that of the frame before, so this would fail if the reader showed
    // zeros or the frame's own old data.
    expectRawFrame(*file->readVideo(emptyFrame), emptyFrame - 1, true, "empty frame");
}

TEST_F(AviReaderTest, AdpcmAudioIsDecoded) {
    ::Test::writeMuxed(folder_ / "adpcm.avi", "avi",
                       {::Test::mjpegVideo(32, 16, 10), ::Test::adpcmAudio(22050, 2, 3.0)});
    auto file = open("adpcm.avi");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->flag, 3);
    // The reported format is what readAudio delivers after decoding, 16-bit PCM, not the
    // compressed format in the file.
    EXPECT_EQ(file->audioFormat, 1);
    EXPECT_EQ(file->audioBitNum, 16);
    EXPECT_EQ(file->audioRate, 22050);
    // ADPCM is stored in whole blocks, so the length may be off from 66150 by part of a block.
    EXPECT_NEAR(double(file->audioSampleNum), 3.0 * 22050, 2048);
    for (int32_t block : {0, 1, 2}) {
        auto audio = file->readAudio(block);
        ASSERT_TRUE(audio);
        double error = 0;
        // Samples one channel at every seventh position, which is enough to show a shifted or
        // missing stretch.
        for (int i = 0; i < 22050; i += 7) {
            const std::size_t at = std::size_t(block) * 22050 + i;
            error = std::max<double>(
                error, std::fabs(audio->getBuffer(0)[i] - ::Test::sourceSample(at, 0, 22050) / 32768.0));
        }
        // The codec is lossy, so the limit is far wider than the one for PCM.
        EXPECT_LT(error, 0.05) << "block " << block;
    }
    auto image = file->readVideo(4);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 32u);
}

TEST_F(AviReaderTest, EmptyCompressedFramesKeepThePictureBefore) {
    ::Test::writeMuxed(folder_ / "mjpeg.avi", "avi", {::Test::mjpegVideo(32, 16, 4)});
    std::string bytes = ::Test::readBytes(folder_ / "mjpeg.avi");
    // Frames 0 and 2 lose their data in the index.
    const std::size_t idx1 = dataOf(bytes, "idx1");
    ::Test::putU32(bytes, idx1 + 12, 0);
    ::Test::putU32(bytes, idx1 + 2 * 16 + 12, 0);
    auto file = open(patched("empty.avi", bytes));
    ASSERT_TRUE(file);
    // Before any picture: zeros, never what the decoder's buffer held.
    auto first = file->readVideo(0);
    EXPECT_TRUE(std::all_of(first->pixels.data(), first->pixels.data() + first->pixels.size(),
                            [](uint8_t b) { return b == 0; }));
    auto second = file->readVideo(1);
    // A copy of the bytes, so the expected picture remains after the image is released below.
    const std::vector<uint8_t> picture(second->pixels.data(), second->pixels.data() + second->pixels.size());
    second.reset();
    auto third = file->readVideo(2);
    // An empty frame gives the decoder nothing to do; the picture before it is simply shown again.
    EXPECT_EQ(file->lastDecodeCount(), 0);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), third->pixels.data()));
}

TEST_F(AviReaderTest, BrokenFilesAreDeclined) {
    const std::string bytes = writeRaw("base.avi");
    std::string wave = bytes;
    // Bytes 8 to 11 name the kind of RIFF file, so this is a sound RIFF file by its header and no
    // AVI.
    wave.replace(8, 4, "WAVE");
    // Adding the 8 header bytes to the size 0xFFFFFFF8 gives exactly 2^32, which is 0 in 32 bits,
    // so a walk using 32-bit sums would stay on the same chunk for good.
    std::string wrapping = bytes;
    // A chunk size that wraps a 32-bit walk ends the walk (here before "movi") instead of looping.
    ::Test::putU32(wrapping, ::Test::findTag(bytes, "JUNK", ::Test::findTag(bytes, "INFO")) + 4, 0xFFFFFFF8u);
    std::string noMovi = bytes;
    noMovi.replace(::Test::findTag(bytes, "movi"), 4, "xxxx");
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {{"text.avi", "not a RIFF file at all"},
                 {"wave.avi", wave},
                 {"short.avi", bytes.substr(0, 6)},
                 {"wrap.avi", wrapping},
                 {"nomovi.avi", noMovi},
                 {"empty.avi", ""}};
    // Refusal means a null result; an exception out of open would fail the test too.
    for (const auto& c : cases) {
        EXPECT_FALSE(open(patched(c.name, c.bytes))) << c.name;
    }

    // A file cut in the middle of its frames opens with the frames it holds.
    ::Test::LogCapture log;
    // The headers still promise 6 frames, while the data ends 200 bytes after the "movi" tag.
    auto cut = open(patched("cut.avi", bytes.substr(0, ::Test::findTag(bytes, "movi") + 200)));
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->videoFrameNum, kFrames);
    EXPECT_TRUE(hasLine(log, "invalid video frame num info."));
    // Even the frame number just past the promised length is answered, as it is clamped to the
    // frames that are left.
    EXPECT_TRUE(cut->readVideo(kFrames));

    // A file that shrinks after the open fails the reads of what it lost.
    auto shrinking = open("base.avi");
    ASSERT_TRUE(shrinking);
    ::Test::writeBytes(folder_ / "base.avi", bytes.substr(0, ::Test::findTag(bytes, "movi") + 100));
    // The index was read at open and still lists the lost frame, so the failure comes from the
    // read itself and must be reported, not passed off as a picture. The sound of block 1 was lost
    // in the same cut.
    EXPECT_FALSE(::Test::failureOf([&] { shrinking->readVideo(kFrames - 1); }).empty());
    EXPECT_FALSE(::Test::failureOf([&] { shrinking->readAudio(1); }).empty());
}

} // namespace
