// Waveform summaries, the band spectrum and the transform magnitudes of generated sounds. The spectrum
// is checked against a reference computed here in double precision with a plain transform.

#include "media/audio/AudioBuffer.h"
#include "media/audio/WaveformBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using Media::AudioBuffer;
using Media::WaveformBuffer;

// Signals given as functions of the sample index are written into AudioBuffers, run through the
// waveform, spectrum or Fourier code, and compared with values worked out by hand or by the
// reference functions here. The reference has two stages: referenceLevels turns a buffer into 512
// band levels, whatever band count is wanted, and referenceSpectrum smooths and resamples them to
// that count. The levels are therefore computed once per buffer and reused for each entry of
// kBandCounts. Tones are measured in periods per 2048 samples, the window length, so a whole
// number puts the energy in one transform bin.
constexpr double kTau = 2.0 * std::numbers::pi;

using Signal = std::function<float(uint32_t)>;

// An omitted right signal is an empty std::function, which tests false and gives a one-channel
// buffer.
AudioBuffer makeBuffer(uint32_t length, const Signal& left, const Signal& right = nullptr) {
    AudioBuffer buffer;
    buffer.allocate(length, right ? 2 : 1);
    for (uint32_t i = 0; i < length; ++i) {
        buffer.getBuffer(0)[i] = left(i);
        if (right)
            buffer.getBuffer(1)[i] = right(i);
    }
    return buffer;
}

// A cosine that completes `bin` periods in 2048 samples.
Signal tone(double bin, double amplitude, double phase = 0.0) {
    return
        [=](uint32_t i) { return static_cast<float>(amplitude * std::cos(kTau * bin * i / 2048.0 + phase)); };
}

Signal silence() {
    return [](uint32_t) { return 0.0f; };
}

// Repeatable noise in [-1, 1).
Signal noise(uint32_t seed) {
    return [seed](uint32_t i) {
        // Multiplication binds tighter than ^, so the index is scrambled first and the seed mixed
        // in after. The value depends on index and seed alone, so samples can be drawn in any
        // order or repeated.
        uint32_t x = (i + 1) * 2654435761u ^ seed;
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        return static_cast<float>(x) / 2147483648.0f - 1.0f;
    };
}

// ---- Waveform ----

std::vector<uint8_t> points(const WaveformBuffer& waveform) {
    // Two bytes per point, low then high. The result is a copy, so it still shows the old state
    // after a later setBlock.
    return {waveform.getPoints(), waveform.getPoints() + 2 * waveform.getCount()};
}

// A level v becomes 128 + 128v, held within 0 to 255: -0.5 gives 64, and 1.0 would give 256 but
// stops at 255. Silence (128) belongs to each range, so a constant 0.5 has low 128 and high 192.
// NaN samples are passed over, and a point with nothing else reads as silence.
TEST(WaveformBuffer, MapsLevelsToBytesAndKeepsSilenceInside) {
    struct Case {
        float value;
        uint8_t low, high;
    } cases[] = {
        {-1.0f, 0, 128},  {-0.5f, 64, 128}, {0.0f, 128, 128}, {0.5f, 128, 192}, {0.999f, 128, 255},
        {1.0f, 128, 255}, {2.0f, 128, 255}, {-2.0f, 0, 128},  {NAN, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // One sample per point, and 21 per point with every third one NaN, in both channels.
        AudioBuffer single = makeBuffer(128, [&](uint32_t) { return c.value; });
        // 21 is a multiple of 3, so each point gets 7 NaN and 14 real samples, beginning with a
        // NaN that must not stick as the minimum or maximum.
        AudioBuffer many = makeBuffer(21 * 128, [&](uint32_t i) { return i % 3 ? c.value : NAN; });
        for (const AudioBuffer* block : {&single, &many}) {
            WaveformBuffer waveform(128);
            waveform.setBlock(block, 0);
            for (int p = 0; p < 128; ++p) {
                ASSERT_EQ(waveform.getPoints()[2 * p], c.low) << p;
                ASSERT_EQ(waveform.getPoints()[2 * p + 1], c.high) << p;
            }
        }
    }
}

TEST(WaveformBuffer, SummarisesEachHundredTwentyEighthOfASecondOverBothChannels) {
    // 375 Hz at 48 kHz has a period of 128 samples; a point spans 375 samples, so it sees whole swings.
    AudioBuffer second = makeBuffer(
        48000, [](uint32_t i) { return static_cast<float>(0.5 * std::sin(kTau * i / 128.0)); },
        [](uint32_t) { return -0.75f; });
    WaveformBuffer waveform(3 * 128);
    // The index counts blocks of 128 points: block 1 fills points 128 to 255.
    waveform.setBlock(&second, 1);
    for (int p = 0; p < 3 * 128; ++p) {
        const uint8_t low = waveform.getPoints()[2 * p], high = waveform.getPoints()[2 * p + 1];
        if (p / 128 != 1) {
            ASSERT_EQ(low, 0) << p; // untouched blocks
            ASSERT_EQ(high, 0) << p;
            continue;
        }
        ASSERT_EQ(low, 32) << p; // the right channel's -0.75
        ASSERT_NEAR(high, 192, 1) << p;
    }
}

TEST(WaveformBuffer, ShortBlocksMissingBlocksAndBlocksOutside) {
    // 64 samples over 128 points: every second point has an empty range and stays at silence.
    AudioBuffer shortBlock = makeBuffer(64, [](uint32_t i) { return i % 2 ? 0.5f : -0.5f; });
    WaveformBuffer waveform(5 * 128);
    waveform.setBlock(&shortBlock, 0);
    for (int p = 0; p < 128; ++p) {
        SCOPED_TRACE(p);
        // Point p covers samples p x 64 / 128 up to (p + 1) x 64 / 128 in integer division: point
        // 2 runs from 1 to 1, which is empty, and point 3 from 1 to 2, which is sample 1.
        const bool empty = p % 2 == 0;
        const int sample = (p + 1) / 2 - 1;
        // The condition groups as (empty || sample % 2) ? 128 : 64, so the value of sample, -1 at
        // point 0, does not matter for empty points.
        EXPECT_EQ(waveform.getPoints()[2 * p], empty || sample % 2 ? 128 : 64);
        EXPECT_EQ(waveform.getPoints()[2 * p + 1], empty || sample % 2 == 0 ? 128 : 192);
    }

    AudioBuffer silent = makeBuffer(480, silence());
    // Filling block 2 with 128 first means that the zeros checked next can only come from the null
    // block, not from the initial state.
    waveform.setBlock(&silent, 2);
    waveform.setBlock(nullptr, 2); // no block: zero bytes, unlike silence
    std::vector<uint8_t> before = points(waveform);
    EXPECT_TRUE(std::all_of(before.begin() + 512, before.begin() + 768, [](uint8_t b) { return b == 0; }));
    waveform.setBlock(&silent, 3);
    EXPECT_TRUE(std::all_of(points(waveform).begin() + 768, points(waveform).begin() + 1024,
                            [](uint8_t b) { return b == 128; }));
    before = points(waveform);
    // Five blocks exist, 0 to 4, so 5 is the first index past the end. None of these calls may
    // change a byte.
    waveform.setBlock(&silent, 5);
    waveform.setBlock(&silent, -1);
    waveform.setBlock(nullptr, 5);
    EXPECT_EQ(points(waveform), before);

    WaveformBuffer none(0);
    none.setBlock(&silent, 0);
    EXPECT_EQ(none.getCount(), 0);
}

// ---- Spectrum reference ----

// The band levels of `buffer`, before smoothing, in double precision with a plain transform.
std::vector<double> referenceLevels(const AudioBuffer& buffer) {
    // Built once and shared by all calls. It serves for the sine as well: an offset of 512, a
    // quarter turn, gives -sin, and the sign disappears when the part is squared.
    static const std::vector<double> cosTable = [] {
        std::vector<double> t(2048);
        for (int i = 0; i < 2048; ++i)
            t[i] = std::cos(kTau * i / 2048.0);
        return t;
    }();
    // Edges: the steep rise, plus a second term grown by a single-precision factor once per band.
    std::vector<double> lo(512), hi(512);
    // The factor is multiplied up in float, one step per band, so its rounding accumulates; a
    // closed formula in double would place the edges slightly differently. It climbs from 2 to
    // about 768, which puts the last edge near 256 + 768 = 1024, the number of bins.
    float growth = 2.0f;
    const float ratio = std::pow(384.0f, 1.0f / 512.0f);
    for (int j = 0; j < 512; ++j) {
        growth *= ratio;
        lo[j] = j == 0 ? 2.0 : hi[j - 1];
        hi[j] = 256.0 * std::pow((j + 1) / 512.0, 9) + growth;
    }

    std::vector<double> levels(512, 0.0);
    const uint32_t length = buffer.getLength();
    // Windows do not overlap, and the modulo below completes the last one from the buffer's start:
    // 5000 samples give starts 0, 2048 and 4096. An empty buffer skips the loop, so there is no
    // modulo by 0.
    for (uint32_t start = 0; start < length; start += 2048) {
        for (int c = 0; c < 2; ++c) {
            std::vector<double> x(2048);
            for (uint32_t t = 0; t < 2048; ++t)
                x[t] = buffer.getBuffer(c)[(start + t) % length];
            std::vector<double> power(1024);
            for (int k = 0; k < 1024; ++k) {
                double re = 0.0, im = 0.0;
                for (int t = 0; t < 2048; ++t) {
                    re += x[t] * cosTable[(k * t) % 2048];
                    im += x[t] * cosTable[(k * t + 512) % 2048];
                }
                power[k] = re * re + im * im;
            }
            // A bin lower than both neighbours is raised to the lower of the two: 9, 1, 4 becomes
            // 9, 4, 4. The comparison reads power, not filled, so a raised bin does not affect the
            // next.
            std::vector<double> filled = power;
            for (int k = 1; k <= 510; ++k)
                filled[k] = std::max(power[k], std::min(power[k - 1], power[k + 1]));
            for (int j = 0; j < 512; ++j) {
                double energy = 0.0;
                const int k = static_cast<int>(std::floor(lo[j]));
                // A band narrower than one bin takes the value interpolated at its lower edge,
                // times its width: lo = 2.25 weighs bin 2 by 0.75 and bin 3 by 0.25. A wider band
                // from 10.4 to 12.1 adds 0.6 of bin 10, all of bin 11 and 0.1 of bin 12.
                if (hi[j] - lo[j] < 1.0) {
                    energy = (filled[k] * (k + 1 - lo[j]) + filled[k + 1] * (lo[j] - k)) * (hi[j] - lo[j]);
                } else {
                    // The integral of the step function over [lo, hi).
                    for (int m = k; m < 1024 && m < hi[j]; ++m)
                        energy += filled[m] * (std::min(hi[j], m + 1.0) - std::max(lo[j], double(m)));
                }
                // The loudest window and channel decides, not a mean. A root of 10 gives 10 x 48 -
                // 64 = 416; roots up to about 1.33 give 0.
                levels[j] = std::max(levels[j], std::clamp(std::sqrt(energy) * 48.0 - 64.0, 0.0, 32767.0));
            }
        }
    }
    return levels;
}

std::vector<double> referenceSpectrum(const std::vector<double>& levels, int bands) {
    const int n = std::min(bands, 1024);
    // The extra entry stays 0 for the interpolation below: with 1024 bands, d = 1023 falls at
    // 511.5 and reads entries 511 and 512.
    std::vector<double> smooth(513, 0.0);
    for (int j = 0; j < 512; ++j) {
        // Weights 1, 2, 1. The sum is divided by the weights present, so the first and last band
        // divide by 3 instead of 4.
        double sum = 2 * levels[j], weight = 2;
        for (int o : {-1, 1})
            if (j + o >= 0 && j + o < 512) {
                sum += levels[j + o];
                weight += 1;
            }
        smooth[j] = sum / weight;
    }
    std::vector<double> resampled(n, 0.0);
    if (n > 512) {
        for (int d = 0; d < n; ++d) {
            const double x = d * 512.0 / n;
            const int i = static_cast<int>(x);
            const double w = i + 1 - x;
            resampled[d] = w * smooth[i] + (1 - w) * smooth[i + 1];
        }
    } else {
        // Rounded to nearest; bands that round to n do not exist and are left out.
        for (int j = 0; j < 512; ++j) {
            // With n = 1, levels 0 to 255 go to band 0 and the rest round to 1; n = 512 maps each
            // level to itself. Where several levels meet in one band, the largest stays.
            const int d = (j * n + 256) / 512;
            if (d < n)
                resampled[d] = std::max(resampled[d], smooth[j]);
        }
    }
    if (n < 16)
        return resampled;
    std::vector<double> result(n);
    // Integer division makes the radius grow in steps: 1 at 128 and 255, 2 at 256, 8 at 1024.
    const int radius = n >= 128 ? 2 * n / 256 : 1;
    for (int d = 0; d < n; ++d) {
        double sum = 0.0, weight = 0.0;
        for (int o = -radius; o <= radius; ++o) {
            if (d + o < 0 || d + o >= n)
                continue;
            // From 128 bands on the weights form a triangle, at n = 256 that is 1, 2, 3, 2, 1
            // times 256. Below, a neighbour weighs 2n against 512: 32 at 16 bands and 254 at 127,
            // which nearly meets the 256 used at 128.
            const double w = n >= 128 ? (radius + 1 - std::abs(o)) * 256.0 : (o == 0 ? 512.0 : 2.0 * n);
            sum += w * resampled[d + o];
            weight += w;
        }
        result[d] = sum / weight;
    }
    return result;
}

// Counts on both sides of the borders in resampling and smoothing (16, 128, 256, 512), and the cap
// of 1024 with a value far above it.
const int kBandCounts[] = {1,   2,   3,   7,   15,  16,  17,  100,  127,  128,
                           255, 256, 257, 511, 512, 513, 600, 1023, 1024, 65536};

TEST(AudioSpectrum, MatchesThePlainReferenceForEveryBandCount) {
    // In the mono case 2048 / 25 means a period of 25 samples, so the 100 samples hold four whole
    // periods and repeat without a jump.
    struct Case {
        const char* name;
        AudioBuffer buffer;
    } cases[] = {
        {"two tones left, one right, over windows that wrap",
         makeBuffer(
             5000, [](uint32_t i) { return tone(37, 0.5)(i) + tone(300.5, 0.2, 0.3)(i); }, tone(5.25, 0.3))},
        {"a short mono buffer repeated", makeBuffer(100, tone(2048.0 / 25.0, 0.8))},
        {"noise", makeBuffer(4096, noise(1), noise(2))},
        {"a loud low tone clamps", makeBuffer(2048, tone(3, 1.0), tone(3, 1.0))},
    };
    std::vector<float> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> levels = referenceLevels(c.buffer);
        // A silent reference would also match a spectrum of zeros, so the levels must be clearly
        // above 0 first.
        ASSERT_GT(*std::max_element(levels.begin(), levels.end()), 1000.0);
        for (int bands : kBandCounts) {
            SCOPED_TRACE(bands);
            const std::vector<double> expected = referenceSpectrum(levels, bands);
            c.buffer.getSpectrum(out, bands);
            ASSERT_EQ(out.size(), expected.size());
            // The fixed part covers values near 0, the relative part large ones: at 20000 the
            // allowance is 2.01.
            for (std::size_t d = 0; d < out.size(); ++d)
                ASSERT_NEAR(out[d], expected[d], 0.01 + 1e-4 * expected[d]) << d;
        }
    }
}

TEST(AudioSpectrum, OneBandIsTheLoudestOfTheLowerHalfOfTheBands) {
    // The upper bands round to a band that does not exist, so a high tone leaves one band at 0.
    std::vector<float> out;
    // Level 255 ends at bin 0.5 + 2 x sqrt(384), about 39.7, so bin 10 counts for the single band
    // and bin 600 below does not.
    makeBuffer(2048, tone(10, 0.5)).getSpectrum(out, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0], 1000.0f);
    const AudioBuffer high = makeBuffer(2048, tone(600, 0.5));
    high.getSpectrum(out, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], 0.0f);
    // The same buffer at full resolution does show the tone, so the 0 above is not due to a
    // missing signal.
    high.getSpectrum(out, 1024);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000.0f);
}

TEST(AudioSpectrum, SilenceCountsAndRepetition) {
    std::vector<float> out;
    for (uint32_t length : {0u, 3000u}) {
        const AudioBuffer silent = makeBuffer(length, silence(), silence());
        for (int bands : {1, 16, 600, 1024}) {
            silent.getSpectrum(out, bands);
            EXPECT_EQ(out, std::vector<float>(bands, 0.0f)) << length << " " << bands;
        }
    }
    const AudioBuffer sound = makeBuffer(100, noise(3));
    // At the first pass out still holds 1024 values, so an empty result shows that it was cleared
    // and not just left alone.
    for (int bands : {0, -5}) {
        sound.getSpectrum(out, bands);
        EXPECT_TRUE(out.empty());
    }
    sound.getSpectrum(out, 65536);
    EXPECT_EQ(out.size(), 1024u);
    // The larger count has to come first: going from 1024 to 600 values needs no new storage,
    // while growing might.
    const float* kept = out.data();
    sound.getSpectrum(out, 600);
    EXPECT_EQ(out.data(), kept); // the output's storage is reused

    // A short buffer is analysed repeated over the window, once per channel: the same as the tiled
    // samples, and the same as two equal channels.
    std::vector<float> tiled;
    makeBuffer(2048, [](uint32_t i) { return noise(3)(i % 100); }).getSpectrum(tiled, 600);
    EXPECT_EQ(out, tiled);
    std::vector<float> stereo;
    makeBuffer(100, noise(3), noise(3)).getSpectrum(stereo, 600);
    EXPECT_EQ(out, stereo);
}

// ---- Fourier ----

TEST(AudioFourier, GivesTheMagnitudesOfTheChannelSum) {
    // A cosine of amplitude A has magnitude A x 1024, scaled here by 48 with no 64 taken off,
    // unlike the bands. Stereo 0.25 + 0.125 gives 0.375 and a peak of 18432; the loud case would
    // reach 98304 and stops at 32767. Bin 8 makes 2 whole periods in 512 samples, so the short
    // buffer repeats without a jump.
    struct Case {
        const char* name;
        AudioBuffer buffer;
        int bin;
        float peak;
    } cases[] = {
        {"stereo sums the channels", makeBuffer(2048, tone(37, 0.25), tone(37, 0.125)), 37,
         0.375f * 1024 * 48},
        {"mono counts twice", makeBuffer(2048, tone(1000, 0.25)), 1000, 0.5f * 1024 * 48},
        {"loud clamps", makeBuffer(2048, tone(3, 1.0), tone(3, 1.0)), 3, 32767.0f},
        {"the window wraps a short buffer", makeBuffer(512, tone(8, 0.25), silence()), 8, 0.25f * 1024 * 48},
    };
    std::vector<float> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.buffer.getFourier(out);
        ASSERT_EQ(out.size(), 1024u);
        for (int k = 0; k < 1024; ++k)
            ASSERT_NEAR(out[k], k == c.bin ? c.peak : 0.0f, 0.5f) << k;
    }
}

TEST(AudioFourier, TakesTheLastWindowWrappingToTheStart) {
    // 5000 samples: the last window starts at 4096 and wraps to samples 0 to 1143, which carry bin 50;
    // the samples no last window reaches carry bin 200.
    auto sample = [](uint32_t i) {
        // Position within the last window: sample 4096 gives 0, 4999 gives 903, and sample 0
        // continues with 904. Adding 5000 before subtracting keeps the unsigned value from going
        // below zero.
        const uint32_t t = (i + 5000 - 4096) % 5000;
        return t < 2048 ? tone(50, 0.25)(t) : tone(200, 0.5)(i);
    };
    std::vector<float> out;
    // The silent right channel keeps the sum at 0.25; a mono buffer would count twice.
    makeBuffer(5000, sample, silence()).getFourier(out);
    EXPECT_NEAR(out[50], 0.25f * 1024 * 48, 0.5f);
    EXPECT_NEAR(out[200], 0.0f, 0.5f);

    // Without any allocation the output still gets its 1024 values, and the zeros replace the
    // result of the call before.
    AudioBuffer empty;
    empty.getFourier(out);
    EXPECT_EQ(out, std::vector<float>(1024, 0.0f));
}

} // namespace
