/*
 * Computes two square noise textures on the CPU and turns them into read-only GPU buffers.
 * installGenerators stores one function in each of the service's two noise slots; when such a
 * function runs, it allocates work memory, fills it through the matching fill function and hands
 * the values to createNoiseBuffer. Each fill function starts its own Generator from the fixed
 * seed, so neither result depends on the order in which the two run.
 */
#include "media/draw/NoiseTexture.h"

#include "core/Buffer.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"
#include "media/image/ImageBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Resource::Noise {

void permutationNoiseValues(float* values) {
    for (std::size_t i = 0; i < kCount; ++i)
        values[i] = (static_cast<float>(i) + 0.5f) / static_cast<float>(kCount);
    Generator generator;
    // A swap only reorders the values, so each one stays present exactly once, also when an index
    // is swapped with itself. The mask yields 0 to 65535 because kCount is a power of two.
    for (std::size_t i = 0; i < kCount; ++i) {
        for (int round = 0; round < 4; ++round)
            std::swap(values[i], values[generator.next() & (kCount - 1)]);
    }
}

// The two arrays must not overlap: neighbours are still read from scratch after values has been
// written.
void smoothNoiseValues(float* values, float* scratch) {
    Generator generator;
    for (std::size_t i = 0; i < kCount; ++i)
        scratch[i] = System::HashSequence::uniform(generator.next());

    constexpr uint32_t kMask = kSide - 1;
    auto q = [scratch](uint32_t x, uint32_t y) { return scratch[(y & kMask) * kSide + (x & kMask)]; };
    float low = 0.0f, high = 0.0f;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            // Unsigned wrap-around of x - 1 at 0 lands on 255 after the mask.
            const float v = 4.0f * q(x, y) + 2.0f * (q(x - 1, y) + q(x + 1, y) + q(x, y - 1) + q(x, y + 1)) +
                            q(x - 1, y - 1) + q(x + 1, y - 1) + q(x - 1, y + 1) + q(x + 1, y + 1);
            values[y * kSide + x] = v;
            if (x == 0 && y == 0)
                low = high = v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // The kernel weights add up to 16 and are not divided out, since this stretch removes any
    // scale: low becomes -0.5 and high 0.5. Equal values give range 0 and become 0 instead of
    // dividing by zero.
    const float range = high - low;
    for (std::size_t i = 0; i < kCount; ++i)
        values[i] = range > 0.0f ? (values[i] - low) / range - 0.5f : 0.0f;
}

std::shared_ptr<Media::ResourceBuffer> createNoiseBuffer(const float* values) {
    constexpr uint32_t kPitch = kSide * sizeof(float);
    Media::ImageBuffer image(Media::PixelFormat::R32_FLOAT, kSide, kSide, kPitch);
    // One copy is enough because a row is 256 x 4 = 1024 bytes, the same as the pitch.
    std::memcpy(image.pixels.data(), values, kCount * sizeof(float));
    auto buffer = std::make_shared<Media::ResourceBuffer>(0, 0, Media::PixelFormat::R32_FLOAT);
    buffer->createFromImage(image);
    buffer->shareReadOnly();
    return buffer;
}

void installGenerators(ResourceService& service) {
    service.permutationNoise.setGenerator([](std::shared_ptr<Media::ResourceBuffer>& buffer) {
        System::AlignedBuffer values;
        values.allocMemory(kCount * sizeof(float));
        permutationNoiseValues(reinterpret_cast<float*>(values.data()));
        buffer = createNoiseBuffer(reinterpret_cast<const float*>(values.data()));
    });
    service.smoothNoise.setGenerator([](std::shared_ptr<Media::ResourceBuffer>& buffer) {
        System::AlignedBuffer values, scratch;
        values.allocMemory(kCount * sizeof(float));
        scratch.allocMemory(kCount * sizeof(float));
        smoothNoiseValues(reinterpret_cast<float*>(values.data()), reinterpret_cast<float*>(scratch.data()));
        buffer = createNoiseBuffer(reinterpret_cast<const float*>(values.data()));
    });
}

} // namespace Resource::Noise
