// Float audio buffers: storage, the small operations, and exact conversions in and out on tables of
// samples.

#include "media/audio/AudioBuffer.h"

#include "tests/core/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Media::AudioBlockBuffer;
using Media::AudioBuffer;
using Media::DecodedAudioBlock;
using Media::RawAudioBuffer;

// Buffers are built from short sample lists, put through an operation and read back for comparison
// with values worked out by hand. makeBuffer and channel carry float samples in and out, InputCase
// rows bring raw bytes to AudioBlockBuffer, and target describes the form wanted from convertTo.
// Samples are compared with plain equality, so an expected value must be exact in float or round
// just as the tested code does. makeBuffer indexes right by left's length, so right must be empty,
// which makes one channel, or at least as long.
AudioBuffer makeBuffer(const std::vector<float>& left, const std::vector<float>& right = {}) {
    AudioBuffer buffer;
    buffer.allocate(static_cast<uint32_t>(left.size()), right.empty() ? 1 : 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        buffer.getBuffer(0)[i] = left[i];
        if (!right.empty())
            buffer.getBuffer(1)[i] = right[i];
    }
    return buffer;
}

// Copies getLength() samples and so leaves out the padding that allocate adds. For a one-channel
// buffer, c = 1 gives channel 0 again.
std::vector<float> channel(const AudioBuffer& buffer, int c) {
    const float* samples = buffer.getBuffer(c);
    return {samples, samples + buffer.getLength()};
}

TEST(AudioBuffer, AllocateRoundsEachChannelToWholeGroupsOfEight) {
    // Lengths on both sides of a multiple of 8, and 0, for which the pointers are neither compared
    // for difference nor written through.
    for (uint32_t length : {0u, 1u, 7u, 8u, 9u, 1000u}) {
        SCOPED_TRACE(length);
        AudioBuffer buffer;
        buffer.allocate(length, 2);
        EXPECT_EQ(buffer.getLength(), length);
        EXPECT_EQ(buffer.getChannels(), 2);
        if (length > 0) {
            EXPECT_NE(buffer.getBuffer(0), buffer.getBuffer(1));
        }
        // Allocating again on the same buffer has to replace the two-channel layout.
        buffer.allocate(length, 1);
        EXPECT_EQ(buffer.getChannels(), 1);
        EXPECT_EQ(buffer.getBuffer(1), buffer.getBuffer(0)); // channel 1 reads channel 0
        if (length > 0) {
            // Whole groups of 8 samples may be written past the length.
            std::fill(buffer.getBuffer(0), buffer.getBuffer(0) + (length + 7) / 8 * 8, 0.0f);
            // 32 bytes are 8 floats, so with an aligned start each group of 8 is aligned too.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.getBuffer(0)) % 32, 0u);
        }
    }
}

// One conversion and its result. The number of frames follows from the size of bytes, the bits and
// the channels; an incomplete frame at the end is ignored. In the table, format 1 goes with
// integer samples and 3 with float ones. expectedChannels is 1 for float mono only: integer mono
// comes out as two equal channels.
struct InputCase {
    const char* name;
    uint32_t format, bits, channels;
    std::vector<uint8_t> bytes;
    int32_t expectedChannels;
    std::vector<float> left, right; // right empty: a one-channel buffer
};

// The floats keep the machine's own byte order.
std::vector<uint8_t> floatBytes(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Low byte first: -32768 becomes 00 80. The mask drops the sign bits that shifting a negative
// value brings in.
std::vector<uint8_t> pcm16Bytes(std::initializer_list<int16_t> values) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

// A power of two, so scaling a 16-bit integer is exact: -32768 gives -1 and 32767 falls just short
// of 1.
const float k16 = 1.0f / 32768.0f;
// A 24-bit sample fits the 24-bit significand of a float, so 8388607 x k24 is exact as well.
const float k24 = 1.0f / 8388608.0f;
const float kM3 = 0.70710678f; // -3 dB

// In the 5.1 row the first frame reads 0.5 and -0.25 for the sides, 0.25 for the centre, a dropped
// 32767, then 0.125 and -0.125 for the back; the second frame holds only the dropped channel and
// gives 0. Quad has no centre: its third channel goes left and its fourth right. With three
// channels the third is the centre and feeds both sides. The 24-bit mono row has 7 bytes, so the
// last one, 0x12, is left over; 00 00 40 is 4194304 / 8388608 = 0.5.
const InputCase kInputCases[] = {
    {"float stereo", 3, 32, 2, floatBytes({0.5f, -0.25f, 1.5f, -2.0f}), 2, {0.5f, 1.5f}, {-0.25f, -2.0f}},
    {"float stereo ignores a partial frame",
     3,
     32,
     2,
     floatBytes({0.5f, -0.25f, 0.75f}),
     2,
     {0.5f},
     {-0.25f}},
    {"float mono is copied", 3, 32, 1, floatBytes({0.125f, -1.0f, 3.0f}), 1, {0.125f, -1.0f, 3.0f}, {}},
    {"16-bit stereo",
     1,
     16,
     2,
     pcm16Bytes({-32768, 32767, 1, -1}),
     2,
     {-1.0f, 1 * k16},
     {32767 * k16, -1 * k16}},
    {"16-bit mono of 10 bytes gives 5 equal pairs",
     1,
     16,
     1,
     pcm16Bytes({0, 16384, -16384, 32767, -32768}),
     2,
     {0.0f, 0.5f, -0.5f, 32767 * k16, -1.0f},
     {0.0f, 0.5f, -0.5f, 32767 * k16, -1.0f}},
    {"16-bit stereo of 10 bytes gives 2 frames",
     1,
     16,
     2,
     pcm16Bytes({1, 2, 3, 4, 5}),
     2,
     {1 * k16, 3 * k16},
     {2 * k16, 4 * k16}},
    {"24-bit stereo",
     1,
     24,
     2,
     {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
     2,
     {-1.0f, 1 * k24},
     {8388607 * k24, -1 * k24}},
    {"24-bit mono", 1, 24, 1, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0x12}, 2, {0.5f, -0.5f}, {0.5f, -0.5f}},
    // 5.1: centre and back at -3 dB into their sides, LFE dropped.
    {"16-bit 5.1 is mixed down",
     1,
     16,
     6,
     pcm16Bytes({16384, -8192, 8192, 32767, 4096, -4096, 0, 0, 0, -32768, 0, 0}),
     2,
     {0.5f + kM3 * 0.25f + kM3 * 0.125f, 0.0f},
     {-0.25f + kM3 * 0.25f + kM3 * -0.125f, 0.0f}},
    {"float quad is mixed down",
     3,
     32,
     4,
     floatBytes({0.5f, -0.5f, 0.25f, 1.0f}),
     2,
     {0.5f + kM3 * 0.25f},
     {-0.5f + kM3 * 1.0f}},
    {"24-bit three channels",
     1,
     24,
     3,
     {0, 0, 0x40, 0, 0, 0, 0, 0, 0x40},
     2,
     {0.5f + kM3 * 0.5f},
     {kM3 * 0.5f}},
};

TEST(AudioBlockBuffer, ConvertsDecodedBlocksExactly) {
    for (const InputCase& c : kInputCases) {
        SCOPED_TRACE(c.name);
        DecodedAudioBlock block;
        block.bytes.allocMemory(c.bytes.size());
        std::memcpy(block.bytes.data(), c.bytes.data(), c.bytes.size());
        block.format = c.format;
        block.bits = c.bits;
        block.channels = c.channels;
        block.frames = 12345; // not consulted
        AudioBlockBuffer buffer(block);
        EXPECT_EQ(buffer.getChannels(), c.expectedChannels);
        EXPECT_EQ(channel(buffer, 0), c.left);
        // An empty right list stands for one channel, and channel 1 then reads the left samples.
        EXPECT_EQ(channel(buffer, 1), c.right.empty() ? c.left : c.right);
    }
}

TEST(AudioBlockBuffer, UnsupportedFormsWarnAndGiveAnEmptyStereoBuffer) {
    struct Form {
        uint32_t format, bits, channels;
    };
    // Integer samples of 8 and of 32 bits, 64-bit float, nine channels, and a format that is
    // neither 1 nor 3.
    for (Form form : {Form{1, 8, 2}, Form{1, 32, 2}, Form{3, 64, 2}, Form{1, 16, 9}, Form{2, 16, 2}}) {
        ::Test::LogCapture log;
        DecodedAudioBlock block;
        // With 48 bytes present, the length of 0 checked below comes from the refusal and not from
        // a lack of data.
        block.bytes.allocMemory(48);
        block.format = form.format;
        block.bits = form.bits;
        block.channels = form.channels;
        AudioBlockBuffer buffer(block);
        EXPECT_EQ(buffer.getLength(), 0u);
        EXPECT_EQ(buffer.getChannels(), 2);
        // Has to stop the test on failure, because entries[0] is read next. The capture is made
        // anew for each form, so one warning is expected per form.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].level, "WARN");
        EXPECT_EQ(log.entries[0].place, "Media::AudioBlockBuffer::AudioBlockBuffer");
        EXPECT_EQ(log.entries[0].text, "can not convert audio data. format=" + std::to_string(form.format) +
                                           " bit=" + std::to_string(form.bits) +
                                           " channel=" + std::to_string(form.channels));
    }
}

// Sets the form only; samples and bytes stay as constructed until convertTo fills them.
RawAudioBuffer target(uint32_t format, uint32_t bits, uint32_t channels, uint32_t blockAlign) {
    RawAudioBuffer raw;
    raw.format = format;
    raw.bits = bits;
    raw.channels = channels;
    raw.blockAlign = blockAlign;
    return raw;
}

TEST(AudioBuffer, ConvertsTo16BitRoundingToEvenAndSaturating) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AudioBuffer buffer = makeBuffer({1.0f, 0.5f * k16, 2.5f * k16, 0.25f, -0.5f * k16, 8.0f},
                                    {-1.0f, 1.5f * k16, -1.5f * k16, -32767 * k16, -2.0f, nan});
    RawAudioBuffer raw = target(1, 16, 2, 4);
    buffer.convertTo(raw);
    ASSERT_EQ(raw.samples, 6u);
    // 6 frames of 4 bytes. The capacity must be larger than that, so there is room past the last
    // frame.
    ASSERT_EQ(raw.bytes.size(), 24u);
    EXPECT_GE(raw.bytes.capacity(), 64u);
    std::vector<int16_t> out(12);
    std::memcpy(out.data(), raw.bytes.data(), 24);
    EXPECT_EQ(out,
              (std::vector<int16_t>{32767, -32768, 0, 2, 2, -2, 8192, -32767, 0, -32768, 32767, -32768}));
}

TEST(AudioBuffer, ConvertsToFloatStereoAndToTheSumAsMono) {
    AudioBuffer stereo = makeBuffer({0.5f, -0.25f, 3.0f}, {0.125f, 0.75f, -1.0f});
    AudioBuffer mono = makeBuffer({0.5f, -0.25f, 3.0f});
    struct Case {
        const char* name;
        // A reference, so the two buffers above must outlive the table.
        const AudioBuffer& buffer;
        uint32_t channels;
        std::vector<float> expected;
    } cases[] = {
        {"stereo to stereo", stereo, 2, {0.5f, 0.125f, -0.25f, 0.75f, 3.0f, -1.0f}},
        {"stereo to mono sums", stereo, 1, {0.625f, 0.5f, 2.0f}},
        {"mono to stereo repeats", mono, 2, {0.5f, 0.5f, -0.25f, -0.25f, 3.0f, 3.0f}},
        {"mono to mono doubles", mono, 1, {1.0f, -0.5f, 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A block align that disagrees with the target is corrected rather than trusted.
        RawAudioBuffer raw = target(3, 32, c.channels, 2);
        c.buffer.convertTo(raw);
        EXPECT_EQ(raw.samples, 3u);
        EXPECT_EQ(raw.blockAlign, 4 * c.channels);
        // Checked before the memcpy, which would write past out if more bytes had come back than
        // expected.
        ASSERT_EQ(raw.bytes.size(), c.expected.size() * 4);
        std::vector<float> out(c.expected.size());
        std::memcpy(out.data(), raw.bytes.data(), raw.bytes.size());
        EXPECT_EQ(out, c.expected);
    }
    // No samples is a valid input: the conversion does not throw and gives an empty result.
    AudioBuffer empty;
    empty.allocate(0, 2);
    RawAudioBuffer raw = target(1, 16, 2, 4);
    empty.convertTo(raw);
    EXPECT_EQ(raw.samples, 0u);
    EXPECT_EQ(raw.bytes.size(), 0u);
}

TEST(AudioBuffer, UnsupportedTargetThrowsAndLeavesTheOutputAlone) {
    AudioBuffer buffer = makeBuffer({0.5f}, {0.5f});
    struct Form {
        uint32_t format, bits, channels;
    };
    // 16-bit mono and 24-bit stereo are accepted by AudioBlockBuffer as input, but convertTo does
    // not produce them.
    for (auto [format, bits, channels] : {Form{1, 16, 1}, Form{3, 64, 2}, Form{1, 24, 2}, Form{2, 16, 2}}) {
        // The block align agrees with the form, 2 bytes for 16-bit mono, so it cannot be the
        // reason for the refusal.
        RawAudioBuffer raw = target(format, bits, channels, channels * bits / 8);
        // EXPECT_THROW would not give access to the message, whose exact text is checked here.
        // ADD_FAILURE is reached only if convertTo returns.
        try {
            buffer.convertTo(raw);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "audio format not supported.\n\n[Note]\nformat = " + std::to_string(format) +
                          ", bit = " + std::to_string(bits) + ", ch = " + std::to_string(channels) +
                          "\n\n[Place]\nMedia::AudioBuffer::convertTo()");
        }
        EXPECT_EQ(raw.samples, 0u);
        EXPECT_EQ(raw.bytes.size(), 0u);
    }
}

TEST(AudioBuffer, MixAddsScaledOverTheShorterLength) {
    std::vector<float> ones(1000, 1.0f), halves(1000, 0.5f);
    AudioBuffer source = makeBuffer(ones, halves);
    AudioBuffer destination = makeBuffer(std::vector<float>(600, 0.25f), std::vector<float>(600, 0.25f));
    // The source has 1000 samples, but only the 600 of the destination are mixed. Left gives 0.25
    // + 1.0 x 0.5 = 0.75 and right 0.25 + 0.5 x 2.0 = 1.25, both exact in float.
    destination.mix(source, 0.5f, 2.0f);
    EXPECT_EQ(channel(destination, 0), std::vector<float>(600, 0.75f));
    EXPECT_EQ(channel(destination, 1), std::vector<float>(600, 1.25f));

    AudioBuffer monoDestination = makeBuffer({0.0f, 1.0f});
    // For the first sample: 0 + 1.0 x 0.5 + 0.5 x 0.25 = 0.625.
    monoDestination.mix(source, 0.5f, 0.25f); // both products land on the one channel
    EXPECT_EQ(channel(monoDestination, 0), (std::vector<float>{0.625f, 1.625f}));

    AudioBuffer monoSource = makeBuffer({1.0f, -1.0f});
    AudioBuffer stereo = makeBuffer({0.0f, 0.0f, 9.0f}, {0.0f, 0.0f, 9.0f});
    // Here the source is the shorter one, with two samples, so the third of the destination keeps
    // its 9.
    stereo.mix(monoSource, 0.5f, 0.25f); // the one channel feeds both
    EXPECT_EQ(channel(stereo, 0), (std::vector<float>{0.5f, -0.5f, 9.0f}));
    EXPECT_EQ(channel(stereo, 1), (std::vector<float>{0.25f, -0.25f, 9.0f}));
}

TEST(AudioBuffer, CopyFromCopiesWhatFitsAndReturnsTheNextIndex) {
    std::vector<float> ramp(400);
    // Each left sample holds its own index, so a copied value tells where it came from. The
    // constant right channel shows that the two are not mixed up.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    AudioBuffer source = makeBuffer(ramp, std::vector<float>(400, -1.0f));
    // The range from first up to end is cut at the source's 400 samples and at the places left in
    // the destination's 1000: 390 to 500 copies 400 - 390 = 10, and destination 900 has room for
    // 100. In each row returned is destination + copied, so it can serve as the destination of a
    // following copy.
    struct Case {
        uint32_t destination, first, end, returned, copied;
    } cases[] = {
        {900, 0, 400, 1000, 100},                      // cut at the destination's end
        {10, 5, 25, 30, 20},      {10, 25, 25, 10, 0}, // empty range
        {10, 30, 20, 10, 0},                           // reversed range
        {1000, 0, 400, 1000, 0},                       // at the end
        {0, 390, 500, 10, 10},                         // cut at the source's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        AudioBuffer buffer = makeBuffer(std::vector<float>(1000, 7.0f), std::vector<float>(1000, 7.0f));
        EXPECT_EQ(buffer.copyFrom(c.destination, source, c.first, c.end), c.returned);
        for (uint32_t i = 0; i < 1000; ++i) {
            // Outside the copied run both channels must keep their 7.
            const bool copied = i >= c.destination && i < c.destination + c.copied;
            ASSERT_EQ(buffer.getBuffer(0)[i], copied ? static_cast<float>(c.first + i - c.destination) : 7.0f)
                << i;
            ASSERT_EQ(buffer.getBuffer(1)[i], copied ? -1.0f : 7.0f) << i;
        }
    }
}

TEST(AudioBuffer, ClearCloneAndEmptyBuffers) {
    AudioBuffer buffer = makeBuffer({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    // Cloned before the clears, so the values checked further down show that the copy has storage
    // of its own.
    auto copy = buffer.clone();
    // Starting at the length, or beyond it, changes nothing.
    buffer.clearFrom(5);
    buffer.clearFrom(99);
    EXPECT_EQ(channel(buffer, 1), (std::vector<float>{6, 7, 8, 9, 10}));
    // The given index is cleared as well: with 5 samples, 3 clears indexes 3 and 4.
    buffer.clearFrom(3);
    EXPECT_EQ(channel(buffer, 0), (std::vector<float>{1, 2, 3, 0, 0}));
    EXPECT_EQ(channel(buffer, 1), (std::vector<float>{6, 7, 8, 0, 0}));
    buffer.clear();
    EXPECT_EQ(channel(buffer, 0), std::vector<float>(5, 0.0f));
    EXPECT_EQ(channel(buffer, 1), std::vector<float>(5, 0.0f));
    ASSERT_EQ(copy->getChannels(), 2);
    EXPECT_EQ(channel(*copy, 0), (std::vector<float>{1, 2, 3, 4, 5}));
    EXPECT_EQ(channel(*copy, 1), (std::vector<float>{6, 7, 8, 9, 10}));

    // A length of 0 on either side of mix and copyFrom must be accepted. Nothing is copied, so
    // copyFrom hands back its destination index, 0, and the samples of the clone stay as they
    // were.
    AudioBuffer empty;
    empty.allocate(0, 2);
    empty.clear();
    empty.mix(*copy, 1.0f, 1.0f);
    EXPECT_EQ(empty.copyFrom(0, *copy, 0, 5), 0u);
    EXPECT_EQ(empty.clone()->getLength(), 0u);
    EXPECT_EQ(copy->copyFrom(0, empty, 0, 5), 0u);
    EXPECT_EQ(channel(*copy, 0), (std::vector<float>{1, 2, 3, 4, 5}));
}

} // namespace
