// The noise textures: the values on the CPU (each permutation value once, the smooth range, identical
// runs) and the GPU buffers the resource service makes once, also when two threads ask first.

#include "media/draw/NoiseTexture.h"

#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"

#include "tests/media/ServiceStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace Resource::Noise;

// The generator writes through a bare pointer, so the vector must already hold kCount floats.
std::vector<float> permutation() {
    std::vector<float> values(kCount);
    permutationNoiseValues(values.data());
    return values;
}

std::vector<float> smooth() {
    std::vector<float> values(kCount), scratch(kCount);
    smoothNoiseValues(values.data(), scratch.data());
    return values;
}

TEST(NoiseValues, GeneratorStepsFromTheSeed) {
    Generator generator;
    EXPECT_EQ(generator.state(), kSeed);
    // The first step, worked by hand from the seed in 64-bit arithmetic.
    uint64_t t = kSeed * 97555u - (kSeed / 135829u) * 135829u;
    // Each line shifts the t left by the line before, so the four steps cannot be reordered or
    // merged.
    t = t ^ (t << 17) ^ 0x137bd137bd137bd1ull;
    t = t ^ (t >> 19) ^ 0x37bd137bd137bd13ull;
    t = t ^ (t << 41) ^ 0x7bd137bd137bd137ull;
    t = t ^ (t >> 47) ^ 0xbd137bd137bd137bull;
    EXPECT_EQ(generator.next(), t);
    EXPECT_NE(generator.next(), t);
}

TEST(NoiseValues, PermutationHoldsEveryValueOnceInAFixedOrder) {
    std::vector<float> values = permutation();
    EXPECT_EQ(values, permutation()); // identical runs
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // With every value present once, sorted entry i is exactly (i + 0.5) / 65536, for example 3.5
    // / 65536 at i = 3. A duplicate or a gap shifts the entries and fails. Dividing by a power of
    // two loses no bits, so exact comparison works.
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(sorted[i], (static_cast<float>(i) + 0.5f) / 65536.0f) << i;
    // Shuffled: few values stay where they started.
    std::size_t inPlace = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        inPlace += values[i] == (static_cast<float>(i) + 0.5f) / 65536.0f;
    // A random permutation leaves about one value in place on average, so 64 is a wide margin, and
    // the fixed order keeps the count the same on each run.
    EXPECT_LT(inPlace, 64u);
}

TEST(NoiseValues, SmoothSpansExactlyMinusHalfToHalf) {
    std::vector<float> values = smooth();
    EXPECT_EQ(values, smooth());
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    EXPECT_EQ(*low, -0.5f);
    EXPECT_EQ(*high, 0.5f);
    // Smoothed: neighbours differ far less than independent values would.
    double step = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        // Stopping at x + 1 < kSide keeps pairs within a row, giving kSide - 1 differences per row
        // and the divisor used below.
        for (uint32_t x = 0; x + 1 < kSide; ++x)
            step += std::abs(values[y * kSide + x + 1] - values[y * kSide + x]);
    }
    // Independent uniform values over a range of 1 would differ by 1/3 on average, so a mean below
    // 0.2 needs smoothing.
    EXPECT_LT(step / (kSide * (kSide - 1)), 0.2);
}

class NoiseTextureTest : public Stack::ServiceStack {};

TEST_F(NoiseTextureTest, BuffersHoldTheValuesAndAreMadeOnce) {
    const struct {
        Media::ComResource<Media::ResourceBuffer, std::shared_ptr<Media::ResourceBuffer>>* slot;
        std::vector<float> values;
    } cases[] = {{&resources().permutationNoise, permutation()}, {&resources().smoothNoise, smooth()}};
    for (const auto& c : cases) {
        // Has to run before noiseTexture, which fills the slot.
        EXPECT_EQ(c.slot->get(), nullptr); // nothing until first use
        Media::ResourceBuffer& buffer = resources().noiseTexture(*c.slot);
        EXPECT_EQ(&buffer, &resources().noiseTexture(*c.slot));
        EXPECT_EQ(buffer.getFormat(), Media::PixelFormat::R32_FLOAT);
        ASSERT_EQ(buffer.getWidth(), kSide);
        ASSERT_EQ(buffer.getHeight(), kSide);
        std::vector<std::array<float, 4>> pixels = Stack::readTexture(buffer.texture(), kSide, kSide);
        // Texels are compared in row order, and exactly, because R32_FLOAT keeps the whole float.
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_EQ(pixels[i][0], c.values[i]) << i;
    }
}

TEST_F(NoiseTextureTest, TwoThreadsAskingFirstGetOneBuffer) {
    Media::ResourceBuffer* seen[2] = {};
    std::vector<std::array<float, 4>> read[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value since the loop changes it while the thread runs. Each thread
        // writes only its own elements of seen and read, so no lock is needed.
        threads.emplace_back([&, i] {
            Media::ResourceBuffer& buffer = resources().noiseTexture(resources().smoothNoise);
            seen[i] = &buffer;
            read[i] = Stack::readTexture(buffer.shaderResourceView(), kSide, kSide);
        });
    }
    // Joining makes both threads' writes visible to the checks below.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(seen[0], seen[1]);
    std::vector<float> values = smooth();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(read[i].size(), kCount);
        EXPECT_EQ(read[i][0][0], values[0]);
        EXPECT_EQ(read[i][kCount - 1][0], values[kCount - 1]);
    }
}

} // namespace
