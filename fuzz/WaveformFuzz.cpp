// The waveform display's CPU half from any sample block (length, channels, values) and any item values:
// nothing drawn without samples, every constant within the shader's bounds, the texel row within the
// texture and as long as the constants say.

#include "effect/input/WaveImageInput.h"
#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input in(data, size);
    const auto length = in.number<uint16_t>() % 20000u;
    const int32_t channels = (in.number<uint8_t>() & 1) != 0 ? 2 : 1;
    Effect::WaveSettings settings;
    settings.width = in.number<double>();
    settings.height = in.number<double>();
    settings.volume = in.number<double>();
    settings.resolutionX = in.number<int32_t>();
    settings.resolutionY = in.number<int32_t>();
    settings.spaceX = in.number<int32_t>();
    settings.spaceY = in.number<int32_t>();
    const auto flags = in.number<uint8_t>();
    settings.spectrum = (flags & 1) != 0;
    settings.mirror = (flags & 2) != 0;
    Media::AudioBuffer samples;
    if (length > 0) {
        samples.allocate(length, channels);
        for (int32_t c = 0; c < channels; ++c)
            for (uint32_t k = 0; k < length; ++k)
                samples.getBuffer(c)[k] = in.left() >= 4 ? in.number<float>() : std::sin(float(k));
    }
    Effect::WavePlan plan;
    const bool drawn = plan.prepare(samples, settings);
    if (length == 0) {
        if (drawn)
            __builtin_trap();
        return 0;
    }
    if (!drawn)
        return 0;
    const Effect::WaveConstants& c = plan.constants();
    if (c.size[0] < 1 || c.size[0] > 4000 || c.size[1] < 1 || c.size[1] > 4000)
        __builtin_trap();
    if (c.res[0] < 1 || c.res[0] > 8000 || c.res[1] < 1 || c.res[1] > c.size[1])
        __builtin_trap();
    if (c.count < 1 || c.count > static_cast<int32_t>(Effect::WavePlan::kMaxTexels) ||
        plan.texels().size() != static_cast<std::size_t>(c.count))
        __builtin_trap();
    // The spectrum draws one column per texel; the waveform reads at most its texels' worth of columns
    // when a resolution is set.
    if (settings.spectrum ? c.res[0] != c.count : settings.resolutionX > 0 && c.res[0] > c.count)
        __builtin_trap();
    if (!(c.pad[0] >= 0 && c.pad[0] <= 0.5f && c.pad[1] >= 0 && c.pad[1] <= 0.5f) || !std::isfinite(c.vol))
        __builtin_trap();
    volatile float sum = 0;
    for (const float texel : plan.texels())
        sum = sum + texel;
    return 0;
}
