// The seeded hash sequence: the seed's start state worked out step by step (negative seeds widen with
// their sign), the ends of the uniform mapping, and draws that step before they map. The keyed start and
// the step are checked against their own references by the random movement and noise texture tests.

#include "core/HashSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

namespace Hash = System::HashSequence;

TEST(HashSequence, SeedStartWidensTheSeedWithItsSign) {
    for (int32_t seed :
         {0, 1, 7, -1, -12345, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(seed));
        uint64_t a = s * 135829;
        a = ((a << 17) ^ a ^ 0x137bd137bd137bd1ull) + s;
        a = (a >> 19) ^ a ^ 0x37bd137bd137bd13ull;
        a = ((a << 41) ^ a ^ 0x7bd137bd137bd137ull) + s;
        a = (a >> 47) ^ a ^ 0xbd137bd137bd137bull;
        EXPECT_EQ(Hash::start(seed), a) << seed;
    }
    // -1 is the all-ones word, not 2^32 - 1.
    EXPECT_NE(Hash::start(-1), Hash::start(0));
    EXPECT_EQ(Hash::widen(-1), ~uint64_t{0});
}

TEST(HashSequence, UniformCoversZeroToOneInclusive) {
    struct Case {
        uint64_t state;
        float value;
    };
    const Case cases[] = {
        {0, 0.0f},
        {4294967296ull, 1.0f}, // the largest remainder
        {4294967297ull, 0.0f}, // the modulus wraps to 0
        {2147483648ull, 0.5f},
        {4294967297ull * 3 + 1, 0x1p-32f},
        {~uint64_t{0}, 0.0f}, // 2^64 - 1 is a multiple of the modulus
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hash::uniform(c.state), c.value) << c.state;
}

TEST(HashSequence, DrawsStepBeforeTheyMap) {
    const uint64_t first = Hash::start(uint64_t{5}, Hash::widen(-3));
    Hash::Draws draws(first);
    const uint64_t second = Hash::next(first), third = Hash::next(second);
    EXPECT_EQ(draws.nextUniform(), Hash::uniform(second));
    EXPECT_EQ(draws.nextState(), third);
    EXPECT_EQ(draws.state(), third);
    EXPECT_NE(second, third);
}

} // namespace
