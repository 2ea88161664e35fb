#pragma once

// The seeded hash sequence behind every reproducible random number of the renderer (noise textures,
// random movements, particles, noise and shake filters): a start state made from a seed (and a key),
// then a step that maps each 64-bit state to the next, and a mapping of a state to [0, 1]. All
// arithmetic is unsigned 64-bit and wraps; shifts are logical. Pure functions; any thread.

#include <cstdint>

namespace System::HashSequence {

inline constexpr uint64_t kK1 = 0x137bd137bd137bd1ull;
inline constexpr uint64_t kK2 = 0x37bd137bd137bd13ull;
inline constexpr uint64_t kK3 = 0x7bd137bd137bd137ull;
inline constexpr uint64_t kK4 = 0xbd137bd137bd137bull;

// A signed 32-bit seed widened with its sign, as every seed enters the arithmetic.
constexpr uint64_t widen(int32_t seed) {
    return static_cast<uint64_t>(static_cast<int64_t>(seed));
}

// The start state of the sequence of `seed`.
constexpr uint64_t start(int32_t seed) {
    const uint64_t s = widen(seed);
    uint64_t a = s * 135829u;
    a = ((a << 17) ^ a ^ kK1) + s;
    a = (a >> 19) ^ a ^ kK2;
    a = ((a << 41) ^ a ^ kK3) + s;
    return (a >> 47) ^ a ^ kK4;
}

// The start state of member `key` of the family of sequences of `seed` (both already widened), so that
// each key (a particle, a step of a random movement) draws its own numbers.
constexpr uint64_t start(uint64_t key, uint64_t seed) {
    uint64_t a = key * 97553u + seed * 135829u;
    a = ((a << 17) ^ a ^ kK1) + seed;
    a = ((a >> 19) ^ a ^ kK2) + key;
    a = ((a << 41) ^ a ^ kK3) + seed;
    return ((a >> 47) ^ a ^ kK4) + key;
}

// The state after `h`.
constexpr uint64_t next(uint64_t h) {
    uint64_t t = h * 97555u - (h / 135829u) * 135829u;
    t = (t << 17) ^ t ^ kK1;
    t = (t >> 19) ^ t ^ kK2;
    t = (t << 41) ^ t ^ kK3;
    return (t >> 47) ^ t ^ kK4;
}

// The state as a number from 0 to 1, both included, in single precision.
constexpr float uniform(uint64_t h) {
    return static_cast<float>(h % 4294967297ull) * 0x1p-32f;
}

// Draws in order from a start state: each draw steps first, then maps.
class Draws {
public:
    constexpr explicit Draws(uint64_t state) : state_(state) {}
    constexpr uint64_t nextState() { return state_ = next(state_); }
    constexpr float nextUniform() { return uniform(nextState()); }
    constexpr uint64_t state() const { return state_; }

private:
    uint64_t state_;
};

} // namespace System::HashSequence
