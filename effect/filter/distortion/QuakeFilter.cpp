#include "effect/filter/distortion/QuakeFilter.h"

#include "core/HashSequence.h"
#include "edit/model/Object.h"
#include "effect/filter/FilterGeometry.h"
#include "effect/output/RenderTarget.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Effect {

namespace {

namespace Hash = System::HashSequence;

// The wave of period r frames at u = elapsed periods: cosine for a period of one frame (alternating
// signs), else a sine spanning two periods.
struct Wave {
    double value;
    int32_t index;
};

Wave waveAt(double periods, int32_t r) {
    // Far times keep a finite index; the wave itself only needs the fraction and the parity.
    const double u = std::clamp(periods, -1.0e15, 1.0e15);
    const double whole = std::trunc(u);
    const double f = u - whole;
    const bool odd = std::fmod(std::abs(whole), 2.0) == 1.0;
    const double d = std::numbers::pi * f + (odd ? std::numbers::pi : 0.0);
    // The index enters the hash as a signed 32-bit value.
    const auto index =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(whole))));
    return {r == 1 ? std::cos(d) : std::sin(d), index};
}

std::array<double, 3> strengths(const QuakeSettings& s, int32_t index, uint32_t seedWord) {
    const double x = std::clamp(s.x == s.x ? s.x : 0.0, -500.0, 500.0);
    const double y = std::clamp(s.y == s.y ? s.y : 0.0, -500.0, 500.0);
    const double z = std::clamp(s.z == s.z ? s.z : 0.0, -500.0, 500.0);
    if (!s.random)
        return {x, y, z};
    Hash::Draws draws(Hash::start(Hash::widen(index), Hash::widen(static_cast<int32_t>(seedWord))));
    const double r1 = draws.nextUniform(), r2 = draws.nextUniform(), r3 = draws.nextUniform();
    return {r1 * x, r2 * y, r3 * z};
}

} // namespace

uint32_t quakeSeedWord(int32_t first, int32_t last, int32_t index, int32_t layer) {
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    return ((((u(last) << 4) ^ u(index)) << 4 ^ u(first)) << 8) ^ u(layer);
}

std::array<float, 3> quakeOffset(const QuakeSettings& settings, double elapsed, double frameSeconds,
                                 uint32_t seedWord) {
    const int32_t period = std::clamp(roundedItem(settings.period), 0, 100);
    if (period < 1)
        return {0, 0, 0};
    // Elapsed seconds over the period's seconds, which is elapsed frames over the period; without a
    // frame length the time stays at the start.
    const bool timed = std::isfinite(frameSeconds) && frameSeconds > 0 && std::isfinite(elapsed);
    const double frames = timed ? elapsed : 0.0;
    std::array<double, 3> sum{};
    double weight = 1;
    for (int32_t i = 0, r = period;; ++i, r /= 2, weight *= 0.5) {
        const Wave wave = waveAt(frames / r, r);
        const uint32_t seed = settings.complex ? seedWord ^ (3571u * static_cast<uint32_t>(i)) : seedWord;
        const std::array<double, 3> k = strengths(settings, wave.index, seed);
        for (int c = 0; c < 3; ++c)
            sum[c] += weight * k[c] * wave.value;
        if (!settings.complex || r < 2)
            break;
    }
    return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])};
}

std::shared_ptr<Media::ResourceBuffer>
QuakeFilter::filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) {
    const int32_t first = target.object ? target.object->start : 0;
    const int32_t last = target.object ? target.object->end : 0;
    const int32_t rate = target.getSceneRate(), scale = target.getSceneScale();
    const double frameSeconds = rate > 0 ? static_cast<double>(scale) / rate : 0.0;
    const QuakeSettings settings{x.getValue(target),      y.getValue(target),   z.getValue(target),
                                 period.getValue(target), randomStrength.value, complex.value};
    const std::array<float, 3> offset = quakeOffset(settings, target.getTime() - first, frameSeconds,
                                                    quakeSeedWord(first, last, target.index, target.layer));
    target.drawParam.ox += offset[0];
    target.drawParam.oy += offset[1];
    target.drawParam.oz += offset[2];
    return image;
}

} // namespace Effect
