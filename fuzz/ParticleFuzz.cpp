// The particle build: any item values (still or moving emitters), checks, object start, length and
// layer, scene rate and frame give at most the slot limit of particles, each a whole copy of the
// source with finite vertices, and the same frame built twice gives the same list.

#include "FuzzInput.h"
#include "effect/output/ParticleOutput.h"
#include "tests/effect/ObjectContext.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Aborting makes libFuzzer keep the input as a crash, and unlike assert this still works in builds
// that define NDEBUG.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "particle check failed: %s\n", what);
        std::abort();
    }
}

// Bytes are compared, not numbers, so texture coordinates and opacity must match too, and 0 and -0
// count as different. The sizes are compared first, which keeps memcmp inside both lists.
bool sameVertices(const Media::VertexListQuadPosUv& a, const Media::VertexListQuadPosUv& b) {
    // Empty lists may hold no storage at all.
    return a.vertices.size() == b.vertices.size() &&
           (a.vertices.empty() || std::memcmp(a.vertices.data(), b.vertices.data(),
                                              a.vertices.size() * sizeof(Media::XYZ_UV)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    // Items keep plain pointers to these movements, so they have to outlive each run's output. One
    // static set serves all runs.
    static Test::Movements movements;
    Effect::ParticleOutput output;
    // An item's place here decides its bit in `moving` and its share of the input. Reordering
    // changes what saved inputs mean, and an entry at index 20 would share the bit that picks the
    // movement.
    Effect::EffectItemNumber* numbers[] = {&output.x,
                                           &output.y,
                                           &output.z,
                                           &output.frequency,
                                           &output.speed,
                                           &output.acceleration,
                                           &output.direction,
                                           &output.spread,
                                           &output.transparency,
                                           &output.fadeSpeed,
                                           &output.zoom,
                                           &output.zoomSpeed,
                                           &output.rotation,
                                           &output.rotationSpeed,
                                           &output.gravity,
                                           &output.lifetime,
                                           &output.endAdjust};
    // Bits 0 to 16 mark the moving items and bit 20 picks one movement for all of them. For
    // example 0x100001 moves x alone, with linearMove, while 0x000001 moves it with
    // teleportationMove.
    const uint32_t moving = in.number<uint32_t>();
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        Effect::EffectItemNumber& item = *numbers[i];
        if ((moving >> i) & 1) {
            // The cast gives both arms of the conditional a common pointer type.
            item.movement = (moving >> 20) & 1 ? static_cast<Effect::MovementBase*>(&movements.linearMove)
                                               : &movements.teleportationMove;
            // A moving item needs a second key value before index 1 is set. It takes two doubles
            // from the input, a still item one.
            item.keyValues.assign(2, 0);
            item.setValue(in.number<double>(), 1);
        }
        item.setValue(in.number<double>(), 0);
    }
    const uint8_t checks = in.number<uint8_t>();
    output.randomPosition.value = (checks & 1) != 0;
    output.directionFromMotion.value = (checks & 2) != 0;
    output.rotationFromMotion.value = (checks & 4) != 0;
    output.randomRotation3D.value = (checks & 8) != 0;

    Edit::Object object(nullptr);
    object.layerIndex = in.number<int32_t>();
    object.start = in.number<int32_t>();
    // The model keeps an object's end at or after its start, within the frame range.
    const int64_t end = static_cast<int64_t>(object.start) + in.number<uint32_t>() % (1u << 30);
    // The sum is made in 64 bits because it can pass the int32_t range: start 2147483000 plus 1000
    // gives 2147484000, which is held at 2147483647.
    object.end = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
    Test::ObjectContext context(object);
    context.sceneRate = in.number<int32_t>();
    context.sceneScale = in.number<int32_t>();
    // Dividing by 65536 gives a fraction from 0 to just below 1, so a draw of 32768 with frame -3
    // gives time -2.5.
    const double fraction = static_cast<double>(in.number<uint16_t>()) / 65536;
    context.time = static_cast<double>(in.number<int32_t>()) + fraction;

    Media::VertexListQuadPosUv source;
    // The source is a 32 by 32 square around the origin. Its four vertices are the factor in the
    // size check below.
    source.vertices = {{-16, -16, 0, 0, 0, 1, 0},
                       {16, -16, 0, 1, 0, 1, 0},
                       {16, 16, 0, 1, 1, 1, 0},
                       {-16, 16, 0, 0, 1, 1, 0}};
    Media::VertexListQuadPosUv out, again;
    const int32_t count = output.buildParticles(context, source, out);
    // The range is checked before the cast below, which would turn a negative count into a huge
    // size.
    check(count >= 0 && count <= Effect::ParticleOutput::kMaxSlots, "at most the slot limit");
    check(out.vertices.size() == static_cast<std::size_t>(count) * 4, "whole copies of the source");
    for (const Media::XYZ_UV& v : out.vertices) {
        check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z), "finite positions");
        // NaN fails both comparisons, so it is refused here as well.
        check(v.alpha >= 0 && v.alpha <= 1, "an opacity in [0, 1]");
    }
    // The second build uses the same output and context, so state left over from the first build
    // would show as a difference.
    output.buildParticles(context, source, again);
    check(sameVertices(out, again), "the same frame twice");
    return 0;
}
