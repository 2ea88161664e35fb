#pragma once

// The two noise textures that filters and transitions sample: 256 x 256 texels of one float channel
// (R32_FLOAT). `permutationNoise` holds every value (i + 0.5) / 65536 exactly once in a fixed shuffled
// order; `smoothNoise` holds random values smoothed with a 3 x 3 kernel that wraps at the edges and
// stretched to -0.5 ... 0.5. Both come from one small generator with a fixed seed, so every run gives
// the same textures.
//
// Threads: the fill functions run on any thread. The GPU buffers are made once, under the resource
// service's noise lock, by the first render thread that asks (ResourceService::noiseTexture), and are
// only read afterwards.
// Ownership: the resource service owns the buffers until it is destroyed.

#include "core/HashSequence.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Media {
class ResourceBuffer;
}

namespace Resource {

class ResourceService;

namespace Noise {

inline constexpr uint32_t kSide = 256;
inline constexpr std::size_t kCount = std::size_t{kSide} * kSide;
inline constexpr uint64_t kSeed = 0xe6664c4f32c445c6ull;

// The noise generator: the shared hash sequence stepped from the fixed seed state.
class Generator {
public:
    uint64_t next() { return draws_.nextState(); }
    uint64_t state() const { return draws_.state(); }

private:
    System::HashSequence::Draws draws_{kSeed};
};

// Writes the kCount values of each texture, rows of kSide values top-down. `scratch` of
// smoothNoiseValues holds kCount floats of work space.
void permutationNoiseValues(float* values);
void smoothNoiseValues(float* values, float* scratch);

// A new immutable kSide x kSide R32_FLOAT buffer holding `values`.
std::shared_ptr<Media::ResourceBuffer> createNoiseBuffer(const float* values);

// Installs the generators of the service's two noise slots.
void installGenerators(ResourceService& service);

} // namespace Noise
} // namespace Resource
