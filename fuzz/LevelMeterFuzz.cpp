// Audio blocks of any length and content (NaN, infinities, denormals), one or two channels, through the
// player's level measurement at any frame rate and then the meter's layout at any size and thresholds:
// every level stays within -60..60 dB and every fill of the meter within its height.

#include "component/player/LevelMeterControl.h"
#include "fuzz/FuzzInput.h"
#include "render/MoviePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void checkLevel(float level) {
    if (!(level >= Render::MoviePlayer::kFloorDb && level <= Render::MoviePlayer::kCeilingDb))
        std::abort();
}

void checkMeter(const Component::LevelMeterLayout& layout,
                const Render::MoviePlayer::LevelMeterValue& value) {
    Component::LevelBarPlan plan;
    for (const auto* channel : {&value.left, &value.right}) {
        for (float level : *channel)
            checkLevel(level);
        Component::planLevelBar(layout, *channel, plan);
        for (const Component::LevelMeterSpan& span : plan)
            if (span.from < 0 || span.to < 0 || span.from > layout.meterHeight ||
                span.to > layout.meterHeight)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const bool stereo = (input.number<uint8_t>() & 1) != 0;
    const int32_t rate = input.number<int32_t>();
    const int32_t scale = input.number<int32_t>();
    const int32_t width = input.number<int16_t>();
    const int32_t height = input.number<int32_t>() % 100000;
    const int32_t red = input.number<int8_t>();
    const int32_t yellow = input.number<int8_t>();
    const uint16_t blockLength = input.number<uint16_t>();

    std::vector<float> samples(input.left() / sizeof(float));
    for (float& sample : samples)
        sample = input.number<float>();

    // One block of everything: the measurement of the audio callback.
    const std::size_t channels = stereo ? 2 : 1;
    const std::size_t count = samples.size() / channels;
    std::vector<float> left(count), right(count);
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = samples[i * channels];
        right[i] = samples[i * channels + channels - 1];
    }
    const Render::MoviePlayer::BlockLevel block = Render::MoviePlayer::measureBlock(left.data(), count);
    if (!(block.peak >= 0.0f) || !std::isfinite(block.peak) || !(block.sumSquares >= 0.0))
        std::abort();
    checkLevel(Render::MoviePlayer::toDecibel(block.peak));
    checkLevel(Render::MoviePlayer::toDecibel(std::sqrt(block.sumSquares / std::max<std::size_t>(count, 1))));

    // Frame after frame, as playback measures them, each drawn on the meter.
    Render::MoviePlayer::LevelMeasure measure;
    measure.initialize(rate, scale);
    const Component::LevelMeterLayout layout = Component::levelMeterLayout(width, height, red, yellow);
    if (layout.meterHeight < 1 || layout.barWidth < 1)
        std::abort();
    const std::size_t step = blockLength == 0 ? count + 1 : blockLength;
    int32_t frame = 0;
    for (std::size_t first = 0; first < count || frame == 0; first += step, ++frame) {
        const std::size_t n = first < count ? std::min(step, count - first) : 0;
        const Render::MoviePlayer::LevelMeterValue value = measure.measure(
            frame, left.data() + first, stereo ? right.data() + first : left.data() + first, n);
        checkMeter(layout, value);
        if (first >= count)
            break;
    }
    return 0;
}
